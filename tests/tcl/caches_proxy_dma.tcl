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
spe_dma_fill_pattern 0x40000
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
spe_dma_report_pattern
m mu stats print
quit
