#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD/fuzz, all at once, each for SECONDS:
#   scripts/run-fuzz.sh BUILD SECONDS TARGET...
# Each grows its corpus in tests/fuzz/corpus/TARGET, starting from the seeds
# of tests/fuzz/seeds/TARGET; its log goes to BUILD/fuzz-logs/TARGET.log, an
# input that crashed, hung or drew a sanitizer report to
# BUILD/fuzz-artifacts/TARGET-*. Prints each target's executions and
# findings; exits 1 when any target found something.
set -uo pipefail
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/fuzz-logs
artifacts=$build/fuzz-artifacts
mkdir -p "$logs" "$artifacts"

pids=()
for target in "$@"; do
  corpus=$root/tests/fuzz/corpus/$target
  mkdir -p "$corpus"
  rm -f "$artifacts/$target"-*
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$corpus" "$root/tests/fuzz/seeds/$target" \
    >"$logs/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || true
done

printf '%-20s %12s %8s %8s  %s\n' target executions seconds corpus findings
for target in "$@"; do
  log=$logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  fi
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  kept=$(find "$root/tests/fuzz/corpus/$target" -type f | wc -l)
  found=$(find "$artifacts" -maxdepth 1 -name "$target-*" -type f | wc -l)
  note=none
  if [ "$found" -gt 0 ]; then
    failed=1
    note="$found input(s) in $artifacts: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|runtime error|ALARM|fuzz_' "$log")"
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$target" "${runs:-?}" "${took:-?}" "$kept" "$note"
done
exit $failed
