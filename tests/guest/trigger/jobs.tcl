# The job commands on a loaded guest (ORACLE_GUEST): the list form and the
# long form (host pointers masked), a frozen thread job that runs no
# instruction while its time goes by, its thaw, the mute flag, the ready
# queue, and the refusal of freeze and thaw from inside the simulation (a
# cycle trigger's procedure).
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  regsub -all {<0x[0-9a-f]+>} $r {<P>} r
  puts "[join $args] -> $rc <$r>"
}
try m job display listformat
puts "elements [llength [m job display listformat]]: [lmap e [m job display listformat] {llength $e}]"
try m job freeze nosuch
try m job thaw {}
try m job showdebug nosuch 1
try m job freeze 0:0:0
try m job showdebug 0:0:0 0
try m job display
try m job display active
set before [m cpu 0:0 display instruction_count]
m tick 2000
puts "frozen ran [expr {[m cpu 0:0 display instruction_count] - $before}] instructions"
try m job thaw 0:0:0
try m job showdebug 0:0:0 1
set before [m cpu 0:0 display instruction_count]
m tick 2000
puts "thawed ran more: [expr {[m cpu 0:0 display instruction_count] > $before}]"
try m job readyq
proc in_sim {} { puts "in_sim: [catch {m job freeze 0:0:0} r] <$r>" }
m trigger set cycle [expr {[m display cycles] + 10}] in_sim
m tick 2000
try m job display listformat
exit 0
