# args: -q -t -i -n
# The `spu N` words for the FPSCR, the name and version, the local store
# from files (fread, loadimage) and the statistics: what they show, what a
# program then sees, and their refusals.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl

# The FPSCR as the words set it is the FPSCR the program reads: fscrrd $3;
# stop.  Its words keep their order, and set fpscr does not mask.
puts [try {m spu 0 set fpscr 0x00000F07000000AA00000C0080000001}]
puts [try {m spu 0 display fpscr}]
puts [try {m spu 0 set memory 0x0 word 0x73000003}]
puts [try {m spu 0 set memory 0x4 word 0x00000000}]
puts [try {m spu 0 set pc 0}]
puts [try {m spu 0 run on}]
m cycle 1000
puts [try {m spu 0 display reg 3}]
puts [try {m spu 0 set fpscr 0x1}]
puts [try {m spu 0 display fpscr}]
puts [try {m spu 0 set fpscr 1}]
puts [try {m spu 0 set fpscr 0x1z}]
puts [try {m spu 0 set fpscr 0x000000000000000000000000000000000}]
puts [try {m spu 0 display fpscr}]

# Name and version.
puts [try {m spu 0 display name}]
puts [try {m spu 1 set name worker}]
puts [try {m spu 1 set name abcdefghijklmnopqrstuvwxyz}]
puts [try {m spu 1 display name}]
puts [try {m spu 0 display name}]
puts [try {m spu 0 display version}]

# fread and loadimage from a file of twelve bytes.
set fd [file tempfile path]
fconfigure $fd -translation binary
puts -nonewline $fd [binary format H* 00112233445566778899AABB]
close $fd
puts [try {m spu 0 fread 0x200 8 $path}]
puts [try {m spu 0 display memory 0x200 word 3}]
puts [try {m spu 0 fread 0x300 64 $path}]
puts [try {m spu 0 fread 0x3FFF8 8 $path}]
puts [try {m spu 0 fread 0x3FFF9 8 $path}]
puts [try {m spu 0 fread 0x200x 8 $path}]
puts [try {m spu 0 fread 0x200 8 /nonexistent/spu/file}]
puts [try {m spu 0 loadimage $path 2 4}]
puts [try {m spu 0 display memory 0x0 word 2}]
puts [try {m spu 0 loadimage $path 10 100}]
puts [try {m spu 0 display memory 0x0 half}]
puts [try {m spu 0 loadimage $path 0 0x40001}]
puts [try {m spu 0 loadimage /nonexistent/spu/file 0 4}]
file delete $path

# Statistics by model.
puts [try {m spu 0 display statistics}]
puts [try {m spu 1 display statistics BOGUS}]
puts [try {m spu 1 stats print BOGUS}]
puts [try {m spu 1 set model fast}]
puts [try {m spu 1 display statistics}]
puts [try {m spu 1 set model instruction}]
