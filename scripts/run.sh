#!/usr/bin/env bash
# Installs what is missing, builds KOBUNE and starts it; an optional archive
# path is passed on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build"
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target kobune lzh -j "$jobs"
exec "$build/kobune" "$@"
