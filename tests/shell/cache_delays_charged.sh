#!/usr/bin/env bash
# FULL charges the L1D's configured delays and SIMPLE_WARMUP none: one more
# cycle of data delay costs one cycle per L1D hit (reads and writes); one
# more cycle of tag delay costs one per short-circuit hit, one per request
# of the read-claim machine (every miss and every write) and one per line
# inserted (every read miss). The counts come from the run's own export.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
build_freestanding "$tmp/sweep" "$top/tests/guest/caches/line_sweep.c" -I"$top/tests/support" -DLINES=128

count() { sed -n 's/^COUNTS //p' "$1" | tr ' ' '\n' | awk -v k="$2" 'p { print; exit } $0 == k { p = 1 }'; }
run() {  # mode dd td -> file
  DD=$2 TD=$3 CACHE_MODE=$1 ORACLE_GUEST="$tmp/sweep" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 \
    -o "$tmp/$1.$2.$3.msgs" -f "$top/tests/guest/caches/delay_run.tcl" >"$tmp/$1.$2.$3.out" 2>&1
  sed -n 's/^CYCLES //p' "$tmp/$1.$2.$3.out"
}

for mode in full simple_warmup; do
  base=$(run $mode 2 1)
  data=$(run $mode 3 1)
  tag=$(run $mode 2 2)
  f=$tmp/$mode.2.1.out
  reads=$(count "$f" L1D_read_accesses); rmiss=$(count "$f" L1D_read_misses)
  writes=$(count "$f" L1D_write_accesses); wmiss=$(count "$f" L1D_write_misses)
  if [ -z "$base" ] || [ -z "$reads" ] || [ "${reads:-0}" -lt 256 ]; then
    echo "$mode: the run gave no cycles or counts"; tail -3 "$f"; fail=1; continue
  fi
  if [ $mode = full ]; then
    want_data=$((reads - rmiss + writes - wmiss))
    want_tag=$((reads + writes + rmiss))
  else
    want_data=0; want_tag=0
  fi
  [ $((data - base)) -eq $want_data ] || { echo "$mode: data delay +1 costs $((data - base)) cycles, expected $want_data"; fail=1; }
  [ $((tag - base)) -eq $want_tag ] || { echo "$mode: tag delay +1 costs $((tag - base)) cycles, expected $want_tag"; fail=1; }
done
exit $fail
