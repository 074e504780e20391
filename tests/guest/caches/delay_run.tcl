# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE with the L1D's data
# and tag delays DD and TD, and prints the machine's cycles and the caches'
# exported counts. The bus and the memory controllers run untimed, so that
# the cycles the misses spend on the bus do not depend on where the caches'
# own delays put them against the bus's and the memory's clocks.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
oracle config cache/L1D/data_delay $::env(DD)
oracle config cache/L1D/tag_delay $::env(TD)
oracle config bus/timing false
oracle config mu/timing false
define machine oracle m
m mode $::env(CACHE_MODE)
m load elf $::env(ORACLE_GUEST)
m go
puts "CYCLES [m display cycles]"
puts "COUNTS [m caches stats export]"
