#!/usr/bin/env bash
# Runs every test: the native unit tests (with sanitizers), a bounded run of
# the fuzz targets, then the end-to-end tests of the Windows programs under
# Wine. Installs what is missing first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/build.sh"
ctest --test-dir build/native --output-on-failure -j "$(nproc)"
# The fuzz targets, about 30 s each.
"$top/scripts/fuzz.sh" 30
python3 tests/e2e/run.py "$@"
