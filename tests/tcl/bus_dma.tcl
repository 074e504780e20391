# args: -q -t -i -n
# With the caches on, an SPE's proxy DMA crosses the coherent bus: a GET of
# a ROM word is answered by the I/O bridge, a GET of another SPE's local
# store by that SPE's bus unit, a PUT into it lands there; the bus counts
# the transactions.
fconfigure stdout -buffering line
define dup caldrin c
define machine c m
source lib/try.tcl
source lib/spe_dma.tcl
m caches set on
puts "mode: [m display mode]"
m mfc 1 set priv sr1 0x21
set ls1 0x20000080000
puts "ROM: [m memory display 0xF0000000 8] [m memory display 0xF0000008 8]"
m memory set [expr {$ls1 + 0x1000}] 8 0x1122334455667788
puts "SPE 1 local store: [m memory display [expr {$ls1 + 0x1000}] 8]"
puts "GET ROM: [spe_proxy_dma 0x40 0x1000 0xF0000000 16 1]"
puts "GET SPE 1: [spe_proxy_dma 0x40 0x2000 [expr {$ls1 + 0x1000}] 8 2]"
m spu 0 set memory 0x3000 word 0xCAFEF00D
puts "PUT SPE 1: [spe_proxy_dma 0x20 0x3000 [expr {$ls1 + 0x3000}] 4 3]"
m cycle 100000
puts "SPE 0 0x1000: [try {m spu 0 display memory 0x1000 word 4}]"
puts "SPE 0 0x2000: [try {m spu 0 display memory 0x2000 word 2}]"
puts "SPE 1 0x3000: [m memory display [expr {$ls1 + 0x3000}] 4]"
m bus stats print
