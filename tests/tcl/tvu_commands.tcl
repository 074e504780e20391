# The tracker's commands: the global word, a handle's command tree, the
# self test and actions seen by Tcl, and every refusal in its order.
proc try {args} {
  set rc [catch {uplevel 1 $args} msg]
  puts "$rc: $msg"
}
puts "-- global word"
try tvu
try tvu list
try tvu maybe
try tvu h1 cmd1
try tvu h1 cmd1 ignored words
try tvu h9 set
try tvu {h%s%n} pct
try tvu h1 again
try tvu list
try cmd1 track
try tvu on
try cmd1 track
try pct track
try tvu h2 cmd2
try cmd2 track
try cmd1 track maybe
try cmd1 track off
try again track
try cmd1 track yes
try cmd1 tr
puts "-- self test"
cmd1 db test unit
try cmd1 db query 2
try cmd1 db query 4
try cmd1 map def {W:T0} {set ::hit [list %C% %T% %I% %X%]}
try cmd1 db invoke 2
puts "hit: $::hit"
try cmd1 map def {W:T0}
puts "-- times and the cursor"
try cmd1 db time
try cmd1 db time bogus
try cmd1 db time near
try cmd1 db time near 12abc
try cmd1 db time near 0x10
try cmd1 db time near 02
try cmd1 db time first
try cmd1 db time last
try cmd1 db tcurs
try cmd1 db tcurs set
try cmd1 db tcurs set x
try cmd1 db tcurs bogus
try cmd1 db tcurs set 2
try cmd1 db tcurs next
try cmd1 db tcurs prev
try cmd1 db tcurs set 3
try cmd1 db tcurs set 3
try cmd1 db tcurs
puts "-- queries and matches"
try cmd1 db query
try cmd1 db query abc
try cmd1 db query {}
try cmd1 db invoke
try cmd1 db invoke 1x
try cmd1 db match 0 9
try cmd1 db match x 9 T
try cmd1 db match 0 y T
try cmd1 db match 0 9 T 1z
try cmd1 db match x y T 1z
try llength [cmd1 db match 0 9 T]
try llength [cmd1 db match 0 9 T 4294967297]
try cmd1 db match 0 9 (
try cmd1 db splat 0 9 T
try cmd1 db splat q 9 T x
try cmd1 db splat 0 9 ( {lappend ::s %C%}
set ::s {}
try cmd1 db splat 0 9 T1 {lappend ::s %C%}
puts "s: $::s"
try cmd1 db splat 0 9 T {error "stop at %C%"}
puts "-- map"
try cmd1 map def
try cmd1 map def "{a"
try cmd1 map def {}
try cmd1 map def {} {puts %C%}
try cmd1 map def {}
try cmd1 map undef
try cmd1 map undef "{"
try cmd1 map undef {}
try cmd1 map def {}
try cmd1 map call {a b}
try cmd1 map call "{" 1 2 3
try cmd1 map call {a b} 1 2 3
try cmd1 map def {a b} {set ::called [list %T% %I% %X%]}
try cmd1 map call {a b} 1 {two words} {$x[y]}
puts "called: $::called"
cmd1 map show
try cmd1 map
try cmd1 bogus
try cmd1 db
try cmd1 db test
