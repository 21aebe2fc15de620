#!/usr/bin/env bash
# decode_speed.sh - whole-process decoding against the fastest deflate
# decoder: `lzh p ARCHIVE` of each corpus member at -lh5-, -lh6- and -lh7-
# against `libdeflate-gunzip -c` of the same member's `gzip -6`, both to
# /dev/null, in the same run.
#
# usage: bench/decode_speed.sh [LZH_TOOL] [CORPUS_DIR]
#   LZH_TOOL    the built `lzh` (default: build/tools/lzh)
#   CORPUS_DIR  what make-corpus.sh wrote (default: bench/corpus)
#   RUNS=N      runs per command, the median counts (default 5)
#   CPUS=LIST   processors to run on, through taskset (default: any)
#
# The archives (one member each, header level 2) are made once with jlha,
# and the .gz files with gzip -6, kept in CORPUS_DIR/read-archives/. The
# commands take turns, so that a change in the machine's load hits both
# alike. Each row gives the median wall time of each and the ratio
# libdeflate / lzh (above 1: lzh is faster), and the same for processor
# time (user + system), which a loaded machine disturbs less. The first row
# is the start-up alone: an archive of one byte against one byte gzipped.
# Goal: every ratio of wall times at least 1.0; exit status 1 otherwise.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
LZH=$(realpath "${1:-$here/../build/tools/lzh}")
CORPUS=$(realpath "${2:-$here/corpus}")
RUNS=${RUNS:-5}
ARCH=$CORPUS/read-archives
MEMBERS="text.txt source.txt exe.bin compressed.bin jp-sjis.txt"

for tool in "$LZH" jlha gzip libdeflate-gunzip python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done
for f in $MEMBERS; do
  [ -f "$CORPUS/$f" ] || { echo "missing $CORPUS/$f: run bench/make-corpus.sh" >&2; exit 2; }
done

mkdir -p "$ARCH"
for f in $MEMBERS; do
  for m in 5 6 7; do
    a=$ARCH/${f%.*}-lh$m.lzh
    [ -f "$a" ] || (cd "$CORPUS" && jlha a2o${m}q "$a" "$f" >/dev/null)
  done
  [ -f "$ARCH/$f.gz" ] || gzip -6 -c "$CORPUS/$f" >"$ARCH/$f.gz"
done
one=$ARCH/one-byte
if [ ! -f "$one.lzh" ]; then
  tmp=$(mktemp -d)
  printf 'a' >"$tmp/one"
  (cd "$tmp" && "$LZH" a -o5 -q "$one.lzh" one >/dev/null && gzip -6 -c one >"$one.gz")
  rm -rf "$tmp"
fi

# Rows of (name, lzh archive, gzip file), each pair timed in turn by a
# small Python timer: a process spawned and waited for, its wall time and
# its processor time from wait4, with nothing of the shell in between.
rows=("start-up(1-byte) $one.lzh $one.gz")
for f in $MEMBERS; do
  for m in 5 6 7; do rows+=("${f%.*}-lh$m- $ARCH/${f%.*}-lh$m.lzh $ARCH/$f.gz"); done
done
python3 - "$LZH" "$RUNS" "${CPUS:-}" "${rows[@]}" <<'PYEOF'
import os, statistics, sys, time
lzh, runs, cpus, rows = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
prefix = ['taskset', '-c', cpus] if cpus else []
null = os.open(os.devnull, os.O_WRONLY)

def once(cmd):
    t0 = time.perf_counter()
    pid = os.posix_spawnp(cmd[0], cmd, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('failed: ' + ' '.join(cmd))
    return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3

print('%-18s %9s %9s %7s   %9s %9s %7s' % ('member', 'lzh ms', 'gunzip', 'ratio', 'lzh cpu', 'gunzip', 'ratio'))
worst = None
for row in rows:
    name, archive, gz = row.split()
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(once(prefix + [lzh, 'p', archive]))
        theirs.append(once(prefix + ['libdeflate-gunzip', '-c', gz]))
    ow, tw = statistics.median(w for w, _ in ours), statistics.median(w for w, _ in theirs)
    oc, tc = statistics.median(c for _, c in ours), statistics.median(c for _, c in theirs)
    print('%-18s %9.2f %9.2f %6.2fx   %9.2f %9.2f %6.2fx' % (name, ow, tw, tw / ow, oc, tc, tc / oc))
    if not name.startswith('start-up') and (worst is None or tw / ow < worst[1]):
        worst = (name, tw / ow)
# Three places, so that a ratio just under 1 does not print as the goal.
print('lowest ratio of wall times: %.3fx (%s; goal: 1.0 or more): %s'
      % (worst[1], worst[0], 'met' if worst[1] >= 1.0 else 'MISSED'))
sys.exit(0 if worst[1] >= 1.0 else 1)
PYEOF
