#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its control fields and
# contents: the libraries the programs link against are versioned
# dependencies, the desktop files, copyright and changelog are in it, the
# programs carry the hardening Debian builds with, and lintian (when
# installed) finds no error and no warning.
#   package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is not installed"; exit 77; }
# A sanitized build is for the tests, never a package: it links the
# sanitizers' libraries and goes without the checked libc calls.
sanitize=$(sed -n 's/^KOBUNE_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
case ${sanitize^^} in
  "" | OFF | NO | FALSE | N | 0) ;;
  *) echo "SKIP: a sanitized build is not packaged"; exit 77 ;;
esac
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
# A dependency without a version lets the package install beside a library
# older than the one it was built against.
if command -v dpkg-shlibdeps >/dev/null; then
  [[ "$depends" == *"libqt6core6 (>= "* ]] || fail "Depends has no versions: $depends"
fi
[ "$(dpkg-deb -f "$deb" Package)" = kobune ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/kobune ./usr/bin/lzh ./usr/share/applications/kobune.desktop \
         ./usr/share/icons/hicolor/scalable/apps/kobune.svg \
         ./usr/share/icons/hicolor/48x48/apps/kobune.png \
         ./usr/share/man/man1/kobune.1.gz ./usr/share/man/man1/lzh.1.gz \
         ./usr/share/doc/kobune/copyright ./usr/share/doc/kobune/changelog.gz \
         ./usr/libexec/thunar-archive-plugin/kobune.tap ./usr/share/kio/servicemenus/kobune-compress.desktop \
         ./usr/share/nemo/actions/kobune-compress.nemo_action ./usr/share/nautilus-python/extensions/kobune.py \
         ./usr/share/file-manager/actions/kobune-compress.desktop; do
  grep -qx "$f" <<<"$contents" || fail "$f is not in the package"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
# The changelog's newest entry is the package's version.
version=$(dpkg-deb -f "$deb" Version)
head=$(gzip -dc "$root/usr/share/doc/kobune/changelog.gz" | head -n 1)
[[ "$head" == "kobune ($version) "* ]] || fail "the changelog starts with \"$head\", not version $version"
grep -q '^License: Expat' "$root/usr/share/doc/kobune/copyright" || fail "copyright names no licence"

# Hardening, read from the programs themselves: position-independent, the
# relocations read-only and bound at start (full RELRO), and the checked
# libc calls in place of the plain ones.
if command -v readelf >/dev/null; then
  for prog in kobune lzh; do
    exe="$root/usr/bin/$prog"
    # Read whole before grep, which would end the pipe early under pipefail.
    elf=$(readelf -hlW --dynamic --dyn-syms "$exe")
    grep -q 'Type: *DYN' <<<"$elf" || fail "$prog is not position-independent"
    grep -q GNU_RELRO <<<"$elf" || fail "$prog has no RELRO segment"
    grep -q 'BIND_NOW\|Flags:.* NOW' <<<"$elf" || fail "$prog is not bound at start"
    grep -q '__[a-z_]*_chk@' <<<"$elf" || fail "$prog calls no checked libc function"
  done
fi

if command -v lintian >/dev/null; then
  # lintian warns when run as root; that line is not about the package.
  # Its scratch files go to a folder of ours, removed with the rest.
  mkdir -p "$work/tmp"
  TMPDIR="$work/tmp" lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
  rm -rf "$work/tmp"
  cat "$work/lintian.log"
else
  echo "note: lintian is not installed; the package was not checked by it"
fi
echo "package: $(basename "$deb") is complete"
