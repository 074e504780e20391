# args: -q -t -i -n
# RAM that meets the ROM: a default machine of 4 GB or 8 GB defines, after
# the memory map's overlap warning. RAM region 0 comes first in start order,
# so it answers over the ROM's 128 bytes at 0xF0000000 (the small machine
# shows the ROM's words there, the large ones their own RAM); RAM below,
# inside and above the ROM reads back what was written, and a guest runs
# from 0xE0000000, storing and loading over the ROM and above 4 GB.
fconfigure stdout -buffering line
source lib/try.tcl

# li r3,0x1234; addi r3,r3,1; li r4,0; oris r4,r4,0xF000; std r3,0x10(r4);
# ld r5,0x10(r4); li r6,1; sldi r6,r6,32; std r3,8(r6); ld r7,8(r6); b .
set program {0x38601234 0x38630001 0x38800000 0x6484F000 0xF8640010 0xE8A40010
             0x38C00001 0x78C607C6 0xF8660008 0xE8E60008 0x48000000}

define machine caldrin small
puts "small: ROM at 0xF0000000 [small memory display 0xF0000000 int64]"
small quit

foreach {size addresses steps} {
  4G {0xE0000000 0xEFFFFFF8 0xF0000000 0xF0000078 0xF0000080 0xFFFFFFF8} 6
  8G {0xE0000000 0xF0000000 0xF0000080 0x100000000 0x1FFFFFFF8} 10
} {
  define dup caldrin c$size
  c$size config memory_size $size
  puts "$size: [try {define machine c$size m}]"
  puts "  fresh RAM at 0xF0000000 [m memory display 0xF0000000 int64]"
  set value 0x0102030405060708
  foreach address $addresses {
    m memory set $address int64 $value
    puts "  $address [m memory display $address int64]"
    set value [format 0x%016llX [expr {$value + 0x1010101010101010}]]
  }
  set at 0xE0000000
  foreach word $program {
    m memory set $at word $word
    set at [format 0x%X [expr {$at + 4}]]
  }
  m cpu 0 config_on
  m cpu 0:0 set spr pc 0xE0000000
  m cpu 0:0 step $steps
  foreach gpr {3 5 7} { lappend gprs r$gpr=[m cpu 0:0 display gpr $gpr] }
  puts "  stepped $steps: pc [m cpu 0:0 display spr pc] [join $gprs]"
  unset gprs
  puts "  0xF0000010 [m memory display 0xF0000010 int64]"
  if {$size eq "8G"} { puts "  0x100000008 [m memory display 0x100000008 int64]" }
  m quit
}
exit 0
