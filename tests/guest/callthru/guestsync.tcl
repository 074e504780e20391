# Runs tests/guest/callthru/guestsync.c (the image named by ORACLE_GUEST)
# on a stand-alone machine of four processors of two threads each; with
# SYNC_CHUNK set, the threads run chunks of that many instructions ahead of
# their jobs' time.
# Processor 1 starts with the hypervisor bit clear, so its partition is
# given a real-mode area that holds the program (LPCR with LPES[1] set and
# the largest limit).
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
oracle config cpus 4
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m cpu 1 set spr lpcr 0x4
if {[info exists ::env(SYNC_CHUNK)]} { m set chunky $::env(SYNC_CHUNK) }
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
