#!/usr/bin/env bash
# The oracle programs (tests/guest/oracle) run in the CYCLE mode through the
# real caches end exactly as in the SIMPLE mode (output, instruction count,
# registers, image and stack memory): the core fetches on the L1I's port and
# loads and stores on the L1D's, and the L2's misses travel over the bus to
# the memory controllers, whose report counts DRAM reads. Each program runs
# whole, and with the mode switched between CYCLE and FULL in the middle of
# the run. Every CYCLE run is watched: 100,000 cycles without a committed
# instruction fail with the core's dump. The guest that rewrites its own
# code (tests/guest/fastmode/selfmod.c), built to make every rewrite visible
# to the fetch with dcbst, sync, icbi and isync (without them the L1I may
# run the old words, as a processor may), prints in CYCLE what it prints
# under qemu-ppc64.
# parts: arith control memory sort hash strings selfmod
# processors: 2
# cost: 235
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/oracle
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" qemu-ppc64
enter_scratch
fail=0

# dram_reads FILE: the DRAM read requests of the memory unit's report.
dram_reads() { awk '$2 == "dram_read_requests" { n = $3 } END { print n + 0 }' "$1"; }

plans=(
  "cycle watch go mustats"
  "s7 cycle watch s1000 full s1000 cycle c1000 full s5000 cycle go mustats"
)
for name in ${TEST_PARTS:-arith control memory sort hash strings}; do
  [ "$name" = selfmod ] && continue
  build_freestanding "$tmp/$name" "$src/$name.c"
  run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  same_plans "$name" "${plans[@]}" || fail=1
  for i in 1 2; do
    reads=$(dram_reads "$tmp/$name.p$i.msgs")
    [ "$reads" -gt 0 ] || { echo "$name <${plans[i - 1]}>: no DRAM read reached the memory controllers"; fail=1; }
  done
done
# The self-modifying guest's own lines.
rounds() { grep -aE '^(round|counters) ' "$1"; }
case " ${TEST_PARTS:-selfmod} " in
  *" selfmod "*) ;;
  *) [ "$fail" = 0 ] && echo "$TEST_PARTS in the CYCLE mode through the caches: as in SIMPLE"; exit "$fail" ;;
esac
build_freestanding "$tmp/selfmod" "$top/tests/guest/fastmode/selfmod.c" -DSELFMOD_ALWAYS_FLUSH
timeout 60 qemu-ppc64 "$tmp/selfmod" >"$tmp/selfmod.qemu" 2>&1 || { echo "selfmod: fails under qemu-ppc64"; fail=1; }
if ! run_state selfmod "cycle watch go" cycle; then
  echo "selfmod: the CYCLE run failed"; tail -20 "$tmp/selfmod.cycle.out"; grep -a 'ERROR' "$tmp/selfmod.cycle.msgs" | head; fail=1
elif [ -z "$(rounds "$tmp/selfmod.qemu")" ] || ! cmp -s <(rounds "$tmp/selfmod.qemu") <(rounds "$tmp/selfmod.cycle.out"); then
  echo "selfmod: CYCLE prints otherwise than qemu-ppc64"
  diff <(rounds "$tmp/selfmod.qemu") <(rounds "$tmp/selfmod.cycle.out") | head -12; fail=1
fi
[ "$fail" = 0 ] && echo "${TEST_PARTS:-the oracle programs and selfmod} in the CYCLE mode through the caches: as in SIMPLE, the self-modifying guest as under qemu-ppc64"
exit "$fail"
