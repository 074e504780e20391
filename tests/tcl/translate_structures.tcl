# args: -q -t -i -n
# Translation-structure commands on a fresh machine: the SLB words and
# listing, TLB entries through their V and R words and the entry form, the
# replacement state and management registers, the ERAT entry form and row
# counts, the effective-address map reset, and the TLB and ERAT tables.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# SLB: E 0x8000000 is a valid entry with ESID 0; V 0xFFF sets the six flags
# and reads back 0xF90.
try m cpu 0 set slbe 0 0x8000000
try m cpu 0 display slbe 0
try m cpu 0 set slbv 0 0xFFF
try m cpu 0 display slbv 0
try m cpu 0 display slbentry 0
try m cpu 0 display slbentry_verbose 0
try m cpu 0 set slbentry 2 0x18000000 0x123400
try m cpu 0 display slb valid
try m cpu 0 display slb 2
try m cpu 0 display slb -1
try m cpu 0 display slb 64
try m cpu 0 display slbe 64
try m cpu 0 display slbv -1
try m cpu 0 set slbe 1 zz
try m cpu 0 set slbv 1 0x10zz

# TLB entries: a V word without V makes the entry invalid.
try m cpu 0 set tlbv 5 0x1234567800000081
try m cpu 0 set tlbr 5 0x0300000000005192
try m cpu 0 display tlbentry 5
try m cpu 0 display tlb 5
try m cpu 0 display tlbv 5
try m cpu 0 display tlbr 5
try m cpu 0 set tlbv 5 0x1234567800000080
try m cpu 0 display tlb valid
try m cpu 0 set tlbentry 7 1,0x0000000000404000,9,0x0000000000000001,0x0000000000002002,4
try m cpu 0 display tlbentry 7
try m cpu 0 set tlbentry 7 0
try m cpu 0 display tlbentry 7
try m cpu 0 display tlb 1024
try m cpu 0 display tlb -1
try m cpu 0 display tlbentry 1024
try m cpu 0 set tlbr 1024 0x5
try m cpu 0 set tlbv 6 zz

# Replacement state and management registers.
try m cpu 0 display tlbinfo
try m cpu 0 set tlbinfo 0x00000010,2
try m cpu 0 display tlbinfo
try m cpu 0 set tlbregs 0x8 0x11 0x22 0x48
try m cpu 0 display tlbregs
try m cpu 0 set tlb_rmt 0x55
try m cpu 0 display tlb_rmt

# ERATs: rows are tested before columns, each side against its own size.
try m cpu 0 display derate 0 0
try m cpu 0 display derate -1 0
try m cpu 0 display derate 0 2
try m cpu 0 display derate 32 9
try m cpu 0 display ierate 0 -1
try m cpu 0 set derate 0 1 0x0000000000005000,4,-1,0,0,0x0000000000009000,0x0000000000123000,2,0,2,2,0,0,12,77,12,12,0,0
try m cpu 0 display derate 0 1
try m cpu 0 set deratc 0 0x00000002
try m cpu 0 display deratc 0
try m cpu 0 display ieratc 0
try m cpu 0 display ieratc 32

# The tables of the TLBs and ERATs whose names match a pattern.
try m cpu 0 tlb display .*
try m cpu 0 tlb display nomatch
try m cpu 0 erat display dERAT
try m cpu 0 erat display {[}

# Effective-address maps: only a word beginning with "reset" acts.
try m cpu 0 set emat resetall
try m cpu 0 set emat res
exit 0
