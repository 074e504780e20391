# args: -q -t -i -n
# DMA across switches of the simulation mode: proxy commands queued on two
# SPEs, part of them moved, then `m mode full`, `simple`, `simple_warmup`,
# `fast` and `simple` again while they are in flight. No PowerPC thread runs, so
# the DMA jobs lead each switch. In the cache modes the rest moves over the
# bus interface units; in every case each byte lands once: the local store
# and memory hold what the commands moved, the counters count each 128-byte
# chunk once, and the tags complete. In the CYCLE mode the DMA goes on
# over the bus interface units as well and completes there; back in SIMPLE
# nothing moves twice.
fconfigure stdout -buffering line
source lib/try.tcl
set source 0x100000
set target 0x200000
proc ls {spe} { expr {0x20000000000 + $spe * 0x80000} }
proc problem {spe} { expr {[ls $spe] + 0x40000} }
proc priv1 {spe} { expr {0x20000400000 + $spe * 0x2000} }
proc word {i} { expr {(0x0101010101010101 * ($i & 0xFF)) ^ ($i << 16)} }
proc submit {spe lsa ea size tag opcode} {
  set p [problem $spe]
  m memory set [expr {$p + 0x3004}] 4 $lsa
  m memory set [expr {$p + 0x3008}] 8 $ea
  m memory set [expr {$p + 0x3010}] 4 [expr {($size << 16) | $tag}]
  m memory set [expr {$p + 0x3014}] 4 $opcode
  return [m memory display [expr {$p + 0x3014}] 4]
}
# The bytes, in 8-byte words from `at` on, that hold word(first + i).
proc matching {at first size} {
  set n 0
  for {set i 0} {$i < $size} {incr i 8} {
    if {[m memory display [expr {$at + $i}] 8] == [word [expr {$first + $i / 8}]]} { incr n 8 }
  }
  return $n
}
# Bytes of the three commands moved so far: SPE 0's 16 KB GET and 2 KB PUT,
# SPE 3's 4 KB GET.
proc moved {} {
  global source target
  list [matching [expr {[ls 0] + 0x10000}] 0 0x4000] [matching $target 0x1000 0x800] \
      [matching [expr {[ls 3] + 0x20000}] 0x800 0x1000]
}
proc counters {spe} {
  array set s [m mfc $spe stats export]
  return "gets $s(dma_get) get bytes $s(dma_get_bytes) puts $s(dma_put) put bytes $s(dma_put_bytes)"
}
# Each case starts from clear targets and counters.
proc queued {} {
  global source target
  foreach spe {0 3} {
    m memory set [expr {[problem $spe] + 0x321C}] 4 0x26
    m mfc $spe stats reset
  }
  for {set i 0} {$i < 0x4000} {incr i 8} { m memory set [expr {[ls 0] + 0x10000 + $i}] 8 0 }
  for {set i 0} {$i < 0x1000} {incr i 8} { m memory set [expr {[ls 3] + 0x20000 + $i}] 8 0 }
  for {set i 0} {$i < 0x808} {incr i 8} { m memory set [expr {$target + $i}] 8 0 }
  puts "GET [submit 0 0x10000 $source 0x4000 1 0x40]"
  puts "PUT [submit 0 0x8000 $target 0x800 2 0x20]"
  puts "GET on SPE 3 [submit 3 0x20000 [expr {$source + 0x4000}] 0x1000 5 0x40]"
}
proc in_flight {} {
  set part [moved]
  puts "part way: [expr {[lindex $part 0] > 0 && [lindex $part 0] < 0x4000}]"
  return $part
}
proc finish {} {
  global target
  puts "moved [moved]"
  foreach spe {0 3} {
    puts "SPE $spe: [counters $spe]"
    puts "SPE $spe: tags [m memory display [expr {[problem $spe] + 0x322C}] 4] queue [m memory display [expr {[problem $spe] + 0x3104}] 4]"
  }
  puts "past the PUT [m memory display [expr {$target + 0x800}] 8]"
}

define dup caldrin c
c config memory_size 64M
define machine c m
foreach spe {0 3} { m memory set [priv1 $spe] 8 0x21 }
for {set i 0} {$i < 0x5000} {incr i 8} { m memory set [expr {$source + $i}] 8 [word [expr {$i / 8}]] }
for {set i 0} {$i < 0x800} {incr i 8} { m memory set [expr {[ls 0] + 0x8000 + $i}] 8 [word [expr {0x1000 + $i / 8}]] }

foreach mode {full simple simple_warmup fast simple} {
  puts "-- into $mode with DMA in flight"
  queued
  m cycle 100
  in_flight
  puts [try [list m mode $mode]]
  m cycle 200000
  puts [m display mode]
  finish
}

puts "-- into cycle with DMA in flight, and back"
queued
m cycle 100
in_flight
puts [try {m mode cycle}]
m cycle 200000
puts [m display mode]
finish
puts [try {m mode simple}]
m cycle 200000
puts [m display mode]
finish
quit
