# args: -q -t -i -n
# A step that ends inside a bulk run stops with the same instruction count
# and the same time in FAST and TURBO mode as in SIMPLE mode: the bulk run's
# last instruction has not yet paid its own cycles at the stop, as the
# instruction loop's last one has not. Each line gives the readings after
# each step as offsets from the plan's start, so the modes' lines must be
# equal; the plans end their steps on plain one-cycle words, on a taken
# branch and on a many-cycle divide.
fconfigure stdout -buffering line
define machine CALDRIN m

# li r3,1; li r4,40; loop: addi r3,r3,1; stw r3,0x2000(0); lwz r5,0x2000(0);
# divw r6,r5,r3; addi r4,r4,-1; cmpwi r4,0; bne loop; b .
foreach {address word} {0x1000 0x38600001 0x1004 0x38800028 0x1008 0x38630001 0x100C 0x90602000
                        0x1010 0x80A02000 0x1014 0x7CC51BD6 0x1018 0x3884FFFF 0x101C 0x2C040000
                        0x1020 0x4082FFE8 0x1024 0x48000000} {
  m memory set $address word $word
}
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 config_on
# Each plan starts after the first li, stepped in SIMPLE mode, so that every
# mode's readings start with the same time unpaid (that li's cycle). The
# plan's steps then end, counted from the start, on the instructions named:
# the divides are instructions 6 + 7k, the branches 9 + 7k, so 62 ends on a
# divide, 9 on a branch and 63 on the word after a divide.
foreach plan {{61} {8 53 1} {4 6 7 8 36} {62}} {
  foreach mode {simple fast turbo} {
    m mode simple
    m cpu 0 set spr pc 0x1000
    m cpu 0:0 step 1
    m mode $mode
    set c0 [m display cycles]
    set i0 [m display instruction_count]
    set seen {}
    foreach n $plan {
      m cpu 0:0 step $n
      lappend seen "[expr {[m display instruction_count] - $i0}]/[expr {[m display cycles] - $c0}]"
    }
    puts "$mode {$plan}: $seen"
  }
}
exit 0
