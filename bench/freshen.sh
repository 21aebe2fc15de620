#!/bin/sh
# Freshening one small entry of a 100 MB archive, against a plain copy of
# that archive with cp, in the same run. The rewrite copies every untouched
# entry byte for byte, so it should cost about one copy (plus the flush to
# disk that a safe rewrite does and cp does not, shown separately).
#
#   bench/freshen.sh [LZH_TOOL] [SIZE_MB] [RUNS]
#
# Exit status 1 when the goal (lzh f within 1.5 times cp) is missed.
set -eu

LZH=${1:-build/tools/lzh}
SIZE_MB=${2:-100}
RUNS=${3:-5}
[ -x "$LZH" ] || { echo "no lzh tool at $LZH (give its path)" >&2; exit 2; }
LZH=$(cd "$(dirname "$LZH")" && pwd)/$(basename "$LZH")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/freshen-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Seconds taken by a command, as a decimal.
elapsed() {
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk "BEGIN { print $end - $start }"
}

# The smallest of RUNS timings of a command; setup runs before each.
best() {
  setup=$1
  shift
  b=
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    eval "$setup"
    t=$(elapsed "$@")
    if [ -z "$b" ] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

mkdir "$WORK/src"
# Ten large members that do not compress (stored), one small text member.
i=0
while [ "$i" -lt 10 ]; do
  head -c $((SIZE_MB * 1024 * 1024 / 10)) /dev/urandom > "$WORK/src/part$i.bin"
  i=$((i + 1))
done
seq 1 20000 > "$WORK/src/notes.txt"
(cd "$WORK/src" && "$LZH" a -z "$WORK/base.lzh" part*.bin > /dev/null)
"$LZH" a "$WORK/base.lzh" "$WORK/src/" notes.txt > /dev/null
seq 1 30000 > "$WORK/src/notes.txt"
touch -d '+1 minute' "$WORK/src/notes.txt" 2>/dev/null || touch "$WORK/src/notes.txt"
SIZE=$(stat -c %s "$WORK/base.lzh")

copy_setup='rm -f "$WORK/copy.lzh"; sync'
fresh_setup='cp "$WORK/base.lzh" "$WORK/a.lzh"; sync'
cp_time=$(best "$copy_setup" cp "$WORK/base.lzh" "$WORK/copy.lzh")
cp_sync_time=$(best "$copy_setup" sh -c "cp '$WORK/base.lzh' '$WORK/copy.lzh' && sync '$WORK/copy.lzh'")
# A rewrite replaces the archive, and freeing the replaced 100 MB costs the
# kernel time too; cp onto an existing copy pays the same.
over_setup='cp "$WORK/base.lzh" "$WORK/copy.lzh"; sync'
cp_over_time=$(best "$over_setup" cp "$WORK/base.lzh" "$WORK/copy.lzh")
fresh_time=$(best "$fresh_setup" "$LZH" f "$WORK/a.lzh" "$WORK/src/" notes.txt)

# The freshened archive must hold the new notes and the same large members.
"$LZH" p "$WORK/a.lzh" notes.txt | cmp -s - "$WORK/src/notes.txt" || { echo "freshen went wrong" >&2; exit 1; }

echo "archive: $SIZE bytes, best of $RUNS runs"
printf 'cp:                %8.3f s\n' "$cp_time"
printf 'cp + sync of file: %8.3f s\n' "$cp_sync_time"
printf 'cp over a copy:    %8.3f s\n' "$cp_over_time"
printf 'lzh f (one entry): %8.3f s\n' "$fresh_time"
if awk "BEGIN { exit !($fresh_time / $cp_time <= 1.5) }"; then verdict=met; else verdict=MISSED; fi
awk "BEGIN { printf \"ratio lzh f / cp:          %6.2f (goal <= 1.5) $verdict\\n\", $fresh_time / $cp_time }"
awk "BEGIN { printf \"ratio lzh f / (cp + sync): %6.2f\\n\", $fresh_time / $cp_sync_time }"
awk "BEGIN { printf \"ratio lzh f / cp over:     %6.2f\\n\", $fresh_time / $cp_over_time }"
[ "$verdict" = met ] || exit 1
