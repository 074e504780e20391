# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE with the L1D's data
# and tag delays DD and TD, and prints the machine's cycles and the caches'
# exported counts.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
oracle config cache/L1D/data_delay $::env(DD)
oracle config cache/L1D/tag_delay $::env(TD)
define machine oracle m
m mode $::env(CACHE_MODE)
m load elf $::env(ORACLE_GUEST)
m go
puts "CYCLES [m display cycles]"
puts "COUNTS [m caches stats export]"
