#!/bin/bash
# Many files, many entries, deep paths: `lzh` against yardsticks anyone can
# rerun, measured in the same run on the same processors.
#
#   bench/many-files.sh LZH_TOOL [TREE [RUNS]]
#
# TREE is a folder to archive, or a program that writes one: it is run as
# `python3 TREE DIR` and must create DIR/tree. Without it (or with -) the
# benchmark tree of bench/many_files_tree.py --text is written: 100
# folders of 1,000 small text files. Every command runs under `taskset -c $CPUS` (default 2,3), RUNS
# times (default 3) in turn with its yardstick; the best and the worst
# wall time and the largest peak memory are printed, then the ratios with
# their goals. LZH_BASE=OTHER_LZH times a second build beside the first
# (before and after a change). WORK=DIR keeps the files there (default: a
# new temporary folder, removed at the end). SCALING=0 skips the runs that
# show how the cost grows with entries and with path depth.
set -euo pipefail

LZH=$(realpath "$1")
TREE_ARG=${2:--}
RUNS=${3:-3}
CPUS=${CPUS:-2,3}
BENCH=$(cd "$(dirname "$0")" && pwd)
BASE=${LZH_BASE:+$(realpath "$LZH_BASE")}
if [ -n "${WORK:-}" ]; then
  mkdir -p "$WORK"
  KEEP=1
else
  WORK=$(mktemp -d)
  KEEP=0
fi
WORK=$(realpath "$WORK")
cleanup() { if [ "$KEEP" = 0 ]; then rm -rf "$WORK"; fi; }
trap cleanup EXIT

for tool in gzip tar lhasa taskset python3; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

if [ -d "$TREE_ARG" ]; then
  TREE=$(realpath "$TREE_ARG")
else
  if [ ! -d "$WORK/gen/tree" ]; then
    rm -rf "$WORK/gen"
    mkdir -p "$WORK/gen"
    echo "writing the tree with $TREE_ARG ..." >&2
    if [ "$TREE_ARG" = - ]; then
      python3 "$BENCH/many_files_tree.py" --text "$WORK/gen"
    else
      python3 "$TREE_ARG" "$WORK/gen"
    fi
  fi
  TREE=$WORK/gen/tree
fi
PARENT=$(dirname "$TREE")
NAME=$(basename "$TREE")
FILES=$(find "$TREE" -type f | wc -l)
BYTES=$(du -sb "$TREE" | cut -f1)
# One file of the tree for f, u and d: the middle one in name order.
ONE=$(cd "$PARENT" && find "$NAME" -type f | LC_ALL=C sort | sed -n "$(((FILES + 1) / 2))p")

run() { taskset -c "$CPUS" "$@"; }

declare -A BEST WORST MEM
# measure KEY PREP COMMAND: PREP (not timed) runs before each timed run.
measure() {
  local key=$1 prep=$2 cmd=$3 i t m start end
  BEST[$key]=""; WORST[$key]=""; MEM[$key]=0
  for ((i = 0; i < RUNS; i++)); do
    eval "$prep"
    sync
    # Wall time from the shell's clock, to the millisecond: time's own %e
    # has centiseconds, a quarter of a 0.02 s cp. The clock's decimal
    # point follows the locale; dropping it leaves microseconds.
    start=${EPOCHREALTIME/[^0-9]/}
    /usr/bin/time -f "%M" -o "$WORK/time.txt" taskset -c "$CPUS" bash -c "$cmd" > /dev/null 2> "$WORK/err.txt" ||
      { echo "failed: $cmd" >&2; cat "$WORK/err.txt" >&2; exit 1; }
    end=${EPOCHREALTIME/[^0-9]/}
    t=$(awk -v us=$((end - start)) 'BEGIN { printf "%.3f", us / 1e6 }')
    m=$(tail -1 "$WORK/time.txt")
    if [ -z "${BEST[$key]}" ] || awk -v a="$t" -v b="${BEST[$key]}" 'BEGIN{exit !(a<b)}'; then BEST[$key]=$t; fi
    if [ -z "${WORST[$key]}" ] || awk -v a="$t" -v b="${WORST[$key]}" 'BEGIN{exit !(a>b)}'; then WORST[$key]=$t; fi
    if [ "$m" -gt "${MEM[$key]}" ]; then MEM[$key]=$m; fi
  done
  printf '%-34s %7s s (worst %7s s) %9s KB\n' "$key" "${BEST[$key]}" "${WORST[$key]}" "${MEM[$key]}"
}
ratio() { awk -v a="${BEST[$1]}" -v b="${BEST[$2]}" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}'; }
# verdict NAME OURS YARDSTICK GOAL: prints the ratio and whether it is met.
verdict() {
  local r
  r=$(ratio "$2" "$3")
  if awk -v r="$r" -v g="$4" 'BEGIN{exit !(r <= g)}'; then
    printf '  %-44s %5s  (goal <= %s) met\n' "$1" "$r" "$4"
  else
    printf '  %-44s %5s  (goal <= %s) MISSED\n' "$1" "$r" "$4"
    MISSES=$((MISSES + 1))
  fi
}
MISSES=0

