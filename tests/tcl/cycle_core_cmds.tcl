# args: -q -t -i -n
# mask: pointers
# The cycle core's commands: answers before the core is built, the
# configuration listing with its instruction part, the state dump, the
# chicken switch, the statistics words and the bucket words of the stats
# tables at every level.
fconfigure stdout -buffering line
source lib/try.tcl
define dup caldrin good
good config cpus 2
define machine good m
m cpu 0 config_on
puts "m core display setting -> [try {m core display setting}]"
puts "m core set chicken_switch on -> [try {m core set chicken_switch on}]"
puts "m core dump 0 -> [try {m core dump 0}]"
puts "m stats bucket_start roi -> [try {m stats bucket_start roi}]"
puts "m mode cycle -> [try {m mode cycle}]"
puts "m core display setting -> [try {m core display setting}]"
puts "m core dump 1 -> [try {m core dump 1}]"
puts "m core dump x -> [try {m core dump x}]"
puts "m core set chicken_switch maybe -> [try {m core set chicken_switch maybe}]"
puts "m core set chicken_switch off -> [try {m core set chicken_switch off}]"
puts "m core stats nothing -> [try {m core stats nothing}]"
puts "m stats bucket_create roi -> [try {m stats bucket_create roi}]"
puts "m stats bucket_create \{a \{b\} \[c] %s\} -> [try {m stats bucket_create {a {b} [c] %s}}]"
puts "m stats bucket_start \{a \{b\} \[c] %s\} -> [try {m stats bucket_start {a {b} [c] %s}}]"
puts [lindex [m core stats LIST] 8]
puts "m stats bucket_stop roi -> [try {m stats bucket_stop roi}]"
puts "m stats bucket_stop \{a \{b\} \[c] %s\} -> [try {m stats bucket_stop {a {b} [c] %s}}]"
puts "m cpu 1 thread 1 stats bucket_create t11 -> [try {m cpu 1 thread 1 stats bucket_create t11}]"
puts "m cpu 1 stats bucket_start t11 -> [try {m cpu 1 stats bucket_start t11}]"
puts "m cpu 1 thread 1 stats bucket_start t11 -> [try {m cpu 1 thread 1 stats bucket_start t11}]"
puts "m cpu 1 thread 1 stats bucket_stop t11 -> [try {m cpu 1 thread 1 stats bucket_stop t11}]"
puts "m mcm 0 core dump 0 -> [try {m mcm 0 core dump 0}]"
puts "m cpu 1 thread 0 core stats reset -> [try {m cpu 1 thread 0 core stats reset}]"
m quit
exit 0
