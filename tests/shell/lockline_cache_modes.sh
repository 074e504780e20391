#!/usr/bin/env bash
# The SPEs' lock-line commands in every cache mode (WARMUP, which runs as
# FULL, SIMPLE_WARMUP, FULL, CACHE_ONLY, CYCLE): SPU 0 adds 1 to a counter
# with GETLLAR and PUTLLC. Its atomic cache reads the line on the bus
# through the SPE's bus interface unit and then writes it: one read miss
# and one write hit in its statistics, and the processor's L2 snoops the
# read. The PUTLLC succeeds and the counter goes up by one. Then, in
# SIMPLE_WARMUP, where the processors' L2s take the untimed road to memory
# while the atomic caches use the bus, a PowerPC thread and the SPU add to
# one counter at once (each side's claims must reach the other's copy and
# reservation): the counter ends at the sum of both sides' iterations.
set -u
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
no() { echo "FAIL: $*"; fail=1; }

# The SPU words, from the instruction layout; the channels of the MFC.
cat >"$tmp/spu.tcl" <<'EOF2'
proc spu_ri16 {op i16 rt} { expr {($op << 23) | (($i16 & 0xFFFF) << 7) | $rt} }
proc spu_ri10 {op i10 ra rt} { expr {($op << 24) | (($i10 & 0x3FF) << 14) | ($ra << 7) | $rt} }
proc il {rt i16} { spu_ri16 0x081 $i16 $rt }
proc ila {rt i18} { expr {(0x21 << 25) | (($i18 & 0x3FFFF) << 7) | $rt} }
proc lqd {rt offset ra} { spu_ri10 0x34 [expr {$offset >> 4}] $ra $rt }
proc stqd {rt offset ra} { spu_ri10 0x24 [expr {$offset >> 4}] $ra $rt }
proc a {rt ra rb} { expr {(0x0C0 << 21) | ($rb << 14) | ($ra << 7) | $rt} }
proc rdch {rt channel} { expr {(0x00D << 21) | ($channel << 7) | $rt} }
proc wrch {channel rt} { expr {(0x10D << 21) | ($channel << 7) | $rt} }
proc stop {code} { expr {$code & 0x3FFF} }
# $10 the line buffer, $11 the counter's EA, $12 128, $13 tag 0, $14
# GETLLAR, $15 PUTLLC, $17 the increment (0, 1, 0, 0); the PUTLLC's status
# goes to 0x180.
proc lockline_add {counter} {
  set words [list [il 10 0x1000] [ila 11 $counter] [il 12 128] [il 13 0] [il 14 0xD0] [il 15 0xB4] [lqd 17 0x100 0]]
  foreach cmd {14 15} {
    lappend words [wrch 16 10] [wrch 18 11] [wrch 19 12] [wrch 20 13] [wrch 21 $cmd] [rdch 20 27]
    if {$cmd == 14} { lappend words [lqd 21 0 10] [a 21 21 17] [stqd 21 0 10] }
  }
  lappend words [stqd 20 0x180 0] [stop 0x2000]
  return $words
}
EOF2

# One lock-line add in each cache mode.
for mode in warmup simple_warmup full cache_only cycle; do
  cat >"$tmp/$mode.tcl" <<EOF2
source $tmp/spu.tcl
define dup caldrin c
define machine c m
m memory set 0x30000 8 41
m mfc 0 set priv sr1 0x21
set at 0
foreach word [lockline_add 0x30000] { m spu 0 set memory \$at word \$word; incr at 4 }
m spu 0 set memory 0x104 word 1
m mode $mode
m caches stats on
m spu 0 set pc 0
m spu 0 run on
m cycle 200000
puts "counter: [expr {[m memory display 0x30000 8]}]"
puts "status: [lindex [m spu 0 display memory 0x180 word 1] 0]"
puts "spu stopped: [expr {([m spu 0 display status] & 1) == 0}]"
m caches stats print
m quit
exit 0
EOF2
  out=$tmp/$mode.out
  timeout -k 5 $((120 * ${RUN_TIME_SCALE:-1})) "$prog" -q -t -i -n "$tmp/$mode.tcl" >"$out" 2>&1 </dev/null
  for line in "counter: 42" "status: 0x00000000" "spu stopped: 1" "SPE0 Atomic miss read: 1" \
    "SPE0 Atomic hit write: 1" "SPE0 Atomic miss write: 0" "L2 snoop total: 1"; do
    grep -qxF "$line" "$out" || no "$mode: no line \"$line\""
  done
  grep -q "ERROR" "$out" && no "$mode: an error: $(grep ERROR "$out" | head -1)"
  [ $fail = 0 ] || { cat "$out" | grep -v "^SPE[1-7] Atomic"; exit 1; }
done

# Both sides on one counter in SIMPLE_WARMUP.
n=60
sed -e "s/^set n 150\$/set n $n/" -e 's/^puts \[try {m mode full}\]$/puts [try {m mode simple_warmup}]/' \
  -e "s|^source lib/try.tcl\$|source $here/../tcl/lib/try.tcl|" "$here/../tcl/lockline_counter.tcl" >"$tmp/both.tcl"
grep -q "set n $n" "$tmp/both.tcl" && grep -q "m mode simple_warmup" "$tmp/both.tcl" || no "the counter script changed its shape"
timeout -k 5 $((300 * ${RUN_TIME_SCALE:-1})) "$prog" -q -t -i -n "$tmp/both.tcl" >"$tmp/both.out" 2>&1 </dev/null
for line in "INFO: !!!!!! Simulator now in SIMPLE_WARMUP mode !!!!!!" "PowerPC done: 1, SPU done: 1" \
  "counter: $((2 * n)) of $((2 * n))"; do
  grep -qxF "$line" "$tmp/both.out" || no "both: no line \"$line\""
done
[ $fail = 0 ] || cat "$tmp/both.out"
exit $fail
