#!/usr/bin/env bash
# Takes the README's screenshots: starts KOBUNE under Xvfb with a sample
# archive made here, and photographs the main window, an entry's tooltip,
# the ﾌｧｲﾙ menu with the archives opened last, the settings dialog
# (ｵﾌﾟｼｮﾝ → 動作設定) and the About dialog (ﾍﾙﾌﾟ → About).
#   scripts/screenshots.sh [-b BUILD_DIR] [-o OUT_DIR]
# BUILD_DIR holds the built kobune and tools/lzh (default: build); the
# pictures go to OUT_DIR (default: docs/screenshots) as main-window.png,
# entry-tooltip.png, file-menu.png, settings-dialog.png and about-dialog.png. A window manager (openbox, when
# installed and SCREENSHOT_WM is not "none") draws the title bars; without
# one the pictures show the windows' insides. Exit status 77 when Xvfb,
# xdotool or ImageMagick is missing.
# Every step waits for what it needs (a window mapped, a menu or tooltip
# shown, a picture painted) with a bound, and a failure names its step.
set -Eeuo pipefail
step="starting"
trap 'echo "screenshots.sh: failed while $step (line $LINENO: $BASH_COMMAND)" >&2' ERR
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out="$root/docs/screenshots"
while getopts "b:o:" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    o) out=$OPTARG ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool import xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$build/kobune" ] || { echo "no $build/kobune: build first" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A portable copy in a folder of its own keeps its settings file and work
# folder beside it, away from the build and from the user's own settings.
mkdir -p "$work/app" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/kobune" "$work/app/kobune"
cat >"$work/app/kobune.INI" <<INI
[kobune]
DelFile= 0
DelQuery= 1
FileSave= 1
[MainForm]
Top= 1200
Left= 1500
[OptionForm]
Top= 1500
Left= 1800
[Recent]
File1=$work/旅行の写真.lzh
File2=$work/2025年度 会計.lzh
INI

# The sample archive: Japanese names, a folder, several methods.
sample="$work/sample"
mkdir -p "$sample/資料"
for i in $(seq 1 60); do echo "第${i}回 打ち合わせの議事録です。"; done >"$sample/議事録.txt"
for i in $(seq 1 40); do echo "品目$i,単価,$((i * 120))"; done >"$sample/見積書.csv"
printf 'KOBUNE の見本書庫です。\n' >"$sample/読んでね.txt"
for i in $(seq 1 30); do echo "港 $i"; done >"$sample/資料/港の写真一覧.txt"
printf 'Hello, LZH!\n' >"$sample/hello.txt"
archive="$work/見本.lzh"
names=(読んでね.txt 議事録.txt 見積書.csv hello.txt 資料/港の写真一覧.txt)
if ! (cd "$sample" && "$build/tools/lzh" a "$archive" "${names[@]}") >/dev/null 2>&1; then
  rm -f "$archive"
  command -v jlha >/dev/null || { echo "neither lzh a nor jlha can make the sample" >&2; exit 1; }
  (cd "$sample" && jlha a "$archive" "${names[@]}") >/dev/null
fi

# Two archives opened earlier, for the File menu's list.
for other in "旅行の写真.lzh" "2025年度 会計.lzh"; do
  (cd "$sample" && "$build/tools/lzh" a "$work/$other" hello.txt) >/dev/null 2>&1 || cp "$archive" "$work/$other"
done

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails
# naming WHAT when SECONDS pass first. A bound, not a pause: a loaded machine
# only makes the wait longer.
wait_until() {
  local bound=$1 what=$2 end
  shift 2
  end=$((SECONDS + bound))
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "screenshots.sh: no $what within $bound s" >&2
      return 1
    fi
    sleep 0.1
  done
}

# The X server, on a display number it picks itself.
step="starting Xvfb"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_until 60 "display number from Xvfb" test -s "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"
if [ "${SCREENSHOT_WM:-openbox}" = openbox ] && command -v openbox >/dev/null; then
  step="starting openbox"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  framed=1
  # Windows mapped before the window manager runs are not managed the same
  # way (a window that starts minimized stays so): wait for it.
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_until 60 "window manager" wm_running
else
  framed=0
fi
xsetroot -solid '#3a6ea5' 2>/dev/null || true

export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
# KOBUNE in a locale that is installed everywhere (its texts are Japanese
# whatever the locale), so that its window titles are set in UTF-8.
export LC_ALL=C.UTF-8
step="starting KOBUNE"
QT_QPA_PLATFORM=xcb "$work/app/kobune" "$archive" >"$work/kobune.log" 2>&1 &
kobune_pid=$!
pids+=("$kobune_pid")

# The X queries below tolerate windows that come and go while they run (a
# tooltip hiding, a menu closing): xdotool search then ends with an error
# for the window that went, which says nothing about the others.
kobune_windows() { xdotool search "$@" --pid "$kobune_pid" 2>/dev/null || true; }
visible_windows() { kobune_windows --onlyvisible | wc -l; }

# Ends the script when KOBUNE has ended, showing what it said.
kobune_alive() {
  kill -0 "$kobune_pid" 2>/dev/null && return 0
  echo "screenshots.sh: KOBUNE ended while $step; it said:" >&2
  cat "$work/kobune.log" >&2
  exit 1
}

# window_titled TITLE: sets window to the id of KOBUNE's viewable window
# titled exactly TITLE; fails when there is none (yet).
window_titled() {
  local w
  kobune_alive
  for w in $(kobune_windows --onlyvisible); do
    if [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] &&
      [[ "$(xwininfo -id "$w" 2>/dev/null)" == *IsViewable* ]]; then
      window=$w
      return 0
    fi
  done
  return 1
}

