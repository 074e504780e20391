# args: -q -t -i -n
# The bus's commands in SIMPLE mode and with the caches on: its status and
# setting, a change of its frequency that moves the "bus" time domain, and
# bad words and numbers that are refused or ignored.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
puts "status: [m bus display status]"
m bus display setting
m caches set on
puts "status: [m bus display status]"
puts "frequency: [m bus set frequency 1/3]"
m bus display setting
foreach line [split [m tdomains display] \n] {
  set line [string trim $line]
  if {[string match "bus *" $line]} { puts "domain: $line" }
}
puts "bad frequency: [m bus set frequency x]"
puts "dump of no bus: [m bus dump 9]"
puts "on: '[m bus on]' off: '[m bus off]' stats nonsense: '[m bus stats nonsense]'"
m bus stats verbose_print
m quit
