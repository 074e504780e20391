#!/usr/bin/env bash
# The cache modes compute what the functional mode computes: the oracle
# programs (tests/guest/oracle), run in SIMPLE_WARMUP, FULL and CACHE_ONLY
# and switched between them and SIMPLE in the middle of a run, print what
# they print under qemu-ppc64 and leave the same instruction count,
# registers and image and stack memory as a run in SIMPLE alone. Each run
# builds the caches once ("Cache sizes ==>" printed once), and a switch
# back to a functional mode writes them back.
# cost: 190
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
  "simple_warmup go"
  "full go"
  "cache_only go"
  "full m10000 simple_warmup m10000 simple go"
  "simple_warmup m5000 full m5000 simple_warmup m5000 simple m5000 full go"
)
for c in "$src"/sort.c "$src"/strings.c "$src"/arith.c "$src"/hash.c "$src"/memory.c "$src"/control.c; do
  name=$(basename "$c" .c)
  build_freestanding "$tmp/$name" "$c"
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  run_state "$name" "go" base || { echo "$name: the plain run failed"; tail "$tmp/$name.base.msgs"; fail=1; continue; }
  i=0
  for plan in "${plans[@]}"; do
    i=$((i + 1))
    run_state "$name" "$plan" "p$i" || { echo "$name <$plan>: the run failed"; tail "$tmp/$name.p$i.msgs"; fail=1; continue; }
    # The guest's own output comes after the five lines of the start banner.
    if ! tail -n +6 "$tmp/$name.p$i.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
      echo "$name <$plan>: does not print what qemu-ppc64 prints"; fail=1
    fi
    built=$(cat "$tmp/$name.p$i.msgs" "$tmp/$name.p$i.out" | grep -c '^Cache sizes ==> ')
    [ "$built" = 1 ] || { echo "$name <$plan>: the caches were built $built times"; fail=1; }
    same_state "$name" "p$i" "$name <$plan>" || fail=1
  done
done
exit $fail
