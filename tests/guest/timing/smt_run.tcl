# Runs the two-thread timing image (tests/guest/timing/smt.S, the raw image
# SMT_GUEST) on the two threads of one core in the CYCLE mode with perfect
# caches: thread 0 entered at 0x1000, thread 1 started at 0x2000, unless
# SMT_ONE is set (thread 0 alone). SMT_CONFIG gives more configuration keys
# with their values, as pairs. The machine steps SMT_WARM instructions, then
# SMT_STEPS more; at both points it prints the machine's cycles and each
# thread's instruction count, as "at TAG: CYCLES T0 T1".
define dup CALDRIN timing
timing config core/perfect_caches on
if {[info exists ::env(SMT_CONFIG)]} {
  foreach {key value} $::env(SMT_CONFIG) { timing config $key $value }
}
define machine timing m
set image $::env(SMT_GUEST)
m memory fread 0 [file size $image] $image
m cpu 0 config_on
m cpu 0:0 set spr pc 0x1000
if {![info exists ::env(SMT_ONE)]} { m cpu 0:1 start_thread 0x2000 }
m mode cycle
proc show {tag} {
  puts "at $tag: [m display cycles] [m cpu 0:0 display instruction_count] [m cpu 0:1 display instruction_count]"
}
m step $::env(SMT_WARM)
show warm
m step $::env(SMT_STEPS)
show end
exit 0
