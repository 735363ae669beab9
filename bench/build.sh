#!/usr/bin/env bash
# Builds what a benchmark needs: both trees of scripts/build.sh, then the named
# native targets in build/bench (Release, no sanitizers). The output goes to a
# log; on failure its end is shown.
#   bench/build.sh <log> <target> ...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
log=$1
shift
mkdir -p "$(dirname "$log")"
echo "building (log: $log)"
if ! { "$top/scripts/build.sh" &&
       cmake -S . -B build/bench -DVELKAN_BENCH=ON -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build/bench -j "$(nproc)" --target "$@"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed"
  exit 1
fi
