#!/usr/bin/env bash
# -S: the program spins on zorva_go until a debugger sets it, then starts.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'puts script-ran\nexit 0\n' >"$tmp/quit.tcl"
gdb=$(command -v gdb-multiarch || command -v gdb) || { echo "FAIL: gdb is needed"; exit 1; }

# The watchpoint fires only once the spin loop runs; the script runs only
# after the debugger has released it. The words are named through their
# types, so a build without debug information serves as well; the time limit
# ends a debugger that could not stop the loop. The leak check of the
# sanitizer build cannot work under a debugger: it is off for this run.
out=$(ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 timeout -k 5 120 "$gdb" -q -batch -nx \
  -ex 'tbreak main' -ex run \
  -ex 'watch *(volatile unsigned long *) &zorva_spin_count' -ex continue \
  -ex 'printf "go=%d\n", *(volatile int *) &zorva_go' \
  -ex 'set var *(volatile int *) &zorva_go = 1' -ex delete -ex continue \
  --args "$prog" -S -q -t -i -f "$tmp/quit.tcl" </dev/null 2>&1)
status=$?
fail=0
[ $status != 124 ] || { echo "FAIL: the debugger did not end within 120 s"; fail=1; }
grep -q "Hardware watchpoint .*zorva_spin_count\|Watchpoint .*zorva_spin_count" <<<"$out" || { echo "FAIL: no watchpoint"; fail=1; }
grep -qxF "go=0" <<<"$out" || { echo "FAIL: zorva_go was not 0 while spinning"; fail=1; }
grep -qxF "script-ran" <<<"$out" || { echo "FAIL: the program did not go on after release"; fail=1; }
[ $fail = 0 ] || printf '%s\n' "$out"
exit $fail
