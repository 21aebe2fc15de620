#!/usr/bin/env bash
# compress.sh - archive size and time of `lzh a` at -lh5-, -lh6- and -lh7-
# against gzip -6, gzip -9 and jlha on each member of the benchmark corpus,
# all in the same run, one member per archive.
#
# usage: bench/compress.sh [LZH_TOOL] [RUNS]
#   LZH_TOOL  the built tool (default: build/tools/lzh)
#   RUNS      timed runs per command, the best one counts (default: 5)
# Environment: CORPUS (default: bench/corpus, made by bench/make-corpus.sh),
# NO_JLHA=1 to leave jlha out (it is slow: a Java VM per run, timed once).
#
# Goals, per member and method: the archive no larger than the reference
# archiver's (sizes below, LHa for UNIX 1.14i), and the time at most 0.48
# (-lh5-), 0.72 (-lh6-), 0.93 (-lh7-) times gzip -6's on the same member,
# or 0.40, 0.60, 0.75 when the run has one processor (`taskset -c N`);
# -lh6- smaller than gzip -9 on text.txt and source.txt. Every archive is
# checked with `lha t` (lhasa) when that is installed. Exit status 1 when a
# goal is missed.
set -euo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
LZH=$(realpath "${1:-$HERE/../build/tools/lzh}")
RUNS=${2:-5}
CORPUS=$(realpath "${CORPUS:-$HERE/corpus}")
[ -x "$LZH" ] || { echo "compress.sh: no tool at $LZH (build the lzh target)" >&2; exit 2; }
[ -f "$CORPUS/text.txt" ] || { echo "compress.sh: no corpus in $CORPUS (run bench/make-corpus.sh)" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

MEMBERS="text.txt source.txt exe.bin compressed.bin jp-sjis.txt"
declare -A REF=(
  [text.txt-5]=3436150 [text.txt-6]=2986537 [text.txt-7]=2805754
  [source.txt-5]=2622524 [source.txt-6]=2214653 [source.txt-7]=2081546
  [exe.bin-5]=4151867 [exe.bin-6]=4007058 [exe.bin-7]=3950485
  [compressed.bin-5]=7393215 [compressed.bin-6]=7354833 [compressed.bin-7]=7315627
  [jp-sjis.txt-5]=539439 [jp-sjis.txt-6]=473817 [jp-sjis.txt-7]=450436
)
# The goals of the processors this run may use (`nproc` counts only those
# that taskset allows): on one processor the encoder cannot spread a member
# over threads, and its goals are the single-processor ones.
PROCESSORS=$(nproc)
if ((PROCESSORS == 1)); then
  declare -A GOAL=([5]=0.40 [6]=0.60 [7]=0.75)
else
  declare -A GOAL=([5]=0.48 [6]=0.72 [7]=0.93)
fi
echo "processors: $PROCESSORS; time goals /gzip-6: ${GOAL[5]} / ${GOAL[6]} / ${GOAL[7]} (-lh5- / -lh6- / -lh7-)"

now() { date +%s%N; }
# best_of N COMMAND...: the shortest wall time of N runs, in seconds.
best_of() {
  local n=$1 best=0 s e t
  shift
  for ((i = 0; i < n; i++)); do
    s=$(now)
    "$@" >/dev/null 2>&1
    e=$(now)
    t=$((e - s))
    if ((best == 0 || t < best)); then best=$t; fi
  done
  awk -v t="$best" 'BEGIN { printf "%.4f", t / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

ours() { rm -f "$WORK/ours.lzh" && (cd "$CORPUS" && "$LZH" a "-o$1" "$WORK/ours.lzh" "$2"); }
gz() { gzip "-$1" -c "$CORPUS/$2" >"$WORK/out.gz"; }
jl() { rm -f "$WORK/jlha.lzh" && (cd "$CORPUS" && jlha "a2o${1}q" "$WORK/jlha.lzh" "$2"); }
have_jlha=0
if [ -z "${NO_JLHA:-}" ] && command -v jlha >/dev/null; then have_jlha=1; fi

fails=0
printf '%-15s %-5s %10s %10s %6s %8s %7s %6s %8s %10s %8s %s\n' member meth archive reference size \
  "time s" "/gzip-6" goal "mem KiB" jlha "jlha t/s" result
for f in $MEMBERS; do
  g6=$(best_of "$RUNS" gz 6 "$f")
  gz 6 "$f"
  g6size=$(stat -c %s "$WORK/out.gz")
  g9=$(best_of "$RUNS" gz 9 "$f")
  gz 9 "$f"
  g9size=$(stat -c %s "$WORK/out.gz")
  printf '%-15s %-5s %10s %10s %6s %8s   (gzip -6 %s bytes; gzip -9 %s bytes, %s s)\n' "$f" gzip - - - "$g6" \
    "$g6size" "$g9size" "$g9"
  for m in 5 6 7; do
    t=$(best_of "$RUNS" ours "$m" "$f")
    mem=$( { /usr/bin/time -f %M bash -c "cd '$CORPUS' && rm -f '$WORK/ours.lzh' && '$LZH' a -o$m '$WORK/ours.lzh' '$f' >/dev/null"; } 2>&1 | tail -1)
    size=$(stat -c %s "$WORK/ours.lzh")
    ref=${REF[$f-$m]}
    r=$(ratio "$t" "$g6")
    result=""
    le "$size" "$ref" || result="$result LARGER"
    le "$r" "${GOAL[$m]}" || result="$result SLOWER"
    if [ "$m" = 6 ] && { [ "$f" = text.txt ] || [ "$f" = source.txt ]; } && ((size >= g9size)); then
      result="$result >=gzip-9"
    fi
    if ((mem >= 65536)); then result="$result MEMORY"; fi
    if command -v lha >/dev/null && ! lha t "$WORK/ours.lzh" >/dev/null 2>&1; then result="$result BAD-ARCHIVE"; fi
    if [ -n "$result" ]; then fails=$((fails + 1)); else result=ok; fi
    jsize=- jtime=-
    if ((have_jlha)); then
      jtime=$(best_of 1 jl "$m" "$f")
      jsize=$(stat -c %s "$WORK/jlha.lzh")
    fi
    printf '%-15s -lh%s- %10s %10s %6s %8s %7s %6s %8s %10s %8s %s\n' "$f" "$m" "$size" "$ref" \
      "$(ratio "$size" "$ref")" "$t" "$r" "${GOAL[$m]}" "$mem" "$jsize" "$jtime" "$result"
  done
done
if ((fails)); then
  echo "compress.sh: $fails row(s) missed a goal"
  exit 1
fi
echo "compress.sh: every goal met"
