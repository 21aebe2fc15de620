#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs every test through CTest. Set KOBUNE_SANITIZE_TESTS=1 to run the
# suite a second time in an AddressSanitizer + UBSan build.
# Extra arguments go to ctest (for example: -L unit).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local build=$1; shift
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOBUNE_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 ${CTEST_ARGS:-})
}

run_suite "$here/build-test"
if [ "${KOBUNE_SANITIZE_TESTS:-0}" = 1 ]; then
  ASAN_OPTIONS=detect_leaks=1 run_suite "$here/build-asan" -DKOBUNE_SANITIZE=ON -DKOBUNE_BUILD_BENCH=OFF
fi
