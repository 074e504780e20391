# args: -q -t -i -n
# The `mfc N` words: the privileged registers and interrupt classes they set
# read back through the SPE's PRIV1 and PRIV2 areas, the SLB words build the
# entries the PRIV2 SLB registers give, the proxy queue's listing shows a
# queued GET, the counters count a proxy GET by its
# coherence-block chunks, and bad numbers and values change nothing.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
# The chip's SPE 0 areas.
set problem 0x20000040000
set priv2 0x20000060000
set priv1 0x20000400000
proc image {base offset} { m memory display [format 0x%llX [expr {$base + $offset}]] 8 }

puts "-- fresh MFC"
foreach words {
  {stats export} {display slb valid} {display status} {display name} {display priv mfc_cntl}
  {display int_stat 0} {display int_stat 2} {display int_stat 3} {display int_stat -1} {display int_stat 02} {display int_stat 003} {display int_stat {}}
  {display int_mask x} {display istatus 2} {display imask 2} {display tlb valid} {display tlb 256}
  {display puq} {display spuq}
} {
  puts "$words => [try [list m mfc 0 {*}$words]]"
}

puts "-- a proxy GET of 256 bytes from a 128-aligned address"
m memory set 0x10080 8 0x0102030405060708
m memory set [expr {$problem + 0x3004}] 4 0x1000
m memory set [expr {$problem + 0x3008}] 8 0x10080
m memory set [expr {$problem + 0x3010}] 4 0x01000005
m memory set [expr {$problem + 0x3014}] 4 0x40
puts "MFC_CMDStatus [m memory display [expr {$problem + 0x3014}] 4]"
puts [try {m mfc 0 display puq}]
m cycle 1000
puts [try {m mfc 0 stats export}]
puts [try {m spu 0 display memory 0x1000 word 2}]
puts [try {m mfc 0 display puq}]
m mfc 0 stats print
puts [try {m mfc 0 stats reset}]
puts [try {m mfc 0 stats export}]

puts "-- set priv: the word's display and the PRIV1 image"
foreach {word value offset} {
  accr 0x12345678 0x600  accr 0xAB00000011 0x600  dar 0xFFFFFFFF00001000 0x620  dsisr 0x42000000 0x610
  sdr 0x1000 0x400  sr1 0x21 0x0
} {
  puts "$word $value => [try [list m mfc 0 set priv $word $value]] [try [list m mfc 0 display priv $word]] [image $priv1 $offset]"
}
puts "sr1 after sdr: [m mfc 0 display priv sr1]"
foreach {word value} {accr 0x12g dar {} dsisr 1x sdr -zz sr1 0x mfc_cntl q} {
  puts "$word '$value' => [try [list m mfc 0 set priv $word $value]]"
}
puts "unchanged: [m mfc 0 display priv accr] [m mfc 0 display priv sdr] [image $priv1 0x400]"

puts "-- mfc_cntl runs the queue control"
foreach value {0x1 0x0} {
  puts "$value => [try [list m mfc 0 set priv mfc_cntl $value]] [m mfc 0 display priv mfc_cntl] [m mfc 0 display status] [image $priv2 0x3000]"
}

puts "-- real-mode values, name"
foreach words {
  {set rmab 0x100000003} {display rmab} {display rm_boundary} {display rmlr} {display rmor} {set rm_boundary 0}
  {display rmlr} {set rmab 0x1g} {set name ABCDEFGHIJKLMNOPQRST} {display name}
} {
  puts "$words => [try [list m mfc 0 {*}$words]]"
}

puts "-- SLB words"
foreach words {
  {set slbe 2 0x18000000} {set slbv 2 0xABC890} {set slbe 5 0x12345678F0000000} {set slbv 5 0xFFFFFFFFFFFFFFFF}
  {set slbe 6 0x70000000}
  {display slb valid} {display slb 2} {display slb 7} {display slbe 2} {display slbv 2} {display slbe 6}
  {display slbv 5} {display slb 8} {display slb -1} {display slb x} {display slbe 8} {display slbv -1}
  {set slbe 8 0x1} {set slbe 1 zz} {set slbv 1 0x1} {display slb valid}
} {
  puts "$words => [try [list m mfc 0 {*}$words]]"
}
foreach n {2 5 6} {
  m memory set [expr {$priv2 + 0x1108}] 8 $n
  puts "PRIV2 SLB $n: ESID [image $priv2 0x1110] VSID [image $priv2 0x1118]"
}
puts [try {m mfc 0 display slb all}]

puts "-- an SLB invalidation through PRIV2 clears the entry and is counted"
m memory set [expr {$priv2 + 0x1120}] 8 0x10000000
puts [try {m mfc 0 display slb valid}]
puts [try {m mfc 0 stats export}]

puts "-- listings leave the deprecated words out"
foreach words {display {display priv} set {set priv} stats} {
  puts "$words => [try [list m mfc 0 {*}$words]]"
}

quit
