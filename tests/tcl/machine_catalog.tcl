# args: -q -t -i -n
# The machine's catalog and property words, and the property commands of
# the Tcl service; a connected part cannot be deleted until the connection
# is broken, and nothing of the catalog outlives the machine.
fconfigure stdout -buffering line
define machine caldrin m
puts [m catalog list]
# The chip's I/O wrappers of MCM 0: plugs 0 and 1 export, 2 and 3 import.
foreach name {a b c d} { m catalog parts create ioc_wrapper $name 0 }
puts [m catalog parts list]
puts [catch {m catalog parts create nosuch x 0} msg]
puts $msg
puts [catch {m catalog parts create quillet a 0} msg]
puts $msg
puts [m catalog connections make c 2 d 1]
puts [m catalog connections make a 2 b 0]
puts [m catalog connections list]
puts [catch {m catalog parts delete a} msg]
puts $msg
m catalog connections break 1
puts [m catalog parts delete a]
puts [m catalog connections list]
puts [catch {m catalog connections break 1} msg]
puts $msg
puts [get_prop services/num_services]
puts [catch {get_prop num_services} msg]
puts $msg
puts [catch {get_prop a b} msg]
puts $msg
m properties set services num_services 0x10
puts [get_prop services/num_services]
puts "get: \[[m properties get any words]\]"
set handler [get_prop services/catalog_manager/catalog/command_handler]
puts [expr {$handler eq [get_prop services/catalog_manager/catalog/command_handler]}]
puts [$handler]
puts [$handler create quillet q 0]
puts [m catalog parts list]
m quit
puts [info commands get_prop]
puts [info commands $handler]
define machine caldrin m
puts [m catalog parts list]
m quit
exit 0
