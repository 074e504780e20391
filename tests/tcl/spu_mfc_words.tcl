# args: -q -t -i -n
# The `spu N` words over the SPU's MFC: the register names in their sorted
# order and their values, which the PRIV1 area then reads; the deprecated
# MFC displays; the pipeline counters; and the interrupt injections, each on
# an SPE of its own, with the MFC state each leaves and the refusals of bad
# queue, address, access and SLB words.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
proc priv1 {spe offset} { m memory display [format 0x%llX [expr {0x20000400000 + $spe * 0x2000 + $offset}]] 8 }

puts "-- register names"
puts [try {m spu 0 display spr list}]
foreach words {
  {set spr 5 0x77} {display spr 5} {display spr 0x5} {display smf2 5} {display smf2 0x5} {display smf2 int_stat0}
  {display spr 31} {display spr 32} {display spr -1} {display smf2 28} {display smf2 1023} {display smf2 1024}
  {display spr SR1} {display spr sr1} {display spr Sr1} {display spr SPU_AMR} {display spr Spu_Pc}
  {display spr list} {display spr LIST} {display spr Values}
  {set spr 40 1} {set spr -1 1} {set spr 31 0x1FFFFFFFF} {set spr 5 x}
  {set spr spu_id 5} {set spr mfc_vr 5} {set spr spu_vr 5} {set spr lslr 0x10000} {set spr spu_amr 0x3FFFF}
  {set spr accr 0xABCD} {set spr lpid 0x12} {set spr int_mask2 0x1F} {set spr mfc_cntl 0x1}
  {set spr spu_pc 0x204} {set spr cfg 7} {set spr sdr zz} {set spr bogus 1} {set spr list 1} {set spr 28 1}
  {set smf dar 0x2000} {set smf bogus 1} {set smf dar q}
  {display spr spu_id} {display spr lslr} {display spr accr} {display spr lpid} {display spr int_mask2}
  {display spr mfc_cntl} {display spr spu_npc} {display pc} {display spr cfg} {display spr dar}
} {
  puts "$words => [try [list m spu 0 {*}$words]]"
}
puts "PRIV1 ACCR [priv1 0 0x600] INT_Mask_class2 [priv1 0 0x110] MFC_DAR [priv1 0 0x620]"
puts [try {m spu 0 display spr values}]

puts "-- the MFC displays of the spu words"
m mfc 0 set priv dsisr 0x8000000
m mfc 0 set priv sdr 0x3000
foreach words {
  {display smf accr} {display smf cer} {display smf ctfr} {display smf dar} {display smf mfc_cntl}
  {display smf dsisr} {display smf int_stat 2} {display smf imask 2} {display smf imask 3} {display smf sdr}
  {display smf status} {set slbe 3 0x28000000} {set slbv 3 0x1000} {display slb valid} {display slbe 3}
  {display slbv 3} {display slbe 9} {display tlb valid} {display smf puq}
} {
  puts "$words => [try [list m spu 0 {*}$words]]"
}
puts "mfc side: [m mfc 0 display slbe 3] [m mfc 0 display priv mfc_cntl]"

puts "-- pipeline counters"
foreach words {
  {display rawstats} {stats export} {stats reset} {display revocations x} {display revocations 1}
  {set model fast} {display statistics} {set model pipeline}
} {
  puts "$words => [try [list m spu 2 {*}$words]]"
}
# il $3,7; a $4,$3,$3; stqd $4,0x200($0); stop 0x2000
foreach {address word} {0x100 0x40800383 0x104 0x1800C184 0x108 0x24080004 0x10C 0x00002000} {
  m spu 2 set memory $address word $word
}
m spu 2 set pc 0x100
m spu 2 run on
m cycle 1000
set raw [m spu 2 display rawstats]
puts "fields [llength $raw] sbi_contention [expr {[lsearch $raw sbi_contention] >= 0}]"
puts "total_instruction_count [lindex $raw [expr {[lsearch $raw total_instruction_count] + 1}]]"
puts "FPD_iss_stall_cycles last unit field: [lindex $raw [expr {[lsearch $raw pipe_dep_stall_cycles] - 2}]]"
puts "export equals rawstats: [expr {[m spu 2 stats export] eq $raw}]"
proc nonzero {raw} {
  set out {}
  foreach {name value} $raw { if {$value != 0} { lappend out $name } }
  return $out
}
puts "counting: [nonzero $raw]"
puts [try {m spu 2 stats reset}]
puts "after reset: [nonzero [m spu 2 display rawstats]]"
puts [try {m spu 3 stats export}]

puts [try {m spu 3 display tcl_stats}]
puts [try {m spu 3 display tcl_stats local_store_indices}]
puts [try {m spu 3 stats}]

puts "-- interrupt injections"
foreach {spe words} {
  1 {interrupt DMAError 16} 1 {interrupt DMAError -1} 1 {interrupt DMAError abc} 1 {interrupt DMAError 15x}
  2 {interrupt DataStoragePageFault 0 0x1000 store 8} 2 {interrupt DataStoragePageFault 0 0x1000 store -1}
  2 {interrupt DataStorageProtection 0 0x1000 x} 2 {interrupt DataStorageProtection 0 0x1z L}
  2 {interrupt DataStorageProtection 16 0x1000 L} 2 {interrupt SPUError 1}
} {
  puts "spu $spe $words => [try [list m spu $spe {*}$words]]"
}
puts "unchanged: [m mfc 1 display int_stat 0] [m mfc 1 display status] [m mfc 2 display int_stat 1] [m mfc 2 display status]"

proc state {spe} {
  set s {}
  foreach c {0 1 2} { lappend s [m mfc $spe display int_stat $c] }
  lappend s [m mfc $spe display status] [m mfc $spe display priv dar] [m mfc $spe display priv dsisr]
  lappend s [priv1 $spe 0x810]
  return $s
}
foreach {spe words} {
  1 {interrupt DMAError 15}
  1 {interrupt DMAError 3}
  2 {interrupt DataStoragePageFault 0 0x1000 store 2}
  2 {interrupt DataStorageSegmentFault 1 0x2000 load}
  3 {interrupt DataStorageProtection 4 0x3000 L}
  3 {interrupt DataStorageAddressCompare 5 0x6000 L}
  4 {interrupt LocalStoreAddressCompare 5 0x100000100 Store}
  4 {interrupt LocalStoreAddressCompare 6 0x200 load}
  5 {interrupt DataStorageAddressCompare 2 0x4000 load}
  6 {interrupt Mailbox}
  6 {interrupt MailboxEmpty}
  6 {interrupt DMAComplete 7}
  7 {interrupt SPUError}
  7 {interrupt InvalidDMACommandError 2}
  0 {interrupt DMAAlignmentError 3}
} {
  puts "spu $spe $words => [try [list m spu $spe {*}$words]]"
  puts "  [state $spe]"
}
puts "PRIV1 of SPE 2: INT_Stat_class1 [priv1 2 0x148] MFC_DAR [priv1 2 0x620] MFC_DSISR [priv1 2 0x610]"
puts "SPE 0: [m mfc 0 display priv mfc_cntl] [m spu 0 display smf status]"

puts "-- an unmasked interrupt reaches the interrupt controller"
puts [try {m iic display}]
m spu 5 set spr int_mask2 0x1
puts [try {m spu 5 interrupt Mailbox}]
puts [try {m iic display}]
quit
