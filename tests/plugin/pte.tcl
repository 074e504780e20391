# Runs the translation guest (XLATE_GUEST, tests/guest/translate) under a
# plug-in that prints every page-table entry the page-table search reads.
fconfigure stdout -buffering line
define dup caldrin plug
plug config memory_size 8M
define machine plug m
m plugin load normal ./names.so Event_PTE_Access
set image $::env(XLATE_GUEST)
m memory fread 0 [file size $image] $image
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 step 200
puts "r20 [m cpu 0:0 display gpr 20]"
exit 0
