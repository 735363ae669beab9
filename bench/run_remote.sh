#!/usr/bin/env bash
# Builds what the benchmarks of VelkanR need and runs them: the native cost of
# recognising and handling one record (build/bench: Release, no sanitizers),
# then the end-to-end figures under Wine. Arguments go to the end-to-end
# benchmark, e.g. --repeat 3 or --keys 2000 (see bench/remote/e2e_bench.py).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/bench/build.sh" "$top/build/bench-build.log" remote_record_bench

echo
echo "VelkanR, native cost of one record (injection a no-op):"
if ! build/bench/bench/remote/remote_record_bench --benchmark_min_time=0.2 2>"$top/build/bench-native.err"; then
  cat "$top/build/bench-native.err"
  exit 1
fi
echo
python3 bench/remote/e2e_bench.py "$@"
echo
python3 bench/remote/fault_bench.py
