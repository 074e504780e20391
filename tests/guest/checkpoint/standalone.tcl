# A stand-alone guest (CKPT_GUEST) on a small machine, in one of three ways
# (CKPT_MODE): "whole" runs it to its exit; "save" loads it, steps
# CKPT_STEPS instructions and saves the machine into CKPT_DIR; "restore"
# defines the same machine, restores CKPT_DIR and runs to the exit. Both
# ends write their registers into CKPT_FINAL. The simulator's own words go
# to standard error: standard output carries the guest's bytes alone.
define dup caldrin ckm
ckm config standalone-app true
ckm config memory_size 8M
define machine ckm m
switch $::env(CKPT_MODE) {
  whole {
    m load elf $::env(CKPT_GUEST)
    m go
    puts stderr [m save registers $::env(CKPT_FINAL)]
  }
  save {
    m load elf $::env(CKPT_GUEST)
    m cpu 0:0 step $::env(CKPT_STEPS)
    puts stderr [m save both $::env(CKPT_DIR)]
  }
  restore {
    puts stderr [m ram both $::env(CKPT_DIR)]
    m cpu 0 config_on
    m go
    puts stderr [m save registers $::env(CKPT_FINAL)]
  }
}
exit 0
