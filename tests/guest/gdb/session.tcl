# A stand-alone guest (GDB_GUEST) on a machine whose agent listens on
# GDB_PORT (or the next free port); the port it got is printed, then the
# machine waits for a debugger and runs for it until it detaches.
define dup caldrin gdbs
gdbs config standalone-app true
gdbs config memory_size 512M
define machine gdbs m
m load elf $::env(GDB_GUEST)
puts "listening: [m set gdb_port $::env(GDB_PORT)]"
flush stdout
m debugger wait 60
puts "monitor: [expr {[info exists ::x] ? $::x : {unset}}]"
puts "stopped: [simstop status]"
exit 0
