#!/usr/bin/env bash
# Builds what the benchmarks of Velkan need and runs them under Wine: the whole
# chain to a real VelkanR and where its time goes, the fan-out to 1, 5 and 20
# remote PCs, the availability check, the memory of Velkan.exe and what it holds
# after switching its connection feature off and on 200 times, and the settings
# dialog from the tray command and its OK until the file is written. The native
# receiver is built in build/bench (Release, no sanitizers). Arguments go to
# bench/local/local_bench.py, e.g. --only chain,fanout or --presses 2000.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/bench/build.sh" "$top/build/bench-local-build.log" fanout_receiver
exec python3 bench/local/local_bench.py "$@"
