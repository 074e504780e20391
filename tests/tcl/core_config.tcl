# args: -q -t -i -n
# The cycle-level core's keys on a configuration object; a machine whose
# core keys cannot be taken is refused with the reason, leaves no machine
# and no command, and the simulator goes on to build and run one that can.
fconfigure stdout -buffering line
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
define dup caldrin good
foreach key {core/gct_size core/bp_type core/iq0_port0_fus core/fxu2lsu_delay core/lsu2fxu_delay core/configured} {
  puts "$key = [good query $key]"
}
define config listing
puts -nonewline [listing display core/gct_size]
puts -nonewline [listing display core/lsu2fxu]
set n 0
foreach {key value} {
  core/gct_size 70000
  core/lrstack_size 40000
  core/num_fxus 0
  core/iq1_port0_fus FXU9
  core/iq1_port0_fus FPU0|FPU0|FPU0|FPU0|FPU0|FPU0|FPU0|FPU0
  core/fxu0_lane0_ops {}
  core/lsu0_lanes 3
  core/btac_coverage 90
  core/0/insts_per_group 9
} {
  incr n
  define dup caldrin bad$n
  bad$n config $key $value
  try define machine bad$n m
  puts "commands: [info commands m]"
}
# A value that cannot be read is warned about and takes the fallback.
good config core/ifb_retire_rate x
try define machine good m
try m cpu 0 set spr pc 0x1000
m memory set 0x1000 word 0x38600005
m memory set 0x1004 word 0x38630001
try m cpu 0 config_on
try m cpu 0:0 step 2
try m cpu 0 display gpr 3
exit 0
