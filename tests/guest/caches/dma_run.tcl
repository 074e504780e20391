# Runs the real-mode chip guest ORACLE_GUEST in the mode GUEST_MODE on a
# Caldrin machine; the caches' exported counts follow its output.
define dup caldrin g
g config memory_size 64M
define machine g m
m mode $::env(GUEST_MODE)
m load elf $::env(ORACLE_GUEST)
m go
puts "COUNTS [m caches stats export]"
exit 0
