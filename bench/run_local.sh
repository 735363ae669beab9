#!/usr/bin/env bash
# Builds what the benchmarks of Velkan need and runs them under Wine, one
# script of bench/local each, in this order (or those named: bench/run_local.sh
# chain fanout): the whole chain to a real VelkanR, where its time goes, the
# fan-out to 1, 5 and 20 remote PCs, the connect time of 20 PCs protected and
# plain, the bytes per datagram protected and plain, a mouse burst faster than the sends,
# presses with one of 20 PCs ended, a PC that restarts and comes back, other
# ways of sending, the availability
# check, the memory of Velkan.exe, the connection feature switched off and on
# 200 times, and the settings dialog.
# The native receiver is built in build/bench (Release, no sanitizers). Each
# script takes its own options (python3 bench/local/<name>_bench.py --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(chain path fanout connect wire burst gone rejoin variants check memory toggle settings)
for name in "${names[@]}"; do
  [ -f "bench/local/${name}_bench.py" ] || { echo "no benchmark bench/local/${name}_bench.py"; exit 2; }
done
"$top/bench/build.sh" "$top/build/bench-local-build.log" fanout_receiver
for name in "${names[@]}"; do
  echo
  echo "== $name"
  python3 "bench/local/${name}_bench.py"
done
