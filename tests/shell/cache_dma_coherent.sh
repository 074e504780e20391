#!/usr/bin/env bash
# SPE 0's DMA and the PowerPC side's caches share data in FULL mode: a real-
# mode guest with a cache-inhibited device window GETs a buffer it wrote
# with plain stores and PUTs over a buffer its L2 holds modified; both
# transfers carry the newest bytes, through the L2's snoops of the bus
# interface unit's transactions, and SIMPLE, SIMPLE_WARMUP and CACHE_ONLY
# print the same.
set -u
prog=$1
top=$(cd ../.. && pwd)
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc"
enter_scratch
fail=0
"$cc" -O1 -fno-pic -no-pie -ffreestanding -nostdlib -static -fno-asynchronous-unwind-tables -mno-altivec \
  -mno-vsx -msoft-float -Wall -Werror -Wl,--build-id=none -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start \
  -Wl,--no-warn-rwx-segments -o "$tmp/dma" "$top/tests/guest/caches/dma_coherent.c" 2>"$tmp/cc" ||
  { echo "dma_coherent.c does not build"; cat "$tmp/cc"; exit 1; }

for mode in simple simple_warmup full cache_only; do
  GUEST_MODE=$mode ORACLE_GUEST="$tmp/dma" timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n \
    -f "$top/tests/guest/caches/dma_run.tcl" >"$tmp/$mode.out" 2>"$tmp/$mode.err" </dev/null ||
    { echo "$mode: exit status $?"; fail=1; }
  for line in "get moved 0xF0E0D0C0B0A09000" "get moved last 0xF0E0D0C0B0A090F8" "held 0x3333333333333333" \
      "put moved 0x0011223344556677" "put moved second 0x8899AABBCCDDEEFF" "** Execution stopped: user (tcl),  **"; do
    grep -qF -- "$line" "$tmp/$mode.out" || { echo "$mode: missing: $line"; fail=1; }
  done
  if grep -qE "FATAL|Non-coherent snoop" "$tmp/$mode.out" "$tmp/$mode.err"; then
    echo "$mode: fatal error or non-coherent snoop"; grep -hE "FATAL|Non-coherent snoop" "$tmp/$mode.out" "$tmp/$mode.err"
    fail=1
  fi
  grep -E "^(get|put|held|qstatus)" "$tmp/$mode.out" >"$tmp/$mode.bytes"
done
for mode in simple_warmup full cache_only; do
  cmp -s "$tmp/simple.bytes" "$tmp/$mode.bytes" ||
    { echo "$mode and simple print different bytes"; diff "$tmp/simple.bytes" "$tmp/$mode.bytes"; fail=1; }
done
# The buffers went through the caches in FULL: the data stores reached the L2.
writes=$(sed -n 's/^COUNTS //p' "$tmp/full.out" | tr ' ' '\n' | awk '$0 == "L2_write_accesses" { getline; print; exit }')
[ "${writes:-0}" -gt 0 ] || { echo "full: no L2 write accesses: RAM was not cacheable"; fail=1; }
[ "$fail" = 0 ] && echo PASS
exit $fail
