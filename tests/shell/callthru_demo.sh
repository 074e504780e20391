#!/usr/bin/env bash
# make run's demo: the bundled start-up script found through LIB_DIR boots
# the demo guest built beside the program, which prints through the
# emulated system calls and ends the run with its exit call.
set -u
prog=$1
share=$(cd ../../share && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
out=$(env -u ZORVA_FILE LIB_DIR="$share" timeout 120 "$prog" -n -t -i 2>&1 </dev/null)
status=$?
fail=0
for want in "Using initial run script $share/caldrin/pellharne.tcl" \
            "Hello from a PowerPC guest on pellharne!" \
            "Running on Linux 2.6.16 (Zorva-System, ppc)" \
            "The first primes: 2 3 5 7 11 13 17 19 23 29 31 37 41 43 47" \
            "Goodbye." \
            "** Execution stopped: exit syscall,  **"; do
  printf '%s\n' "$out" | grep -qF -- "$want" || { echo "missing: $want"; fail=1; }
done
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
[ "$fail" = 0 ] || printf '%s\n' "$out"
exit $fail
