# Runs one stand-alone guest program on the simulator: the image named by
# the environment variable ORACLE_GUEST, on a machine with 512 MB of RAM
# (programs link at 256 MB) in stand-alone mode, until it exits. The guest's
# exit status comes back in GPR4 (see tests/support/guest_rt.h) and
# becomes the simulator's.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
