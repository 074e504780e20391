# args: -q -t -i -n
# The "ide" words of an MCM: the capabilities and their refusals, "modify"
# as a hidden "set", the drive words handing on to the disk set-up words
# and a drive word with nothing after it.
fconfigure stdout -buffering line
define dup caldrin bd
bd config memory_size 0x1000000
bd config pci/start 0x07000000
bd config machine_option/NO_ROM TRUE
define machine bd m
source lib/try.tcl

foreach {name script} {
  "set dma_support 2" {m mcm 0 ide capabilities set dma_support 2}
  "display dma_support" {m mcm 0 ide capabilities display dma_support}
  "modify dma_support 1" {m mcm 0 ide capabilities modify dma_support 1}
  "malformed dma_support" {m mcm 0 ide capabilities set dma_support 12zz}
  "after it" {m mcm 0 ide capabilities display dma_support}
  "disk_latencies maybe" {m mcm 0 ide capabilities set disk_latencies maybe}
  "after it" {m mcm 0 ide capabilities display disk_latencies}
  "disk_latencies on" {m mcm 0 ide capabilities set disk_latencies on}
  "primary master path" {m mcm 0 ide primary master path /nonexistent/disk.img}
  "secondary slave cow_mode" {m mcm 0 ide secondary slave cow_mode rw}
} {
  puts "$name: [try $script]"
}
puts "capabilities listing: [try {m mcm 0 ide capabilities}]"
puts "drive word alone: [lindex [split [try {m mcm 0 ide primary master}] :] 0]"
