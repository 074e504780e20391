#!/usr/bin/env bash
# The load/store guest (tests/guest/loadstore/ls_oracle.c) runs through the
# cycle-level pipeline end exactly as in the SIMPLE mode: every case's
# registers, CR, XER and window (among them the larx and store-conditional
# pairs whose mtxer changes the summary overflow just before them), the
# instruction count, registers and image and stack memory. One whole run
# under `m go`, watched: 100,000 cycles without a committed instruction fail
# with the core's dump.
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
name=ls_oracle
build_freestanding "$tmp/$name" "$top/tests/guest/loadstore/ls_oracle.c"
run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; exit 1; }
grep -aq "^dcbz " "$tmp/$name.base.out" || { echo "$name: the SIMPLE run did not reach its last case"; exit 1; }
plan="cycle watch go"
if ! run_state "$name" "$plan" p1; then
  echo "$name <$plan>: the run failed"; tail -40 "$tmp/$name.p1.out"; tail "$tmp/$name.p1.msgs"; exit 1
fi
same_state "$name" p1 "$name <$plan>" || fail=1
[ "$fail" = 0 ] && echo "the load/store guest in the CYCLE mode: as in SIMPLE"
exit "$fail"
