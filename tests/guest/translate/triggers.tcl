# Runs the translation guest (XLATE_GUEST, as run.tcl does) with memory
# triggers on its translated word: a write and a read trigger on the
# effective address 0x20003010 (translation on) and a write trigger on the
# real address 0x400010 it maps to (translation off). Each firing prints
# its argument; the store fires the effective trigger through the
# translation and the real one through the physical access, each once. The
# instruction profile of process 0 is on: it counts the instructions and
# the TLB misses of the translated accesses.
fconfigure stdout -buffering line
define machine CALDRIN m
set image $::env(XLATE_GUEST)
m memory fread 0 [file size $image] $image
proc fired {info} { puts "fired: $info" }
m trigger set memory system w 0x20003010 0x20003013 1 fired
m trigger set memory system r 0x20003010 0x20003013 1 fired
m trigger set memory system w 0x400010 0x400013 0 fired
# Process 0 keeps the profile of what runs.
m processtree newproc 0 0 0
m set inst_profile on
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:0 step 200
puts "r20 [format 0x%016llX [m cpu 0:0 display gpr 20]] r26 [format 0x%016llX [m cpu 0:0 display gpr 26]]"
set stats [m processtree display tcl_stats proc_range_info 0]
foreach key {TLB_MISS DTLB_MISS ITLB_MISS INST_COUNT} {
  puts "profile $key [lindex $stats [expr {[lsearch -exact $stats $key] + 1}]]"
}
puts "executed [m cpu 0:0 display instruction_count]"
exit 0
