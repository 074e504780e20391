# Runs tests/guest/callthru/bogusnet.c (the image named by ORACLE_GUEST) on a
# stand-alone machine with the network device of unit 0 on the back end
# named by NET_PATH and the MAC NET_MAC. The guest's exit status becomes the
# simulator's.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
puts [m bogus net init 0 $::env(NET_MAC) $::env(NET_PATH)]
m load elf $::env(ORACLE_GUEST)
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
