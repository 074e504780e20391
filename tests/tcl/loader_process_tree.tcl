# args: -q -t -i -n
# The process-tree commands of a machine and of a thread, and the object
# files read for the symbol commands.
fconfigure stdout -buffering line
proc try {script} {
  set status [catch {uplevel 1 $script} result]
  puts "$status <$result>"
}
define machine caldrin m
try {m processtree help}
try {m processtree display help}
try {m processtree display tcl_stats help}
try {m processtree display all}
try {m processtree newproc 5 1 0x11}
try {m processtree newproc 5 0 0x22}
try {m processtree addfile 5 /bin/prog 0x10000 0x2000 5 1 64}
try {m processtree newproc 6 5 0}
try {m processtree execproc 6 /bin/other}
try {m processtree killproc 5}
try {m processtree display all}
try {m processtree display process 6}
try {m processtree display process 7}
try {m processtree display process 32768}
try {m processtree display tcl_stats process_columns}
try {m processtree display tcl_stats process_indices}
try {m processtree display tcl_stats process_indices 1}
try {m processtree display tcl_stats process_indices 16}
try {m processtree display tcl_stats process_indices 17}
try {m processtree display tcl_stats proc_file_info 5 0}
try {m processtree display tcl_stats proc_file_info 5 3}
try {m processtree display tcl_stats proc_range_info 5 0 0x10zz}
try {m processtree addfile 9 f 0 0 0 0 0}
try {m processtree newproc five 0 0}
try {m cpu 0 process switch 6}
try {m cpu 0 process current}
try {m processtree display process}
try {m cpu 0 thread 0 process switch 40000}
try {m cpu 0 process current}
try {object dir .}
try {object load loader_commands.tcl}
try {object load no-such-file}
m quit
exit 0
