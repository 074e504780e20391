# Runs the raw image IMAGE (tests/guest/caches/counter.s) at 0x1000 on two
# processors of a machine in CACHE_MODE, L1sPerL2 set to PER, each adding
# N to the shared counter, and prints the counter, the two counts, the
# stale reads each saw and whether each saw the other's last count. With
# L3 (a size) the machine has an L3 of 16 ways; with SWEEP (bytes) the first
# processor then sweeps that much memory, STEPS instructions are run, the
# sweep's sum is printed and the caches' report goes to the messages.
define dup caldrin two
two config cpus 2
two config cache/L1sPerL2 $::env(PER)
if {[info exists ::env(L3)]} {
  two config cache/L3/size_in_bytes $::env(L3)
  two config cache/L3/associativity 16
  two config cache/L3/line_size 128
}
define machine two m
m mode $::env(CACHE_MODE)
m memory fread 0x1000 [file size $::env(IMAGE)] $::env(IMAGE)
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 set gpr 3 0
m cpu 0:0 set gpr 4 $::env(N)
m cpu 0:0 set gpr 20 [expr {[info exists ::env(SWEEP)] ? $::env(SWEEP) : 0}]
m cpu 1 start_thread 0x1000
m cpu 1 set gpr 3 1
m cpu 1 set gpr 4 $::env(N)
m step [expr {[info exists ::env(STEPS)] ? $::env(STEPS) : 200000}]
set words {}
foreach address {0x100000 0x100080 0x100088 0x100100 0x100108 0x100110 0x100118} {
  lappend words [expr {[m memory display $address 8]}]
}
puts "RESULT $words"
puts "SUM [expr {[m memory display 0x100090 8]}]"
if {$::env(CACHE_MODE) ne "simple"} {
  puts "CACHES [m caches stats export]"
  m caches stats print
}
