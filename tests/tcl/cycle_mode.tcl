# args: -q -t -i -n
# The CYCLE mode: entering it builds the core's state and cracks the
# instruction table (its timing table shows), a run of some cycles in it
# leaves the architected state where it was when nothing committed, and
# leaving it gives the functional modes the table and the threads as they
# were. A configuration completion refuses leaves the
# machine in its mode, and the simulator goes on.
fconfigure stdout -buffering line
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
define dup caldrin good
define machine good m
m memory set 0x1000 word 0x38600005
m memory set 0x1004 word 0x38630001
m memory set 0x1008 word 0x38630001
m memory set 0x100c word 0x48000000
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
try display itimes divw addc addco.
try m mode fast
try m mode simple
try m mode cycle
try m display mode
try display itimes divw divd mulld fdiv fsqrt mffs mftb mflr add addc addco.
try m cycle 10
try m cpu 0:0 display spr pc
try m mode simple
try m display mode
try display itimes divw addc addco.
try m cpu 0:0 step 2
try m cpu 0 display gpr 3
# After a run a switch waits for the next one; a second entry reuses the
# state.
try m mode cycle
try m display mode
try m cycle 3
try m display mode
try m mode simple
try m cpu 0:0 step 1
try m cpu 0:0 display spr pc
try m cpu 0 display gpr 3
m quit

# Completion refuses a core without completion tables.
define dup caldrin wide
wide config core/num_gcts 0
try define machine wide w
try w mode cycle
try w display mode
try w mode simple
w memory set 0x1000 word 0x38600007
w cpu 0 config_on
w cpu 0:0 set spr pc 0x1000
try w cpu 0:0 step 1
try w cpu 0 display gpr 3
exit 0
