# define config and define dup refuse names in use and unknown sources.
fconfigure stdout -buffering line
puts [define config c1]
puts [c1 query memory_size]
puts [catch {define config c1} msg]
puts $msg
puts [catch {define config puts} msg]
puts $msg
puts [catch {define dup nosuch c2} msg]
puts $msg
puts [catch {define dup caldrin dulvar} msg]
puts $msg
puts [caldrinedp query spu/edp]
puts [caldrin query spu/edp]
puts [catch {c1 config memory_size} msg]
puts $msg
puts [catch {c1 query} msg]
puts $msg
exit 0
