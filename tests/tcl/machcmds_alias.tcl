# Aliases: a command that stands for a fixed text, with the caller's words
# appended and a leading alias expanded.
fconfigure stdout -buffering line
proc show {args} { return "<[join $args |]>" }
puts [alias create s show one]
puts [s]
puts [s {two words} {[exit 3]} {$x}]
puts [alias create outer s two]
puts [outer three]
puts [alias list]
puts [alias create_unique show unique]
puts [AL_0 x]
puts [catch {alias create set show} r]
puts $r
puts [alias create s show replaced]
puts [s]
puts [alias delete s]
puts [catch {s} r]
puts $r
puts [alias delete s]
puts [catch {alias delete} r]
puts $r
puts [alias create]
puts [catch {alias create long show [string repeat x 250]} r]
puts [info commands long]
puts [alias list]
exit 0
