# args: -q -t -i -n
# Statistics: the attribute table (list, listconfig, add, remove), the thread
# and machine displays by group and by name, the event statistics switch,
# reset and dump, and the per-thread PPCStats reports.
fconfigure stdout -buffering line
# Each illegal word warns (level 2) with its disassembly; those lines are the
# instruction loop's, not what this test checks.
modify warning 1
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# A fresh simulator: 43 attributes, the first 29 displayed.
set rows [lrange [split [m stats list] \n] 1 end]
puts "attributes: [llength $rows], displayed: [llength [lsearch -all $rows {* -- displayed}]]"
puts "first: <[lindex $rows 0]> last displayed: <[lindex $rows 28]> next: <[lindex $rows 29]>"
puts [lindex [split [m cpu 0:0 stats listconfig] \n] 0]
puts [lindex [split [m cpu 0:0 stats listconfig] \n] 42]

# Displays: the thread printer for all and cpu; the machine printer for the
# cache and tlb groups and for every machine display.
try m cpu 0:0 stats display all
try m cpu 0:0 stats display CPU
try m cpu 0:0 stats display cache
try m stats display tlb
try m stats display ALU
try m stats display Clock
try m stats display RT_L2_M
try m stats display DISK
try m cpu 0:0 stats display alu
try m cpu 0:0 stats add nope
try m cpu 0:0 stats remove nope

# add and remove change the table for every thread and machine.
try m cpu 0:0 stats add VMX32
try m cpu 0:1 stats display cpu
try m stats display all
try m stats remove VMX32
try m stats remove ALU
try m cpu 0:1 stats display cpu
try m stats add ALU

# Event statistics: off at start; counted while on; reset clears the counts.
m cpu 0 config_on
try m stats dump
try m cpu 0:0 step 1
try m stats dump
try m stats start
try m cpu 0:0 step 2
try m stats stop
try m cpu 0:0 step 1
try m stats dump
try m stats reset
try m stats dump
try m stats reset_all
try m stats print_all
try m stats verbose_print_all

# The thread's PPCStats record.
set export [m cpu 0 stats export]
puts "export: [llength $export] words, [lrange $export 0 3] ... [lrange $export end-1 end]"
try m cpu 0 stats reset
m quit
exit 0
