# args: -q -t -i -n
# Instruction-table commands: throughput, internal-operation counts, operation
# types, flags and attributes of the static table (modify, display), of one
# processor's table (ppc_display) and of a table id (modify instruction).
fconfigure stdout -buffering line
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# Throughput of the static table.
try display itimes add addc
try modify itimes add 7
try display itimes add add. zzz addc
try modify itimes ADD 3
try modify itimes add -1
try modify itimes add seven
try modify itimes branches 5
try display itimes b bc bclr add
try modify itimes all 0
try display itimes INVALID add bcctrl
set lines [split [display itimes] \n]
puts "display itimes: [llength $lines] lines, first <[lindex $lines 0]> last <[lindex $lines end]>"
try modify itimes all 1

# Internal operations, operation type, flags and attributes.
try modify iops add 300
try modify iops add -3
try modify iops all 1
try modify iops nosuch 2
try modify optype add ld
try modify optype add bogus
try modify optype nosuch FX
try modify iflags add FX_IN_LSU
try modify iflags add fx_in_lsu
try modify iflags nosuch FX_IN_LSU
try modify attributes add fusable
try modify attributes add other
try modify attributes nosuch fusable
try modify itimes add

# A table id: its own copy of the static table.
try modify instruction itimes 3 add 9
try modify instruction itimes 3 zzz 9
try modify instruction itimes 3 add -2
try modify instruction itimes x add 1
try modify instruction iops 3 add -3
try modify instruction iops 3 all 4
try modify instruction iflags 3 add OTHER
try modify instruction iflags 3 add FX_IN_LSU
try modify instruction optype 3 add zz
try modify instruction optype 3 add INT_M
try modify instruction attributes 3 add fusable
try display itimes add

# A processor's table (the static one unless "ii_table" names another).
define machine CALDRIN m
try m cpu 0 display itimes add addc
try modify itimes addc 12
try m cpu 0 display itimes addc nosuch add.
set n [llength [split [string trimright [m cpu 0 display itimes] \n] \n]]
puts "ppc_display itimes: $n lines"
