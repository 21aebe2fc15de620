#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its control fields and
# contents: the libraries the programs link against are dependencies, and
# the desktop files are in it.
#   package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail cpack; }
deb=$(ls "$work"/kobune_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no kobune_*.deb made"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(echo "$depends" | sed 's/ *([^)]*)//g; s/,/ /g') "
for lib in libc6 libstdc++6 liblhasa0 libglib2.0-0 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ "$names" == *" $lib "* ]] || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = kobune ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/kobune ./usr/bin/lzh ./usr/share/applications/kobune.desktop \
         ./usr/share/icons/hicolor/scalable/apps/kobune.svg \
         ./usr/share/icons/hicolor/48x48/apps/kobune.png \
         ./usr/share/man/man1/kobune.1.gz ./usr/share/man/man1/lzh.1.gz; do
  grep -qx "$f" <<<"$contents" || fail "$f is not in the package"
done
echo "package: $(basename "$deb") is complete"
