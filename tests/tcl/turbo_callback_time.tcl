# args: -q -t -i -n
# A PC trigger's callback and the stop after a step read the same instruction
# count and the same time in TURBO mode as in SIMPLE mode: translated runs
# that end at the trigger have not yet charged the last instruction's time
# when the callback runs, as the instruction loop has not. Each line gives
# the readings as offsets from the step's start, so the modes' lines must
# be equal.
fconfigure stdout -buffering line
define machine CALDRIN m
proc at_loop {args} {
  lappend ::seen "[expr {[m display instruction_count] - $::i0}]/[expr {[m display cycles] - $::c0}]"
}

# li r3,0; li r4,8; loop: addi r3,r3,1; stw r3,0x2000(0); lwz r5,0x2000(0);
# addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600000 0x1004 0x38800008 0x1008 0x38630001 0x100C 0x90602000
                        0x1010 0x80A02000 0x1014 0x3884FFFF 0x1018 0x2C040000 0x101C 0x4082FFEC
                        0x1020 0x48000000} {
  m memory set $address word $word
}
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 config_on
m trigger set pc 0x1014 at_loop
proc steps {} {
  foreach mode {simple turbo simple turbo} {
    set ::seen {}
    m mode $mode
    m cpu 0 set spr pc 0x1000
    set ::c0 [m display cycles]
    set ::i0 [m display instruction_count]
    m cpu 0:0 step 60
    puts "$mode: at the trigger $::seen; at the stop\
          [expr {[m display instruction_count] - $::i0}]/[expr {[m display cycles] - $::c0}]"
  }
}
steps
# The same with a divide of many cycles right before the trigger in place of
# the load (divw r5,r3,r3): the trigger's callback must not see its time.
m memory set 0x1010 word 0x7CA31BD6
steps
exit 0
