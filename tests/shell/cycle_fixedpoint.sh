#!/usr/bin/env bash
# The fixed-point oracle (tests/guest/fixedpoint/fx_oracle.c) run through
# the cycle-level pipeline ends exactly as in the SIMPLE mode: the same
# output, instruction count, registers and image and stack memory. The
# 32-bit build runs whole (as tests/shell/fastmode_equality.sh builds it);
# the 64-bit build without the instructions the simulator does not decode
# runs its doubleword lines (the word lines are the 32-bit build's too),
# side by side with it. The record forms behind an overflowing addo
# (tests/guest/fixedpoint/summary_overflow.c) print in the CYCLE mode what
# they print under qemu-ppc64. Every run is watched: 100,000 cycles without
# a committed instruction fail with the core's dump.
# processors: 2
# cost: 540
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
src=$top/tests/guest/fixedpoint
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" qemu-ppc64
enter_scratch
if ! "$cc" -m32 -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -msoft-float \
    -o "$tmp/fx32" "$src/fx_oracle.c"; then
  echo "fx_oracle.c does not build for 32 bits"; exit 1
fi
if ! "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many -Wall -Werror \
    -DFX_CORE_ONLY -DFX_DOUBLEWORDS_ONLY -o "$tmp/fx64" "$src/fx_oracle.c" -lgcc; then
  echo "fx_oracle.c does not build for 64 bits"; exit 1
fi
build_freestanding "$tmp/summary_overflow" "$src/summary_overflow.c"

fail=0
# run_both NAME: the SIMPLE run, then the watched CYCLE run (long: it gets
# room); its verdict in $tmp/NAME.verdict.
run_both() {
  local name=$1
  if ! run_state "$name" "go" base; then
    echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; return 1
  fi
  grep -aq "^instructions: [1-9]" "$tmp/$name.base.out" || { echo "$name: no state printed"; return 1; }
  if ! RUN_SECONDS=800 run_state "$name" "cycle watch go" cycle; then
    echo "$name: the CYCLE run failed"; tail -40 "$tmp/$name.cycle.out"; tail "$tmp/$name.cycle.msgs"; return 1
  fi
  same_state "$name" cycle "$name in the CYCLE mode"
}
run_both fx32 >"$tmp/fx32.verdict" 2>&1 &
first=$!
# The 64-bit program decodes popcntb only with its option.
STATE_OPTIONS=POPCNTB run_both fx64 >"$tmp/fx64.verdict" 2>&1 || fail=1
wait "$first" || fail=1
cat "$tmp/fx32.verdict" "$tmp/fx64.verdict"

name=summary_overflow
timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu" || { echo "$name: fails under qemu-ppc64"; fail=1; }
if run_both "$name"; then
  if ! tail -n +6 "$tmp/$name.cycle.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
    echo "$name: the CYCLE run does not print what qemu-ppc64 prints"
    diff <(tail -n +6 "$tmp/$name.cycle.out" | head -n "$(wc -l <"$tmp/$name.qemu")") "$tmp/$name.qemu" | head -12
    fail=1
  fi
else
  fail=1
fi
[ "$fail" = 0 ] && echo "fixed-point programs in the CYCLE mode: as in SIMPLE"
exit "$fail"
