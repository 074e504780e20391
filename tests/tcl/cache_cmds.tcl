# args: -q -t -i -n
# The cache commands: statistics words, the eight delays of display and set
# (also charged by caches already built), the cache display of a processor,
# and the probabilistic cache model's latencies and miss rates.
fconfigure stdout -buffering line
define dup caldrin bd
bd config cpus 2
bd config machine_option/NO_ROM TRUE
define machine bd m
source lib/try.tcl

foreach word {L1I_Tag_Delay L1I_Data_Delay L1D_Tag_Delay L1D_Data_Delay L2_Tag_Delay L2_Data_Delay
              L3_Tag_Delay L3_Data_Delay} {
  puts "display $word: [try {m caches display $word}]"
}
foreach {word value} {L2_Tag_Delay 12 L1D_Data_Delay 0x10 L2_Data_Delay zz} {
  puts "set $word $value: [try {m caches set $word $value}] then [m caches display $word]"
}

# Statistics words in any case; an unknown word succeeds silently; print
# and dump print the report (before any cache is built, its frame alone).
foreach word {on maybe Print dump Off ON reset} { puts "stats $word: [try {m caches stats $word}]" }
puts "no word: [try {m caches stats}]"

# The caches are built on entering a cache mode, and a delay set then is
# what they charge.
m mode simple_warmup
puts "set L2_Tag_Delay 9: [m caches set L2_Tag_Delay 9]"
puts "export: [m caches stats export]"
puts "export again: [m caches stats export]"
m mode simple

puts "cpu display: [try {m cpu 0 display caches}]"

foreach {word value} {
  l1_latency_time 5 l2_latency_time 30 l3_latency_time 60
  memory_read_latency_time 140 memory_write_latency_time 77 memory_write_latency_time bad
  l1_miss_rate 1.5 l2_miss_rate -0.25 l3_miss_rate 0.5 l3_miss_rate abc
} {
  puts "$word $value: [try {m mcm 0 set probablistic-caches $word $value}]"
}
m quit
quit
