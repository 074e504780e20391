#!/usr/bin/env bash
# Guests in FULL and in CYCLE mode reach main memory through the bus and
# the memory controllers: each prints what it prints under qemu-ppc64 and
# exits as it does there, every L2 read miss is one READ and every write
# miss one RWITM on the bus, each of them one DRAM read of the memory unit,
# and every CASTOUT one DRAM write. The streaming guest prints the range of
# addresses it read; the memory unit's DRAM reads are at least the count of
# distinct 128-byte lines in that range (each was touched first there). In
# CYCLE mode the core reaches memory through the caches' ports: where no
# line is cast out (the L2 holds all the guest touches, each line misses
# once) a CYCLE run reads at least the lines the FULL run read; the
# pipeline's fetches down a mispredicted path may add a few.
set -u
prog=$1
top=$(cd ../.. && pwd)
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" qemu-ppc64
enter_scratch
fail=0

# count FILE KEY: the value after KEY in the run's exported counts.
count() { sed -n 's/^COUNTS //p' "$1" | tr ' ' '\n' | awk -v k="$2" 'p { print; exit } $0 == k { p = 1 }'; }
# through FILE COMMAND: the successes of the command in the bus report.
through() { awk -v c="$2s:" '$1 == c { p = 1; next } p && $1 == "Successes:" { print $2; exit }' "$1"; }
# dram FILE KIND: the memory unit's DRAM requests of KIND (read or write).
dram() { awk -v k="dram_$2_requests" '$2 == k { n = $3 } END { print n + 0 }' "$1"; }

# name source L2-size modes compiler-defines ("-" for none; the oracle
# programs that run long in CYCLE mode run in FULL only). stream_ways is the
# streaming guest with four independent loads per step of its loop.
while read -r name source size modes defines; do
  [ "$defines" = - ] && defines=
  # shellcheck disable=SC2086 # the defines are words of the table
  "$cc" $defines -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wall -Werror \
    -I"$top/tests/support" -o "$tmp/$name" "$top/$source" -lgcc 2>"$tmp/$name.cc" ||
    { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue; }
  timeout 60 qemu-ppc64 "$tmp/$name" >"$tmp/$name.qemu"
  qstatus=$?
  # The independent loads read what the dependent ones read: the same range
  # and sum.
  if [ "$name" = stream_ways ] && ! cmp -s "$tmp/$name.qemu" "$tmp/stream_range.qemu"; then
    echo "$name: prints under qemu-ppc64 what stream_range does not"; fail=1
  fi
  full_reads=
  for mode in ${modes//,/ }; do
    run="$tmp/$name.$mode"
    label="$name ($mode)"
    L2_SIZE=$size RUN_MODE=$mode ORACLE_GUEST="$tmp/$name" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e \
      -T 240 -o "$run.msgs" -f "$top/tests/guest/caches/mu_report_run.tcl" >"$run.out" 2>&1 </dev/null
    status=$?
    [ "$status" = "$qstatus" ] || { echo "$label: exit status $status, qemu-ppc64's $qstatus"; tail -3 "$run.msgs"; fail=1; }
    if ! tail -n +6 "$run.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
      echo "$label: does not print what qemu-ppc64 prints"; fail=1
    fi
    rmiss=$(count "$run.out" L2_read_misses); wmiss=$(count "$run.out" L2_write_misses)
    reads=$(through "$run.msgs" READ); claims=$(through "$run.msgs" RWITM); outs=$(through "$run.msgs" CASTOUT)
    dreads=$(dram "$run.msgs" read); dwrites=$(dram "$run.msgs" write)
    [ "${rmiss:-0}" -gt 0 ] || { echo "$label: no L2 read misses counted"; fail=1; continue; }
    [ "${reads:-0}" = "$rmiss" ] || { echo "$label: $rmiss L2 read misses but ${reads:-no} READs"; fail=1; }
    [ "${claims:-0}" = "${wmiss:-0}" ] || { echo "$label: ${wmiss:-no} L2 write misses but ${claims:-no} RWITMs"; fail=1; }
    [ "$dreads" = $((${reads:-0} + ${claims:-0})) ] ||
      { echo "$label: ${reads:-no} READs and ${claims:-no} RWITMs but $dreads DRAM reads"; fail=1; }
    [ "$dwrites" = "${outs:-0}" ] || { echo "$label: ${outs:-no} CASTOUTs but $dwrites DRAM writes"; fail=1; }
    if [ "$mode" = full ] && [ "${outs:-0}" = 0 ]; then
      full_reads=$dreads
    elif [ "$mode" = cycle ] && [ -n "$full_reads" ] && [ "$dreads" -lt "$full_reads" ]; then
      echo "$label: $dreads DRAM reads, fewer than the FULL run's $full_reads"; fail=1
    fi
    case $name in
    store_sweep) [ "${outs:-0}" -gt 0 ] || { echo "$label: no CASTOUT went through"; fail=1; } ;;
    stream_range | stream_ways)
      range=$(sed -n 's/^stream \(0x[0-9a-f]*\) \(0x[0-9a-f]*\)$/\1 \2/p' "$tmp/$name.qemu")
      [ -n "$range" ] || { echo "$label: the guest printed no range"; fail=1; continue; }
      set -- $range
      lines=$(( ($2 >> 7) - ($1 >> 7) + 1 ))
      [ "$dreads" -ge "$lines" ] ||
        { echo "$label: the guest streamed over $lines lines ($1-$2) but the memory unit read $dreads"; fail=1; }
      ;;
    esac
  done
done <<'TABLE'
stream_range tests/guest/caches/stream_range.c 524288 full,cycle -
stream_ways tests/guest/caches/stream_range.c 524288 full,cycle -DSTREAM_WAYS=4
store_sweep tests/guest/caches/store_sweep.c 65536 full,cycle -
arith tests/guest/oracle/arith.c 524288 full,cycle -
memory tests/guest/oracle/memory.c 524288 full,cycle -
hash tests/guest/oracle/hash.c 524288 full,cycle -
strings tests/guest/oracle/strings.c 524288 full,cycle -
control tests/guest/oracle/control.c 524288 full -
sort tests/guest/oracle/sort.c 524288 full -
TABLE
exit $fail
