# args: -q -t -i -n
# The double-precision lane modes stepped on a thread of a processor that
# does not handle vector denormals: vaddfp under 2dp adds the two doubles of
# each register, under off the four singles, under 4dp the register's lanes
# (the shadow half is neither shown nor reachable by the register commands);
# a vrfin of a denormal lane with NJ clear takes VMX Assist (vector 0x1700)
# and leaves vT, with NJ set it completes; a saturating vctsxs that then
# takes the assist leaves SAT set and vT alone; vmaddfp in both lane modes;
# the counts (none for the interrupted instructions), their report lines
# and export names.
fconfigure stdout -buffering line
define dup CALDRIN lanes
lanes config processor_option/VMX_HANDLES_DENORMS FALSE
define machine lanes m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
# One instruction at pc, with MSR[VEC] set again (an interrupt clears it).
proc step_at {pc} {
  m cpu 0 set spr msr 0x9000000002000000
  try m cpu 0 set spr pc $pc
  try m cpu 0:0 step 1
}

# vaddfp v3,v1,v2; vrfin v5,v6; vctsxs v7,v8,0; vmaddfp v9,v1,v4,v2
foreach {address word} {0x1000 0x1061100A 0x1004 0x10A0320A 0x1008 0x10E043CA 0x100C 0x1121112E} {
  m memory set $address word $word
}
try m cpu 0 set vmxr 1 0x3FF00000000000004000000000000000
try m cpu 0 set vmxr 2 0x40240000000000004034000000000000
try m cpu 0 set vmxr 4 0x40000000000000003FE0000000000000
try m cpu 0 set spr msr 0x9000000002000000
try m cpu 0 config_on
foreach mode {2dp off 4dp 7} {
  try m set vmx_fake_mode $mode
  try m display vmx_fake_mode
  step_at 0x1000
  try m cpu 0 display vmxr 3
}
try m cpu 0 display vmxr 35
try m cpu 0 set vmxr 35 0

# vrfin of a lane holding the smallest denormal.
try m set vmx_fake_mode 2dp
try m cpu 0 set vmxr 5 0x5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A
try m cpu 0 set vmxr 6 0x40040000000000000000000000000001
foreach vscr {0 0x00010000} {
  try m cpu 0 set spr VSCR $vscr
  step_at 0x1004
  try m cpu 0 display vmxr 5
  try m cpu 0 display spr pc
  try m cpu 0 display spr srr0
}

# vctsxs of {2^70, the smallest denormal}: SAT, then the assist.
try m cpu 0 set vmxr 7 0
try m cpu 0 set vmxr 8 0x44500000000000000000000000000001
try m cpu 0 set spr VSCR 0
step_at 0x1008
try m cpu 0 display spr VSCR
try m cpu 0 display vmxr 7
try m cpu 0 display spr pc

# vmaddfp under both lane modes: 1.0 x 2.0 + 10.0, 2.0 x 0.5 + 20.0.
foreach mode {2dp 4dp} {
  try m set vmx_fake_mode $mode
  step_at 0x100C
  try m cpu 0 display vmxr 9
}
try m set vmx_fake_mode off

foreach row {VMX_FAKE_2DP_OP VMX_FAKE_2DP_FMAS VMX_FAKE_4DP_OP VMX_FAKE_4DP_FMAS VMX32_FP} {
  try m cpu 0:0 stats display $row
}
set export [m cpu 0 stats export]
foreach name {VMX_FAKE_2DP_ops VMX_FAKE_2DP_FMA VMX_FAKE_4DP_ops VMX_FAKE_4DP_FMA} {
  set at [lsearch -exact $export $name]
  puts "$name: [lindex $export [expr {$at + 1}]]"
}
try m cpu 0 stats print
