# args: -q -t -i -n
# With the caches on (FULL), a proxy GET of 128 bytes of main memory into
# SPE 0's local store and a PUT of them back to another line of memory cross
# the coherent bus to the memory controller. Nothing else runs, so the
# memory unit's report counts exactly the GET's read and the PUT's write;
# the bytes arrive exactly, and the bytes beside them stay as they were.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
source lib/spe_dma.tcl
set problem 0x20000040000
proc word {i} { expr {0x0102030405060708 + $i * 0x0808080808080808} }
for {set i 0} {$i < 16} {incr i} { m memory set [expr {0x40000 + 8 * $i}] 8 [word $i] }
m mfc 0 set priv sr1 0x21
puts [try {m caches set on}]
puts [m display mode]
# Prxy_QueryMask: tags 1 and 2.
m memory set [expr {$problem + 0x321C}] 4 6
puts "GET: MFC_CMDStatus [spe_proxy_dma 0x40 0x1000 0x40000 128 1]"
m cycle 20000
puts "Prxy_TagStatus after the GET: [m memory display [expr {$problem + 0x322C}] 4]"
puts "PUT: MFC_CMDStatus [spe_proxy_dma 0x20 0x1000 0x50000 128 2]"
m cycle 20000
puts "Prxy_TagStatus after the PUT: [m memory display [expr {$problem + 0x322C}] 4]"
set ls 0
set put 0
for {set i 0} {$i < 16} {incr i} {
  set got [m spu 0 display memory [expr {0x1000 + 8 * $i}] word 2]
  if {[expr {([lindex $got 0] << 32) | [lindex $got 1]}] == [word $i]} { incr ls 8 }
  if {[m memory display [expr {0x50000 + 8 * $i}] 8] == [word $i]} { incr put 8 }
}
puts "bytes in the local store: $ls, bytes put: $put"
puts "past the put: [m memory display 0x50080 8], past the local store line: [m spu 0 display memory 0x1080 word 2]"
m mu stats print
quit
