# args: -q -t -i -n
# Interrupt injection: the access and address words, the confirmation line,
# and delivery at the thread's next instruction boundary with the state the
# interrupt sets (vector, SRR0, SRR1, DAR, DSISR).
fconfigure stdout -buffering line
# Each illegal word warns (level 2) with its disassembly; those lines are the
# instruction loop's, not what this test checks.
modify warning 1
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
proc state {} {
  puts "  pc [m cpu 0:0 display spr pc] srr0 [m cpu 0:0 display spr srr0] srr1 [m cpu 0:0 display spr srr1]"
}

# Words: the first character of the access word decides; the DAR value must
# be a whole number and is read before the access word.
foreach w {l LOAD store Sxyz X {}} { try m cpu 0:0 interrupt AlignmentException $w }
try m cpu 0:0 interrupt DataStorageSegmentFault 0x10g X
try m cpu 0:0 interrupt DataStorageSegmentFault 0x1000 X
try m cpu 0:0 interrupt Decrementer 1
try m cpu 0:0 interrupt SystemCall
try m cpu 0:0 interrupt ipi
try m interrupt SystemCall

# Delivery. The queued interrupts above wait for their turn; a fresh machine
# shows each one alone.
m quit
define machine CALDRIN m
m cpu 0 config_on
try m cpu 0:0 interrupt DataStorageSegmentFault 0x1234 store
state
try m cpu 0:0 step 1
state
puts "  dar [m cpu 0:0 display spr dar] dsisr [m cpu 0:0 display spr dsisr]"
m quit

define machine CALDRIN m
m cpu 0 config_on
try m cpu 0:0 interrupt DataStoragePageFault Load
try m cpu 0:0 step 1
state
puts "  dsisr [m cpu 0:0 display spr dsisr]"
m quit

define machine CALDRIN m
m cpu 0 config_on
try m cpu 0:0 interrupt SystemReset
try m cpu 0:0 step 1
state
m quit
exit 0
