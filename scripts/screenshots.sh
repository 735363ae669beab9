#!/usr/bin/env bash
# Builds, then takes the screenshots of docs/ under Wine (96 and 144 dpi).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
python3 "$top/scripts/screenshots.py" "$@"
