#!/usr/bin/env bash
# The instruction profile of a guest run: with inst_profile on, the oracle's
# sort program (built now) leaves its process (pid 0, the stand-alone
# program) an INST_COUNT equal to the instructions the run executed, all of
# them counted as 64-bit ones, and its output still equals qemu-ppc64's.
set -u
prog=$1
cc=powerpc64-linux-gnu-gcc
. ../guest/guest_run.sh
need_tools "$cc" qemu-ppc64
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -o "$tmp/sort" \
  ../guest/oracle/sort.c -lgcc || exit 1
cat >"$tmp/run.tcl" <<'END'
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m set inst_profile on
m go
set fh [open $::env(STATS) w]
puts $fh [m processtree display tcl_stats proc_range_info 0]
close $fh
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
END
timeout 60 qemu-ppc64 "$tmp/sort" >"$tmp/qemu"
want=$?
ORACLE_GUEST=$tmp/sort STATS=$tmp/stats timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 100 \
  -o "$tmp/msgs" -f "$tmp/run.tcl" >"$tmp/out" 2>&1 </dev/null
status=$?
fail=0
[ "$status" = "$want" ] || { echo "exit status $status, qemu $want"; fail=1; }
cmp -s <(tail -n +6 "$tmp/out") "$tmp/qemu" || { echo "output differs from qemu"; fail=1; }
ran=$(sed -n 's/.*\*\* finished running \([0-9]*\) instructions \*\*.*/\1/p' "$tmp/msgs" | tail -1)
stats=$(cat "$tmp/stats")
count() { printf '%s\n' "$stats" | tr ' ' '\n' | awk -v k="$1" 'prev == k { print; exit } { prev = $0 }'; }
[ -n "$ran" ] && [ "$(count INST_COUNT)" = "$ran" ] || { echo "INST_COUNT $(count INST_COUNT), ran $ran"; fail=1; }
[ "$(count BIT64_INST)" = "$ran" ] || { echo "BIT64_INST $(count BIT64_INST), ran $ran"; fail=1; }
[ "$(count BIT32_INST)" = 0 ] || { echo "BIT32_INST $(count BIT32_INST)"; fail=1; }
[ "$fail" = 0 ] || printf 'stats: %s\n' "$stats"
exit $fail
