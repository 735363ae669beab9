#!/usr/bin/env bash
# Builds what the benchmarks of Velkan need and runs them under Wine: the whole
# chain to a real VelkanR and where its time goes, the fan-out to 1, 5 and 20
# remote PCs, the availability check, the memory of Velkan.exe and what it holds
# after switching its connection feature off and on 200 times. The native
# receiver is built in build/bench (Release, no sanitizers). Arguments go to
# bench/local/local_bench.py, e.g. --only chain,fanout or --presses 2000.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
log="$top/build/bench-local-build.log"
mkdir -p "$top/build"
echo "building (log: $log)"
if ! { "$top/scripts/build.sh" &&
       cmake -S . -B build/bench -DVELKAN_BENCH=ON -DCMAKE_BUILD_TYPE=Release &&
       cmake --build build/bench -j 8 --target fanout_receiver; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build failed"
  exit 1
fi
exec python3 bench/local/local_bench.py "$@"
