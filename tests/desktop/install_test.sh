#!/usr/bin/env bash
# Installs the build into a DESTDIR the way a package does and checks what a
# desktop needs: both commands, the desktop entry (valid, and the handler of
# .lzh files for GIO), every icon at its size, and manual pages that render.
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
dest="$work/root"

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
share="$dest/usr/share"

for f in usr/bin/kobune usr/bin/lzh; do
  [ -x "$dest/$f" ] || fail "$f is not installed as an executable"
done
[ -f "$share/applications/kobune.desktop" ] || fail "no desktop entry"
[ -f "$share/icons/hicolor/scalable/apps/kobune.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/kobune.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  if command -v identify >/dev/null; then
    got=$(identify -format '%wx%h' "$png")
    [ "$got" = "${size}x${size}" ] || fail "$png is $got"
  fi
done

entry="$share/applications/kobune.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
grep -qx 'Exec=kobune %f' "$entry" || fail "Exec line"
grep -qx 'Icon=kobune' "$entry" || fail "Icon line"
grep -q '^Name\[ja\]=' "$entry" && grep -q '^Comment\[ja\]=' "$entry" || fail "no Japanese name or comment"

# Every MIME type named must be one shared-mime-info knows, and an .lzh file
# must be given to KOBUNE by GIO, which is what a file manager asks.
mimes=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
for m in $mimes; do
  grep -q "type=\"$m\"" /usr/share/mime/packages/*.xml ||
    grep -q "^$m " /usr/share/mime/aliases || fail "unknown MIME type $m"
done
grep -qw application/x-lha <<<"$mimes" || fail "application/x-lha missing"
if command -v gio >/dev/null && command -v update-desktop-database >/dev/null; then
  # What the package's trigger does on a real install.
  update-desktop-database "$share/applications"
  export XDG_DATA_HOME="$work/xdg-data" XDG_CONFIG_HOME="$work/xdg-config"
  export XDG_DATA_DIRS="$share:/usr/share"
  # GIO hides entries whose TryExec program is not on the PATH.
  export PATH="$dest/usr/bin:$PATH"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  for m in $mimes; do
    [[ "$(gio mime "$m" 2>&1)" == *kobune.desktop* ]] || fail "GIO does not offer KOBUNE for $m"
  done
fi

for page in kobune lzh; do
  man="$share/man/man1/$page.1.gz"
  [ -f "$man" ] || fail "no manual page $page.1"
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$man" | groff -k -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
  fi
done
echo "install: all files in place"
