# args: -q -t -i -n
# A machine defined from the base object: its type, memory map and catalog;
# quitting it releases its name and leaves the base object usable.
fconfigure stdout -buffering line
puts [define machine caldrin m]
puts $ZorvaMachineType(m)
puts [m display memorymap]
puts [set m.Cycles]
puts [display machines]
puts [m catalog list]
puts [catch {define machine caldrin m} msg]
puts $msg
m quit
puts "after quit: [display machines]"
puts [catch {m display memorymap} msg]
puts $msg
puts [caldrin query memory_size]
puts [define machine caldrin m]
m quit
exit 0
