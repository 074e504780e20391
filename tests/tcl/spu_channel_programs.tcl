# args: -q -t -i -n
# SPU programs that talk to the PowerPC side through their channels: an
# echo loop over the mailboxes that waits on the empty inbound and the full
# outbound mailbox, a channel trigger on the inbound mailbox, the channel
# words reading the channel state the program leaves, and the decrementer
# with its event.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
proc p {args} { puts "  trigger p: $args" }
proc load {spu address words} {
  foreach word $words {
    m spu $spu set memory $address word $word
    incr address 4
  }
}
set in_mbox 0x2000004400C
set out_mbox 0x20000044004
set mbox_stat 0x20000044014

# MFC_SR1: local-store window and run control.
m memory set 0x20000400000 8 0x21

# The stall's start and end reach the association triggers.
proc stall {args} { puts "  stall: $args" }
m trigger set assoc SPE_CHANNEL_STALL_START stall
m trigger set assoc SPE_CHANNEL_STALL_STOP stall

# rdch $3,$SPU_RdInMbox; wrch $SPU_WrOutMbox,$3; br .-8
load 0 0x0 {0x01A00E83 0x21A00E03 0x327FFF00}
m spu 0 set pc 0
m spu 0 run on
m cycle 200
puts "waiting: [m spu 0 display status ext] pc [m spu 0 display pc]"
puts "in 29: [m spu 0 display channel 29 vlist] out 28: [m spu 0 display channel 28 info]"
puts [try {m trigger set spu 0 channel 29 match 0x5 0xF p}]

# Each value comes back; 0x15 and 0x25 match the trigger, 0x16 does not.
foreach value {0x15 0x16 0x25} {
  m memory set $in_mbox 4 $value
  m cycle 200
  puts "after $value: [m spu 0 display status ext] stat [m memory display $mbox_stat word]\
        out 28: [m spu 0 display channel 28 info]"
  puts "  reg 3: [m spu 0 display reg 3]"
  puts "  read: [m memory display $out_mbox word]"
}

# Two values before the SPU takes them: the second waits on the full
# outbound mailbox until the first is read.
m memory set $in_mbox 4 0x31
m memory set $in_mbox 4 0x32
m cycle 200
puts "two in: [m spu 0 display status ext] in 29: [m spu 0 display channel 29 vlist]"
puts "  read: [m memory display $out_mbox word]"
m cycle 200
puts "  then: [m spu 0 display status ext] read: [m memory display $out_mbox word]"
m trigger clear spu 0 channel 29 access
m trigger clear assoc SPE_CHANNEL_STALL_START
m trigger clear assoc SPE_CHANNEL_STALL_STOP
# Reading the full outbound mailbox cleared the wait bit; the retried read
# of the empty inbound mailbox waits again, and a stop keeps the wait.
puts "after the read: [m spu 0 display status ext]"
m cycle 200
m spu 0 run off
puts "run off while waiting: [m spu 0 display status ext]"

# The SPU's own DMA, each argument fed through the inbound mailbox: a GET of
# 16 bytes from 0x10000 to local store 0x100 with tag 3, then a wait for
# the tag group whose status goes back through the outbound mailbox.
set words {}
foreach channel {16 18 19 20 21 22 23} {
  lappend words 0x01A00E83 [format 0x%08X [expr {0x21A00003 | $channel << 7}]]
}
lappend words 0x01A00C03 0x21A00E03 0x00002000
load 2 0x0 $words
m memory set 0x20000404000 8 0x21
m memory set 0x10000 8 0x0102030405060708
m memory set 0x10008 8 0x1112131415161718
m spu 2 set pc 0
m spu 2 run on
foreach value {0x100 0x10000 16 3 0x40 0x8 2} {
  m memory set 0x2000014400C 4 $value
  m cycle 100
}
m cycle 1000
puts "spu dma: [m spu 2 display status] tag status [m memory display 0x20000144004 word]"
puts "  local store: [m spu 2 display memory 0x100 word 4]"

# il $3,1000; wrch $SPU_WrDec,$3; il $5,0x20; wrch $SPU_WrEventStat,$5;
# rdch $6,$SPU_RdEventStat; rdch $4,$SPU_RdDec; stop 0x2000
load 1 0x0 {0x4081F403 0x21A00383 0x40801005 0x21A00085 0x01A00006 0x01A00404 0x00002000}
m memory set 0x20000402000 8 0x21
puts "decrementer before: [m spu 1 display channel 8 value]"
m spu 1 set pc 0
m spu 1 run on
m cycle 100
set first [m spu 1 display channel 8 value]
m cycle 100
set second [m spu 1 display channel 8 value]
puts "decrementer $first then $second: [expr {$first > $second && $first <= 1000}]\
      waiting: [m spu 1 display status ext]"
m cycle 200000
puts "expired: [m spu 1 display status] event [m spu 1 display reg 6] dec [m spu 1 display reg 4]"
puts "stays: [expr {[m spu 1 display channel 8 value] < 0}]"
