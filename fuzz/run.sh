#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs each for a
# given time, several at once. The corpus of each target grows across runs
# in BUILD/corpus/<target>; every input that crashed is copied into
# fuzz/regressions/<target>/, which the normal test suite replays.
#   fuzz/run.sh [-t SECONDS] [-j PARALLEL] [-w WORKERS] [TARGET...]
# PARALLEL targets run at once, each with WORKERS processes sharing its
# corpus (1 by default).
# Targets: header_scan extract decode roundtrip command_split association
# profile (all when none is named). BUILD is $FUZZ_BUILD_DIR, by default
# build-fuzz.
# Exit status 1 when any target crashed, leaked, hung or ran out of memory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=60
jobs=$(nproc)
workers=1
while getopts "t:j:w:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    w) workers=$OPTARG ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
all=(header_scan extract decode roundtrip command_split association profile)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOBUNE_BUILD_FUZZ=ON -DKOBUNE_SANITIZE=ON -DKOBUNE_BUILD_TESTS=OFF -DKOBUNE_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target lzh fuzz_seed_tool "${targets[@]/%/_fuzz}" >/dev/null

if [ ! -d "$build/seeds" ]; then
  "$root/fuzz/make-seeds.sh" "$build/seeds" "$build/tools/lzh" "$build/fuzz/fuzz_seed_tool" >/dev/null
fi

# ASan's own leak check stays on; UBSan findings abort so that they count.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
# The settings target writes a file per input; keep that off the disk.
if [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Each target's logs go to BUILD/logs/<target>/fuzz-N.log, one per worker.
run_one() {
  local t=$1 dict=() many=() log=fuzz-0.log
  rm -rf "$build/artifacts/$t" "$build/logs/$t"
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs/$t"
  case $t in header_scan | extract) dict=(-dict="$root/fuzz/lzh.dict") ;; esac
  # With several workers libFuzzer writes fuzz-N.log itself.
  if [ "$workers" -gt 1 ]; then
    many=(-jobs="$workers" -workers="$workers")
    log=driver.log
  fi
  (cd "$build/logs/$t" &&
    "$build/fuzz/${t}_fuzz" "$build/corpus/$t" "$build/seeds/$t" "${dict[@]}" "${many[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=32768 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" >"$log" 2>&1) || true
}

echo "fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time, $workers process(es) each"
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-14s %14s %10s %8s\n' target executions exec/s findings
for t in "${targets[@]}"; do
  logs=("$build/logs/$t"/fuzz-*.log)
  execs=$(cat "${logs[@]}" | awk '/^stat::number_of_executed_units:/ { n += $2; seen = 1 } END { if (seen) print n }')
  rate=$(cat "${logs[@]}" | awk '/^stat::average_exec_per_sec:/ { n += $2; seen = 1 } END { if (seen) print n }')
  found=0
  for f in "$build/artifacts/$t"/*; do
    [ -f "$f" ] || continue
    found=$((found + 1))
    mkdir -p "$root/fuzz/regressions/$t"
    cp "$f" "$root/fuzz/regressions/$t/$(basename "$f")"
  done
  printf '%-14s %14s %10s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    echo "  $t: see $build/logs/$t/; inputs kept in fuzz/regressions/$t/" >&2
  elif [ -z "$execs" ]; then
    status=1
    echo "  $t did not finish: see $build/logs/$t/" >&2
  fi
done
exit $status
