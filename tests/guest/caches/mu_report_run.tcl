# Runs the stand-alone guest ORACLE_GUEST in the mode RUN_MODE (full or
# cycle) to its end, on a machine whose L2 has L2_SIZE bytes when that is
# set, then prints the caches' exported counts; the bus's and the memory
# unit's reports go to the messages. The guest's exit status becomes the
# simulator's.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
if {[info exists ::env(L2_SIZE)]} { oracle config cache/L2/size_in_bytes $::env(L2_SIZE) }
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m mode $::env(RUN_MODE)
m go
puts "COUNTS [m caches stats export]"
m bus stats print
m mu stats print
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
