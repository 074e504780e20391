# Runs tests/guest/callthru/bogusdisk.c (the image named by ORACLE_GUEST)
# on a stand-alone machine with simulated disk 0 set up from the
# environment: DISK_IMAGE, DISK_MODE and, when set, DISK_COW. After the run
# the disk is synced and its statistics are printed.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
set init [list m bogus disk init 0 $::env(DISK_IMAGE) $::env(DISK_MODE)]
if {[info exists ::env(DISK_COW)]} { lappend init $::env(DISK_COW) }
{*}$init
m load elf $::env(ORACLE_GUEST)
m go
puts "sync=[m bogus disk sync 0]"
puts "stat=[m bogus disk stat]"
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
