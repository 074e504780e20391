# Runs the translation guest (the raw image named by XLATE_GUEST, loaded at
# real address 0 and entered at 0x1000) for a fixed number of instructions
# and prints what it left in its result registers and in memory.
fconfigure stdout -buffering line
define machine CALDRIN m
set image $::env(XLATE_GUEST)
m memory fread 0 [file size $image] $image
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 step 200
foreach r {20 21 22 23 26 27} {
  puts "r$r [format 0x%016llX [m cpu 0:0 display gpr $r]]"
}
puts "ra 0x400010 [m memory display 0x400010 word]"
exit 0
