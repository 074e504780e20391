# Runs the stand-alone guest named by ORACLE_GUEST in the cache mode named by
# CACHE_MODE and prints the caches' exported counts.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m mode $::env(CACHE_MODE)
m load elf $::env(ORACLE_GUEST)
m go
puts "COUNTS [m caches stats export]"
