# args: -q -t -i -n
# The load, setargs, util and osinfo commands on files and words that are
# wrong: each fails with its message and the simulator goes on.
fconfigure stdout -buffering line
proc try {script} {
  set status [catch {uplevel 1 $script} result]
  puts "$status <$result>"
}
define machine caldrin m
try {m load help}
try {m load elf}
try {m load vmlinux only-a-file}
try {m load elf /nonexistent/loader-image}
# A text file: this script.
try {m load elf loader_commands.tcl}
try {m load vmlinux loader_commands.tcl 0x4000 -NoReset}
try {m load elf /bin/true}
try {m setargs a bc}
try {m util ppc_disasm 0x60000000 0x100}
try {m util ppc_disasm 60000000x 0x100}
try {m util ppc_disasm 0x60000000 0x10q}
try {m util ppc_disasm 0x160000000 0}
try {m util ppc_disasm2 0x04000000 0x60000000 0x100}
try {m util ppc_disasm2 zz 0x60000000 0x100}
try {m util ppc_disasm2 0x04000000 0x6000000g 0x100}
try {m util ppc_disasm2 0x04000000 0x60000000 -}
try {m util ppc_disasm 0x60000000}
try {m cpu 0 osinfo get}
try {m cpu 0 osinfo set}
try {m cpu 0 osinfo set e prog p 12}
try {m cpu 0 osinfo get}
try {m cpu 0 osinfo set p 13 e other}
try {m cpu 0 osinfo get}
puts [lsort -stride 2 [array get osinfo_pid_map]]
try {m cpu 0 osinfo set pid 5 tid}
try {m cpu 0 osinfo get}
try {m cpu 0 osinfo set Tid 0x10 x 1}
try {m cpu 0 osinfo get}
try {m cpu 0 osinfo set pid 12z}
try {m cpu 0 osinfo set exec}
try {m processtree display all}
try {m cpu 0 process current}
m quit
exit 0
