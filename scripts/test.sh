#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ with warnings as
# errors and runs every test through CTest. Set KOBUNE_SANITIZE_TESTS=1 to
# run the suite a second time in an AddressSanitizer + UBSan build
# (build-asan/), or KOBUNE_SANITIZE_TESTS=thread to run the library's and
# the command line's tests, where the threads are, in a ThreadSanitizer
# build (build-tsan/; without the program, whose Qt is not instrumented).
# Arguments go to ctest (for example: -L unit), after those in CTEST_ARGS.
# Afterwards `cmake --install build` installs what was built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" run test
jobs=$(nproc 2>/dev/null || echo 2)
# CTEST_ARGS is split at blanks, as a shell would split it.
read -r -a ctest_args <<<"${CTEST_ARGS:-}"
ctest_args+=("$@")

run_suite() {
  local build=$1; shift
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOBUNE_WERROR=ON \
    -DKOBUNE_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 ${ctest_args[@]+"${ctest_args[@]}"})
}

# The same folder scripts/run.sh builds in, so that the install step finds
# it after either command; a folder run.sh made without the benchmarks
# gets them here.
run_suite "$here/build" -DKOBUNE_BUILD_BENCH=ON
case ${KOBUNE_SANITIZE_TESTS:-0} in
  1 | address)
    ASAN_OPTIONS=detect_leaks=1 run_suite "$here/build-asan" -DKOBUNE_SANITIZE=ON -DKOBUNE_BUILD_BENCH=OFF ;;
  thread)
    TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" run_suite "$here/build-tsan" -DKOBUNE_SANITIZE=thread \
      -DKOBUNE_BUILD_GUI=OFF -DKOBUNE_BUILD_BENCH=OFF ;;
esac
