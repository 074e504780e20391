# args: -q -t -i -n
# The FPSCR by name (the forced store and the read from outside an
# instruction) and a few floating-point instructions stepped on a thread:
# an inexact add in round-toward-zero mode with its record form's CR field 1,
# mffs, a single store and load round trip, fmr's record form, and the FP
# unavailable interrupt of an instruction run with MSR[FP] clear.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

try m cpu 0 set spr fpscr 0xFFFFFFFF
try m cpu 0 display spr fpscr
try m cpu 0 set spr fpscr 0x00000001

# fadd. f1,f2,f3; mffs f4; stfs f1,0x100(0); lfs f5,0x100(0); fmr. f6,f4
foreach {address word} {0x1000 0xFC22182B 0x1004 0xFC80048E 0x1008 0xD0200100
                        0x100C 0xC0A00100 0x1010 0xFCC02091} {
  m memory set $address word $word
}
try m cpu 0 set fpr 2 0x3FF0000000000000
try m cpu 0 set fpr 3 0x3CA8000000000000
try m cpu 0 set spr msr 0x9000000000002000
try m cpu 0 set spr pc 0x1000
try m cpu 0 config_on
try m cpu 0:0 step 5
try m cpu 0 display fpr 1
try m cpu 0 display spr fpscr
try m cpu 0 display fpr 4
try m memory display 0x100 word
try m cpu 0 display fpr 5
try m cpu 0 display fpr 6
try m cpu 0 display spr cr
try m cpu 0 display spr pc

# MSR[FP] clear: the add does not execute and the FP unavailable interrupt
# (vector 0x800) is taken with SRR0 on it.
try m cpu 0 set fpr 1 0
try m cpu 0 set spr msr 0x9000000000000000
try m cpu 0 set spr pc 0x1000
try m cpu 0:0 step 1
try m cpu 0 display fpr 1
try m cpu 0 display spr pc
try m cpu 0 display spr srr0
