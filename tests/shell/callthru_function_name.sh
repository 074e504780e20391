#!/usr/bin/env bash
# Function names of kernel threads through the call-through: a freestanding
# guest (tests/guest/callthru/funcname.c, built now with the cross compiler
# and full traceback tables) names worker, whose table holds its name (as
# objdump -d shows), a function whose table has none, and a descriptor past
# the end of memory; the PTRACK log shows what was found.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
objdump=powerpc64-linux-gnu-objdump
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
build_freestanding funcname "$src/callthru/funcname.c" -mtraceback=full
# The name's length (6) and bytes in worker's traceback table.
entry=$("$objdump" -d funcname | sed -n 's/^0*\([0-9a-f]*\) <\.\{0,1\}worker>:$/\1/p')
words=$("$objdump" -d funcname | sed -n "/<\.\{0,1\}worker>:/,/^$/p" | awk -F'\t' 'NF > 1 {gsub(/ /, "", $2); printf "%s", $2}')
case $words in
  *0006776f726b6572*) ;;
  *) echo "worker's traceback table holds no name: $words"; fail=1 ;;
esac
cat > run.tcl <<'TCL'
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
simdebug set PTRACK 1
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
TCL
ORACLE_GUEST=$tmp/funcname timeout 60 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 50 -o msgs -f run.tcl > out 2> err
status=$?
[ "$status" = 0 ] || { echo "guest exit status $status"; cat out err; tail -20 msgs; fail=1; }
grep -qx "r3=123 123 123" out || { echo "GPR3 changed:"; cat out; fail=1; }
want=$(printf 'KernelThread PID:%5d EA:0x%016X found function name worker' 77 "0x$entry")
grep -qF "$want" msgs || { echo "missing: $want"; grep PTRACK msgs; fail=1; }
[ "$(grep -c 'found function name' msgs)" = 1 ] || { echo "a name for the nameless function:"; grep PTRACK msgs; fail=1; }
for line in "$(printf 'pid=%5d function_addr=0x' 78)" "$(printf 'pid=%5d function_addr=0x0000007000000000' 79)" \
    "FindFunctionName: reading function_ptr failed"; do
  grep -qF "$line" msgs || { echo "missing: $line"; fail=1; }
done
[ "$fail" = 0 ] && echo PASS
exit $fail
