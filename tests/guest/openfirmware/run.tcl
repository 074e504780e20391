# Runs the freestanding client-interface guest named by OF_GUEST on a machine
# of two processors until its exit service; the root gets an array property
# of three words first.
define dup caldrin ofguest
ofguest config cpus 2
define machine ofguest m
set triple {0x11111111 0x22222222 0x33333333}
m of addprop 1 array triple triple
m load elf $::env(OF_GUEST)
m go
