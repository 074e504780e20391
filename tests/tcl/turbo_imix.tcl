# args: -q -t -i -n
# The instruction mix of one program stepped in SIMPLE, FAST and TURBO mode:
# a loop of adds, a store, a load, a compare and a branch; each mode's rows
# count what the other modes count.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}

# li r3,0; li r4,8; loop: addi r3,r3,1; stw r3,0x2000(0); lwz r5,0x2000(0);
# addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600000 0x1004 0x38800008 0x1008 0x38630001 0x100C 0x90602000
                        0x1010 0x80A02000 0x1014 0x3884FFFF 0x1018 0x2C040000 0x101C 0x4082FFEC
                        0x1020 0x48000000} {
  m memory set $address word $word
}
try m cpu 0 set spr msr 0x9000000000000000
try m cpu 0 config_on
foreach mode {simple fast turbo} {
  try m mode $mode
  try m cpu 0 set spr pc 0x1000
  try trc imix on
  try m cpu 0:0 step 60
  try trc imix off
  try m cpu 0 display gpr 3
  try m cpu 0 display gpr 5
}
exit 0