echo "tree: $TREE ($FILES files, $BYTES bytes); processors $CPUS; best of $RUNS"
tar cf "$WORK/tree.tar" -C "$PARENT" "$NAME"
TOOLS=(new)
[ -n "$BASE" ] && TOOLS+=(base)
tool() { if [ "$1" = new ]; then echo "$LZH"; else echo "$BASE"; fi; }

# Every tool builds its own archive of the tree; the read commands and the
# rewrites then use the one `lzh` made.
measure "gzip -6 of the tree's tar" "" "gzip -6 -c '$WORK/tree.tar' > '$WORK/tree.tar.gz'"
for k in "${TOOLS[@]}"; do
  T=$(tool "$k")
  measure "$k: a -r" "rm -f '$WORK/$k.lzh'" "cd '$PARENT' && '$T' a -r '$WORK/$k.lzh' '$NAME'"
done
ARC=$WORK/new.lzh
echo "archive: $(stat -c %s "$ARC") bytes"
touch -d '+1 hour' "$PARENT/$ONE"  # newer than its entry, for f and u

measure "lhasa l" "" "lhasa l '$ARC'"
measure "lhasa v" "" "lhasa v '$ARC'"
measure "lhasa t" "" "lhasa t '$ARC'"
measure "cp of the archive" "rm -f '$WORK/copy.lzh'" "cp '$ARC' '$WORK/copy.lzh'"
# What a rewrite cannot do without: the disk holding the new archive before
# it replaces the old one (cp + sync), and the old one's blocks freed (cp
# over a copy). Together they are the floor under f, u and d.
measure "cp + sync of the archive" "rm -f '$WORK/copy.lzh'" "cp '$ARC' '$WORK/copy.lzh' && sync '$WORK/copy.lzh'"
measure "cp over a copy of the archive" "cp '$ARC' '$WORK/copy.lzh'" "cp '$ARC' '$WORK/copy.lzh'"
measure "tar xf of the tree's tar" "rm -rf '$WORK/xt'; mkdir '$WORK/xt'" "tar xf '$WORK/tree.tar' -C '$WORK/xt'"
for k in "${TOOLS[@]}"; do
  T=$(tool "$k")
  for c in l v t; do measure "$k: $c" "" "'$T' $c '$ARC'"; done
  measure "$k: f of one entry" "cp '$ARC' '$WORK/f.lzh'" "'$T' f '$WORK/f.lzh' '$PARENT/' '$ONE'"
  measure "$k: u of one entry" "cp '$ARC' '$WORK/f.lzh'" "'$T' u '$WORK/f.lzh' '$PARENT/' '$ONE'"
  measure "$k: d of one entry" "cp '$ARC' '$WORK/f.lzh'" "'$T' d '$WORK/f.lzh' '$ONE'"
  measure "$k: x" "rm -rf '$WORK/xl'; mkdir '$WORK/xl'" "'$T' x '$ARC' '$WORK/xl/'"
done
rm -rf "$WORK/xt" "$WORK/xl" "$WORK/f.lzh" "$WORK/copy.lzh"

