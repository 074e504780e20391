# args: -q -t -i -n
# The bogushalt table: its answers, and a bad delay that leaves the delay as
# it was.
fconfigure stdout -buffering line
define machine caldrin m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
try m bogushalt display
try m bogushalt delay 0x20
try m bogushalt display
try m bogushalt delay soon
try m bogushalt display
try m bogushalt disable
try m bogushalt display
try m bogushalt delay 7
try m bogushalt enable
try m bogushalt display
try m bogushalt delay
exit 0
