# Runs one stand-alone guest program as run.tcl does, with the debug flags
# named by ORACLE_FLAGS (a list, may be empty) set to 1 first, and prints
# what the run leaves: the cycle count, the thread's registers and the
# thread's and machine's statistics.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
foreach flag $::env(ORACLE_FLAGS) { simdebug set $flag 1 }
m load elf $::env(ORACLE_GUEST)
m go
puts "cycles: [m display cycles]"
foreach r {pc lr ctr xer cr msr} { puts "$r: [m cpu 0 display spr $r]" }
for {set i 0} {$i < 32} {incr i} { puts "gpr$i: [m cpu 0 display gpr $i]" }
puts [m cpu 0:0 stats display all]
puts [m stats display all]
exit 0
