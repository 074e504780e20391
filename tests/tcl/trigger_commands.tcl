# args: -q -t -i -n
# The trigger commands: associations (global and machine forms), PC and
# real-address PC, memory, console, PID and cycle triggers, their listings,
# every bad-number text with its trailing blank, the 255-character bound of
# a procedure name, and the register-trigger words of a thread, whose GPR
# trigger a stepped instruction fires.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
proc p {args} {}
proc q {args} {}

# Associations.
try trigger set assoc SIM_STOP p
try trigger set assoc SIM_STOP p
try trigger set assoc NO_SUCH_EVENT p
try trigger display assoc list
try m trigger display assoc proc SIM_STOP
try m trigger display assoc proc QUIT
try m trigger display assoc list
try trigger clear assoc SIM_STOP
try trigger clear assoc SIM_STOP
try m trigger set assoc QUIT q
try m trigger clear assoc QUIT

# PC and real-address PC triggers.
try m trigger set pc 0x2000 p
try m trigger set pc 0x1000 q
try m trigger set pc 0x2000 q
try m trigger set pc 12z p
try m trigger display pc list
try m trigger display pc addr 0x2000
try m trigger display pc addr 0x3000
try m trigger display pc addr 0x
try m trigger clear pc 0x2000
try m trigger clear pc 0x2000
try m trigger clear pc -z
try m trigger display pc list
try m trigger set real_pc 0x500 p
try m trigger set real_pc 0600 q
try m trigger set real_pc 9q p
try m trigger display real_pc list
try m trigger display real_pc addr 0x180
try m trigger display real_pc addr zz
try m trigger clear real_pc 0x500
try m trigger clear real_pc zz
try m trigger clear pc 0x1000
try m trigger clear real_pc 0600

# Memory triggers.
try m trigger set memory system rw 0x1000 0x1FFF 2 p
try m trigger set memory system rw 0x1000 0x1FFF 1 p
try m trigger set memory system r 0x4000 0x40FF 0 q
try m trigger set memory system w 0x1000x 0x1FFF 0 q
try m trigger display memory system list
try m trigger clear memory system r 0x1000 0x1FFF
try m trigger display memory system list
try m trigger clear memory system rw 0x1000 0x1FFF
try m trigger clear memory system w 0x4000 0x40FF
try m trigger clear memory system rw 0x4000 0x40FF
try m trigger display memory system list

# Console triggers.
try m trigger set console b p
try m trigger set console {login:} q
try m trigger display console list
try m trigger clear console abc
try m trigger clear console xyz
try m trigger display console list
try m trigger clear console {login: now}

# PID tracking.
try m trigger set pid 12 p
try m trigger set pid 12 q
try m trigger set pid 0x20 p
try m trigger set pid 1o p
try m trigger display pid list
try m trigger display pid pid 12
try m trigger display pid pid 13
try m trigger display pid pid x
try m trigger clear pid 12
try m trigger clear pid y
try m trigger display pid list

# Cycle triggers.
try m trigger set cycle 10q p
try m trigger set cycle 100 p

# A procedure name must fit its field whole.
set long [string repeat x 256]
try m trigger set pc 0x2000 $long
try m trigger display pc list
try m trigger set console [string repeat y 256] p
try trigger set assoc SIM_STOP $long

# Register triggers of a thread.
try m cpu 0 trigger spr
try m cpu 0 trigger spr nosuch
try m cpu 0 trigger gpr 32 write p
try m cpu 0 trigger gpr 3 write p
try m cpu 0 trigger gpr 3 list
try m cpu 0 trigger gpr 3 delete id 0
try m cpu 0 trigger spr lr write p
try m cpu 0 trigger spr lr list
try m cpu 0 trigger spr fpscr write p

# A stepped instruction that writes r3 (li r3,5 at 0x1000) fires the GPR
# trigger with the register's new and old values.
proc w {args} { puts "w: $args" }
try m cpu 0 trigger gpr 3 write w
m memory set 0x1000 4 0x38600005
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 step 1
exit 0
