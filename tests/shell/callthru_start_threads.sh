#!/usr/bin/env bash
# Starting hardware threads through the call-through: a freestanding guest
# (tests/guest/callthru/startthreads.c, built now with the cross compiler)
# starts processor 1 at an assembly entry with a value for its GPR3, then
# two pthreads with stacks of 0x10000; each started thread stores what it
# got, and the main thread waits to see it. THREAD_RUN names each thread
# that was not in run state before (thread 0 of every processor is from
# the machine's creation on).
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
build_freestanding startthreads "$src/callthru/startthreads.c"
ORACLE_GUEST=$tmp/startthreads timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 100 -o msgs \
  -f "$src/callthru/startthreads.tcl" > out 2> err
status=$?
[ "$status" = 0 ] || { echo "guest exit status $status"; cat out err; tail -20 msgs; fail=1; }
pir=$(sed -n 's/^pir1=//p' out)
# 512 MB less the 112 bytes of the frame, one stack slice per pthread.
expect="start=1
value=5a pir=$pir
pthread 1 sp=1ffeff90
pthread 2 sp=1ffdff90
apart=00010000
run 8 sim m mcm 0 cpu 0 thread 1
run 8 sim m mcm 0 cpu 1 thread 1"
got=$(grep -E '^(start=|value=|pthread |apart=|run )' out)
[ "$got" = "$expect" ] || { echo "output differs:"; diff <(echo "$expect") <(echo "$got"); fail=1; }
[ -n "$pir" ] && [ "$pir" != 0 ] || { echo "processor 1 has no identity of its own: '$pir'"; fail=1; }
for line in "Receiving a pthread_create request with start=0x" "Setting Thread 0:1 to be in running state" \
    "Setting Thread 1:3 to be in running state" "Just set TOC (gpr[2]) to 0x"; do
  grep -qF "$line" msgs || { echo "missing message: $line"; fail=1; }
done
[ "$fail" = 0 ] && echo PASS
exit $fail
