# args: -q -t -i -n
# Run control: the processor lists, config_on and stall of threads and
# processors, stepping a thread and the machine, running by ticks, cycles and
# to a cycle, go, start and stop of a thread, the heartbeat and the
# checkpoint marker. Every word of the decoder stand-in is illegal, so each
# instruction takes the program interrupt at 0x700.
fconfigure stdout -buffering line
# Each illegal word warns (level 2) with its disassembly; those lines are the
# instruction loop's, not what this test checks.
modify warning 1
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

try m display tcl_cpulist
try m mcm 0 display runlist
try m mcm 0 display waitlist
try m mcm 0 display cpulist

# config_on with only the processor selected starts its first thread.
try m cpu 0 config_on
try m display tcl_cpulist
try m cpu 0:0 step 1
try m cpu 0:0 display spr pc
try m cpu 0:0 display spr srr0
try m cpu 0:0 display spr srr1
try m cpu 0:0 step 0
try m cpu 0:0 step
try m cpu 0:0 display instruction_count
try m step 1
try m display instruction_count

# Stall: an already stalled thread still answers; the last running thread
# takes its processor with it.
try m cpu 0:1 stall
try m cpu 0:0 stall
try m cpu 0:0 stall
try m mcm 0 display waitlist
try m mcm 0 display runlist
try m cpu 0:1 config_on
try m display tcl_cpulist

# Start and stop of a thread through the SMT services.
try m cpu 0:1 stop_thread
try m cpu 0:1 stop_thread
try m cpu 0:1 start_thread 0x2000
try m cpu 0:1 display spr pc
try m cpu 0:1 start_thread 0x3000

# Runs by ticks and cycles; to_cycle does nothing once the cycle is reached.
try m cpu 0:1 stall
try m cpu 0:0 stall
try m display ticks
try m tick 3
try m display ticks
try m cycle 2
try m display cycles
try m to_cycle 4
try m display cycles
try m to_cycle 9
try m display cycles

# go runs until a stop; the stop that ends it here is not the user's.
try m cpu 0:0 config_on
try m go
try m display instruction_count

# Heartbeat interval.
try m set heartbeat 12x
try m set heartbeat 0x100
try m set heartbeat 0

# The checkpoint marker refuses to start in the middle of a mode switch.
try m checkpoint start
try m checkpoint END
try m mode fast
try m display mode
try m checkpoint Start
try m checkpoint other
m quit
exit 0
