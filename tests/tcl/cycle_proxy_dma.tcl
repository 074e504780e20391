# args: -q -t -i -n
# A guest running in the CYCLE mode issues a proxy GET of 128 bytes of main
# memory into SPE 0's local store and a PUT of them back to another line,
# each by the five register writes and the MFC_CMDStatus read, and polls
# Prxy_TagStatus until each tag completes. The bytes arrive exactly, and the
# memory unit's report counts the GET's read and the PUT's write, one each,
# beside the one read of the guest's instruction line, which the core fetches
# through its caches.
fconfigure stdout -buffering line
source lib/try.tcl
source lib/spe_dma.tcl
define dup caldrin c
define machine c m
# r9 := SPE 0's problem-state area 0x20000040000; Prxy_QueryMask := 6
#   li 9,0x2000; sldi 9,9,28; oris 9,9,4; li 15,6; stw 15,0x321C(9)
# GET 128 bytes from 0x40000 to LS 0x1000, tag 1; r14 := MFC_CMDStatus
#   li 10,0x1000; stw 10,0x3004(9); lis 11,4; std 11,0x3008(9)
#   lis 12,0x80; ori 12,12,1; stw 12,0x3010(9); li 13,0x40; stw 13,0x3014(9)
#   lwz 14,0x3014(9)
# 1: lwz 16,0x322C(9); andi. 16,16,2; beq 1b
# PUT 128 bytes from LS 0x1000 to 0x50000, tag 2; r17 := MFC_CMDStatus
#   stw 10,0x3004(9); lis 11,5; std 11,0x3008(9)
#   lis 12,0x80; ori 12,12,2; stw 12,0x3010(9); li 13,0x20; stw 13,0x3014(9)
#   lwz 17,0x3014(9)
# 2: lwz 16,0x322C(9); andi. 16,16,4; beq 2b
#   li 18,1; b .
set words {
  0x39202000 0x7929e0e4 0x65290004 0x39e00006 0x91e9321c
  0x39401000 0x91493004 0x3d600004 0xf9693008
  0x3d800080 0x618c0001 0x91893010 0x39a00040 0x91a93014
  0x81c93014
  0x8209322c 0x72100002 0x4182fff8
  0x91493004 0x3d600005 0xf9693008
  0x3d800080 0x618c0002 0x91893010 0x39a00020 0x91a93014
  0x82293014
  0x8209322c 0x72100004 0x4182fff8
  0x3a400001 0x48000000
}
set at 0x10000
foreach w $words { m memory set $at word $w; incr at 4 }
spe_dma_fill_pattern 0x40000
m mfc 0 set priv sr1 0x21
m cpu 0 config_on
m cpu 0:0 set spr pc 0x10000
puts [try {m mode cycle}]
for {set round 0} {$round < 50} {incr round} {
  m cycle 20000
  if {[m cpu 0 display gpr 18] == 1} break
}
puts "[m display mode]; guest done: [expr {[m cpu 0 display gpr 18] == 1}]"
puts "MFC_CMDStatus after the GET [m cpu 0 display gpr 14], after the PUT [m cpu 0 display gpr 17]"
spe_dma_report_pattern
m mu stats print
quit
