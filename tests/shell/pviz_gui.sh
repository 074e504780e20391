#!/usr/bin/env bash
# The pipeline visualizer under the graphical interface: the pviz words with
# their refusals, the vectors read back through BLT, the axis and its
# rescale callback, a statistics reset inside a bin, the summary vectors,
# scroll and compress at the 100th bin, a callback renamed after its
# registration, a zero delta from the SPU's host service, and an SPU whose
# cycles go on counting while it waits on a channel and after the wait.
set -u
prog=$1
own_display=$(cd "$(dirname "$0")/../support" && pwd)/own_display.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/pviz.tcl" <<'TCL'
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
proc try {script} {
  set status [catch {uplevel 1 $script} result]
  return "$status:$result"
}
set ::rescales {}
proc onrescale {args} { lappend ::rescales $args }
proc onupdate {args} { incr ::updates }
puts "-- words"
puts [try {m pviz get state}]
puts [try {m pviz set callback rescale nosuchproc}]
puts [try {m pviz set callback bogus onrescale}]
puts [try {m pviz set callback rescale onrescale}]
puts [try {m pviz set callback update onupdate}]
puts [try {m pviz set callback update}]
puts [try {m pviz get callback update}]
puts [try {m pviz get callback list}]
puts [try {m pviz set delta 0}]
puts [try {m pviz set delta}]
puts [try {m pviz set delta x}]
puts [try {m pviz set mode fancy}]
puts [try {m pviz set vorn 1}]
puts [try {m pviz set vorn -1}]
puts [try {m pviz set spu 8}]
puts [try {m pviz get spu max}]
puts [try {m pviz get vorn max}]
puts [try {m pviz get spu bogus}]
puts [try {m pviz get overflow}]
puts [try {m pviz get mode}]
puts [try {m pviz get mark bogus}]
puts [try {m pviz get time bogus}]
# A callback name keeps its first 63 bytes; the cut name names no command,
# so calling it is an error the visualizer ignores.
proc [string repeat c 70] {args} {}
puts [try {m pviz set callback mode [string repeat c 70]}]
puts [try {string length [m pviz get callback mode]}]
puts [try {m pviz set mode summary}]
puts [try {m pviz set mode detail}]
puts [try {m pviz set callback mode}]
# SPU 0: il $3,7; loop: mpy $5,$3,$3; br loop.  SPU 1: a stop of its own.
foreach {address word} {0x100 0x40800383 0x104 0x7880C185 0x108 0x327FFF80} { m spu 0 set memory $address word $word }
m spu 1 set memory 0x100 word 0x00002000
foreach s {0 1} { m spu $s set model pipeline; m spu $s set pc 0x100; m spu $s run on }
puts "-- run"
puts [try {m pviz run}]
puts [try {m pviz get state}]
puts [try {m pviz get enabled}]
puts [try {m pviz get enabled 1}]
puts [try {m pviz get enabled 2}]
puts [try {m pviz get mark all 0}]
m cycle 3000000
puts [try {x_axis length}]
puts [try {x_axis range 0 end}]
puts [try {lindex $::rescales 0}]
puts [try {m pviz get time start}]
puts [try {m pviz get bin}]
puts [try {m pviz get time index 2}]
puts [try {m pviz get time index 3}]
puts [try {m pviz get time index -1}]
puts [try {expr {[blt::vector expr sum(exec_FP7)] > 0}}]
puts [try {m pviz get mark perf 2}]
puts [try {m pviz get mark bogus 2}]
puts [try {m pviz get mark perf 3}]
puts "-- a statistics reset in the middle of a bin"
# A proxy GET of 256 bytes into SPU 0's local store: two chunks in bin 3,
# the MFC's counts of the DMA group.
m memory set 0x10080 8 0x0102030405060708
m memory set 0x20000043004 4 0x1000
m memory set 0x20000043008 8 0x10080
m memory set 0x20000043010 4 0x01000005
m memory set 0x20000043014 4 0x40
m memory display 0x20000043014 4
m cycle 500000
m spu 0 stats reset
m cycle 500000
puts [try {perf_cycle range 2 3}]
puts [try {list [dma_get range 2 3] [blt::vector expr sum(dma_put)] [blt::vector expr sum(dma_ato_get)]}]
puts "-- summary"
puts [try {m pviz set mode summary}]
puts [try {m pviz get mode}]
puts [try {expr {[spu_0_cycle range 3 3] == [perf_cycle range 3 3]}}]
puts [try {blt::vector expr sum(spu_0_get)}]
puts [try {m pviz set mode detail}]
puts "-- scroll"
puts [try {m pviz set delta 1000}]
m cycle 1
set s0 [m pviz get time start]
m cycle 100499
puts [try {m pviz get bin}]
puts [try {expr {[m pviz get time start] - $s0}}]
puts [try {m pviz get time delta}]
puts "-- compress"
puts [try {m pviz set compress}]
puts [try {m pviz get overflow}]
puts [try {m pviz set delta 1000}]
m cycle 1
set s0 [m pviz get time start]
m cycle 100499
puts [try {m pviz get bin}]
puts [try {expr {[m pviz get time start] - $s0}}]
puts [try {m pviz get time delta}]
puts [try {lindex $::rescales end}]
puts "-- a callback renamed after its registration"
rename onrescale {}
puts [try {m pviz set delta 1000}]
m cycle 5000
puts [try {m pviz get bin}]
puts "-- stop"
puts [try {m pviz stop}]
puts [try {m pviz get state}]
puts "-- delta 0 from the host service"
m pviz set scroll
# SPU 2: il $3,0; mtspr to the service 82; br .+0
foreach {address word} {0x100 0x40800003 0x104 0x21948000 0x108 0x32000000} { m spu 2 set memory $address word $word }
m pviz run
m spu 2 set pc 0x100
m spu 2 run on
m cycle 2000
puts [try {m pviz get time delta}]
puts "-- an SPU waiting on a channel, then going on"
# SPU 3: rdch $3,$SPU_RdInMbox (the mailbox is empty); br .+0
foreach {address word} {0x100 0x01A00E83 0x104 0x32000000} { m spu 3 set memory $address word $word }
m spu 3 set model pipeline
m spu 3 set pc 0x100
m spu 3 run on
m pviz set spu 3
m pviz set delta 1000
m cycle 1
m cycle 9999
puts [try {lsort -unique [perf_cycle range 1 8]}]
puts [try {lsort -unique [fetch_channel_stall range 1 8]}]
# SPU 3's inbound mailbox, written in the middle of a bin.
m cycle 500
m memory set 0x200001C400C 4 0x55
m cycle 9500
puts [try {lsort -unique [perf_cycle range 1 18]}]
puts [try {fetch_channel_stall range 9 12}]
puts [try {m spu 3 display reg 3}]
exit 0
TCL
cat >"$tmp/expected" <<'OUT'
-- words
0:stopped
1:PVIZ Register_Callback_Proc: 'nosuchproc' is not defined
1:m pviz set callback: Callback type 'bogus' is unknown
0:
0:
0:
0:onupdate
0:rescale onrescale update none mode none element none enable none
1:m pviz set delta: update delta value cannot be 0'
1:m pviz set delta: Usage 'm pviz set delta <update_delta>
1:expected integer but got "x"
1:m pviz set mode: unknown PVIZ mode 'fancy'
1:m pviz set vorn: VORN number '1' out of range [0..0]
1:m pviz set vorn: VORN number '-1' out of range [0..0]
1:m pviz set spu: SPU number '8' out of range [0..7]
0:7
0:0
1:m pviz get spu: Usage 'm pviz get spu' {max}
0:scroll
0:detail
1:m pviz get mark: Group 'bogus' is not known
1:m pviz get time: Usage 'm pviz get time {start|delta|index}
0:
0:63
0:
0:
0:
-- run
0:
0:running
0:2
0:1
0:0
0:perf {addr --- inst --- asm {stop } mode inst counting off cpn ---} fetch {0 {addr --- inst --- asm {stop }} 1 {addr --- inst --- asm {stop }}} issue {0 {addr --- inst --- asm {stop }} 1 {addr --- inst --- asm {stop }}} exec {0 {addr --- inst --- asm {stop }} 1 {addr --- inst --- asm {stop }}}
0:100
0:1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0 16.0 17.0 18.0 19.0 20.0 21.0 22.0 23.0 24.0 25.0 26.0 27.0 28.0 29.0 30.0 31.0 32.0 33.0 34.0 35.0 36.0 37.0 38.0 39.0 40.0 41.0 42.0 43.0 44.0 45.0 46.0 47.0 48.0 49.0 50.0 51.0 52.0 53.0 54.0 55.0 56.0 57.0 58.0 59.0 60.0 61.0 62.0 63.0 64.0 65.0 66.0 67.0 68.0 69.0 70.0 71.0 72.0 73.0 74.0 75.0 76.0 77.0 78.0 79.0 80.0 81.0 82.0 83.0 84.0 85.0 86.0 87.0 88.0 89.0 90.0 91.0 92.0 93.0 94.0 95.0 96.0 97.0 98.0 99.0 100.0
0:m 1.0 100.0 1.0 1000000 M-Cycles
0:1000000
0:2
0:3.0 1000000.0 M
1:pviz get time index '3' > maximum of 2
1:pviz get time index '-1' < minimum of 0
0:1
0:addr 104 inst 7880c185 asm {mpy $5,$3,$3} mode pipe counting on cpn ---
1:m pviz get mark: Group 'bogus' is not known
0:addr --- inst --- asm {stop } mode inst counting off cpn ---
-- a statistics reset in the middle of a bin
0:1000000.0 500000.0
0:{0.0 2.0} 0.0 0.0
-- summary
0:
0:summary
0:1
0:2.0
0:
-- scroll
0:
0:98
0:1000
0:1000
-- compress
0:
0:compress
0:
0:49
0:0
0:2000
0:m 4.1015 4.299499999999978 0.002 2000 M-Cycles
-- a callback renamed after its registration
0:
0:4
-- stop
0:
0:stopped
-- delta 0 from the host service
0:1
-- an SPU waiting on a channel, then going on
0:1000.0
0:1000.0
0:1000.0
0:1000.0 501.0 0.0 0.0
0:0x00000055000000550000005500000055
OUT
# The interface's own start-up lines and the run lines are not the
# visualizer's. How often the interface's update fails depends on the host's
# speed, and so does the repeat summary that follows two failures in a row.
"$own_display" "$prog" -q -t -i -g -f "$tmp/pviz.tcl" </dev/null >"$tmp/out" 2>&1
status=$?
# No X server could be had.
[ "$status" = 77 ] && { cat "$tmp/out"; exit 77; }
sed -n '/^-- words/,$p' "$tmp/out" | grep -v -e '^WARNING: Tcl Error processing command : UpdateAll' \
  -e '^Previous Message Repeated' -e 'finished running' >"$tmp/got"
fail=0
[ "$status" = 0 ] || { echo "FAIL: status $status"; fail=1; }
diff -u "$tmp/expected" "$tmp/got" || fail=1
exit $fail
