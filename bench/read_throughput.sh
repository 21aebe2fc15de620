#!/usr/bin/env bash
# read_throughput.sh - whole-process decoding speed: `lzh p ARCHIVE` against
# `bsdtar -xOf ARCHIVE` (libarchive) and `lhasa p ARCHIVE`, all to /dev/null,
# on the reference corpus compressed at -lh5-, -lh6- and -lh7-.
#
# usage: bench/read_throughput.sh [LZH_TOOL] [CORPUS_DIR]
#   LZH_TOOL    the built `lzh` (default: build/tools/lzh)
#   CORPUS_DIR  what make-corpus.sh wrote (default: bench/corpus)
#   RUNS=N      best of N runs per tool and archive (default 5)
#
# The archives (one member each, header level 2) are made once with jlha
# and kept in CORPUS_DIR/read-archives/. MB/s is original bytes per second
# of wall time, best run; the tools take turns. "max RSS" is the peak memory of `lzh p` in KiB; it
# should not grow with the member's size.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
LZH=${1:-$here/../build/tools/lzh}
CORPUS=${2:-$here/corpus}
RUNS=${RUNS:-5}
ARCH=$CORPUS/read-archives

for tool in "$LZH" jlha bsdtar lhasa; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done
for f in text.txt source.txt exe.bin compressed.bin; do
  [ -f "$CORPUS/$f" ] || { echo "missing $CORPUS/$f: run bench/make-corpus.sh" >&2; exit 2; }
done

mkdir -p "$ARCH"
for m in 5 6 7; do
  for f in text.txt source.txt exe.bin compressed.bin; do
    a=$ARCH/${f%.*}-lh$m.lzh
    [ -f "$a" ] || (cd "$CORPUS" && jlha a2o${m}q "$a" "$f" >/dev/null)
  done
done

# Wall time of one run of "$@" > /dev/null, in nanoseconds.
run_time() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  t1=$(date +%s%N)
  echo $((t1 - t0))
}

min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

mbps() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.0f", b / 1e6 / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

printf '%-20s %9s %9s %9s %9s %9s %9s\n' archive "lzh MB/s" bsdtar lhasa "/bsdtar" "/lhasa" "max RSS"
worst=""
for m in 5 6 7; do
  for f in text.txt source.txt exe.bin compressed.bin; do
    a=$ARCH/${f%.*}-lh$m.lzh
    size=$(stat -c %s "$CORPUS/$f")
    # The tools take turns, so that a change in the machine's load hits
    # all of them alike; each keeps its best run.
    t_lzh="" t_bsd="" t_lha=""
    for ((i = 0; i < RUNS; i++)); do
      t_lzh=$(min "$t_lzh" "$(run_time "$LZH" p "$a")")
      t_bsd=$(min "$t_bsd" "$(run_time bsdtar -xOf "$a")")
      t_lha=$(min "$t_lha" "$(run_time lhasa p "$a")")
    done
    rss=-
    if [ -x /usr/bin/time ]; then
      rss=$(/usr/bin/time -f %M "$LZH" p "$a" 2>&1 >/dev/null | tail -1)
    fi
    r_bsd=$(ratio "$t_lzh" "$t_bsd")
    printf '%-20s %9s %9s %9s %8sx %8sx %9s\n' "$(basename "$a")" "$(mbps "$size" "$t_lzh")" \
      "$(mbps "$size" "$t_bsd")" "$(mbps "$size" "$t_lha")" "$r_bsd" "$(ratio "$t_lzh" "$t_lha")" "$rss"
    if [ -z "$worst" ] || awk -v a="$r_bsd" -v b="$worst" 'BEGIN { exit !(a < b) }'; then worst=$r_bsd; fi
  done
done
echo "lowest ratio to bsdtar: ${worst}x (goal: 2x or more)"
