#!/usr/bin/env bash
# A short run of every fuzz target for CI, apart from the normal test
# command (the fuzz build needs clang and a build folder of its own).
# FUZZ_SECONDS per target, 60 by default; exits 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
exec ./fuzz/run.sh -t "${FUZZ_SECONDS:-60}" -j "$(nproc)"
