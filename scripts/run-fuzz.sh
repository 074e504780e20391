#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD/fuzz, all at once, each for SECONDS:
#   scripts/run-fuzz.sh BUILD SECONDS [TARGET...]
# Without targets every program in BUILD/fuzz runs. Each starts from the
# seeds of tests/fuzz/seeds/TARGET and what it found before, kept in
# tests/fuzz/corpus/TARGET; the inputs it finds now go to
# BUILD/fuzz-corpus/TARGET. At the end the kept corpus is made again from
# the old one and the new inputs, merged (-merge=1) down to the inputs
# that add coverage beyond the seeds, so it stays small. A target's extra
# fuzzer options, when it has any, are the words of tests/fuzz/options/TARGET.
# Its log goes to BUILD/fuzz-logs/TARGET.log, an input that crashed, hung or
# drew a sanitizer report to BUILD/fuzz-artifacts/TARGET-*. Prints each
# target's executions and findings; exits 1 when any target found something.
set -uo pipefail
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/fuzz-logs
artifacts=$build/fuzz-artifacts
found_now=$build/fuzz-corpus
mkdir -p "$logs" "$artifacts" "$found_now"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/*; do
    [ -f "$program" ] && [ -x "$program" ] && targets+=("$(basename "$program")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

options() {  # target: its extra fuzzer options, one per word
  local file=$root/tests/fuzz/options/$1
  [ -f "$file" ] && grep -v '^#' "$file" | tr -s ' \n' '\n\n' | grep -v '^$'
}

pids=()
for target in "${targets[@]}"; do
  kept=$root/tests/fuzz/corpus/$target
  seeds=$root/tests/fuzz/seeds/$target
  mkdir -p "$kept" "$seeds"
  rm -rf "$found_now/$target"
  mkdir -p "$found_now/$target"
  rm -f "$artifacts/$target"-*
  mapfile -t extra < <(options "$target")
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$artifacts/$target-" "$found_now/$target" "$kept" "$seeds" \
    >"$logs/$target.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || true
done

# The kept corpus: the seeds' coverage first, then from the old corpus and
# today's finds only what adds to it; the seeds themselves are not kept
# twice.
for target in "${targets[@]}"; do
  kept=$root/tests/fuzz/corpus/$target
  seeds=$root/tests/fuzz/seeds/$target
  merged=$(mktemp -d "$build/fuzz-merge.XXXXXX")
  cp -rp "$seeds"/. "$merged"/
  mapfile -t extra < <(options "$target")
  if "$build/fuzz/$target" -merge=1 -timeout=20 "${extra[@]}" "$merged" "$kept" "$found_now/$target" \
    >"$logs/$target.merge.log" 2>&1; then
    for seed in "$seeds"/*; do
      [ -f "$seed" ] && rm -f "$merged/$(basename "$seed")"
    done
    rm -rf "$kept"
    mkdir -p "$kept"
    find "$merged" -maxdepth 1 -type f -exec mv {} "$kept"/ \;
  else
    echo "run-fuzz: the merge of $target failed (see $logs/$target.merge.log); its corpus is left as it was" >&2
  fi
  rm -rf "$merged"
done

printf '%-26s %12s %8s %8s %8s  %s\n' target executions seconds corpus KB findings
failed=0
for target in "${targets[@]}"; do
  log=$logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  fi
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  kept=$root/tests/fuzz/corpus/$target
  files=$(find "$kept" -type f | wc -l)
  size=$(du -sk --apparent-size "$kept" | cut -f1)
  found=$(find "$artifacts" -maxdepth 1 -name "$target-*" -type f | wc -l)
  note=none
  if [ "$found" -gt 0 ]; then
    failed=1
    note="$found input(s) in $artifacts: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|runtime error|ALARM|fuzz_' "$log")"
  elif [ -z "$took" ]; then
    # No "Done" line: the target stopped before its time.
    failed=1
    note="stopped early: $(grep -m1 -E 'ERROR|error|Abort|abort' "$log" || tail -1 "$log")"
  fi
  printf '%-26s %12s %8s %8s %8s  %s\n' "$target" "${runs:-?}" "${took:-?}" "$files" "$size" "$note"
done
exit $failed
