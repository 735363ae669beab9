#!/usr/bin/env bash
# Builds what the benchmarks of VelkanR need and runs them: the native cost of
# recognising and handling one record (build/bench: Release, no sanitizers),
# then the figures under Wine, one script of bench/remote each, in this order
# (or those named: bench/run_remote.sh latency rounds): key and burst latency,
# where the time goes, the floors under them, VelkanR beside the bare reader in
# interleaved rounds, and faults and hostile peers. Each script takes its own
# options (python3 bench/remote/<name>_bench.py --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(record latency split floor rounds fault)
for name in "${names[@]}"; do
  [ "$name" = record ] || [ -f "bench/remote/${name}_bench.py" ] ||
    { echo "no benchmark bench/remote/${name}_bench.py"; exit 2; }
done
"$top/bench/build.sh" "$top/build/bench-build.log" remote_record_bench
for name in "${names[@]}"; do
  echo
  if [ "$name" = record ]; then
    echo "VelkanR, native cost of one record (injection a no-op):"
    if ! build/bench/bench/remote/remote_record_bench --benchmark_min_time=0.2 2>"$top/build/bench-native.err"; then
      cat "$top/build/bench-native.err"
      exit 1
    fi
  else
    echo "== $name"
    python3 "bench/remote/${name}_bench.py"
  fi
done
