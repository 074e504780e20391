# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE: STEP_A instructions,
# then saves the machine into CKPT_DIR, runs STEP_B more (the guest's
# newer stores stay in its caches), restores CKPT_DIR and runs to the exit.
define dup caldrin restore
restore config standalone-app true
restore config memory_size 512M
define machine restore m
m load elf $::env(ORACLE_GUEST)
m mode $::env(CACHE_MODE)
m step $::env(STEP_A)
puts stderr [m save both $::env(CKPT_DIR)]
m step $::env(STEP_B)
puts stderr [m ram both $::env(CKPT_DIR)]
m go
