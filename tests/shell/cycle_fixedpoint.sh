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

# run_state with room for the long CYCLE run: the state of a run under the
# plan in $tmp/NAME.TAG.*.
run_long() {
  timeout 900 env -u LIB_DIR -u ZORVA_FILE ORACLE_GUEST="$tmp/$1" STATE_PLAN="$2" STATE_OUT="$tmp/$1.$3" \
    "$prog" -e -T 800 -o "$tmp/$1.$3.msgs" -f "$script" >"$tmp/$1.$3.out" 2>&1
}

# The state without its cycle count, which is the CYCLE mode's own.
architected() { grep -v '^cycles: ' "$1"; }

run_state "$name" "go" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; exit 1; }
grep -aq "^instructions: [1-9]" "$tmp/$name.base.out" || { echo "$name: no state printed"; exit 1; }
fail=0
if ! run_long "$name" "cycle watch go" cycle; then
  echo "$name: the CYCLE run failed"; tail -40 "$tmp/$name.cycle.out"; tail "$tmp/$name.cycle.msgs"; exit 1
fi
if ! cmp -s <(architected "$tmp/$name.base.out") <(architected "$tmp/$name.cycle.out"); then
  echo "$name: output or state in the CYCLE mode differs from SIMPLE's"
  diff <(architected "$tmp/$name.base.out") <(architected "$tmp/$name.cycle.out") | head -20; fail=1
fi
for tag in image stack; do
  cmp -s "$tmp/$name.base.$tag" "$tmp/$name.cycle.$tag" || { echo "$name: $tag memory differs"; fail=1; }
done
[ "$fail" = 0 ] && echo "fixed-point oracle in the CYCLE mode: as in SIMPLE"
exit "$fail"
