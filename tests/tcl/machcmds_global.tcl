# The global commands of the command layer: their tables, argument checks
# and listings; simstop, zorva_update and mallocs.
fconfigure stdout -buffering line
proc try {script} {
  set status [catch {uplevel #0 $script} result]
  puts "$script => $status \[$result\]"
}
try {define machine caldrin}
try {define help}
try {display}
try {display help}
try {modify instruction help}
try {modify instruction itimes 0 add}
try {modify itimes add}
try {modify instruction optype x add ST}
try {trc on x}
try {trigger help}
try {trigger display assoc help}
try {object help}
try {object label 1 0x10}
try {ereader expect}
try {simstop}
try {simstop status}
try {simstop stop now}
try {zorva_update}
try {zorva_update 1}
try {zorva_update 0x2x}
try {mallocs}
try {sim list}
exit 0
