#!/usr/bin/env bash
# Two processors add to one counter with ldarx/stdcx. in the cache modes,
# each on its own L2 (L1sPerL2 1: the L2s keep each other coherent) and both
# on one L2 (L1sPerL2 4: the L2 back-invalidates the L1Ds): the counter ends
# at 2N and each processor's own count at N; neither ever reads the other's
# count going back, and each sees the other's last count. With an L3 below
# the two L2s the same holds in SIMPLE, SIMPLE_WARMUP and FULL, and a 2 MB sweep that
# the first processor then writes and reads back sums to its arithmetic
# sum, its modified lines going through the L3: the report shows castouts
# the L3 accepted, its read hits and both L2s' snoops, and
# the export lists every cache once.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
enter_scratch
fail=0
powerpc64-linux-gnu-as -mregnames -o counter.o "$top/tests/guest/caches/counter.s" &&
  powerpc64-linux-gnu-objcopy -O binary -j .text counter.o counter.bin || { echo "counter.s does not build"; exit 1; }
n=3000
# mode L1sPerL2 the L2 names the export must show
while read -r mode per l2s; do
  out=$tmp/$mode$per.out
  PER=$per N=$n CACHE_MODE=$mode IMAGE=$tmp/counter.bin timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 \
    -o "$tmp/$mode$per.msgs" -f "$top/tests/guest/caches/counter.tcl" >"$out" 2>&1 </dev/null
  result=$(sed -n 's/^RESULT //p' "$out")
  [ "$result" = "$((2 * n)) $n $n 0 0 1 1" ] || { echo "$mode L1sPerL2 $per: counter and counts are '$result'"; tail -3 "$out"; fail=1; }
  for l2 in $l2s; do
    grep -q "^CACHES .*${l2}_read_accesses" "$out" || { echo "$mode L1sPerL2 $per: no $l2 in the export"; fail=1; }
  done
done <<'TABLE'
simple_warmup 1 L2-0 L2-1
full 1 L2-0 L2-1
simple_warmup 4 L2
full 4 L2
TABLE

# With the L3: mode, then what the report must show above 0.
sweep=2097152
words=$((sweep / 8))
while read -r mode lines; do
  out=$tmp/$mode.l3.out
  L3=4M SWEEP=$sweep STEPS=6000000 PER=1 N=$n CACHE_MODE=$mode IMAGE=$tmp/counter.bin timeout 300 \
    env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o "$tmp/$mode.l3.msgs" -f "$top/tests/guest/caches/counter.tcl" \
    >"$out" 2>&1 </dev/null
  result=$(sed -n 's/^RESULT //p' "$out")
  [ "$result" = "$((2 * n)) $n $n 0 0 1 1" ] || { echo "$mode with an L3: counter and counts are '$result'"; tail -3 "$out"; fail=1; }
  sum=$(sed -n 's/^SUM //p' "$out")
  [ "$sum" = "$((words * (words - 1) / 2))" ] || { echo "$mode with an L3: the sweep sums to '$sum'"; fail=1; }
  [ "$mode" = simple ] && continue
  IFS=, read -ra wanted <<<"$lines"
  for line in "${wanted[@]}"; do
    v=$(grep -a "^$line: " "$tmp/$mode.l3.msgs" | tail -1 | awk -F': ' '{print $2}')
    [ "${v:-0}" -gt 0 ] || { echo "$mode with an L3: '$line' is '${v:-none}'"; fail=1; }
  done
  listed=$(grep '^CACHES ' "$out" | tr ' ' '\n' | sed -n 's/_read_accesses$//p' | tr '\n' ' ')
  [ "$listed" = "L1D-0 L1I-0 L1D-1 L1I-1 L2-0 L2-1 L3 " ] || { echo "$mode with an L3: the export lists '$listed'"; fail=1; }
done <<'TABLE'
simple -
simple_warmup L3 castout accepted,L3 hit read,L2-0 snoop total,L2-1 snoop total
full L3 castout accepted,L3 hit read,L2-0 snoop total,L2-1 snoop total
TABLE
exit $fail
