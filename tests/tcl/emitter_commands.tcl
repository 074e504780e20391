# args: -q -t -i -n
# The event stream's settings commands: tag names by unique prefix in set and
# exactly in status, a value that is no number changes nothing, the control
# switch refuses what is no boolean, the time domain, the transaction filter
# and action texts, and the ereader words that need no reader program.
proc try {script} {
  if {[catch {uplevel 1 $script} r]} { puts "error: {$r}" } else { puts "ok: {$r}" }
}
try {simemit set Instr 1}
try {simemit set instructions 7}
try {simemit set Instructions x}
try {simemit status Instructions}
try {simemit status INSTRUCTIONS}
try {simemit status Instr}
try {simemit set Nosuch 1}
try {simemit set L1_ 1}
try {simemit set i-page 3}
try {simemit status I-Page_Miss}
try {simemit set all 1}
try {simemit status Transaction}
try {simemit status Mtrace}
try {simemit set ALL 0}
try {simemit status Instructions}
try {simemit control maybe}
try {simemit control off}
try {simemit control maybe}
try {simemit start}
try {simemit stop}
try {simemit control on}
try {simemit domain}
try {simemit domain nosuch}
try {simemit trans filter status}
try {simemit trans filter pat {^dma [a-z]+$}}
try {simemit trans filter pat}
try {simemit trans filter status}
try {simemit trans filter off}
try {simemit trans filter status}
try {simemit trans filter on}
try {simemit trans filter status}
try {simemit trans action status}
try {simemit trans action proc onproc}
try {simemit trans action status}
try {simemit trans action off}
try {simemit trans action status}
try {ereader start}
try {ereader expect 11}
try {ereader expect 99999999999}
try {ereader expect 2}
try {ereader expect 0}
define dup caldrin c2
define machine c2 m
try {simemit domain}
try {simemit domain m nosuch}
try {simemit domain nosuch base}
try {simemit domain m timebase}
try {simemit domain}
set rows [split [string trimright [simemit list] \n] \n]
puts "[llength $rows] rows"
puts [join [lrange $rows 0 5] \n]
puts [lindex $rows 10]
puts [lindex $rows end]
quit
