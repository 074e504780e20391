# Runs the watched guest (ORACLE_GUEST) with triggers on the addresses the
# image gives (SPIN_HERE, STORE_PAIR, WATCHED, from its symbols): a PC
# trigger and a real-address PC trigger on the one-instruction loop, each
# stopping the run once, and a write trigger on the watched words. Every
# firing prints a "trig:" line. The first store's procedure clears the
# loop's triggers and the second store's its own, so the run reaches the
# exit with none left; its status becomes the simulator's.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
foreach flag $::env(ORACLE_FLAGS) { simdebug set $flag 1 }
# ORACLE_MODE: simple (the default), fast or loose.
if {[info exists ::env(ORACLE_MODE)]} {
  switch -- $::env(ORACLE_MODE) {
    simple {}
    fast { m mode fast }
    loose { m set loose on }
    default { puts "unknown mode <$::env(ORACLE_MODE)>"; exit 2 }
  }
}
m load elf $::env(ORACLE_GUEST)
set spin $::env(SPIN_HERE)
set watched $::env(WATCHED)
array set hits {pc 0 real 0 mem 0}
proc on_pc {info} {
  incr ::hits(pc)
  puts "trig: pc $info ctr=[m cpu 0 display spr ctr]"
  if {$::hits(pc) == 1} { simstop }
}
proc on_real {info} {
  incr ::hits(real)
  puts "trig: real $info ctr=[m cpu 0 display spr ctr]"
  if {$::hits(real) == 2} { simstop }
}
proc on_mem {info} {
  incr ::hits(mem)
  puts "trig: mem $info"
  # The loop is over: its triggers go; the second store takes this one.
  if {$::hits(mem) == 1} {
    puts "trig: cleared [m trigger clear pc $::spin] [m trigger clear real_pc $::spin]"
  } else {
    puts "trig: cleared [m trigger clear memory system w $::watched [expr {$::watched + 15}]]"
  }
}
puts "trig: set [m trigger set pc $spin on_pc] [m trigger set real_pc $spin on_real]"
m trigger set memory system w $watched [expr {$watched + 15}] 0 on_mem
puts "trig: [m trigger display pc list] [m trigger display memory system list]"
m go
puts "trig: stopped at [m cpu 0 display spr pc] ctr=[m cpu 0 display spr ctr]"
m go
puts "trig: stopped at [m cpu 0 display spr pc] ctr=[m cpu 0 display spr ctr]"
m go
puts "trig: left [m trigger display pc list]|[m trigger display real_pc list]|[m trigger display memory system list]"
puts "trig: hits pc $hits(pc) real $hits(real) mem $hits(mem)"
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
