# args: -q -t -i -n
# The `spu N` words for address translation, the performance-control flag
# and the channels, local-store bounds that wrap, and
# the SPE numbers of the SPU trigger words: what they answer, what the
# PowerPC side and the host files then see, and their refusals.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl

# Translation: real addresses while MFC_SR1 has relocation off; with it on
# (through the PRIV1 area) no translation is found without an SLB entry.
foreach address {0x10000 0xFFFFFFFFFFFFFFFF 0x1z} {
  puts [try {m spu 0 dtranslate $address}]
}
puts [try {m spu 0 itranslate 0x123456789ABCDEF0}]
m memory set 0x20000400000 8 0x31
puts [try {m spu 0 dtranslate 0x10000}]
puts [try {m spu 1 dtranslate 0x10000}]

# With relocation on, the look answers from the MFC's TLB: an entry written
# through MFC_TLB_Index, MFC_TLB_RPN and MFC_TLB_VPN (VSID 0x1234, EA page
# 0x30005000 to real page 0x240000, congruence class 5, way 0) and the SLB
# entry of its segment through SLB_Index, SLB_ESID and SLB_VSID.
m memory set 0x20000061108 8 0
m memory set 0x20000061110 8 [expr {0x30000000 | 0x8000000}]
m memory set 0x20000061118 8 [expr {0x1234 << 12}]
puts [try {m spu 0 dtranslate 0x30005123}]
m memory set 0x20000400508 8 [expr {(5 << 37) | (5 << 4) | 8}]
m memory set 0x20000400518 8 [expr {0x240000 | 0x192}]
m memory set 0x20000400510 8 [expr {(0x1234 << 12) | 1}]
puts [try {m spu 0 dtranslate 0x30005123}]
puts [try {m spu 0 dtranslate 0x30006123}]

# The performance-control flag, on at start: a profiling checkpoint
# (and $5,$5,$5) prints its line only while it is on.
foreach words {{} no {} maybe {} on {}} {
  puts "perfctl $words -> [try {m spu 0 set perfctl {*}$words}]"
}
m spu 2 set memory 0x0 word 0x18214285
m spu 2 set memory 0x4 word 0x00002000
foreach flag {on off} {
  puts "checkpoint with perfctl $flag:"
  m spu 2 set perfctl $flag
  m spu 2 set pc 0
  m spu 2 run on
  m cycle 1000
}

# Channel values and counts: a value set leaves the count, a count set
# leaves the value.
foreach script {
  {m spu 0 display channel 3 info}
  {m spu 0 set channel 3 value 5}
  {m spu 0 display channel 3 value}
  {m spu 0 display channel 3 count}
  {m spu 0 set channel 3 count 2}
  {m spu 0 display channel 3 info}
  {m spu 0 display channel 3 vlist}
  {m spu 0 set channel 3 value 0xFFFFFFFF}
  {m spu 0 display channel 3 value}
  {m spu 0 display channel 21 info}
  {m spu 0 display channel 1 count}
  {m spu 0 set channel 128 value 1}
  {m spu 0 set channel -1 value 1}
  {m spu 0 display channel 0x80 count}
  {m spu 0 set channel}
  {m spu 0 set channel 3 value x}
  {m spu 0 set channel 3 count 1.5}
  {m spu 1 display channel 3 info}
} {
  puts "$script -> [try $script]"
}

# The inbound mailbox as the PowerPC side fills it through SPU_In_Mbox, and
# a value stored into its oldest slot without a push.
puts [try {m spu 0 display channel 29 vlist}]
m memory set 0x2000004400C 4 0x11
m memory set 0x2000004400C 4 0x22
puts [try {m spu 0 display channel 29 vlist}]
puts [try {m spu 0 display channel 29 info}]
puts [try {m spu 0 set channel 29 value 0x33}]
puts [try {m spu 0 display channel 29 vlist}]
puts [try {m memory display 0x20000044014 word}]

# Local-store bounds whose sum with the size wraps.
foreach script {
  {m spu 0 set memory 0xFFFFFFFFFFFFFFFE word 1}
  {m spu 0 display memory 0xFFFFFFFFFFFFFFFC word}
  {m spu 0 display memory 0x3FFF8 word 4}
} {
  puts "$script -> [try $script]"
}

# fwrite: the local store in the file as od reads it; a range that wraps
# leaves the file as it was.
foreach {address word} {0x100 0x00112233 0x104 0x44556677 0x108 0x8899AABB 0x10C 0xCCDDEEFF} {
  m spu 0 set memory $address word $word
}
set fd [file tempfile path]
close $fd
puts [try {m spu 0 fwrite 0x100 16 $path}]
puts [exec od -An -tx1 $path]
puts [try {m spu 0 fwrite 0x10 0xFFFFFFFFFFFFFFF8 $path}]
puts [try {m spu 0 fwrite 0x3FFF8 9 $path}]
puts [exec od -An -tx1 $path]
puts [try {m spu 0 fwrite 0x0 4 /nonexistent/spu/dir/file}]
puts [try {m spu 0 loadimage $path -1 4}]
puts [try {m spu 0 loadimage $path 0 -1}]
puts [try {m spu 0 loadimage $path 12 16}]
puts [try {m spu 0 display memory 0x0 word 4}]
file delete $path

# The SPU trigger words select an SPE as `spu N` does.
proc p {args} {}
foreach script {
  {m trigger set spu 0:0 pc 0x100 p}
  {m trigger display spu 0:0 pc list}
  {m trigger display spu 1:0 pc list}
  {m trigger set spu 8 pc 0x100 p}
  {m trigger set spu x pc 0x100 p}
  {m trigger set spu 0:1:2 pc 0x100 p}
  {m trigger set spu -1 pc 0x100 p}
  {m trigger display spu 1 pc list}
  {m trigger set memory spu 7 w 0x10 0x1F p}
  {m trigger display memory spu 7 list}
  {m trigger set memory spu 8 w 0x10 0x1F p}
  {m trigger clear memory spu 7 w 0x10 0x1F}
  {m trigger display memory spu 7 list}
  {m trigger display memory spu 9 list}
  {m trigger clear spu 0 pc 0x100}
  {m trigger set spu 0 channel 29 rw p}
  {m trigger display spu 0 channel 29}
  {m trigger display spu 1 channel 29}
} {
  puts "$script -> [try $script]"
}
quit
