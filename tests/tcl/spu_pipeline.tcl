# args: -q -t -i -n
# The cycle model through the `spu N` words: a program run in model 8 ends
# with the instruction model's results, its summary follows the run, and
# the other reports answer in and outside the model.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl

# il $3,7; a $4,$3,$3; stqd $4,0x200($0); stop 0x2000
foreach {address word} {0x100 0x40800383 0x104 0x1800C184 0x108 0x24080004 0x10C 0x00002000} {
  m spu 0 set memory $address word $word
}
puts [try {m spu 0 set model pipeline}]
puts [try {m spu 0 display model}]
m spu 0 set pc 0x100
m spu 0 run on
m cycle 100000
puts [try {m spu 0 display status}]
puts [try {m spu 0 display pc}]
puts [try {m spu 0 display reg 4}]
puts [try {m spu 0 display memory 0x200 word 4}]
puts [try {m spu 0 display statistics}]
puts [try {m spu 0 display statistics hazmat}]
puts [try {m spu 0 display statistics branch}]
puts [try {m spu 0 display statistics hint}]
puts [try {m spu 0 display statistics busypipe}]
puts [try {m spu 0 display statistics reguse}]
puts [try {m spu 1 display statistics branch}]
puts [try {m spu 1 display statistics hint}]
