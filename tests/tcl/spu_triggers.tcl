# args: -q -t -i -n
# The SPU trigger words: instruction breakpoints that stop the run or call a
# procedure with the SPU's words, local-store triggers of each access kind,
# channel triggers, their listings, and the refusals of bad words.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
proc p {args} { puts "p called with <$args>" }

# il $3,7 ; nop ; lqd $5,0x200($0) ; stqd $3,0x200($0) ; stop
foreach {address word} {0x100 0x40800383 0x104 0x40200000 0x108 0x34080005 0x10C 0x24080003 0x110 0x00002000} {
  m spu 0 set memory $address word $word
}
puts [try {m trigger set spu 0 pc 0x104 p}]
puts [try {m trigger set spu 0 pc 0x10C ""}]
puts [try {m trigger display spu 0 pc list}]
puts [try {m trigger display spu 0 pc addr 0x104}]
m spu 0 set pc 0x100
m spu 0 run on
m cycle 100000
puts [try {m spu 0 display pc}]
m cycle 100000
puts [try {m spu 0 display status}]
puts [try {m trigger clear spu 0 pc 0x10C}]
puts [try {m trigger clear spu 0 pc 0x104}]
puts [try {m trigger display spu 0 pc list}]

# Memory triggers: rw makes a read and a write record.
puts [try {m trigger set spu 0 memory rw 0x200 0x20F p}]
puts [try {m trigger display memory spu 0 list}]
puts [try {m trigger set memory spu 1 w 0x200 0x2FF p}]
puts [try {m trigger display spu 1 memory list}]
puts [try {m trigger set spu 0 memory wr 0x100 0x10F p}]
puts [try {m trigger set spu 0 memory r 0x10z 0x10F p}]
m spu 0 set pc 0x108
m spu 0 run on
m cycle 100000
puts [try {m trigger clear memory spu 0 rw 0x200 0x20F}]
puts [try {m trigger display memory spu 0 list}]

# Channel triggers.
puts [try {m trigger set spu 0 channel 29 match 0x5 0xF p}]
puts [try {m trigger set spu 0 channel 28 rw q}]
puts [try {m trigger display spu 0 channel list}]
puts [try {m trigger display spu 0 channel 29}]
puts [try {m trigger display spu 0 channel 128}]
puts [try {m trigger clear spu 0 channel 29 access}]
puts [try {m trigger display spu 0 channel list}]
puts [try {m trigger set spu 0 channel 128 rw p}]
puts [try {m trigger set spu 0 channel 29 match 0x5z 0xF p}]
puts [try {m trigger set spu 0 channel 29 match 0x5 0xFq p}]
puts [try {m trigger display spu 0 channel list}]
puts [try {m trigger set spu 9 pc 0x100 p}]
puts [try {m trigger set spu 0 pc 0x1z p}]
quit
