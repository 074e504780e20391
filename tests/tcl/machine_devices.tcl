# args: -q -t -i -n
# The configuration places the generic devices: PCI and RTC windows, two
# MCMs with qualified names, RAM regions at their 4 GB strides.
fconfigure stdout -buffering line
define dup caldrin board
board config number_of_MCMs 2
board config cpus 0
board config memory_regions 2
board config pci/start 0x20000000
board config rtc/start 0x20001000
board config machine_option/NO_ROM TRUE
puts [define machine board b]
puts [b display memorymap]
puts [b mcm 1 display memorymap]
b quit
define dup caldrin small
small config memory_size 64M
small config pci/start 0x30000000
small config pci/end 0x3000003F
small config ROM/file_name /nonexistent/rom.bin
puts [define machine small s]
puts [s display memorymap]
s quit
exit 0
