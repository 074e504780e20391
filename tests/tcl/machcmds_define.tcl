# args: -q -t -i -n
# define machine: the machine's Tcl command, its listing, the refusals of
# names in use and of unknown configuration objects, and quitting.
fconfigure stdout -buffering line
proc try {script} {
  set status [catch {uplevel #0 $script} result]
  puts "$script => $status \[$result\]"
}
try {define machine nosuch m}
try {define machine caldrin puts}
try {define machine caldrin caldrin}
try {display machines}
try {define dup caldrin mine}
try {define machine mine m}
try {display machines}
try {define list}
try {define machine caldrin m}
try {define machine mine m2}
# The machine works on its own copy of the configuration.
try {mine config memory_size 0x1000}
try {m config query memory_size}
try {expr {[mine query memory_size] eq [m config query memory_size]}}
# The name alone lists the machine table and fails; help lists and succeeds.
puts "[catch m r] [lindex [split $r \n] 0]"
puts "[catch {m help} r] [lindex [split $r \n] 0]"
puts "[catch {m nosuchword} r] [lindex [split $r \n] 0]"
try {m cpu}
try {m mcm 5 help}
try {m cpu x help}
try {m cpu 0 erat}
try {m display memory 0}
try {m quit now}
try {m quit}
try {display machines}
try {info commands m}
try {define machine caldrin m}
try {m exit}
try {display machines}
exit 0
