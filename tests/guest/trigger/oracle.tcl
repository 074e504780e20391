# Runs one oracle program (ORACLE_GUEST) with two triggers that fire and
# then clear themselves: a PC trigger on the entry of out_flush (its
# function descriptor is OUT_FLUSH) and a write trigger on out_len (OUT_LEN),
# kept for three stores. The run then goes on to the exit; the procedures
# write nothing, so the guest's output stays its own.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
set entry [m memory display $::env(OUT_FLUSH) int64]
set len $::env(OUT_LEN)
set ::counts {0 0}
proc on_flush {info} {
  lset ::counts 0 [expr {[lindex $::counts 0] + 1}]
  m trigger clear pc [dict get $info address]
}
proc on_len {info} {
  lset ::counts 1 [expr {[lindex $::counts 1] + 1}]
  if {[lindex $::counts 1] == 3} { m trigger clear memory system w $::len [expr {$::len + 7}] }
}
m trigger set pc $entry on_flush
m trigger set memory system w $len [expr {$len + 7}] 0 on_len
m go
set fh [open $::env(COUNTS) w]
puts $fh "$::counts [m trigger display pc list]|[m trigger display memory system list]"
close $fh
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
