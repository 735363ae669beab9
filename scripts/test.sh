#!/usr/bin/env bash
# Runs every test: the native unit tests (with sanitizers), a bounded run of
# the fuzz targets, then the end-to-end tests of the Windows programs under
# Wine. Installs what is missing first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/build.sh"
ctest --test-dir build/native --output-on-failure -j "$(nproc)"
# The threaded tests again under ThreadSanitizer (the rest has no threads).
cmake -S . -B build/tsan -DVELKAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/tsan -j "$(nproc)" --target local_fanout_test local_link_seal_test
ctest --test-dir build/tsan --output-on-failure -R "^(FanOutTest|SpscRing|LinkSealTest)\\."
# The fuzz targets, about 30 s each.
"$top/scripts/fuzz.sh" 30
python3 tests/e2e/run.py "$@"
