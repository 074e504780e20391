# Runs the two-thread image (tests/guest/smt/two_threads.S, the raw image
# SMT_GUEST) on the two threads of one core: loaded at real address 0,
# thread 0 entered at 0x1000 and thread 1 started at 0x2000. SMT_PLAN is a
# list of words: simple, cycle (a mode switch), mN (machine step of N
# instructions), tN (thread 1 alone steps N), watch (from then on, 100,000
# cycles without a finished instruction end the script with status 3 after
# the cycle-level core's dump), end (steps until both threads spin at their
# last instruction, SMT_END0 and SMT_END1; status 5 if they never do).
# Then each thread's registers are printed and the data areas written to
# the files $SMT_OUT.TAG.
define machine CALDRIN m
set image $::env(SMT_GUEST)
m memory fread 0 [file size $image] $image
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:1 start_thread 0x2000
source [file join [file dirname [file normalize [info script]]] .. cycle_watchdog.tcl]
proc at_end {} {
  expr {[m cpu 0:0 display spr pc] == $::env(SMT_END0) && [m cpu 0:1 display spr pc] == $::env(SMT_END1)}
}
foreach word $::env(SMT_PLAN) {
  switch -regexp -matchvar match -- $word {
    {^simple$} { m mode simple }
    {^cycle$} { m mode cycle }
    {^m([0-9]+)$} { m step [lindex $match 1] }
    {^t([0-9]+)$} { m cpu 0:1 step [lindex $match 1] }
    {^watch$} { if {![info exists ::watch_count]} { watchdog_arm } }
    {^end$} {
      # Far more than both programs take in all.
      for {set i 0} {$i < 400 && ![at_end]} {incr i} { m step 1000 }
      if {![at_end]} { puts "the threads never reached their ends"; exit 5 }
    }
    default { puts "unknown plan word <$word>"; exit 2 }
  }
}
foreach t {0 1} {
  foreach r {pc lr ctr xer cr msr} { puts "$t $r: [m cpu 0:$t display spr $r]" }
  for {set i 0} {$i < 32} {incr i} { puts "$t gpr$i: [m cpu 0:$t display gpr $i]" }
}
foreach {tag base size} {shared 0x100000 0x100 data0 0x110000 0x200 data1 0x120000 0x200} {
  m memory fwrite $base $size $::env(SMT_OUT).$tag
}
exit 0
