# args: -q -t -i -n
# The translate commands: real mode, then a relocated page set up in guest
# memory (page table, SDR1, SLB, MSR). Looking never refills the TLB or the
# ERATs and never sets R: the page table entry and both caches stay as they
# were.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <[string trimright $r \n]>"
}

# Arguments.
try m cpu 0 dtranslate
try m cpu 0 itranslate_wimg
try m cpu 0 dtranslate 0x1000 zz
try m cpu 0 dtranslate zz

# Real mode: the machine starts in hypervisor state (HRMOR 0).
try m cpu 0 dtranslate 0x1234
try m cpu 0 dtranslate_wimg 0x1234
try m cpu 0 itranslate 0x1000 4
try m cpu 0 util dtranslate 0x8000000000002000
try m cpu 0 util itranslate_wimg 0x2000

# A 4 KB page: EA 0x20003000 of VSID 0x5A5 at RA 0x400000, in slot 0 of its
# primary group (the architected hash of VSID and page index).
set vsid 0x5A5
set ea 0x20003000
set htab 0x100000
set h [expr {($vsid ^ (($ea & 0x0FFFFFFF) >> 12)) & 0x7FFFFFFFFF}]
set pteg [expr {$htab | (($h << 7) & 0x3FF80)}]
m memory set $pteg 8 [format 0x%016llX [expr {($vsid << 12) | 1}]]
m memory set [expr {$pteg + 8}] 8 0x0000000000400022
m cpu 0 set spr sdr1 $htab
m cpu 0 set slbentry 1 [expr {($ea & ~0xFFFFFFF) | 0x8000000 | 1}] [expr {$vsid << 12}]
m cpu 0 set spr msr 0x9000000000000030
try m cpu 0 dtranslate [format 0x%X [expr {$ea + 0x10}]]
try m cpu 0 dtranslate_wimg $ea
try m cpu 0 itranslate $ea
try m cpu 0 dtranslate [format 0x%X [expr {$ea + 0x1000}]]
try m cpu 0 dtranslate_wimg [format 0x%X [expr {$ea + 0x1000}]]
# No segment, but the memory map covers the address: taken as its own real
# address, with the preset attributes.
try m cpu 0 itranslate 0x70000
try m cpu 0 itranslate_wimg 0x70000
try m cpu 0 dtranslate 0x70000
try m cpu 0 itranslate 0x70000000
try m cpu 0 itranslate_wimg 0x70000000
try m memory display [expr {$pteg + 8}] long
try m cpu 0 tlb display .*
try m cpu 0 erat display .*
exit 0
