#!/usr/bin/env bash
# The loader's stand-alone images (tests/guest/loader hello64.c and
# hello32.c, linked low as tests/shell/loader_real_images.sh links them) run
# through the cycle-level pipeline end exactly as in the SIMPLE mode: the
# same instruction count, registers and image and stack memory. They end in
# a loop, so each run goes to a fixed count: whole in the CYCLE mode, and
# with the mode switched between CYCLE and SIMPLE in the middle of the run.
# Every CYCLE run is watched: 100,000 cycles without a committed instruction
# fail with the core's dump.
# processors: 2
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/loader
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
fail=0
export STATE_RANGES="image 0x100000 0x100000 stack $((0x20000000 - 0x100000)) 0x100000"

"$cc" -O1 -mabi=elfv1 -static -nostdlib -Wl,-Ttext-segment=0x100000 -o "$tmp/hello64" "$src/hello64.c" ||
  { echo "hello64.c does not build"; exit 1; }
"$cc" -m32 -O1 -static -nostdlib -Wl,-Ttext-segment=0x100000 -o "$tmp/hello32" "$src/hello32.c" ||
  { echo "hello32.c does not build"; exit 1; }

plans=(
  "cycle watch u5000"
  "s7 cycle watch s1000 simple s1000 cycle c1000 u5000"
)
for name in hello64 hello32; do
  run_state "$name" "u5000" base || { echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  grep -aq "^instructions: 5000$" "$tmp/$name.base.out" || { echo "$name: the SIMPLE run stopped early"; fail=1; continue; }
  same_plans "$name" "${plans[@]}" || fail=1
done
[ "$fail" = 0 ] && echo "loader images in the CYCLE mode: as in SIMPLE"
exit "$fail"
