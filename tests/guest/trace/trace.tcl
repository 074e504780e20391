# Runs the guest of TRACE_GUEST with the trace consumer TRACE_PROBE loaded
# (its log goes to TRACE_LOG) and the instruction profile on, until it exits.
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(TRACE_GUEST)
if {[info exists ::env(TRACE_THREADS)]} { trc threads $::env(TRACE_THREADS) }
for {set i 0} {$i < $::env(TRACE_CONSUMERS)} {incr i} {
  puts "consumer [trc load $::env(TRACE_PROBE) $::env(TRACE_LOG).$i]"
}
trc prof on
trc on
m go
trc off
trc prof off
exit 0
