# Writes a per-instruction register trace of a stand-alone program in the
# form of /work/shared/tools/qemu-trace (the state before each instruction:
# pc, lr, ctr, xer, cr, r0 .. r31), so that `qemu-trace --diff --ignore r1
# Q.trace S.trace` names the first instruction where the simulator parts
# from qemu-ppc64 (or, with two of these traces, the CYCLE mode from the
# SIMPLE mode). The program is ORACLE_GUEST; the trace goes to TRACE_OUT;
# TRACE_MODE (simple by default, or cycle) is the mode it runs in, and
# TRACE_MAX instructions are traced (100000 by default). The registers of
# the C start-up code hold stack addresses of each run's own: compare from
# the stream on.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
set mode simple
if {[info exists ::env(TRACE_MODE)]} { set mode $::env(TRACE_MODE) }
m mode $mode
set limit 100000
if {[info exists ::env(TRACE_MAX)]} { set limit $::env(TRACE_MAX) }
proc hex {value digits} { return [format %0${digits}llx [expr {$value & ((1 << (4 * $digits)) - 1)}]] }
set out [open $::env(TRACE_OUT) w]
for {set i 0} {$i < $limit} {incr i} {
  set line "pc=[hex [m cpu 0 display spr pc] 16] lr=[hex [m cpu 0 display spr lr] 16]"
  append line " ctr=[hex [m cpu 0 display spr ctr] 16] xer=[hex [m cpu 0 display spr xer] 8]"
  append line " cr=[hex [m cpu 0 display spr cr] 8]"
  for {set r 0} {$r < 32} {incr r} { append line " r$r=[hex [m cpu 0 display gpr $r] 16]" }
  puts $out $line
  set before [m display instruction_count]
  m step 1
  if {[m display instruction_count] == $before} { break }
}
close $out
exit 0
