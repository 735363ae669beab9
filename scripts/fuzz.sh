#!/usr/bin/env bash
# Builds (the fuzz tree is build/fuzz: clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every target for the given seconds each
# (default 60), starting from its seed corpus in tests/fuzz/corpus/<target>/.
# Prints executions per second and total executions per target; fails on any
# finding, whose input is left in build/fuzz/findings/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-60}
"$top/scripts/build.sh" >/dev/null

targets=$(cd tests/fuzz && ls -1 *.cpp | sed 's/\.cpp$//')
failed=0
printf '%-16s %12s %14s\n' target "exec/s" executions
for target in $targets; do
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  log=build/fuzz/$target.log
  mkdir -p "$work" "$findings"
  # The fuzzer writes what it finds into its corpus directory: it gets a copy
  # of the seeds, so the committed corpus stays as it is.
  cp tests/fuzz/corpus/"$target"/* "$work"/
  if build/fuzz/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
    status=
  else
    status="  FINDING: see $log and $findings/"
    failed=1
  fi
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  total=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-16s %12s %14s%s\n' "$target" "${rate:--}" "${total:--}" "$status"
done
exit $failed
