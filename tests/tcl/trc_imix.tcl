# args: -q -t -i -n
# The instruction mix: a bad word gives the usage line; off without on prints
# the header alone; the counts of a stepped program land in the hypervisor
# columns of the thread that ran them and in the totals, are cleared by
# printing and by switching on again.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

try trc imix maybe
try trc imix off

# addi r3,r3,1; addi r3,r3,1; add r4,r3,r3; add. r5,r4,r4; b .+4 (to the
# next instruction); addi r3,r3,1
foreach {address word} {0x1000 0x38630001 0x1004 0x38630001 0x1008 0x7C831A14
                        0x100C 0x7CA42215 0x1010 0x48000004 0x1014 0x38630001} {
  m memory set $address word $word
}
try m cpu 0 set spr msr 0x9000000000000000
try m cpu 0 set spr pc 0x1000
try m cpu 0 config_on
try trc imix on
try m cpu 0:0 step 6
try trc imix off
# Printing cleared the counts: a second print has no rows.
try trc imix off

# Counts made while the mix is off are not kept; on clears what was there.
try m cpu 0 set spr pc 0x1000
try m cpu 0:0 step 2
try trc imix on
try m cpu 0:0 step 1
try trc imix off
exit 0
