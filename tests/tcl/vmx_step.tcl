# args: -q -t -i -n
# Vector instructions stepped on a thread, set up and read back through the
# register commands: mtvscr of all ones keeps NJ and SAT only, mfvscr shows
# VSCR in word 3, a saturating add sets SAT and one that clamps nothing
# leaves it set; a quadword load and store through unaligned addresses;
# the graphics mode of HID1 (a compare of two identical NaN patterns, the
# reciprocal square root of -4); with MSR[VEC] clear a data-stream touch
# completes and the next vector instruction takes VMX Unavailable (vector
# 0xF20); the instruction-mix counts of the vector rows and the report.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# mtvscr v2; mfvscr v1; vaddsws v3,v4,v5; vaddsws v6,v7,v7; lvx v12,0,r3;
# stvx v12,0,r4
foreach {address word} {0x1000 0x10001644 0x1004 0x10200604 0x1008 0x10642B80
                        0x100C 0x10C73B80 0x1010 0x7D8018CE 0x1014 0x7D8021CE} {
  m memory set $address word $word
}
foreach {address word} {0x2000 0x00010203 0x2004 0x04050607 0x2008 0x08090A0B 0x200C 0x0C0D0E0F} {
  m memory set $address word $word
}
try m cpu 0 display spr VSCR
try m cpu 0 set vmxr 2 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF
try m cpu 0 set vmxr 1 0x77777777777777777777777777777777
try m cpu 0 set vmxr 4 0x7FFFFFFF0000000180000000FFFFFFFF
try m cpu 0 set vmx 5 4 0 0x00000001
try m cpu 0 set vmx 5 4 3 0x00000001
try m cpu 0 set vmxr 7 0x00000001000000020000000300000004
try m cpu 0 set gpr 3 0x2007
try m cpu 0 set gpr 4 0x3009
try m cpu 0 set spr msr 0x9000000002000000
try m cpu 0 set spr pc 0x1000
try m cpu 0 config_on
try m cpu 0:0 step 2
try m cpu 0 display spr VSCR
try m cpu 0 display vmxr 1
try m cpu 0 display vmx 1 4
try m cpu 0 set spr VSCR 0
try m cpu 0:0 step 1
try m cpu 0 display vmx 3 4
try m cpu 0 display spr VSCR
try m cpu 0:0 step 1
try m cpu 0 display vmx 6 4
try m cpu 0 display spr VSCR
try m cpu 0:0 step 2
try m cpu 0 display vmxr 12
try m memory display 0x3000 word
try m memory display 0x300C word
try m cpu 0 display spr pc

# vcmpeqfp. v8,v9,v9; vrsqrtefp v10,v11, without and with HID1 bit 12.
m memory set 0x1100 word 0x11094CC6
m memory set 0x1104 word 0x1140594A
try m cpu 0 set vmxr 9 0x7FC000007FC000007FC000007FC00000
try m cpu 0 set vmxr 11 0xC0800000C0800000C0800000C0800000
foreach hid1 {0 0x0008000000000000} {
  try m cpu 0 set spr hid1 $hid1
  try m cpu 0 set spr cr 0
  try m cpu 0 set spr pc 0x1100
  try m cpu 0:0 step 2
  try m cpu 0 display vmxr 8
  try m cpu 0 display spr cr
  try m cpu 0 display vmxr 10
}
try m cpu 0 set spr hid1 0

# MSR[VEC] clear: dst r3,r4,0 completes; vaddsws v3,v4,v5 does not.
m memory set 0x1200 word 0x7C0322AC
m memory set 0x1204 word 0x10642B80
try m cpu 0 set vmxr 3 0
try m cpu 0 set spr msr 0x9000000000000000
try m cpu 0 set spr pc 0x1200
try m cpu 0:0 step 2
try m cpu 0 display vmxr 3
try m cpu 0 display spr pc
try m cpu 0 display spr srr0

foreach row {VMX32 VMX32_FP VMX32_FMAS VMX32_LOAD VMX32_STORE} {
  try m cpu 0:0 stats display $row
}
try m cpu 0 stats print
