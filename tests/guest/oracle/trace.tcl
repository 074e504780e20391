# Writes a register trace of a stand-alone guest in the form of qemu-trace
# (the state before each instruction), for finding the first instruction
# where the simulator and qemu part: ORACLE_GUEST names the image,
# ORACLE_TRACE the output file, ORACLE_STEPS the number of instructions
# (default 100000). Loaded and started as run.tcl does.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
set steps 100000
if {[info exists ::env(ORACLE_STEPS)]} { set steps $::env(ORACLE_STEPS) }
set out [open $::env(ORACLE_TRACE) w]
proc hex64 {v} { return [format %016llx $v] }
proc line {} {
  set t {m cpu 0}
  set text "pc=[hex64 [{*}$t display spr pc]] lr=[hex64 [{*}$t display spr lr]] ctr=[hex64 [{*}$t display spr ctr]]"
  append text " xer=[format %08x [expr {[{*}$t display spr xer] & 0xFFFFFFFF}]] cr=[format %08x [{*}$t display spr cr]]"
  for {set r 0} {$r < 32} {incr r} { append text " r$r=[hex64 [{*}$t display gpr $r]]" }
  return $text
}
for {set i 0} {$i < $steps} {incr i} {
  puts $out [line]
  # Nothing more runs once the guest has exited (or stopped otherwise).
  if {[catch {m cpu 0 step 1} n] || $n == 0} break
}
close $out
exit 0
