# args: -q -t -i -n
# Triggers set while TURBO mode runs a loop whose page is already
# translated fire at the same instruction counts and PCs as in SIMPLE mode:
# a PC trigger, a real-address PC trigger, and read, write and range
# memory triggers, in 64-bit and 32-bit mode. While they are set the
# translated slots leave for them (tests/shell/turbo_trigger_stats.sh
# shows the exits).
fconfigure stdout -buffering line
source lib/try.tcl
define machine CALDRIN m
# A firing: its trigger, the instructions the run had completed and the PC.
proc fired {what args} {
  lappend ::fired "$what [expr {[m cpu 0 display instruction_count] - $::base}] [m cpu 0 display spr pc]"
}

# li r3,0; li r4,100; loop: addi r3,r3,1; stw r3,0x2000(0); lwz r5,0x2100(0);
# stw r5,0x2208(0); addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600000 0x1004 0x38800064 0x1008 0x38630001 0x100C 0x90602000
                        0x1010 0x80A02100 0x1014 0x90A02208 0x1018 0x3884FFFF 0x101C 0x2C040000
                        0x1020 0x4082FFE8 0x1024 0x48000000} {
  m memory set $address word $word
}
try {m cpu 0 config_on}

# Each case: the trigger commands that set it and clear it.
set cases {
  pc      {m trigger set pc 0x1018 {fired pc}}
          {m trigger clear pc 0x1018}
  real_pc {m trigger set real_pc 0x1010 {fired real_pc}}
          {m trigger clear real_pc 0x1010}
  read    {m trigger set memory system r 0x2100 0x2103 0 {fired read}}
          {m trigger clear memory system r 0x2100 0x2103}
  write   {m trigger set memory system w 0x2000 0x2003 0 {fired write}}
          {m trigger clear memory system w 0x2000 0x2003}
  range   {m trigger set memory system w 0x2200 0x220B 0 {fired range}}
          {m trigger clear memory system w 0x2200 0x220B}
}

# Runs the loop: 30 instructions without the trigger, 40 with it, 40
# after it is cleared; the firings and the end state.
proc run {mode msr set clear} {
  set ::fired {}
  m mode $mode
  m cpu 0 set spr msr $msr
  m cpu 0 set spr pc 0x1000
  set ::base [m cpu 0 display instruction_count]
  m cpu 0:0 step 30
  eval $set
  m cpu 0:0 step 40
  eval $clear
  m cpu 0:0 step 40
  return [list $::fired [m cpu 0 display gpr 3] [m cpu 0 display gpr 5] [m cpu 0 display spr pc]]
}

foreach msr {0x9000000000000000 0x1000000000000000} {
  foreach {name set clear} $cases {
    set simple [run simple $msr $set $clear]
    set turbo [run turbo $msr $set $clear]
    puts "$msr $name: [lindex $simple 0]"
    puts "$msr $name: end [lrange $simple 1 end]"
    puts "$msr $name: turbo [expr {$simple eq $turbo ? "the same" : "differs: $turbo"}]"
  }
}

exit 0
