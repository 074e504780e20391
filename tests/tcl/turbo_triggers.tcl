# args: -q -t -i -n
# A PC trigger inside a loop and a memory trigger on the word the loop
# stores fire as often, with the same arguments, in SIMPLE, FAST and TURBO
# mode, also when they are set after TURBO mode translated the loop's page,
# and the loop ends with the same registers.
fconfigure stdout -buffering line
define machine CALDRIN m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
proc at_loop {args} { incr ::pc_fired }
proc on_store {args} { incr ::store_fired; set ::store_args $args }

# li r3,0; li r4,8; loop: addi r3,r3,1; stw r3,0x2000(0); lwz r5,0x2000(0);
# addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600000 0x1004 0x38800008 0x1008 0x38630001 0x100C 0x90602000
                        0x1010 0x80A02000 0x1014 0x3884FFFF 0x1018 0x2C040000 0x101C 0x4082FFEC
                        0x1020 0x48000000} {
  m memory set $address word $word
}
try m cpu 0 set spr msr 0x9000000000000000
try m cpu 0 config_on
try m trigger set pc 0x1014 at_loop
try m trigger set memory system w 0x2000 0x2003 0 on_store
foreach mode {simple fast turbo} {
  set ::pc_fired 0
  set ::store_fired 0
  set ::store_args {}
  try m mode $mode
  try m cpu 0 set spr pc 0x1000
  try m cpu 0:0 step 60
  puts "$mode: pc trigger $::pc_fired, memory trigger $::store_fired <$::store_args>"
  try m cpu 0 display gpr 3
  try m cpu 0 display gpr 4
}

# The page translated while no trigger was set, then the triggers set.
try m trigger clear pc 0x1014
try m trigger clear memory system w 0x2000 0x2003
try m cpu 0 set spr pc 0x1000
try m cpu 0:0 step 60
try m trigger set pc 0x1014 at_loop
try m trigger set memory system w 0x2000 0x2003 0 on_store
set ::pc_fired 0
set ::store_fired 0
try m cpu 0 set spr pc 0x1000
try m cpu 0:0 step 60
puts "turbo, set after translation: pc trigger $::pc_fired, memory trigger $::store_fired"
exit 0
