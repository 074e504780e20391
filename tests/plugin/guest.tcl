# Runs the plug-in guest (the raw image named by PLUGIN_GUEST) with a device
# of class echo over 0x300000 and two attn listeners; the older listener is
# unloaded between the two attn instructions.
fconfigure stdout -buffering line
define dup caldrin plug
plug config memory_size 2M
define machine plug m
puts [m plugin load normal ./names.so Event_Attn_Inst]
puts [m plugin load device ./device.so echo]
puts [m plugin new device echo d1 0x300000 0x3000FF]
set image $::env(PLUGIN_GUEST)
m memory fread 0 [file size $image] $image
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 step 5
puts [m plugin unload ./names.so]
m cpu 0:0 step 3
puts "r20 [m cpu 0:0 display gpr 20]"
puts "r27 [m cpu 0:0 display gpr 27]"
exit 0
