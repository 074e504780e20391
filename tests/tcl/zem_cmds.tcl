# args: -q -t -i -n
# The chip's words of a two-MCM Caldrin machine: the vorn, spu and mfc
# selectors with their number checks, the chip's display words, the iic and
# ioif argument checks and the VORNs settings with their refusals.
fconfigure stdout -buffering line
define dup caldrin two
two config number_of_MCMs 2
two config mcm/1/vorn/bp_base 0x30000000000
two config machine_option/NO_ROM TRUE
define machine two m
source lib/try.tcl

# Selectors. vorn N reaches the same words as mcm N; M:N names MCM M's SPU N.
m mcm 1 spu 3 set pc 0x240
foreach {name script} {
  "vorn 1 bp_base" {m vorn 1 display bp_base}
  "mcm 1 bp_base" {m mcm 1 display bp_base}
  "vorn 0 bp_base" {m vorn 0 display bp_base}
  "vorn 2" {m vorn 2 display bp_base}
  "vorn x" {m vorn x display bp_base}
  "vorn alone" {m vorn}
  "spu 1:3" {m spu 1:3 display pc}
  "spu 3" {m spu 3 display pc}
  "spu 8" {m spu 8 display pc}
  "spu 3:1" {m spu 3:1 display pc}
  "spu 1:2:3" {m spu 1:2:3 display pc}
  "spu -1" {m spu -1 display pc}
  "spu 0.5" {m spu 0.5 display pc}
  "spu alone" {m spu}
  "mfc 9" {m mfc 9 display name}
  "mfc alone" {m mfc}
  "mfc 1:3" {m mfc 1:3 display name}
} {
  puts "$name: [try $script]"
}

# The chip's display words on each MCM.
foreach word {bp_base ioif0_base ioif0_mask ioif1_base ioif1_mask partial_good} {
  puts "$word: [try [list m mcm 0 display $word]] [try [list m mcm 1 display $word]]"
}

# The iic and ioif words refuse bad arguments before they act.
foreach {name script} {
  "iic display" {m iic display}
  "io_translation type 3" {m iic interrupt io_translation 0 3}
  "io_translation ioif 2" {m iic interrupt io_translation 2 1}
  "io_translation one word" {m iic interrupt io_translation 0}
  "generate_exception type 3" {m ioif generate_exception 0 3}
  "generate_exception ioif 2" {m ioif generate_exception 2 1}
  "generate_exception one word" {m ioif generate_exception 0}
  "use_tcl_callbacks ioif 5" {m ioif use_tcl_callbacks 5 on}
  "use_tcl_callbacks no words" {m ioif use_tcl_callbacks}
} {
  puts "$name: [try $script]"
}

# An IPI from INT_GENERATION_PU0 above INT_CPL_PU0 is shown while pending;
# the destructive read of INT_PENDING takes it.
m memory set 0x20000508418 8 0xF8
m memory set 0x20000508410 8 0x40
puts "pending: [try {m iic display}]"
puts "taken: [m memory display 0x20000508408 8]"
puts "after it: [try {m iic display}]"

# An I/O translation interrupt by command: IIC_IRR routes it to destination
# 14 at priority 0x50 and IOCX 0x928 lets segment faults through; a second
# one while IIC_ISR bit 0x4 is set posts nothing. The IPI taken above left
# INT_CPL_PU0 at its priority: open it again first.
puts "INT_CPL_PU0 after the IPI: [m memory display 0x20000508418 8]"
m memory set 0x20000508418 8 0xF8
m memory set 0x20000508440 8 0x500E
m memory set 0x20000510928 8 0x4000000000000000
puts "io_translation 0 1: [try {m iic interrupt io_translation 0 1}]"
puts "IIC_ISR: [m memory display 0x20000508448 8]"
puts "pending: [try {m iic display}]"
puts "again: [try {m iic interrupt io_translation 0 1}]"
puts "still one: [try {m iic display}]"
puts "generate_exception 1 2: [try {m ioif generate_exception 1 2}]"
puts "vornb_livelock: [try {m iic interrupt vornb_livelock}]"
puts "use_tcl_callbacks 0 on: [try {m ioif use_tcl_callbacks 0 on}]"
puts "use_tcl_callbacks 1 OFF: [try {m ioif use_tcl_callbacks 1 OFF}]"

# VORNs: a delay word without a value shows it and changes nothing; a bad
# or negative value is refused and keeps the old one.
foreach {name script} {
  "sbi ls_read" {m VORNs mfc set sbi ls_read}
  "sbi ls_read x" {m VORNs mfc set sbi ls_read x}
  "sbi ls_read -3" {m VORNs mfc set sbi ls_read -3}
  "after them" {m VORNs mfc display sbi ls_read}
  "sbi ls_read 20" {m VORNs mfc set sbi ls_read 20}
  "after it" {m VORNs mfc display sbi ls_read}
  "dma smm_hit x" {m VORNs mfc set dma smm_hit x}
  "func_dma getllar 7" {m VORNs mfc modify func_dma getllar 7}
  "func_dma display getllar" {m VORNs mfc display func_dma getllar}
  "sbi bus_retry_max y" {m VORNs mfc set sbi bus_retry_max y}
  "channel update" {m VORNs mfc display channel update}
  "rsv revoke" {m VORNs mfc display rsv revoke}
  "mmio ls_access" {m VORNs mfc display mmio ls_access}
  "adv_limit x" {m VORNs spu set adv_limit x}
  "adv_limit -1" {m VORNs spu set adv_limit -1}
  "adv_limit 500" {m VORNs spu set adv_limit 500}
  "adv_limit shown" {m VORNs spu display adv_limit}
  "spin_thresh 1.5" {m VORNs spu set spin_thresh 1.5}
  "spin_thresh shown" {m VORNs spu display spin_thresh}
  "spin_detect maybe" {m VORNs spu set spin_detect maybe}
  "spin_detect shown" {m VORNs spu display spin_detect}
  "spin_detect yes" {m VORNs spu set spin_detect yes}
  "spin_detect shown" {m VORNs spu display spin_detect}
} {
  puts "$name: [try $script]"
}

# Both clock display words print the same text.
puts "spu frequency and stepdown agree: [expr {[m VORNs spu display frequency] eq [m VORNs spu display stepdown]}]"
puts "spu frequency: [m VORNs spu display frequency]"
puts "mfc stepdown: [m VORNs mfc display stepdown]"
puts "set mfc frequency bad: [try {m VORNs mfc set frequency fast}]"

# The tables list under their names.
puts [try {m VORNs}]
puts [try {m VORNs spu set}]
puts [try {m VORNs mfc set sbi}]
puts [try {m VORNs mfc display func_dma}]
puts [try {m iic}]
puts [try {m ioif}]
m quit

# With no PVR configured the processor's PVR is the chip version's.
define dup caldrin dd20
dd20 config processor/chip_version DD2.0
dd20 config processor/initial/PVR 0
dd20 config machine_option/NO_ROM TRUE
define machine dd20 v
puts "DD2.0 pvr: [try {v cpu 0 display spr pvr}]"
v quit
