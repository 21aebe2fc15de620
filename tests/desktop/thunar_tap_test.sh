#!/usr/bin/env bash
# Thunar's archive plugin with KOBUNE as its archive manager, on a real X
# server: the installed kobune.tap, called as the plugin calls it (ACTION
# FOLDER FILE...), creates an archive of two files with Japanese names, and
# its extract-to puts it into another folder chosen in KOBUNE's folder
# dialog (typed in with xdotool). Skips (77) without Thunar, the plugin,
# Xvfb or xdotool.
#   thunar_tap_test.sh BUILD_DIR WORK_DIR   (under tests/support/under_xvfb.sh)
set -euo pipefail
build=$1
work=$2
for tool in thunar xdotool; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -d /usr/libexec/thunar-archive-plugin ] || { echo "SKIP: thunar-archive-plugin is not installed"; exit 77; }
# A locale installed everywhere, whatever the caller's (none under env -i):
# KOBUNE's window titles are then set in UTF-8, which xdotool's search by
# name matches.
export LC_ALL=C.UTF-8
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install"; }
tap="$root/usr/libexec/thunar-archive-plugin/kobune.tap"
[ -x "$tap" ] || fail "kobune.tap is not installed"
# Where the plugin looks, by the archive manager's desktop file name.
grep -q '/usr/libexec/thunar-archive-plugin/%s.tap' /usr/lib/*/thunarx-3/thunar-archive-plugin.so ||
  fail "the plugin no longer reads its scripts from /usr/libexec/thunar-archive-plugin"
export PATH="$root/usr/bin:$PATH"

mkdir -p "$work/files" "$work/to"
printf 'いろはにほへと\n' >"$work/files/日本語のメモ.txt"
printf '色は匂へど\n' >"$work/files/二つ目 の.txt"
(cd "$work/files" && "$tap" create "$work/files" 日本語のメモ.txt "二つ目 の.txt") || fail "create"
archive="$work/files/日本語のメモ.lzh"
[ -f "$archive" ] || fail "no archive made: $(ls "$work/files")"

# extract-to: KOBUNE asks for the folder; the dialog gets the path typed.
"$tap" extract-to "$work/files" "$archive" &
pid=$!
window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --name '展開先のフォルダを選ぶ' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { kill $pid 2>/dev/null; fail "no folder dialog"; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "$work/to"
xdotool key --window "$window" Escape 2>/dev/null || true  # closes the completer's list, if shown
for _ in $(seq 1 50); do
  xdotool search --name '展開先のフォルダを選ぶ' >/dev/null 2>&1 || break
  # The dialog may close between the search and the key: that is the aim.
  xdotool key --window "$window" Return 2>/dev/null || true
  sleep 0.2
  kill -0 $pid 2>/dev/null || break
done
for _ in $(seq 1 300); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then kill $pid; fail "KOBUNE did not end after the folder was chosen"; fi
wait $pid || fail "extract-to ended with status $?"
[ "$(cat "$work/to/日本語のメモ.txt")" = いろはにほへと ] || fail "extract-to: $(ls -R "$work/to")"
[ "$(cat "$work/to/二つ目 の.txt")" = 色は匂へど ] || fail "extract-to: second file"
echo "thunar: kobune.tap created an archive of Japanese names and extracted it into another folder"
