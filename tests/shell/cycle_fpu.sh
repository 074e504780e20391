#!/usr/bin/env bash
# Floating-point programs (tests/guest/fpu) run through the cycle-level
# pipeline end exactly as in the SIMPLE mode: the same output, instruction
# count, registers and image and stack memory (fp_enable among them takes
# enabled invalid operations and zero divides, which leave their target
# registers as they were). Each CYCLE run is watched: 100,000 cycles without a
# committed instruction fail with the core's dump.
# cost: 470
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/fpu
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
fail=0

for source in "$src"/fp_*.c; do
  name=$(basename "$source" .c)
  # Built as tests/guest/fpu/run.sh builds it: hardware floating point.
  if ! "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many \
      -Wall -Werror -o "$tmp/$name" "$source" -lgcc; then
    echo "$name: does not build"; exit 1
  fi
  run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  if ! run_state "$name" "cycle watch go" cyc; then
    echo "$name: the CYCLE run failed"; tail -40 "$tmp/$name.cyc.out"; tail "$tmp/$name.cyc.msgs"; fail=1; continue
  fi
  same_state "$name" cyc "$name in the CYCLE mode" || fail=1
done
[ "$fail" = 0 ] && echo "floating-point programs in the CYCLE mode: as in SIMPLE"
exit "$fail"
