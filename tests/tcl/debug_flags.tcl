# The simdebug command: set by name or unique prefix, status, all, categories.
puts [simdebug set HEL 2]
puts -nonewline [simdebug status helpful]
puts [catch {simdebug set I 1} msg]
puts $msg
puts [catch {simdebug status nosuch} msg]
puts $msg
puts [simdebug set CACHES 3]
puts -nonewline [simdebug status DCACHE]
puts -nonewline [simdebug status ICACHE]
# A negative level keeps every trace off while it shows which flags "all"
# leaves alone.
puts "all:[simdebug set all -1]"
puts -nonewline [simdebug status ISIG]
puts -nonewline [simdebug status INSTRUCTION_W_REGS]
puts -nonewline [simdebug status TRACE2]
puts -nonewline [simdebug status GPR]
puts [simdebug category Debugger listformat]
puts -nonewline [simdebug category bus]
puts [llength [split [string trim [simdebug list]] "\n"]]
exit 0
