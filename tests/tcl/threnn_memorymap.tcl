# args: -q -t -i -n
# A memory-map listing of a machine with a Threnn bridge shows the bridge's
# regions at their addresses in the IOIF1 window, named for the bridge, in
# place of the window's own line; without a bridge the window keeps its line.
fconfigure stdout -buffering line
define dup caldrin plain
plain config machine_option/NO_ROM TRUE
define dup caldrin bridged
bridged config machine_option/NO_ROM TRUE
bridged config quorrel/bridge_type 2

proc window_lines {listing} {
  set lines {}
  foreach line [split $listing \n] {
    if {[regexp {START:0x00000100} $line] || [regexp {IOIF1} $line]} { lappend lines $line }
  }
  return $lines
}

foreach config {plain bridged} {
  define machine $config m
  puts "$config:"
  foreach line [window_lines [m display memorymap]] { puts "  $line" }
  # The list form: each region one element of name, start and end.
  foreach element [m display memorymap listformat] {
    array set e $element
    if {[string match 0x00000100* $e(START)]} { puts "  list: $e(NAME) $e(START) $e(END)" }
  }
  m quit
}
