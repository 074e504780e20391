# Runs one stand-alone guest program as tests/guest/oracle/run.tcl does, but
# under a plan of mode switches and steps, and prints what the run leaves:
# the instruction count, the cycles, the thread's registers, and the image
# and stack ranges of memory (written to the files $STATE_OUT.image and
# $STATE_OUT.stack).
#
# STATE_PLAN is a list of words: simple, fast, loose (a mode switch), go
# (run to the end), mN (machine step of N instructions), cN (cpu 0 step of
# N instructions).
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
# The floating-point programs test lfiwax too (tests/guest/fpu/run.tcl).
oracle config processor_option/LFIWAX_SUPPORTED TRUE
define machine oracle m
m load elf $::env(ORACLE_GUEST)
foreach word $::env(STATE_PLAN) {
  switch -regexp -matchvar match -- $word {
    {^simple$} { m mode simple }
    {^fast$} { m mode fast }
    {^loose$} { m set loose on }
    {^go$} { m go }
    {^m([0-9]+)$} { m step [lindex $match 1] }
    {^c([0-9]+)$} { m cpu 0 step [lindex $match 1] }
    default { puts "unknown plan word <$word>"; exit 2 }
  }
}
puts "instructions: [m display instruction_count]"
puts "cycles: [m display cycles]"
foreach r {pc lr ctr xer cr msr} { puts "$r: [m cpu 0 display spr $r]" }
for {set i 0} {$i < 32} {incr i} { puts "gpr$i: [m cpu 0 display gpr $i]" }
m memory fwrite 0x10000000 0x100000 $::env(STATE_OUT).image
m memory fwrite [expr {0x20000000 - 0x100000}] 0x100000 $::env(STATE_OUT).stack
exit 0
