# Runs the stand-alone guest ORACLE_GUEST in CACHE_MODE on a machine whose
# caches have the geometry the reference model is given (L1D and L1I of
# 32 KB with 2 ways, an L2 of 512 KB with 8 ways, lines of 128 bytes, and
# with MODEL_L3 an L3 of that size). In
# SIMPLE mode the storage layer's MEM_REFS trace goes to the messages; in a
# cache mode the exported counts and the statistics report are printed.
define dup caldrin model
model config standalone-app true
model config memory_size 512M
foreach {key value} {
  L1D/size_in_bytes 32K L1D/associativity 2 L1D/line_size 128 L1D/rep_mode LRU
  L1I/size_in_bytes 32K L1I/associativity 2 L1I/line_size 128 L1I/rep_mode LRU
  L2/size_in_bytes 512K L2/associativity 8 L2/line_size 128 L2/rep_mode LRU L2/num_slices 1
} {
  model config cache/$key $value
}
# MODEL_L3 (a size): an L3 of 16 ways below the L2.
if {[info exists ::env(MODEL_L3)]} {
  model config cache/L3/size_in_bytes $::env(MODEL_L3)
  model config cache/L3/associativity 16
  model config cache/L3/line_size 128
}
define machine model m
m load elf $::env(ORACLE_GUEST)
if {$::env(CACHE_MODE) eq "simple"} {
  simdebug set MEM_REFS 1
  m go
  simdebug set MEM_REFS 0
} else {
  m mode $::env(CACHE_MODE)
  m go
  puts "COUNTS [m caches stats export]"
  m caches stats print
}
