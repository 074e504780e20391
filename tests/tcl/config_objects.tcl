# The default objects are immutable; a duplicate takes the changes.
fconfigure stdout -buffering line
caldrin config memory_size 512M
puts [caldrin query memory_size]
puts [define dup caldrin myconf]
myconf config memory_size 512M
puts [myconf query memory_size]
puts -nonewline [myconf display memory_size]
puts [myconf list memory_size]
myconf config processor cpu_frequency 3.2G
puts [myconf query processor/cpu_frequency]
puts "<[myconf query no_such_key]>"
puts [catch {myconf delete} msg]
puts $msg
myconf delete memory_size
puts "<[myconf query memory_size]>"
caldrin quit
myconf quit
puts [llength [info commands myconf]]
puts [lsort [concat [info commands caldrin] [info commands dulvar] [info commands caldrinedp]]]
puts [regexp -line {^    (core|mu|bus)/} [caldrin display]]
puts [regexp -line {^    memory_size = 256M  \(number of bytes of memory\)$} [caldrin display]]
exit 0
