#!/usr/bin/env bash
# In FULL mode the L2's misses travel on the coherent bus and the guests
# still print what they print under qemu-ppc64: every L2 read miss is one
# READ that went through, every write miss one RWITM; with a 64 KB L2 the
# store sweep's modified victims leave as CASTOUTs and come back as READs.
set -u
prog=$1
top=$(cd ../.. && pwd)
src=$top/tests/guest/oracle
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" qemu-ppc64
enter_scratch
fail=0

# count FILE KEY: the value after KEY in the run's exported counts.
count() { sed -n 's/^COUNTS //p' "$1" | tr ' ' '\n' | awk -v k="$2" 'p { print; exit } $0 == k { p = 1 }'; }
# through FILE COMMAND: the successes of the command in the bus report.
through() { awk -v c="$2s:" '$1 == c { p = 1; next } p && $1 == "Successes:" { print $2; exit }' "$1"; }

# name source L2-size castouts-expected
while read -r name source size castouts; do
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wall -Werror \
    -I"$top/tests/support" -o "$tmp/$name" "$top/$source" -lgcc 2>"$tmp/$name.cc" ||
    { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue; }
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  L2_SIZE=$size ORACLE_GUEST="$tmp/$name" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 \
    -o "$tmp/$name.msgs" -f "$top/tests/guest/caches/full_bus_run.tcl" >"$tmp/$name.out" 2>&1 </dev/null
  if ! tail -n +6 "$tmp/$name.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
    echo "$name: does not print what qemu-ppc64 prints"; tail -3 "$tmp/$name.msgs"; fail=1
  fi
  rmiss=$(count "$tmp/$name.out" L2_read_misses); wmiss=$(count "$tmp/$name.out" L2_write_misses)
  reads=$(through "$tmp/$name.msgs" READ); claims=$(through "$tmp/$name.msgs" RWITM)
  outs=$(through "$tmp/$name.msgs" CASTOUT)
  [ -n "$rmiss" ] && [ "${rmiss:-0}" -gt 0 ] || { echo "$name: no L2 read misses counted"; fail=1; continue; }
  [ "${reads:-0}" = "$rmiss" ] || { echo "$name: $rmiss L2 read misses but ${reads:-no} READs"; fail=1; }
  [ "${claims:-0}" = "$wmiss" ] || { echo "$name: $wmiss L2 write misses but ${claims:-no} RWITMs"; fail=1; }
  if [ "$castouts" = yes ]; then
    [ "${outs:-0}" -gt 0 ] || { echo "$name: no CASTOUT went through"; fail=1; }
  fi
done <<'TABLE'
sort tests/guest/oracle/sort.c 524288 no
memory tests/guest/oracle/memory.c 524288 no
hash tests/guest/oracle/hash.c 524288 no
store_sweep tests/guest/caches/store_sweep.c 65536 yes
TABLE
exit $fail
