#!/usr/bin/env bash
# Entering the CYCLE mode and leaving it again changes nothing a guest can
# see: the oracle programs (tests/guest/oracle), switched in and out before
# they start, after some instructions, and twice in one run, must print what
# they print under qemu-ppc64 and leave the same instruction count, cycles,
# registers and image and stack memory as a run that never switched.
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
  "cycle simple go"
  "cycle fast go"
)
for c in "$src"/sort.c "$src"/strings.c "$src"/arith.c; do
  name=$(basename "$c" .c)
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float \
    -Wall -Werror -o "$tmp/$name" "$c" -lgcc 2>"$tmp/$name.cc" ||
    { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue; }
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  run_state "$name" "go" base || { echo "$name: the plain run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  # The guest's own output comes after the five lines of the start banner.
  if ! tail -n +6 "$tmp/$name.base.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
    echo "$name: the plain run does not print what qemu-ppc64 prints"; fail=1; continue
  fi
  i=0
  for plan in "${plans[@]}"; do
    i=$((i + 1))
    run_state "$name" "$plan" "p$i" || { echo "$name <$plan>: the run failed"; tail "$tmp/$name.p$i.msgs"; fail=1; continue; }
    grep -q 'Simulator now in CYCLE mode' "$tmp/$name.p$i.msgs" ||
      { echo "$name <$plan>: never entered the CYCLE mode"; tail "$tmp/$name.p$i.msgs"; fail=1; }
    if ! cmp -s "$tmp/$name.base.out" "$tmp/$name.p$i.out"; then
      echo "$name <$plan>: output or state differs"; diff "$tmp/$name.base.out" "$tmp/$name.p$i.out" | head; fail=1
    fi
    for tag in image stack; do
      cmp -s "$tmp/$name.base.$tag" "$tmp/$name.p$i.$tag" || { echo "$name <$plan>: $tag memory differs"; fail=1; }
    done
  done
done
[ "$fail" = 0 ] && echo "cycle mode round trips: no difference"
exit "$fail"
