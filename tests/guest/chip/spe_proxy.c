/* SPE 0 driven from the PowerPC side alone, in hypervisor real mode as the
 * loader leaves it: the guest opens the local-store window with MFC_SR1,
 * writes and reads local store through it, fills the inbound mailbox, and
 * submits proxy commands through the five argument registers and
 * MFC_CMDStatus: a GET and a PUT whose bytes it reads back once the queue
 * has drained, one whose arguments come out of order,
 * and a misaligned one that suspends the queues until MFC_CNTL purges
 * them. It prints what it read through the call-through console write
 * (code 0) and stops the run (code 31). */
#include "spe_mfc_proxy.h"

#define PRIV2 (SPE0_LS + 0x60000)
#define SPU_IN_MBOX (PROBLEM + 0x400C)
#define SPU_MBOX_STAT (PROBLEM + 0x4014)
#define MFC_CNTL (PRIV2 + 0x3000)

#include "../../support/callthru_console.h"

void _start(void) {
  st64(MFC_SR1, 0x21);
  out_hex_line("qstatus ", ld32(MFC_QSTATUS), 8);
  st64(SPE0_LS + 0x100, 0x0123456789ABCDEFUL);
  out_hex_line("ls word ", ld32(SPE0_LS + 0x104), 8);
  out_hex_line("ls byte ", ld8(SPE0_LS + 0x101), 2);
  out_hex_line("mbox empty ", ld32(SPU_MBOX_STAT), 8);
  st32(SPU_IN_MBOX, 0x1234);
  st32(SPU_IN_MBOX, 0x5678);
  out_hex_line("mbox two ", ld32(SPU_MBOX_STAT), 8);

  for (u64 i = 0; i < 0x100; i += 8) st64(0x10080 + i, 0xF0E0D0C0B0A09000UL + i);
  out_hex_line("get status ", proxy(0x100, 0x10080, 0x100, 1, 0x40), 8);
  out_hex_line("qstatus after get ", drained(), 8);
  out_hex_line("get moved ", ld64(SPE0_LS + 0x100), 16);
  out_hex_line("get moved last ", ld64(SPE0_LS + 0x1F8), 16);

  st64(SPE0_LS + 0x300, 0x0011223344556677UL);
  st64(SPE0_LS + 0x308, 0x8899AABBCCDDEEFFUL);
  out_hex_line("put status ", proxy(0x300, 0x20000, 0x10, 2, 0x20), 8);
  out_hex_line("qstatus after put ", drained(), 8);
  out_hex_line("put moved ", ld64(0x20000), 16);
  out_hex_line("put moved second ", ld64(0x20008), 16);

  /* MFC_Size before MFC_EA spoils the sequence. */
  st32(MFC_LSA, 0x200);
  st32(MFC_SIZE_TAG, (0x80 << 16) | 2);
  st64(MFC_EA, 0x10000);
  st32(MFC_CMD, 0x40);
  out_hex_line("out of order status ", ld32(MFC_CMD), 8);

  /* A 16-byte GET at EA 8 mod 16 is taken with its alignment error. */
  out_hex_line("misaligned status ", proxy(0x208, 0x10008, 16, 3, 0x40), 8);
  out_hex_line("cntl suspended ", ld64(MFC_CNTL), 16);
  out_hex_line("class0 ", ld64(INT_STAT_CLASS0), 16);
  st64(INT_STAT_CLASS0, 1);
  st64(MFC_CNTL, 0x8000);
  out_hex_line("cntl purged ", ld64(MFC_CNTL), 16);
  out_hex_line("qstatus purged ", ld32(MFC_QSTATUS), 8);
  callthru(31, 0, 0);
  for (;;) {
  }
}
