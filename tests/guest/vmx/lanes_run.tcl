# Runs the lane program as run.tcl runs a vector program, with the machine's
# vmx_fake_mode from VMX_LANE_MODE ("2dp" or "4dp").
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m set vmx_fake_mode $::env(VMX_LANE_MODE)
m load elf $::env(ORACLE_GUEST)
m go
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
