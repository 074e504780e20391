# args: -q -t -i -n
# The `spu N` words: a program written into the local store word by word,
# started with `run on` and run by the machine to its stop; the pc, the
# status with the stop code, registers and memory after it; stepping by a
# count, the model words, and the refusals of bad numbers and values.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl

# il $3,7; a $4,$3,$3; stqd $4,0x200($0); stop 0x2000
foreach {address word} {0x100 0x40800383 0x104 0x1800C184 0x108 0x24080004 0x10C 0x00002000} {
  puts [try {m spu 0 set memory $address word $word}]
}
puts [try {m spu 0 set pc 0x100}]
puts [try {m spu 0 display status}]
puts [try {m spu 0 run on}]
puts [try {m spu 0 display status}]
m cycle 100000
puts [try {m spu 0 display status}]
puts [try {m spu 0 display pc}]
puts [try {m spu 0 display reg 4}]
puts [try {m spu 0 display memory 0x200 word 4}]
puts [try {m spu 0 display memory 0x200 byte}]
puts [try {m spu 1 display status}]

# A stop code above 14 bits keeps its low 14 bits.
puts [try {m spu 1 set memory 0x0 word 0x0000FFFF}]
puts [try {m spu 1 run on}]
m cycle 1000
puts [try {m spu 1 display status}]

# Stepping counts the instructions the SPU executed.
puts [try {m spu 0 set pc 0x100}]
puts [try {m spu 0 run on}]
puts [try {m spu 0 step 2}]
puts [try {m spu 0 step 0}]
puts [try {m spu 0 display pc}]
puts [try {m spu 0 run off}]
puts [try {m spu 0 run off}]

# Models.
puts [try {m spu 0 display model}]
puts [try {m spu 0 set model fast}]
puts [try {m spu 0 display model}]
puts [try {m spu 0 set model instruction}]

# Registers and memory at their bounds.
puts [try {m spu 0 set reg 3 0x1}]
puts [try {m spu 0 set reg 3 1}]
puts [try {m spu 0 set reg 3 0x12g}]
puts [try {m spu 0 set reg 128 0x0}]
puts [try {m spu 0 display reg 128}]
puts [try {m spu 0 display reg 3 q}]
puts [try {m spu 0 set memory 0x3FFFC word 1}]
puts [try {m spu 0 set memory 0x3FFFD word 1}]
puts [try {m spu 0 set memory 0 bogus 1}]
# The unit names are those of the memory words: each name of 1, 2, 4 and 8
# bytes, in lower or upper case, stores that many low bytes of the value
# and shows them; a name in mixed case or any other word is unknown.
foreach unit {char byte int8 1 short half int16 2 int word int32 4 long longlong int64 8 INT64 SHORT} {
  m spu 0 set memory 0x400 int64 0
  puts "$unit: [try {m spu 0 set memory 0x400 $unit 0x0102030405060708}]\
    [m spu 0 display memory 0x400 $unit] [m spu 0 display memory 0x400 8]"
}
puts [try {m spu 0 set memory 0x400 Word 1}]
puts [try {m spu 0 set memory 0x400 halfword 1}]
puts [try {m spu 0 set memory 0x400 dword 1}]
puts [try {m spu 0 display memory 0x400 doubleword}]
puts [try {m spu 0 set memory 0x3FFF8 long 1}]
puts [try {m spu 0 set memory 0x3FFF9 long 1}]
puts [try {m spu 0 display memory 0x3FFFD word}]
puts [try {m spu 0 step x}]
puts [try {m spu 8 display pc}]
puts [try {m spu 0 set pc 256}]

# Formats, the extended status, the local-store counters and loads.
puts [try {m spu 0 set reg 5 0x3F800000800000007FFFFFFF00000000}]
puts [try {m spu 0 display reg 5 f}]
puts [try {m spu 0 set reg 6 0x3FF00000000000008000000000000000}]
puts [try {m spu 0 display reg 6 D}]
puts [try {m spu 0 display status ext}]
puts [try {m spu 0 display tcl_stats local_store_columns}]
puts [try {string range [m spu 0 display tcl_stats local_store_indices 2] 0 30}]
puts [try {llength [m spu 0 display tcl_stats local_store_indices 0]}]
puts [try {lindex [m spu 0 display tcl_stats local_store_indices 0] end}]
puts [try {m spu 0 display tcl_stats local_store_indices 6}]
puts [try {m spu 0 load no/such/file.elf}]
puts [try {m spu 0 oldload no/such/file.elf}]
puts [try {m util spu_disasm 0x34008085}]
puts [try {m util spu_disasm 0x00800000 0x100}]
puts [try {m util spu_disasm 0x3400808z}]
puts [try {m util spu_disasm 0 0x1z}]
puts [try {m util spu_disasm}]
quit
