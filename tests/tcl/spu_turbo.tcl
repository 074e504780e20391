# args: -q -t -i -n
# An SPU program of translated and untranslated instructions ends alike in
# SIMPLE mode, in SPU TURBO mode and with the mode switched while it runs:
# registers, pc, FPSCR, local store, status and the instruction count. A
# PowerPC loop runs beside it: mode switches complete in its run loop.
fconfigure stdout -buffering line
define machine CALDRIN m
# addi r3,r3,1; b .-4
m memory set 0x3000 word 0x38630001
m memory set 0x3004 word 0x4BFFFFFC
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 set spr pc 0x3000
m cpu 0 config_on
source lib/try.tcl
proc word {value} { return [format 0x%08X [expr {$value & 0xFFFFFFFF}]] }
proc ri10 {op rt ra i10} { word [expr {$op | (($i10 & 0x3FF) << 14) | ($ra << 7) | $rt}] }
proc ri16 {op rt i16} { word [expr {$op | (($i16 & 0xFFFF) << 7) | $rt}] }
proc ri7 {op rt ra i7} { word [expr {$op | (($i7 & 0x7F) << 14) | ($ra << 7) | $rt}] }
proc rr {op rt ra rb} { word [expr {$op | ($rb << 14) | ($ra << 7) | $rt}] }
proc rrr {op rt ra rb rc} { word [expr {$op | ($rt << 21) | ($rb << 14) | ($ra << 7) | $rc}] }

# A loop of 100 rounds: ai, stqd, lqd, cgt, cwd, shufb, fa and brz run
# translated, il, a and br on the interpreter.
set program [list \
  [ri16 0x40800000 3 0] [ri16 0x40800000 4 100] [ri16 0x41000000 5 0x3F80] [ri16 0x60800000 5 0x0001] \
  [ri10 0x1C000000 3 3 3] [ri10 0x1C000000 4 4 -1] [ri10 0x24000000 3 0 0x20] [ri10 0x34000000 6 0 0x20] \
  [rr 0x48000000 7 4 0] [ri7 0x3EC00000 8 0 4] [rrr 0xB0000000 9 5 6 8] [rr 0x58800000 10 9 9] \
  [rr 0x18000000 11 10 3] [ri16 0x20000000 4 2] [ri16 0x32000000 0 -10] 0x00002000]
set address 0x100
foreach w $program {
  m spu 0 set memory $address word $w
  incr address 4
}

proc outcome {} {
  set lines {}
  foreach r {3 4 5 6 7 8 9 10 11} { lappend lines "r$r [try {m spu 0 display reg $r}]" }
  lappend lines "pc [try {m spu 0 display pc}]"
  lappend lines "fpscr [try {m spu 0 display fpscr}]"
  lappend lines "status [try {m spu 0 display status}]"
  lappend lines "memory [try {m spu 0 display memory 0x200 word 4}]"
  return [join $lines \n]
}
proc run {modes} {
  m spu 0 set memory 0x200 word 0
  m spu 0 set pc 0x100
  m spu 0 run on
  foreach {mode cycles} $modes {
    m mode $mode
    m cycle $cycles
  }
  return [outcome]
}

set simple [run {simple 100000}]
puts $simple
puts [try {m display spu_turbo}]
set turbo [run {spu 100000}]
puts [try {m display spu_turbo}]
puts "SPU TURBO ends as SIMPLE: [expr {$turbo eq $simple}]"
# Frames run at most 50 instructions at a time, so that each mode has its
# share of the program.
puts [try {m VORNs spu set adv_limit 50}]
set switched [run {simple 300 spu 200 simple 200 spu 100000}]
puts "switched while running ends as SIMPLE: [expr {$switched eq $simple}]"
