# A bare-metal guest (the raw image CKPT_IMAGE, loaded at real address 0 and
# entered at CKPT_ENTRY) on a small machine of CKPT_THREADS threads, in one
# of three ways (CKPT_MODE): "whole" steps it CKPT_STEPS instructions;
# "save" steps it CKPT_STEPS and saves the machine into CKPT_DIR; "restore"
# defines the same machine, restores CKPT_DIR and steps CKPT_STEPS more.
# With CKPT_CTRL set, thread 0 writes it into CTRL first (in "restore", on
# the fresh machine before the restore). "whole" and "restore" write their
# registers into CKPT_FINAL; every way prints the threads' states and the
# registers named by CKPT_SHOW (thread:gpr words).
define dup caldrin ckm
ckm config memory_size 8M
ckm config processor/number_of_threads $::env(CKPT_THREADS)
define machine ckm m
proc show {label} {
  set words [list $label [m display tcl_cpulist]]
  foreach pair $::env(CKPT_SHOW) {
    lassign [split $pair :] thread gpr
    lappend words "0:$thread:r$gpr=[m cpu 0:$thread display gpr $gpr]"
  }
  puts [join $words " "]
}
m cpu 0 config_on
if {$::env(CKPT_MODE) eq "restore"} {
  if {[info exists ::env(CKPT_CTRL)]} { m cpu 0:0 set spr ctrl $::env(CKPT_CTRL) }
  puts [m ram both $::env(CKPT_DIR)]
  show restored
} else {
  set image $::env(CKPT_IMAGE)
  m memory fread 0 [file size $image] $image
  m cpu 0:0 set spr pc $::env(CKPT_ENTRY)
  if {[info exists ::env(CKPT_CTRL)]} { m cpu 0:0 set spr ctrl $::env(CKPT_CTRL) }
}
m cpu 0:0 step $::env(CKPT_STEPS)
show stepped
switch $::env(CKPT_MODE) {
  save { puts [m save both $::env(CKPT_DIR)] }
  default { puts [m save registers $::env(CKPT_FINAL)] }
}
exit 0
