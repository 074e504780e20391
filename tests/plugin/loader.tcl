# The plug-in commands on a machine without a guest: every load failure
# with its texts (and plugin_quit from the name checks on), what each
# listing shows, device classes with their warnings, devices in memory
# reached by the memory commands, rename, and unload. Run in the folder
# that holds the plug-ins built for the test.
fconfigure stdout -buffering line
define dup caldrin plug
plug config memory_size 2M
define machine plug m
proc try {args} {
  set status [catch {uplevel 1 $args} result]
  puts "status $status: $result"
}

puts "-- nothing loaded"
try m plugin list plugin-type
try m plugin list filename
try m plugin list all
try m plugin list device-class
try m plugin list event ./names.so
try m plugin list all ./names.so
try m plugin list device-class ./names.so
try m plugin list event a b
try m plugin unload ./names.so
try m plugin signal
try m plugin signal ./names.so

puts "-- load failures"
try m plugin load
try m plugin load normal
try m plugin load odd ./names.so
try m plugin load Normal ./names.so
try m plugin load normal ./missing.so
try m plugin load normal ./noinit.so
try m plugin load normal ./names.so -null
try m plugin load normal ./names.so -empty
try m plugin load normal ./names.so Event_Attn_Inst [string repeat a 101]
try m plugin load normal ./names.so Event_Attn_Inst "bad\x01name"
try m plugin load normal ./names.so Event_Attn_Inst Event_PTE_Access Event_Attn_Inst
try m plugin load normal ./names.so Event_Attn_Inst Event_MFSPR
try m plugin load normal ./names.so Event_Attn_Inst Event_Not_Provided
puts "-- a 100-character name passes the check (and is no event)"
try m plugin load normal ./names.so [string repeat b 100]
puts "-- nothing stayed behind"
try m plugin list filename
try m plugin list event

puts "-- normal plug-ins"
try m plugin load normal ./names.so Event_Instruction_Commit Event_Attn_Inst
try m plugin load normal ./names.so Event_Attn_Inst
try m plugin load normal ./alias/names.so Event_PTE_Access
try m plugin list filename
try m plugin list event ./names.so
try m plugin list all ./alias/names.so
try m plugin signal ./names.so one {two words}

puts "-- device plug-ins"
try m plugin load device ./device.so echo none orphan
try m plugin load device ./alias/device.so echo
try m plugin list device-class
try m plugin list device-class ./device.so
try m plugin list device-class ./alias/device.so
try m plugin list all
try m plugin list event

puts "-- devices"
try m plugin new device nope d1 0x100000 0x100010
try m plugin new device echo d1 zz 0x100010
try m plugin new device echo d1 0x100000 0x10000g
try m plugin new device echo d1 0x100010 0x100000
try m plugin new device echo d1 0x300000 0x30000F
try m plugin new device echo d1 0x400000 0x40000F
try m plugin new device echo one 0x310000 0x310000
try m memory display 0x300004 word
try m memory display 0x310000 byte
try m memory display 0x310001 byte
try m memory set 0x30000A half 0xBEEF
try m plugin delete device nope
try m plugin delete device ROM
try m display memorymap
try m plugin unload ./device.so
try m plugin rename echo echo
try m plugin rename nope other
try m plugin rename echo zecho
try m plugin new device echo d2 0x320000 0x320003
try m plugin new device zecho d2 0x320000 0x320003
try m plugin list device-class
try m plugin delete device d1
try m plugin unload ./device.so
try m plugin delete device one
try m plugin delete device d2
try m plugin unload ./device.so
try m plugin unload ./device.so

puts "-- unload"
try m plugin unload ./alias/names.so
try m plugin list event
try m plugin unload ./names.so
try m plugin unload ./alias/device.so
try m plugin list filename
try m plugin list all

puts "-- a machine's teardown deletes its devices, and the class counts follow"
try m plugin load device ./device.so echo
try m plugin new device echo q1 0x300000 0x3000FF
try m quit
define machine plug m2
try m2 plugin unload ./device.so
