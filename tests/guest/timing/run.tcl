# Runs one timing loop (tests/guest/timing/kernels.c, built by the test) as a
# stand-alone program in the CYCLE mode with perfect caches, then prints the
# thread's "cycles" and "insts" from `m core stats list` and the statistics
# report (`m core stats print`) to the messages.
#
# TIMING_GUEST names the image; TIMING_CONFIG gives more configuration keys
# with their values, as pairs.
define dup caldrin timing
timing config standalone-app true
timing config memory_size 512M
timing config core/perfect_caches on
if {[info exists ::env(TIMING_CONFIG)]} {
  foreach {key value} $::env(TIMING_CONFIG) { timing config $key $value }
}
define machine timing m
m load elf $::env(TIMING_GUEST)
m mode cycle
m go
set stats [m core stats list]
puts "\ncycles: [dict get $stats thread cycles]"
puts "insts: [dict get $stats thread insts]"
puts "instruction_count: [m display instruction_count]"
m core stats print
exit 0
