# Runs one stand-alone guest program as tests/guest/oracle/run.tcl does, but
# under a plan of mode switches and steps, and prints what the run leaves:
# the instruction count, the cycles, the thread's registers, and ranges of
# memory (each written to the file $STATE_OUT.TAG).
#
# STATE_PLAN is a list of words: simple, fast, loose, turbo, cycle, simple_warmup, full,
# cache_only (a mode switch), go
# (run to the end), report (the caches' statistics report, to the
# messages), mustats (the memory unit's report, to the messages), mN (machine step of N instructions), sN (the same, which must
# run exactly N: the script ends with status 4 when it does not), cN (cpu 0
# step of N instructions), uN (machine step until N instructions have run
# in all), watch (from then on, 100,000 cycles without a finished
# instruction end the script with status 3 after the cycle-level core's
# dump: a hang in its pipeline fails instead of spinning), kN (N cycles of
# the cycle-level core), trace and notrace (its pipeline event trace on and
# off), itrace (the instruction trace on), dump (the core's dump, its answer
# printed), bcreate, bstart, bstop (the statistics bucket "roi"), binsts
# (prints "roi: N", the instructions the bucket counted).
#
# With STATE_RAW set, ORACLE_GUEST is a bare-metal raw image instead, loaded
# at real address 0 of a plain machine and entered at 0x1000 in hypervisor
# real mode, as tests/guest/translate/run.tcl runs it.
#
# After each run (go, mN, sN, cN, uN, kN) the machine must be in the mode
# the last of simple, fast, loose and turbo named (`m display mode`); the
# script ends with status 5 when it is not. (The cache and cycle modes are
# not checked: the caches may refuse one and leave the machine in SIMPLE.)
#
# STATE_OPTIONS names more processor options to turn on for a stand-alone
# program; STATE_CONFIG gives it more configuration keys with their values. STATE_RANGES lists the ranges as TAG BASE SIZE triples; by default the
# image and the stack of a stand-alone program.
if {[info exists ::env(STATE_RAW)]} {
  define machine CALDRIN m
  set image $::env(ORACLE_GUEST)
  m memory fread 0 [file size $image] $image
  m cpu 0 config_on
  m cpu 0:0 set spr pc 0x1000
} else {
  define dup caldrin oracle
  oracle config standalone-app true
  oracle config memory_size 512M
  # The floating-point programs test lfiwax too (tests/guest/fpu/run.tcl).
  oracle config processor_option/LFIWAX_SUPPORTED TRUE
  # STATE_OPTIONS: more processor options a program needs on.
  if {[info exists ::env(STATE_OPTIONS)]} {
    foreach option $::env(STATE_OPTIONS) { oracle config processor_option/$option TRUE }
  }
  # STATE_CONFIG: more configuration keys and their values, as pairs.
  if {[info exists ::env(STATE_CONFIG)]} {
    foreach {key value} $::env(STATE_CONFIG) { oracle config $key $value }
  }
  define machine oracle m
  m load elf $::env(ORACLE_GUEST)
}
set ranges [list image 0x10000000 0x100000 stack [expr {0x20000000 - 0x100000}] 0x100000]
if {[info exists ::env(STATE_RANGES)]} { set ranges $::env(STATE_RANGES) }
source [file join [file dirname [file normalize [info script]]] .. cycle_watchdog.tcl]
set expected_mode ""
foreach word $::env(STATE_PLAN) {
  switch -regexp -matchvar match -- $word {
    {^simple$} { m mode simple; set expected_mode SIMPLE }
    {^fast$} { m mode fast; set expected_mode FAST }
    {^loose$} { m set loose on; set expected_mode LOOSE }
    {^turbo$} { m mode turbo; set expected_mode TURBO }
    {^cycle$} { m mode cycle; set expected_mode "" }
    {^simple_warmup$} { m mode simple_warmup; set expected_mode "" }
    {^full$} { m mode full; set expected_mode "" }
    {^cache_only$} { m mode cache_only; set expected_mode "" }
    {^go$} { m go }
    {^report$} { m caches stats print }
    {^mustats$} { m mu stats print }
    {^m([0-9]+)$} { m step [lindex $match 1] }
    {^s([0-9]+)$} {
      set before [m display instruction_count]
      m step [lindex $match 1]
      set ran [expr {[m display instruction_count] - $before}]
      if {$ran != [lindex $match 1]} { puts "\n<$word> ran $ran instructions"; exit 4 }
    }
    {^watch$} { if {![info exists ::watch_count]} { watchdog_arm } }
    {^c([0-9]+)$} { m cpu 0 step [lindex $match 1] }
    {^k([0-9]+)$} { m cycle [lindex $match 1] }
    {^trace$} { simdebug set TESSVAR 1 }
    {^notrace$} { simdebug set TESSVAR 0 }
    {^itrace$} { simdebug set INSTRUCTION 1 }
    {^dump$} { puts "dump: [m core dump 0]" }
    {^bcreate$} { m stats bucket_create roi }
    {^bstart$} { m stats bucket_start roi }
    {^bstop$} { m stats bucket_stop roi }
    {^binsts$} {
      set stats [m core stats list]
      puts "roi: [expr {[dict exists $stats roi insts] ? [dict get $stats roi insts] : 0}]"
    }
    {^u([0-9]+)$} {
      set left [expr {[lindex $match 1] - [m display instruction_count]}]
      if {$left < 0} { puts "the plan ran past <$word>"; exit 2 }
      if {$left > 0} { m step $left }
    }
    default { puts "unknown plan word <$word>"; exit 2 }
  }
  if {$expected_mode ne "" && [regexp {^(go|[mscuk][0-9]+)$} $word]} {
    set mode [m display mode]
    if {$mode ne "Simulator is in mode $expected_mode"} {
      puts "\n<$word> left the machine in <$mode>, not in mode $expected_mode"
      exit 5
    }
  }
}
# On a line of its own even after guest output without a final newline.
puts "\ninstructions: [m display instruction_count]"
puts "cycles: [m display cycles]"
foreach r {pc lr ctr xer cr msr} { puts "$r: [m cpu 0 display spr $r]" }
for {set i 0} {$i < 32} {incr i} { puts "gpr$i: [m cpu 0 display gpr $i]" }
foreach {tag base size} $ranges { m memory fwrite $base $size $::env(STATE_OUT).$tag }
exit 0
