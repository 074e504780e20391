# args: -q -t -i -n
# Code rewritten with "m memory set" between runs: TURBO mode runs the new
# words as SIMPLE mode does, whether the word under a translated slot is
# changed once, a few times or many times (enough for the page to turn
# self-checking), in 64-bit and 32-bit mode. The loop also writes the word
# it runs after it (addi r5,r5,M), so the page turns self-checking.
fconfigure stdout -buffering line
source lib/try.tcl
define machine CALDRIN m

# li r3,0; li r4,10; loop: addi r3,r3,1; stw r6,0x1024(0); addi r4,r4,-1;
# cmpwi r4,0; bne loop; nop; li r5,0; (the word the loop stores); b .
foreach {address word} {0x1000 0x38600000 0x1004 0x3880000A 0x1008 0x38630001 0x100C 0x90C01024
                        0x1010 0x3884FFFF 0x1014 0x2C040000 0x1018 0x4082FFF0 0x101C 0x60000000
                        0x1020 0x38A00000 0x1024 0x60000000 0x1028 0x48000000} {
  m memory set $address word $word
}
try {m cpu 0 config_on}

# Runs the loop once per rewrite, each time with "addi r3,r3,N" for the
# round N put at 0x1008 before it and "addi r5,r5,M" for the loop to
# store; the end state of each run.
proc run {mode msr rounds} {
  m mode $mode
  m cpu 0 set spr msr $msr
  set ends {}
  for {set n 1} {$n <= $rounds} {incr n} {
    m memory set 0x1008 word [expr {0x38630000 | $n}]
    m cpu 0 set gpr 6 [expr {0x38A50000 | (3 * $n % 16 + 1)}]
    m cpu 0 set spr pc 0x1000
    m cpu 0:0 step 60
    lappend ends [list [m cpu 0 display gpr 3] [m cpu 0 display gpr 5] [m cpu 0 display spr pc]]
  }
  return $ends
}

foreach msr {0x9000000000000000 0x1000000000000000} {
  foreach rounds {1 3 20} {
    set simple [run simple $msr $rounds]
    set turbo [run turbo $msr $rounds]
    puts "$msr $rounds: last [lindex $simple end]"
    puts "$msr $rounds: turbo [expr {$simple eq $turbo ? "the same" : "differs: $turbo"}]"
  }
}
exit 0
