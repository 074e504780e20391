# args: -q -t -i -n
# The deprecated tag pair checks its numbers and stores nothing.
define dup caldrin t1
define machine t1 m
puts [m tag set 0x100 7]
puts [m tag set 0x100 0xFFFFFFFF]
puts [m tag display 0x100]
puts [catch {m tag set 0x10z 7} msg]:$msg
puts [catch {m tag set 0x100 7q} msg]:$msg
puts [catch {m tag display x} msg]:$msg
