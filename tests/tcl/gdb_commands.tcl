# args: -q -t -i -r
# The Debugger words and the kdebug_ words, before and after the agent
# exists (its listener moves to a free port; regression mode keeps that
# quiet).
define dup caldrin g1
define machine g1 m
puts "before: [m display kdebug_enable] / [m set kdebug_real 0x100] / connected [m debugger is_connected]"
m debugger break
m set gdb_port 23999
puts "window: [m display kdebug_enable] [m display kdebug_real] [m display kdebug_size]"
puts "set: [m set kdebug_virtual 0xC000000000000000] [m set kdebug_real 0x4000] [m set kdebug_size 0x1000000] [m set kdebug_enable 1]"
puts "shown: [m display kdebug_virtual] [m display kdebug_real] [m display kdebug_size] [m display kdebug_enable]"
m debugger architecture
puts "bad: [catch {m debugger architecture powerpc:nothing}]"
m debugger architecture
puts "32: [catch {m debugger architecture powerpc:common}]"
m debugger architecture
m debugger architecture powerpc:common64
m debugger wait -1
puts "connected [m debugger is_connected]"
