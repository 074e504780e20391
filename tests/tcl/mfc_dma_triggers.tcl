# args: -q -t -i -n
# The chunks of a proxy transfer meet the machine's memory triggers at their
# effective addresses and the SPU's local-store breakpoints at their
# local-store addresses: a GET reads memory and counts with the load
# breakpoints, a PUT writes memory and counts with the store breakpoints.
# 256 bytes from EA 0x10080 to LS 0x1000 move in two 128-byte chunks.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
set problem 0x20000040000
set priv1 0x20000400000
proc transfer {opcode} {
  global problem
  m memory set [expr {$problem + 0x3004}] 4 0x1000
  m memory set [expr {$problem + 0x3008}] 8 0x10080
  m memory set [expr {$problem + 0x3010}] 4 0x01000005
  m memory set [expr {$problem + 0x3014}] 4 $opcode
  puts "MFC_CMDStatus [m memory display [expr {$problem + 0x3014}] 4]"
  m cycle 1000
}
proc memhit {words} { puts "memory trigger: $words" }
proc lshit {words} { puts "local-store breakpoint: $words" }
m memory set $priv1 8 1

puts "-- GET: the first chunk's EA, the second chunk's LS"
puts [try {m trigger set memory system r 0x10000 0x100FF 0 memhit}]
puts [try {m trigger set spu 0 memory r 0x1090 0x10FF lshit}]
puts [try {m trigger set spu 0 memory w 0x1000 0x10FF lshit}]
transfer 0x40

puts "-- PUT: the store breakpoint and no read trigger"
puts [try {m trigger set memory system w 0x10100 0x10100 0 memhit}]
transfer 0x20

puts "-- a breakpoint without a procedure stops the run"
puts [try {m trigger clear memory spu 0 w 0x1000 0x10FF}]
puts [try {m trigger set spu 0 memory w 0x1000 0x10FF {}}]
transfer 0x20
quit
