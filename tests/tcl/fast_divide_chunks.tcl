# args: -q -t -i -n
# Division code in FAST mode, whose many-cycle divides fall on the edges of
# the fast runs' cycle budgets at every offset, ends each step with the
# same instruction count, time, registers and PC as in SIMPLE mode, while
# the decrementer interrupts it: its handler counts the interrupts in r20
# and sets the decrementer again, so an interrupt taken one instruction
# early or late shows in the readings. The steps end on divides, on the
# words after them, on the branch and far into the loop.
fconfigure stdout -buffering line
define machine CALDRIN m

# li r3,7; li r4,400; li r5,1000; li r21,20; mtdec r21;
# loop: divd r6,r5,r3; divw r7,r5,r3; addi r5,r5,13; divdu r8,r5,r3;
# mulld r9,r5,r5; addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600007 0x1004 0x38800190 0x1008 0x38A003E8 0x100C 0x3AA00014
                        0x1010 0x7EB603A6 0x1014 0x7CC51BD2 0x1018 0x7CE51BD6 0x101C 0x38A5000D
                        0x1020 0x7D051B92 0x1024 0x7D2529D2 0x1028 0x3884FFFF 0x102C 0x2C040000
                        0x1030 0x4082FFE4 0x1034 0x48000000} {
  m memory set $address word $word
}
# The decrementer's handler: addi r20,r20,1; li r21,20; mtdec r21; rfid.
foreach {address word} {0x900 0x3A940001 0x904 0x3AA00014 0x908 0x7EB603A6 0x90C 0x4C000024} {
  m memory set $address word $word
}
m cpu 0 config_on

proc readings {} {
  set r {}
  foreach reg {4 5 6 7 8 9 20} { lappend r [m cpu 0 display gpr $reg] }
  return "[m display instruction_count]/[m display cycles] pc [m cpu 0 display spr pc] $r"
}

# Each plan starts from the same state, stepped in SIMPLE mode to the
# decrementer's first setting, then turns external interrupts on; the loop's words are instructions 1 to 8 of
# each pass, the divides its 1st, 2nd and 4th.
foreach plan {{1 1 1 1 1 1 1 1 1} {2 2 3 7 11 29} {97 150 404} {3000}} {
  foreach mode {simple fast} {
    m mode simple
    m cpu 0 set spr msr 0x9000000000000000
    m cpu 0 set spr pc 0x1000
    foreach reg {6 7 8 9 20} { m cpu 0 set gpr $reg 0 }
    m cpu 0:0 step 5
    m cpu 0 set spr msr 0x9000000000008000
    m mode $mode
    set c0 [m display cycles]
    set i0 [m display instruction_count]
    set seen {}
    foreach n $plan {
      m cpu 0:0 step $n
      set now [readings]
      lappend seen "\[[expr {[m display instruction_count] - $i0}]/[expr {[m display cycles] - $c0}] [lrange $now 1 end]\]"
    }
    set result($mode) $seen
  }
  puts "{$plan}: [expr {$result(simple) eq $result(fast) ? "same" : "differs"}]"
  puts "  $result(fast)"
}
exit 0
