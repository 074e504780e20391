#!/usr/bin/env bash
# run-script-test.sh PELLHARNE SCRIPT: runs SCRIPT under the simulator and
# compares its standard output and error with SCRIPT's .expected file.
set -u
prog=$1; script=$2
expected=${script%.tcl}.expected
args=$(sed -n '1s/^# args: *//p' "$script")
[ -n "$args" ] || args="-q -t -i"
want_status=$(sed -n '1,3s/^# status: *//p' "$script")
[ -n "$want_status" ] || want_status=0
# "# mask: pointers" among the first lines writes host addresses that the
# output shows in "(<...>)" as "(<%p>)", so that state dumps compare.
mask=$(sed -n '1,3s/^# mask: *//p' "$script")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
# The script is named relative to its folder, so the start-up line that names
# it is the same on every machine.
cd "$(dirname "$script")" || exit 1
"$prog" $args -f "$(basename "$script")" </dev/null >"$out" 2>&1
status=$?
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; cat "$out"; exit 1
fi
if [ "$mask" = pointers ]; then sed -i -E 's/\(<0x[0-9a-f]+>\)/(<%p>)/g' "$out"; fi
if ! diff -u "$expected" "$out"; then exit 1; fi
