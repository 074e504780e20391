# args: -q -t -i -n
# The chip's I/O side from the command line: the IOIF tester joined to
# IOIF0's input port moves memory into its local store and back, the IOC
# registers move the IOIF0 window, and bad accesses report and go on.
fconfigure stdout -buffering line
define machine caldrin m
proc try {args} {
  set rc [catch {uplevel 1 $args} r]
  puts "[join $args] -> $rc <$r>"
}
try m catalog parts create ioif_tester t0 0
try m catalog connections make t0 1 ioc_wrapper_0 0
for {set i 0} {$i < 0x100} {incr i 4} { m memory set [expr {0x40000 + $i}] word [expr {0xC0DE0000 + $i}] }
# Local store at 0xE0700000; 0x100 bytes from 0x40000 to local address 0x80.
try m memory set 0xE0600030 8 0xE0700000
try m memory set 0xE0600010 8 0x40000
try m memory set 0xE0600018 8 0x80
try m memory set 0xE0600020 8 0x100
try m memory set 0xE0600000 8 1
try m memory display 0xE0600008 8
try m memory display 0xE0700080 word 4
try m memory display 0xE0700174 word 3
# Back to 0x50000 with command 2.
try m memory set 0xE0600010 8 0x50000
try m memory set 0xE0600000 8 2
try m memory display 0x500F0 word 4
# Transform 3 over 128 bytes from local address 0: 1, 2, 4, ... 0x80000000.
try m memory set 0xE0600018 8 0
try m memory set 0xE0600020 8 128
try m memory set 0xE0600028 8 3
try m memory set 0xE0600000 8 3
try m memory display 0xE0700000 word 4
try m memory display 0xE0700070 word 4
# Less than one block is refused; a 4-byte register read is a fatal error.
try m memory set 0xE0600020 8 64
try m memory set 0xE0600000 8 1
try m memory display 0xE0600000 word
# The IOC registers: IOIF0's mask, and a new one that is not a run of ones.
try m memory display 0x20000511C18 8
try m memory display 0x20000511C40 8
try m memory set 0x20000511C40 8 1
try m memory set 0x20000511C18 8 0x800003A000000000
try m memory display 0x20000511C18 8
try m memory display 0x20000511C18 word
puts [m display memorymap]
m quit
exit 0
