# A proxy DMA command of SPE 0 through its problem-state registers: the five
# argument writes, then the read of MFC_CMDStatus that queues it; the status.
proc spe_proxy_dma {opcode lsa ea size tag} {
  set problem 0x20000040000
  m memory set [expr {$problem + 0x3004}] 4 $lsa
  m memory set [expr {$problem + 0x3008}] 8 $ea
  m memory set [expr {$problem + 0x3010}] 4 [expr {($size << 16) | $tag}]
  m memory set [expr {$problem + 0x3014}] 4 $opcode
  return [m memory display [expr {$problem + 0x3014}] 4]
}

# The 16 doublewords of the pattern the proxy DMA tests move: word i.
proc word {i} { expr {0x0102030405060708 + $i * 0x0808080808080808} }
proc spe_dma_fill_pattern {ea} {
  for {set i 0} {$i < 16} {incr i} { m memory set [expr {$ea + 8 * $i}] 8 [word $i] }
}

# After a GET of the pattern into local store 0x1000 and a PUT of it back to
# memory at 0x50000: how many bytes arrived exactly at each end, and what
# lies just past each line (untouched).
proc spe_dma_report_pattern {} {
  set ls 0
  set put 0
  for {set i 0} {$i < 16} {incr i} {
    set got [m spu 0 display memory [expr {0x1000 + 8 * $i}] word 2]
    if {[expr {([lindex $got 0] << 32) | [lindex $got 1]}] == [word $i]} { incr ls 8 }
    if {[m memory display [expr {0x50000 + 8 * $i}] 8] == [word $i]} { incr put 8 }
  }
  puts "bytes in the local store: $ls, bytes put: $put"
  puts "past the put: [m memory display 0x50080 8], past the local store line: [m spu 0 display memory 0x1080 word 2]"
}
