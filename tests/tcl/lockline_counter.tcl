# args: -q -t -i -n
# One counter, two requesters, in FULL: a PowerPC thread adds 1 to the
# doubleword at 0x30000 N times with ldarx/stdcx., and SPU 0 adds 1 to the
# same doubleword N times with GETLLAR and PUTLLC, retrying a PUTLLC whose
# reservation was lost. Both loops run at once; the counter ends at 2N,
# and each side had to retry at least once, so the two really met.
fconfigure stdout -buffering line
source lib/try.tcl
set n 150
set counter 0x30000

# SPU words, from the instruction layout.
proc spu_ri16 {op i16 rt} { expr {($op << 23) | (($i16 & 0xFFFF) << 7) | $rt} }
proc spu_ri10 {op i10 ra rt} { expr {($op << 24) | (($i10 & 0x3FF) << 14) | ($ra << 7) | $rt} }
proc il {rt i16} { spu_ri16 0x081 $i16 $rt }
proc ila {rt i18} { expr {(0x21 << 25) | (($i18 & 0x3FFFF) << 7) | $rt} }
proc lqd {rt offset ra} { spu_ri10 0x34 [expr {$offset >> 4}] $ra $rt }
proc stqd {rt offset ra} { spu_ri10 0x24 [expr {$offset >> 4}] $ra $rt }
proc ai {rt ra i10} { spu_ri10 0x1C $i10 $ra $rt }
proc a {rt ra rb} { expr {(0x0C0 << 21) | ($rb << 14) | ($ra << 7) | $rt} }
proc brz {rt words} { spu_ri16 0x040 $words $rt }
proc brnz {rt words} { spu_ri16 0x042 $words $rt }
proc br {words} { spu_ri16 0x064 $words 0 }
proc rdch {rt channel} { expr {(0x00D << 21) | ($channel << 7) | $rt} }
proc wrch {channel rt} { expr {(0x10D << 21) | ($channel << 7) | $rt} }
proc stop {code} { expr {$code & 0x3FFF} }
set MFC_LSA 16
set MFC_EAL 18
set MFC_Size 19
set MFC_TagID 20
set MFC_Cmd 21
set MFC_RdAtomicStat 27

# $10 line buffer, $11 counter EA, $12 size, $13 tag, $14 GETLLAR, $15
# PUTLLC, $16 iterations left, $17 the increment (0, 1, 0, 0): the
# counter's low word, $18 lost reservations, $20 status, $21 the line's
# first quadword.
set spu [list \
  [il 10 0x1000] [ila 11 $counter] [il 12 128] [il 13 0] [il 14 0xD0] [il 15 0xB4] [il 16 $n] \
  [lqd 17 0x100 0] [il 18 0]]
# loop (word 9):
lappend spu [wrch $MFC_LSA 10] [wrch $MFC_EAL 11] [wrch $MFC_Size 12] [wrch $MFC_TagID 13] [wrch $MFC_Cmd 14] \
  [rdch 20 $MFC_RdAtomicStat] [lqd 21 0 10] [a 21 21 17] [stqd 21 0 10] \
  [wrch $MFC_LSA 10] [wrch $MFC_EAL 11] [wrch $MFC_Size 12] [wrch $MFC_TagID 13] [wrch $MFC_Cmd 15] \
  [rdch 20 $MFC_RdAtomicStat]
# word 24: a PUTLLC that failed goes round again.
lappend spu [brz 20 3] [ai 18 18 1] [br [expr {9 - 26}]]
# word 27:
lappend spu [ai 16 16 -1] [brnz 16 [expr {9 - 28}]] [stqd 18 0x180 0] [stop 0x2000]

# PowerPC: r3 iterations left, r4 the counter, r6 lost reservations.
#   li r3,N; lis r4,3; li r6,0
#   loop: ldarx r5,0,r4; addi r5,r5,1; stdcx. r5,0,r4; beq next; addi r6,r6,1; b loop
#   next: addic. r3,r3,-1; bne loop; b .
set ppc {
  0x38600000 0x3C800003 0x38C00000
  0x7CA020A8 0x38A50001 0x7CA021AD 0x4182000C 0x38C60001 0x4BFFFFEC
  0x3463FFFF 0x4082FFE4 0x48000000
}
lset ppc 0 [expr {0x38600000 | $n}]
set end [expr {0x1000 + 4 * ([llength $ppc] - 1)}]

define dup caldrin c
define machine c m
m memory set $counter 8 0
set at 0x1000
foreach word $ppc { m memory set $at word $word; incr at 4 }
m mfc 0 set priv sr1 0x21
set at 0
foreach word $spu { m spu 0 set memory $at word $word; incr at 4 }
m spu 0 set memory 0x104 word 1
puts [try {m mode full}]
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m spu 0 set pc 0
m spu 0 run on
for {set round 0} {$round < 50} {incr round} {
  m cycle 200000
  set ppc_done [expr {[m cpu 0:0 display spr pc] == $end}]
  set spu_done [expr {([m spu 0 display status] & 1) == 0}]
  if {$ppc_done && $spu_done} break
}
puts "PowerPC done: $ppc_done, SPU done: $spu_done"
puts "counter: [expr {[m memory display $counter 8]}] of [expr {2 * $n}]"
puts "PowerPC lost reservations: [expr {[m cpu 0 display gpr 6] > 0}]"
puts "SPU lost reservations: [expr {[lindex [m spu 0 display memory 0x180 word 1] 0] > 0}]"
quit
