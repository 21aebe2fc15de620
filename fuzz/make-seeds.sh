#!/usr/bin/env bash
# Builds the seed corpora of every fuzz target from small archives that it
# makes itself: each method and header level that the built `lzh` tool and
# jlha-utils write, with Shift_JIS names, a folder, empty, tiny, repetitive
# and incompressible members, and a self-extracting stub in front of one.
#   make-seeds.sh OUT_DIR LZH_TOOL [SEED_TOOL] [MORE_ARCHIVES...]
# OUT_DIR/<target>/ gets the seeds of each target. SEED_TOOL (fuzz_seed_tool
# of the fuzz build) cuts members out as seeds of the decode target.
set -euo pipefail
out=$1
lzh=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
seed_tool=${3:-}
[ -z "$seed_tool" ] || seed_tool=$(cd "$(dirname "$seed_tool")" && pwd)/$(basename "$seed_tool")
shift $(( $# < 3 ? $# : 3 ))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"/{header_scan,extract,decode,roundtrip,command_split,association,profile}

# The members.
src="$work/src"
mkdir -p "$src/資料"
printf 'Hello, LZH!\n' >"$src/hello.txt"
: >"$src/empty.txt"
printf 'x' >"$src/one.txt"
for i in $(seq 1 400); do echo "line $i: the quick brown fox jumps over the lazy dog"; done >"$src/text.txt"
head -c 3000 /dev/urandom >"$src/random.bin"
head -c 70000 /dev/zero >"$src/zeros.bin"
for i in $(seq 1 200); do echo "見積書 第${i}版 ｶﾀｶﾅ"; done >"$src/資料/メモ.txt"
# Stored archives leave out the long run of zeros: the fuzzers are faster
# on small inputs, and a stored member adds no new paths by being long.
members_for() {
  case $1 in
    -z | z) echo hello.txt empty.txt one.txt text.txt random.bin 資料 ;;
    *) echo hello.txt empty.txt one.txt text.txt random.bin zeros.bin 資料 ;;
  esac
}

archives=()
if (cd "$src" && "$lzh" a "$work/probe.lzh" hello.txt && "$lzh" t "$work/probe.lzh") >/dev/null 2>&1; then
  for level in 0 1 2; do
    for method in -o5 -o6 -o7 -z; do
      a="$work/lzh-h$level$method.lzh"
      (cd "$src" && "$lzh" a "$method" "-h$level" -r "$a" $(members_for "$method")) >/dev/null 2>&1 &&
        archives+=("$a")
    done
  done
else
  echo "make-seeds: $lzh cannot add yet; using jlha only" >&2
fi
if command -v jlha >/dev/null; then
  for level in 0 1 2; do
    for method in o5 o6 o7 z; do
      a="$work/jlha-h$level$method.lzh"
      (cd "$src" && jlha "a$level$method" "$a" $(members_for "$method")) >/dev/null 2>&1 && archives+=("$a")
    done
  done
fi
archives+=("$@")
[ ${#archives[@]} -gt 0 ] || { echo "make-seeds: no archive could be made" >&2; exit 1; }

# A self-extracting stub: some code-like bytes before the first header.
{ printf 'MZ'; head -c 2000 /dev/zero; cat "${archives[0]}"; } >"$work/sfx.exe"
archives+=("$work/sfx.exe")

for a in "${archives[@]}"; do
  cp "$a" "$out/header_scan/"
  cp "$a" "$out/extract/"
done
# Round trip seeds: the members themselves, behind a method byte.
n=0
for f in "$src"/*.txt "$src"/*.bin "$src"/資料/*; do
  for m in 0 1 2; do
    { printf "\\$(printf '%03o' "$m")"; head -c 70000 "$f"; } >"$out/roundtrip/member$((n++))"
  done
done
if [ -n "$seed_tool" ]; then
  "$seed_tool" "$out/decode" "${archives[@]}"
fi

# Command lines as the program writes them, and some that it never would.
n=0
while IFS= read -r line; do
  printf '%s' "$line" >"$out/command_split/line$((n++))"
done <<'LINES'
e "/home/user/My Archive.LZH" "/home/user/.local/share/kobune/temp/" "readme.txt"
f "/tmp/a b/x.lzh" "/tmp/work dir/" "資料/メモ.txt"
a "/home/user/見積書.LZH" "/home/user/見積書.txt"
x -r "archive.lzh" out/ *.txt ?.bin
l  "" "a""b" trailing   
LINES
printf 'e\0/home/u/a b.lzh\0/work/\0name with blanks .txt \0tab\there' >"$out/command_split/args0"

n=0
while IFS= read -r line; do
  printf '%s\0%s\0%s' "$line" "/home/u/.local/share/kobune/temp/メモ 1.txt" \
    "/usr/share/applications/editor.desktop" >"$out/association/exec$((n++))"
done <<'EXECS'
gedit %U
"/opt/My Editor/bin/edit" --new-window %f
sh -c "echo \"$1\"" sh %f
env LANG=ja_JP.UTF-8 mousepad %F %i %c %k %%
libreoffice --writer %u
xdg-open
"a\\b\"c" "%f"
EXECS

{
  printf 'kobune\0DelFile\0 1\0MainForm\0Top\0'
  cat <<'INI'
; comment
[kobune]
DelFile= 1
DelQuery= 1
FileSave= 0
OpenPath=/home/user/データ
SavePath=/home/user
[MainForm]
Top= 3105
Left= 2700
[OptionForm]
Top= 3315
Left= 3495
INI
} >"$out/profile/full"
printf 'MainForm\0top\0 -150\0KOBUNE\0FileSave\0\xEF\xBB\xBF[kobune]\r\nFileSave=2\r\n[mainform]\r\nTOP=0x1F\r\nLeft=12ab' \
  >"$out/profile/crlf"
printf 'New\0Key\0value with = and ; inside\0kobune\0DelFile\0[kobune]\nDelFile= 1' >"$out/profile/unterminated"

for t in "$out"/*/; do
  echo "$(basename "$t"): $(ls "$t" | wc -l) seeds"
done
