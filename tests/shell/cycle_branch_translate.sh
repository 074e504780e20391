#!/usr/bin/env bash
# The branch oracle (tests/guest/branchsys/branch_oracle.S, 64- and 32-bit,
# built as tests/shell/fastmode_equality.sh builds it) and the bare-metal
# translation guest (tests/guest/translate/relocate.S, raw at real address 0
# and entered at 0x1000 as its run.tcl runs it; it ends in a loop, so it
# runs a fixed count) run through the cycle-level pipeline end exactly as in
# the SIMPLE mode: the same output, instruction count, registers (the
# translation guest's DAR and DSISR of its data storage interrupt among
# them) and memory. Each runs whole, and stepped with machine and cpu steps
# while the mode switches between CYCLE and SIMPLE. Every CYCLE run is
# watched: 100,000 cycles without a committed instruction fail with the
# core's dump.
# cost: 190
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
enter_scratch
fail=0
flags=(-O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -msoft-float)
"$cc" -m64 "${flags[@]}" -mno-vsx -o "$tmp/branch64" "$top/tests/guest/branchsys/branch_oracle.S" -lgcc ||
  { echo "branch_oracle.S does not build for 64 bits"; exit 1; }
"$cc" -m32 "${flags[@]}" -o "$tmp/branch32" "$top/tests/guest/branchsys/branch_oracle.S" ||
  { echo "branch_oracle.S does not build for 32 bits"; exit 1; }
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/relocate.o" "$top/tests/guest/translate/relocate.S" &&
  powerpc64-linux-gnu-objcopy -O binary "$tmp/relocate.o" "$tmp/relocate" || { echo "relocate.S does not build"; exit 1; }

# check NAME END PART... -- PLAN...: the SIMPLE run to END (go, or a count),
# then each plan followed by END against it, over the memory PARTs.
check() {
  local name=$1 end=$2 parts=() plan i=0
  shift 2
  while [ "$1" != -- ]; do parts+=("$1"); shift; done
  shift
  run_state "$name" "$end" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; return; }
  grep -aq "^instructions: [1-9]" "$tmp/$name.base.out" || { echo "$name: no state printed"; fail=1; return; }
  for plan in "$@"; do
    i=$((i + 1))
    if ! run_state "$name" "$plan $end" "p$i"; then
      echo "$name <$plan $end>: the run failed"; tail -40 "$tmp/$name.p$i.out"; tail "$tmp/$name.p$i.msgs"; fail=1; continue
    fi
    same_state "$name" "p$i" "$name <$plan $end>" "${parts[@]}" || fail=1
  done
}

for name in branch64 branch32; do
  check "$name" go image stack -- "cycle watch" "s7 cycle watch s1 s1000 simple s1000 cycle c20000 simple m7 cycle"
done
STATE_RAW=1 STATE_RANGES="low 0 0x200000 pages 0x400000 0x200000" \
  check relocate u5000 low pages -- "cycle watch" "cycle watch s1 s7 simple s100 cycle c50 s200 simple c7 cycle"
# The guest reached its end, with what it leaves in its result registers.
for want in "gpr20: 0x0000000012345678" "gpr26: 0x00000000CAFEBABE" "gpr27: 0x0000000000000001"; do
  grep -qixF "$want" "$tmp/relocate.p1.out" || { echo "relocate in the CYCLE mode: missing <$want>"; fail=1; }
done
[ "$fail" = 0 ] && echo "branch and translation guests in the CYCLE mode: as in SIMPLE"
exit "$fail"
