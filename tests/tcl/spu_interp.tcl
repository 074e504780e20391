# args: -q -t -i -n
# The SPU's own line commands through `m spu N command`: help, stepping and
# running with their stop lines, breakpoints, register and memory displays,
# the model words and their statistics.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl

# il $3,7; a $4,$3,$3; stqd $4,0x200($0); stop 0x2000
foreach {address word} {0x100 0x40800383 0x104 0x1800C184 0x108 0x24080004 0x10C 0x00002000} {
  m spu 0 set memory $address word $word
}
m spu 0 set pc 0x100
puts [try {m spu 0 display status}]
puts [try {m spu 0 command ?}]
puts [try {m spu 0 display status}]
puts [try {m spu 0 command nosuch}]
puts [try {m spu 0 command mem 100 110}]
puts [try {m spu 0 command step}]
puts [try {m spu 0 command s 1}]
puts [try {m spu 0 command print 3 4}]
puts [try {m spu 0 command break 10c}]
puts [try {m spu 0 command break}]
puts [try {m spu 0 command run}]
puts [try {m spu 0 command clear}]
puts [try {m spu 0 command clear}]
puts [try {m spu 0 command breaks 200}]
puts [try {m spu 0 command bs}]
puts [try {m spu 0 command cbs}]
puts [try {m spu 0 command stat}]
puts [try {m spu 0 command stat clear}]
puts [try {m spu 0 command add pipe}]
puts [try {m spu 0 command pipeline}]
puts [try {m spu 0 command add pipe issue pipe}]
puts [try {m spu 0 command fast}]
puts [try {m spu 0 command stat}]
puts [try {m spu 0 command instruction}]
puts [try {m spu 0 command list}]
puts [try {m spu 0 command printscr}]
puts [try {m spu 0 command verbose}]
puts [try {m spu 0 command verbose}]
quit
