# args: -q -t -i -n -o /dev/null
# Stepping one hardware thread: "m cpu 0:1 step N" runs the machine until
# thread 1 has run N instructions and answers N. The machine runs as a
# whole meanwhile (the thread's limit ends the run), so thread 0, running
# too, goes on with it, and the machine's count grows by both threads'
# instructions. The same in the SIMPLE and the CYCLE mode. Each thread runs
# its own counting loop (addi, b .-4).
fconfigure stdout -buffering line
define machine CALDRIN m
m memory set 0x1000 4 0x38630001
m memory set 0x1004 4 0x4BFFFFFC
m memory set 0x2000 4 0x38840001
m memory set 0x2004 4 0x4BFFFFFC
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
m cpu 0:1 start_thread 0x2000
proc counts {} {
  list [m cpu 0:0 display instruction_count] [m cpu 0:1 display instruction_count] [m display instruction_count]
}
foreach mode {simple cycle} {
  m mode $mode
  foreach n {1 10 1000} {
    lassign [counts] t0 t1 all
    set answer [m cpu 0:1 step $n]
    lassign [counts] u0 u1 uall
    puts "$mode: m cpu 0:1 step $n -> $answer; thread 1 ran [expr {$u1 - $t1}];\
      the machine counted both threads: [expr {$uall - $all == ($u0 - $t0) + ($u1 - $t1)}]"
    # A thousand instructions of thread 1 take long enough for thread 0 to
    # run in either mode (the first few of a pipeline may not).
    if {$n == 1000} { puts "$mode: thread 0 ran on beside it: [expr {$u0 > $t0}]" }
  }
}
puts "r3 counts thread 0's loops, r4 thread 1's: [expr {[m cpu 0:0 display gpr 3] > 0}] [expr {[m cpu 0:1 display gpr 4] > 0}]"
exit 0
