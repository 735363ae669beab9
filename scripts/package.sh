#!/usr/bin/env bash
# Builds what is out of date, then makes dist/Velkan-<version>.zip for users.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
python3 "$top/scripts/package.py" "$@"
