#!/usr/bin/env bash
# The main job: builds everything, then runs VelkanR and Velkan under Wine and
# shows the local desktop's typing arriving at the remote one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
python3 "$top/scripts/demo.py"
