#!/usr/bin/env bash
# The oracle programs (tests/guest/oracle) run in the CYCLE mode through the
# real caches end exactly as in the SIMPLE mode (output, instruction count,
# registers, image and stack memory): the core fetches on the L1I's port and
# loads and stores on the L1D's, and the L2's misses travel over the bus to
# the memory controllers, whose report counts DRAM reads. Each program runs
# whole, and with the mode switched between CYCLE and FULL in the middle of
# the run. Every CYCLE run is watched: 100,000 cycles without a committed
# instruction fail with the core's dump.
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/oracle
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
fail=0

# dram_reads FILE: the DRAM read requests of the memory unit's report.
dram_reads() { awk '$2 == "dram_read_requests" { n = $3 } END { print n + 0 }' "$1"; }

plans=(
  "cycle watch go mustats"
  "s7 cycle watch s1000 full s1000 cycle c1000 full s5000 cycle go mustats"
)
for name in arith control memory sort hash strings; do
  build_freestanding "$tmp/$name" "$src/$name.c"
  run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  same_plans "$name" "${plans[@]}" || fail=1
  for i in 1 2; do
    reads=$(dram_reads "$tmp/$name.p$i.msgs")
    [ "$reads" -gt 0 ] || { echo "$name <${plans[i - 1]}>: no DRAM read reached the memory controllers"; fail=1; }
  done
done
[ "$fail" = 0 ] && echo "oracle programs in the CYCLE mode through the caches: as in SIMPLE"
exit "$fail"
