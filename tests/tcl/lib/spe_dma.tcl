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