echo "synthetic archives: 1,000,000 stored entries; 500 entries under 32,000 folders"
python3 "$BENCH/many_entries.py" flat 1000000 "$WORK/flat.lzh"
python3 "$BENCH/many_entries.py" deep 500 32000 "$WORK/deep.lzh"
measure "lhasa l, 1,000,000 entries" "" "lhasa l '$WORK/flat.lzh'"
for k in "${TOOLS[@]}"; do
  T=$(tool "$k")
  for c in l v t; do measure "$k: $c, 1,000,000 entries" "" "'$T' $c '$WORK/flat.lzh'"; done
  # A build that walks every path again takes about a minute here: once.
  SAVED=$RUNS
  [ "$k" = base ] && RUNS=1
  measure "$k: x, 500 entries x 32,000 folders" "rm -rf '$WORK/xd'; mkdir '$WORK/xd'" "'$T' x '$WORK/deep.lzh' '$WORK/xd/'"
  RUNS=$SAVED
done
rm -rf "$WORK/xd"

echo
echo "ratios (best times, same run):"
verdict "a -r / gzip -6 of the tar" "new: a -r" "gzip -6 of the tree's tar" 0.6
verdict "f of one entry / cp" "new: f of one entry" "cp of the archive" 3
verdict "u of one entry / cp" "new: u of one entry" "cp of the archive" 3
verdict "d of one entry / cp" "new: d of one entry" "cp of the archive" 3
verdict "x / tar xf" "new: x" "tar xf of the tree's tar" 1.2
printf '  %-44s %5s  (the floor: the flush to disk)\n' "cp + sync / cp" "$(ratio "cp + sync of the archive" "cp of the archive")"
printf '  %-44s %5s\n' "d of one entry / (cp + sync)" "$(ratio "new: d of one entry" "cp + sync of the archive")"
printf '  %-44s %5s\n' "d of one entry / cp over a copy" "$(ratio "new: d of one entry" "cp over a copy of the archive")"
for c in l v t; do printf '  %-44s %5s  (lhasa)\n' "$c / lhasa $c" "$(ratio "new: $c" "lhasa $c")"; done
if [ -n "$BASE" ]; then
  for c in "a -r" l v t "f of one entry" "d of one entry" x "l, 1,000,000 entries"; do
    printf '  %-44s %5s\n' "$c: new / base" "$(ratio "new: $c" "base: $c")"
  done
fi
for key in "new: a -r" "new: f of one entry" "new: u of one entry" "new: d of one entry"; do
  if [ "${MEM[$key]}" -ge 32768 ]; then
    echo "  $key: peak memory ${MEM[$key]} KB, goal < 32 MB: MISSED"
    MISSES=$((MISSES + 1))
  fi
done
for c in l v t; do
  key="new: $c, 1,000,000 entries"
  if [ "${MEM[$key]}" -ge 8192 ]; then
    echo "  $key: peak memory ${MEM[$key]} KB, goal < 8 MB: MISSED"
    MISSES=$((MISSES + 1))
  fi
done
d=${BEST["new: x, 500 entries x 32,000 folders"]}
awk -v d="$d" 'BEGIN{printf "  %-44s %5s s (goal < 5 s) %s\n", "x, 500 entries x 32,000 folders", d, (d < 5 ? "met" : "MISSED")}'
awk -v d="$d" 'BEGIN{exit !(d < 5)}' || MISSES=$((MISSES + 1))

if [ "${SCALING:-1}" = 1 ]; then
  echo
  echo "growth (one run each): l and t by entries, x by path depth"
  SAVED=$RUNS
  RUNS=1
  for n in 250000 500000 1000000; do
    python3 "$BENCH/many_entries.py" flat "$n" "$WORK/flat.lzh"
    measure "new: l, $n entries" "" "'$LZH' l '$WORK/flat.lzh'"
    measure "new: t, $n entries" "" "'$LZH' t '$WORK/flat.lzh'"
  done
  for depth in 8000 16000 32000; do
    python3 "$BENCH/many_entries.py" deep 500 "$depth" "$WORK/deep.lzh"
    measure "new: x, 500 entries x $depth folders" "rm -rf '$WORK/xd'; mkdir '$WORK/xd'" \
      "'$LZH' x '$WORK/deep.lzh' '$WORK/xd/'"
  done
  rm -rf "$WORK/xd"
  RUNS=$SAVED
fi

# As the other benchmarks: status 1 when a goal was missed, after every row.
if ((MISSES > 0)); then
  echo "many-files.sh: $MISSES goal(s) missed"
  exit 1
fi
