#!/usr/bin/env bash
# -S: the program spins on zorva_go until a debugger sets it, then starts.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'puts script-ran\nexit 0\n' >"$tmp/quit.tcl"
gdb=$(command -v gdb-multiarch || command -v gdb) || { echo "FAIL: gdb is needed"; exit 1; }

# The watchpoint fires only once the spin loop runs; the script runs only
# after the debugger has released it.
out=$("$gdb" -q -batch -nx \
  -ex 'tbreak main' -ex run \
  -ex 'watch zorva_spin_count' -ex continue \
  -ex 'printf "go=%d\n", zorva_go' \
  -ex 'set var zorva_go = 1' -ex delete -ex continue \
  --args "$prog" -S -q -t -i -f "$tmp/quit.tcl" </dev/null 2>&1)
fail=0
grep -q "Hardware watchpoint .*zorva_spin_count\|Watchpoint .*zorva_spin_count" <<<"$out" || { echo "FAIL: no watchpoint"; fail=1; }
grep -qxF "go=0" <<<"$out" || { echo "FAIL: zorva_go was not 0 while spinning"; fail=1; }
grep -qxF "script-ran" <<<"$out" || { echo "FAIL: the program did not go on after release"; fail=1; }
[ $fail = 0 ] || printf '%s\n' "$out"
exit $fail
