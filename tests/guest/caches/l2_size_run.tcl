# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE on a machine whose
# L2 has the size L2_SIZE (0: the L1s sit over memory), then prints the
# caches' exported counts.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
oracle config cache/L2/size_in_bytes $::env(L2_SIZE)
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m mode $::env(CACHE_MODE)
m go
puts "COUNTS [m caches stats export]"
