# args: -q -t -i -n
# Only one machine exists at a time: a second is refused and nothing of it
# stays behind, so its name is free once the first machine has quit.
fconfigure stdout -buffering line
puts [define machine caldrin one]
puts [catch {define machine caldrin two} msg]
puts $msg
puts [display machines]
puts [info exists ZorvaMachineType(two)]
puts [catch {two query memory_size} msg]
one quit
puts [define machine caldrin two]
puts [display machines]
two quit
exit 0
