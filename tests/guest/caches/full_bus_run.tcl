# Runs the stand-alone guest ORACLE_GUEST in FULL mode on a machine whose
# L2 has the size L2_SIZE, then prints the caches' exported counts; the
# bus's statistics (the transactions of the L2s' misses, castouts and
# pushes) go to the messages with the report.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
oracle config cache/L2/size_in_bytes $::env(L2_SIZE)
define machine oracle m
m mode full
m load elf $::env(ORACLE_GUEST)
m go
puts "COUNTS [m caches stats export]"
m bus stats print
