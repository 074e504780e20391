#!/usr/bin/env bash
# The 32-bit fixed-point oracle (tests/guest/fixedpoint/fx_oracle.c, built
# as tests/shell/fastmode_equality.sh builds it) run through the
# cycle-level pipeline ends exactly as in the SIMPLE mode: the same output,
# instruction count, registers and image and stack memory. The run is
# watched: 100,000 cycles without a committed instruction fail with the
# core's dump.
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
name=fx32
if ! "$cc" -m32 -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -msoft-float \
    -o "$tmp/$name" "$top/tests/guest/fixedpoint/fx_oracle.c"; then
  echo "fx_oracle.c does not build"; exit 1
fi

run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; exit 1; }
grep -aq "^instructions: [1-9]" "$tmp/$name.base.out" || { echo "$name: no state printed"; exit 1; }
fail=0
# The CYCLE run is long: it gets room.
if ! RUN_SECONDS=800 run_state "$name" "cycle watch go" cycle; then
  echo "$name: the CYCLE run failed"; tail -40 "$tmp/$name.cycle.out"; tail "$tmp/$name.cycle.msgs"; exit 1
fi
same_state "$name" cycle "$name in the CYCLE mode" || fail=1
[ "$fail" = 0 ] && echo "fixed-point oracle in the CYCLE mode: as in SIMPLE"
exit "$fail"
