# args: -q -t -i -n
# The instruction timing table is written into the shared instruction table
# every time a configuration object is defined: a script starts with its
# times, each definition writes them again over what was changed since
# (records the table does not name keep their change), a copy of an object
# and a machine's definition write nothing, and entering and leaving the
# CYCLE mode keeps the times the table holds.
fconfigure stdout -buffering line
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <[string map {"\n" " | "} $r]>"
}
try display itimes divw divd mullw mtctr stwcx stwcx.
try define config x
try display itimes divw divd
try modify itimes divw 99
try modify itimes mtctr 5
try display itimes divw mtctr
try define config y
try display itimes divw mtctr
try modify itimes divd 77
try define dup caldrin good
try display itimes divd
try modify itimes divw 99
try define machine good m
try m mode cycle
try m cycle 5
try display itimes divw
try m mode simple
try m cycle 5
try display itimes divw
exit 0
