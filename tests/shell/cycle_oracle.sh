#!/usr/bin/env bash
# The oracle programs (tests/guest/oracle) run through the cycle-level
# pipeline end exactly as in the SIMPLE mode: the same output (which is
# qemu-ppc64's), instruction count, registers and image and stack memory.
# Each runs whole under `m go`, in steps of `m step N` that must commit
# exactly N instructions each, and with the mode switched between CYCLE and
# SIMPLE in the middle of the run. Every CYCLE run is watched: 100,000
# cycles without a committed instruction fail with the core's dump.
# parts: arith control memory sort hash strings
# processors: 3
# cost: 200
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

plans=(
  "cycle watch go"
  "cycle watch s1 s7 s1000 s20000 go"
  "s7 cycle watch s1000 simple s1000 cycle c1000 simple go"
)
for name in ${TEST_PARTS:-arith control memory sort hash strings}; do
  build_freestanding "$tmp/$name" "$src/$name.c"
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  if ! tail -n +6 "$tmp/$name.base.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
    echo "$name: the SIMPLE run does not print what qemu-ppc64 prints"; fail=1; continue
  fi
  same_plans "$name" "${plans[@]}" || fail=1
done
[ "$fail" = 0 ] && echo "${TEST_PARTS:-the oracle programs} in the CYCLE mode: as in SIMPLE"
exit "$fail"
