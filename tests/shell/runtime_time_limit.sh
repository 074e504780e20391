#!/bin/bash
# -T enforces a limit on CPU time: a script that only burns CPU in a Tcl loop
# ends as an internal error once a second of CPU time is used.
set -u
pellharne=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'while 1 {}\n' >"$work/loop.tcl"
# The outer timeout only guards against a limit that never fires.
timeout 60 "$pellharne" -q -t -i -T 1 -f "$work/loop.tcl" >"$work/out" 2>&1
status=$?
if [ "$status" -eq 124 ]; then echo "FAIL: the limit never fired"; exit 1; fi
if [ "$status" -eq 0 ]; then echo "FAIL: exit status 0 after the limit"; cat "$work/out"; exit 1; fi
if ! grep -q '^FATAL INTERNAL ERROR: .*Time Limit expired\.\.\.$' "$work/out"; then
  echo "FAIL: no time-limit line"; cat "$work/out"; exit 1
fi
echo PASS
