# Runs the stand-alone guest named by ORACLE_GUEST on a machine with 512 MB
# of RAM until it exits; the guest's exit status, left in GPR3 by the exit
# call, becomes the simulator's.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m go
exit [expr {[m cpu 0 display gpr 3] & 0xFF}]
