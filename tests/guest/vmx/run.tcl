# Runs one vector instruction program on the simulator as
# tests/guest/oracle/run.tcl does (ORACLE_GUEST names the image; 512 MB of
# RAM, stand-alone mode; the guest's exit status from GPR4 becomes the
# simulator's).
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
