#!/usr/bin/env bash
# Guest synchronisation through the call-through on four hardware threads:
# a freestanding guest (tests/guest/callthru/guestsync.c, built now with
# the cross compiler) has three threads increment a shared counter under a
# simulator lock, each sleeping inside the lock so that the others run; the
# total is exact with the lock and short without it (the same program
# built without the lock calls), which shows that the check can fail. The
# same run checks the barrier of three with a fourth call that starts the
# next cycle, and the sleep.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
# The lock build run instruction by instruction and in chunks of 250
# instructions that run ahead of the jobs' time, the build without it run
# instruction by instruction.
for build in 1 0; do
  build_freestanding guestsync$build "$src/callthru/guestsync.c" -DUSE_LOCK=$build
done
run() {  # build, chunk ("" for none)
  SYNC_CHUNK=$2 ORACLE_GUEST=$tmp/guestsync$1 timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 100 \
    -o "msgs$1$2" -f "$src/callthru/guestsync.tcl" > "out$1$2" 2> "err$1$2"
  status=$?
  [ "$status" = 0 ] || { echo "guest exit status $status ($1 $2)"; cat "out$1$2" "err$1$2"; tail -20 "msgs$1$2"; fail=1; }
}
run 1 ""
run 1 250
run 0 ""
expect="start=1
total=3000
busy-seen=yes
arrivals-apart=yes
left-together=yes
fourth-waited=yes
second-cycle-together=yes
slept=yes"
for chunk in "" 250; do
  got=$(grep -E '^(start|total|busy-seen|arrivals-apart|left-together|fourth-waited|second-cycle-together|slept)=' \
    "out1$chunk")
  [ "$got" = "$expect" ] || { echo "with the lock (chunk '$chunk'), the output differs:"; diff <(echo "$expect") <(echo "$got"); fail=1; }
done
total=$(sed -n 's/^total=//p' out0)
if ! [ -n "$total" ] || [ "$total" -ge 3000 ]; then
  echo "without the lock the total is '$total', not short of 3000: the check could not fail"; fail=1
fi
[ "$fail" = 0 ] && echo PASS
exit $fail
