#!/usr/bin/env bash
# Two processors add to one counter with ldarx/stdcx. in the cache modes,
# each on its own L2 (L1sPerL2 1: the L2s keep each other coherent) and both
# on one L2 (L1sPerL2 4: the L2 back-invalidates the L1Ds): the counter ends
# at 2N and each processor's own count at N; neither ever reads the other's
# count going back, and each sees the other's last count.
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
exit $fail
