# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE to its exit, then,
# still in that mode, saves the machine into CKPT_DIR and writes the bytes
# at MARKER_ADDRESS into MARKER_FILE with "memory fwrite"; then loads
# NEW_FILE over them with "memory fread" and writes them into NEW_COPY.
define dup caldrin services
services config standalone-app true
services config memory_size 512M
define machine services m
m load elf $::env(ORACLE_GUEST)
m mode $::env(CACHE_MODE)
m go
puts stderr [m save both $::env(CKPT_DIR)]
m memory fwrite $::env(MARKER_ADDRESS) 64 $::env(MARKER_FILE)
m memory fread $::env(MARKER_ADDRESS) 64 $::env(NEW_FILE)
m memory fwrite $::env(MARKER_ADDRESS) 64 $::env(NEW_COPY)
