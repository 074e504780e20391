#!/usr/bin/env bash
# Without an L2 (cache/L2/size_in_bytes 0) the L1s sit over memory: the
# store-through L1D writes memory and gives its read-claim machine back
# after each write, so a program runs to its end in SIMPLE_WARMUP and FULL
# and prints what it prints under qemu-ppc64, with the L1D counting.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc qemu-ppc64
enter_scratch
fail=0
build_freestanding "$tmp/sort" "$top/tests/guest/oracle/sort.c"
timeout 60 qemu-ppc64 "$tmp/sort" >"$tmp/sort.qemu"
for mode in simple_warmup full; do
  out=$tmp/$mode.out
  L2_SIZE=0 CACHE_MODE=$mode ORACLE_GUEST="$tmp/sort" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 \
    -o "$tmp/$mode.msgs" -f "$top/tests/guest/caches/l2_size_run.tcl" >"$out" 2>&1
  # The guest's own output comes after the five lines of the start banner.
  tail -n +6 "$out" | head -c "$(stat -c %s "$tmp/sort.qemu")" | cmp -s - "$tmp/sort.qemu" ||
    { echo "$mode: does not print what qemu-ppc64 prints"; tail -3 "$out"; fail=1; }
  grep -q '^COUNTS .*L1D_write_accesses [1-9]' "$out" || { echo "$mode: the L1D counted no writes"; fail=1; }
  grep -q '^COUNTS .*L2_' "$out" && { echo "$mode: an L2 was built"; fail=1; }
done
exit $fail
