# args: -q -t -i -n
# The cycle core's statistics report under the machine's statistics
# commands: nothing collected before the core is built, the banners and
# the sections of every bucket once it is, in a functional mode after a
# visit to the CYCLE mode too, and a reset that keeps the report's shape.
fconfigure stdout -buffering line
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
define dup caldrin good
define machine good m
m cpu 0 config_on
try m stats print_all
try m mode cycle
try m stats print_all
try m stats verbose_print_all
try m stats reset_all
try m mode simple
try m stats print_all
m quit

# Statistics switched off: the core is built, the report stays empty.
define dup caldrin quiet
quiet config core/stats no
define machine quiet q
q cpu 0 config_on
try q mode cycle
try q stats print_all
q quit
exit 0
