# args: -q -t -i -n
# The board commands: the real-time clock and its speed-up factor, names at
# each level, and the PCI words of a machine whose bus holds only the IDE
# function.
fconfigure stdout -buffering line
define dup caldrin bd
bd config cpus 2
bd config pci/start 0x20000000
bd config machine_option/NO_ROM TRUE
define machine bd m
source lib/try.tcl

# The clock: each word, then the value the display shows. The calendar text
# is the C library's, compared with date(1) in the same time zone.
proc calendar {seconds} { return [exec date -d @$seconds {+%a %b %e %H:%M:%S %Y}] }
foreach {word shown} {
  fixed 1024007219
  FIXED 1024007219
  FiXeD 1024007219
  1 1
  12abc 12
  0x40000000 1073741824
  2000000000 2000000000
} {
  set answer [m set RTC $word]
  set same [expr {$answer eq [m display RTC]}]
  set want "$shown ([calendar $shown]\n)"
  puts "RTC $word: [expr {$answer eq $want ? "ok" : "got {$answer} want {$want}"}] display same $same"
}
foreach word {0 -5 abc {}} {
  puts "RTC {$word}: [try {m set RTC $word}] then [lindex [m display RTC] 0]"
}
set now [clock seconds]
set current [lindex [m set RTC current] 0]
puts "RTC current within 5 s of the host: [expr {abs($current - $now) <= 5}]"

# The speed-up factor: 0 and negative factors are refused and the old
# factor kept.
foreach word {1 250 12abc 0x10 0 -3 junk} {
  puts "RTC_speedup $word: [try {m set RTC_speedup $word}] then [m display RTC_speedup]"
}
puts "mcm: [lindex [m mcm 0 set RTC fixed] 0] / [m mcm 0 display RTC_speedup]"

# Names at each level; the machine keeps its own.
foreach {level words} {
  machine {}
  mcm {mcm 0}
  cpu {cpu 1}
  thread {cpu 1 thread 0}
} {
  puts "$level before: [m {*}$words display name]"
  puts "$level rename: [m {*}$words set name renamed_$level]"
  puts "$level after: [m {*}$words display name]"
}
puts "other cpu: [m cpu 0 display name]"
puts "renamed twice: [m cpu 1 set name again] / [m cpu 1 display name]"
puts "machine command still [info commands m]"

# PCI without functions: empty lists, status 0; another bus is an error.
puts "devices: {[m pci devices]}"
puts "header: [try {m pci config_header dev 0 0 0}]"
puts "header bus 1: [try {m pci config_header dev 1 0 0}]"
puts "header bus 0x7: [try {m mcm 0 pci config_header dev 0x7 2 1}]"
foreach {word table} {
  mem_address_base display
  io_address_base display
  mem_address_base {set 0xC0000000}
  io_address_base {set 0x1234}
  mem_address_base display
  io_address_base display
  mem_address_base {modify 0xFFFFFFFF00000000}
  mem_address_base display
} {
  puts "pci [lindex $table 0] $word: [try {m pci [lindex $table 0] $word {*}[lrange $table 1 end]}]"
}
m quit
exit 0
