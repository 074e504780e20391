#!/usr/bin/env bash
# The caches count what a guest does: two builds of one program that differ
# only by a sweep over 64 more 128-byte lines, read twice, differ in the
# exported counts by exactly those accesses: 128 more L1D reads of which 64
# miss (the second pass hits, the array fits the L1D), 64 more L2 reads that
# all miss, and no more writes. The same in SIMPLE_WARMUP and FULL.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
src=$top/tests/guest/caches/line_sweep.c
for lines in 64 128; do
  build_freestanding "$tmp/sweep$lines" "$src" -I"$top/tests/support" -DLINES=$lines
done

# count FILE KEY: the number after KEY on the COUNTS line of FILE.
count() { sed -n 's/^COUNTS //p' "$1" | tr ' ' '\n' | awk -v k="$2" 'p { print; exit } $0 == k { p = 1 }'; }

for mode in simple_warmup full; do
  for lines in 64 128; do
    CACHE_MODE=$mode ORACLE_GUEST="$tmp/sweep$lines" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 \
      -o "$tmp/$mode$lines.msgs" -f "$top/tests/guest/caches/stats_run.tcl" >"$tmp/$mode$lines.out" 2>&1
    grep -q '^COUNTS ' "$tmp/$mode$lines.out" || { echo "$mode/$lines: no counts"; tail "$tmp/$mode$lines.out"; fail=1; }
  done
  # key expected-difference
  while read -r key want; do
    a=$(count "$tmp/${mode}64.out" "$key")
    b=$(count "$tmp/${mode}128.out" "$key")
    if [ -z "$a" ] || [ -z "$b" ] || [ $((b - a)) -ne "$want" ]; then
      echo "$mode: $key grows by $((${b:-0} - ${a:-0})) ($a to $b), expected $want"; fail=1
    fi
  done <<'TABLE'
L1D_read_accesses 128
L1D_read_misses 64
L1D_write_accesses 0
L2_read_accesses 64
L2_read_misses 64
L2_write_accesses 0
TABLE
  # The L1I is used: every instruction is fetched through it.
  i=$(count "$tmp/${mode}128.out" L1I_read_accesses)
  [ "${i:-0}" -gt 0 ] || { echo "$mode: no L1I reads counted"; fail=1; }
done
exit $fail