# wait_window TITLE: sets window to the id of that window, once it is mapped.
wait_window() {
  local w end=$((SECONDS + 60))
  step="waiting for the window $1"
  until window_titled "$1"; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "screenshots.sh: no window titled $1 appeared within 60 s; KOBUNE's windows are:" >&2
      for w in $(kobune_windows); do
        echo "  $w $(xprop -id "$w" _NET_WM_NAME 2>/dev/null) $(xwininfo -id "$w" 2>/dev/null | sed -n 's/.*Map State: //p')" >&2
      done
      cat "$work/kobune.log" >&2
      return 1
    fi
    sleep 0.1
  done
}

# popped_up / all_closed: a menu or tooltip has popped up beside the
# windows that were shown alone (shown), or has gone again.
popped_up() { kobune_alive && [ "$(visible_windows)" -gt "$shown" ]; }
all_closed() { kobune_alive && [ "$(visible_windows)" -le "$shown" ]; }

# capture FILE IMPORT-ARGS...: takes a picture, and succeeds once it is
# painted: not of one colour, and the same as the one taken just before,
# so that nothing is still being drawn.
capture() {
  local file=$1 sig sd
  shift
  import "$@" "$work/capture.png" 2>/dev/null || return 1
  read -r sig sd < <(identify -format '%# %[fx:standard_deviation]\n' "$work/capture.png" 2>/dev/null) || return 1
  if [ "$sig" = "$last_capture" ] && awk -v sd="$sd" 'BEGIN { exit !(sd > 0) }'; then
    mv "$work/capture.png" "$file"
    return 0
  fi
  last_capture=$sig
  return 1
}

shoot() {
  step="taking $2"
  last_capture=""
  if [ "$framed" = 1 ]; then
    wait_until 60 "steady picture of $2" capture "$out/$2" -window "$1" -frame
  else
    wait_until 60 "steady picture of $2" capture "$out/$2" -window "$1"
  fi
  echo "wrote $out/$2"
}

# shoot_area WINDOW FILE: the window with what pops up below and beside it
# (a tooltip, a menu), taken from the screen.
shoot_area() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  step="taking $2"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x=$((X > 30 ? X - 30 : 0)) y=$((Y > 50 ? Y - 50 : 0))
  last_capture=""
  wait_until 60 "steady picture of $2" capture "$work/area.png" -window root \
    -crop "$((WIDTH + 260))x$((HEIGHT + 120))+$x+$y" +repage
  # -trim takes off the bare screen around the window and what popped up.
  convert "$work/area.png" -trim +repage "$out/$2"
  echo "wrote $out/$2"
}

focus_main() {
  timeout 10 xdotool windowactivate --sync "$main" 2>/dev/null ||
    timeout 10 xdotool windowfocus --sync "$main" 2>/dev/null || true
}

# hover_first_entry: rests the mouse on the first entry until its tooltip
# shows; moving it a little each time gives the list a new pause to answer,
# and a tooltip at all shows that the archive has been listed.
hover_first_entry() {
  local end=$((SECONDS + 60))
  until popped_up; do
    if [ "$SECONDS" -ge "$end" ]; then
      echo "screenshots.sh: no tooltip on the first entry within 60 s" >&2
      return 1
    fi
    xdotool mousemove --window "$main" 60 70 mousemove --window "$main" 62 72
    wait_until 3 "tooltip yet" popped_up 2>/dev/null || true
  done
}

# mouse_away: the pointer off the window, and whatever it showed gone.
mouse_away() {
  xdotool mousemove 0 0
  wait_until 60 "tooltip hidden after moving the mouse away" all_closed
}

wait_window KOBUNE
main=$window
focus_main
# What is shown with the main window alone; a menu or a tooltip adds one.
shown=$(visible_windows)
step="waiting for the archive's listing"
hover_first_entry
mouse_away
# Pick the second entry, so that 実行 is enabled in the picture.
step="selecting an entry"
xdotool mousemove --window "$main" 40 72 click 1
mouse_away
shoot "$main" main-window.png

# Resting the mouse on the first entry shows its tooltip.
step="showing the first entry's tooltip"
hover_first_entry
shoot_area "$main" entry-tooltip.png
mouse_away

# open_menu KEY: opens a menu of the menu bar and waits until it has popped
# up (one more visible window), so that a busy machine does not lose the
# key that follows.
open_menu() {
  step="opening the menu alt+$1"
  focus_main
  xdotool key --clearmodifiers "alt+$1"
  wait_until 60 "menu after alt+$1" popped_up
}

# close_all: Escape until only the main window is left.
close_all() {
  step="closing what $1 opened"
  xdotool key Escape
  wait_until 60 "main window alone after closing $1" all_closed
}

# open_dialog MENU-KEY ITEM-KEY TITLE: opens a dialog through the menu bar;
# its id goes to window.
open_dialog() {
  open_menu "$1"
  step="choosing $2 for $3"
  xdotool key "$2"
  wait_window "$3"
}

# The File menu, with the archives opened last above 終了.
open_menu f
shoot_area "$main" file-menu.png
close_all "the File menu"

open_dialog o s 動作設定
shoot "$window" settings-dialog.png
close_all "the settings dialog"

open_dialog h a KOBUNEについて
shoot "$window" about-dialog.png
close_all "the About dialog"
step="closing KOBUNE"
focus_main
xdotool key Escape
