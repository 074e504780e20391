#!/usr/bin/env bash
# With an L3 victim cache below small L2s, the cache modes still compute
# what the functional mode computes: the oracle programs run in
# SIMPLE_WARMUP and FULL and switched between them and SIMPLE in the middle
# of a run print what they print under qemu-ppc64 and leave the registers
# and image and stack memory of a run in SIMPLE alone. The L2s' modified
# victims land in the L3 and come back from it: every program whose data
# outgrow the L2 (sort) shows L3 castouts accepted and L3 read hits, and
# SIMPLE_WARMUP's untimed road meets the L3 as FULL's bus does.
# cost: 140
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
export STATE_CONFIG="cache/L2/size_in_bytes 64K cache/L3/size_in_bytes 4M cache/L3/associativity 16
  cache/L3/line_size 128"

# count TAG NAME: the report's line "L3 NAME: n" of a run.
count() { grep -a "^L3 $2: " "$tmp/$name.$1.msgs" | tail -1 | awk -F': ' '{print $2}'; }

plans=(
  "simple_warmup go report"
  "full go report"
  "full m10000 simple_warmup m10000 simple go"
  "simple_warmup m5000 full m5000 simple_warmup m5000 simple m5000 full go"
)
for c in "$src"/sort.c "$src"/strings.c "$src"/arith.c "$src"/hash.c "$src"/memory.c "$src"/control.c; do
  name=$(basename "$c" .c)
  build_freestanding "$tmp/$name" "$c"
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  STATE_CONFIG= run_state "$name" "go" base || { echo "$name: the plain run failed"; fail=1; continue; }
  i=0
  for plan in "${plans[@]}"; do
    i=$((i + 1))
    run_state "$name" "$plan" "p$i" || { echo "$name <$plan>: the run failed"; tail "$tmp/$name.p$i.msgs"; fail=1; continue; }
    if ! tail -n +6 "$tmp/$name.p$i.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
      echo "$name <$plan>: does not print what qemu-ppc64 prints"; fail=1
    fi
    grep -aq '^Cache sizes ==> L1D is 32768 bytes, L1I is 32768 bytes, L2 is 65536 bytes, L3 is 4194304 bytes$' \
      "$tmp/$name.p$i.msgs" "$tmp/$name.p$i.out" || { echo "$name <$plan>: no L3 in the size line"; fail=1; }
    if grep -aqE 'FATAL|Unexpected snoop transition' "$tmp/$name.p$i.msgs" "$tmp/$name.p$i.out"; then
      echo "$name <$plan>: $(grep -aE 'FATAL|Unexpected snoop transition' "$tmp/$name.p$i.msgs" | head -2)"; fail=1
    fi
    same_state "$name" "p$i" "$name <$plan>" || fail=1
  done
  # The two whole runs in a cache mode: the L3 worked, and the untimed road
  # meets it as the bus does.
  if [ "$name" = sort ]; then
    for p in p1 p2; do
      for what in "castout accepted" "hit read"; do
        n=$(count $p "$what")
        [ "${n:-0}" -gt 0 ] || { echo "$name $p: L3 $what is '${n:-none}'"; fail=1; }
      done
    done
  fi
  for what in "castout accepted" "hit read" "miss read"; do
    [ "$(count p1 "$what")" = "$(count p2 "$what")" ] ||
      { echo "$name: L3 $what differs: simple_warmup $(count p1 "$what"), full $(count p2 "$what")"; fail=1; }
  done
done
exit $fail
