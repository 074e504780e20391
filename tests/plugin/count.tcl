# Runs a stand-alone guest (PLUGIN_GUEST) to its exit under two plug-ins that
# count the instructions they see, and prints their counts beside the
# machine's own.
fconfigure stdout -buffering line
define dup caldrin plug
plug config standalone-app true
plug config memory_size 8M
define machine plug m
m plugin load normal ./names.so Event_Instruction_PreExecution Event_Instruction_Commit
m plugin load normal ./bare.so
m load elf $::env(PLUGIN_GUEST)
m go
puts "instruction_count [m display instruction_count]"
m plugin signal ./names.so
m plugin signal ./bare.so
exit 0
