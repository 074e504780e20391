/* SPE 0 driven from the PowerPC side alone, in hypervisor real mode as the
 * loader leaves it: the guest opens the local-store window with MFC_SR1,
 * writes and reads local store through it, fills the inbound mailbox, and
 * submits proxy commands through the five argument registers and
 * MFC_CMDStatus: a well-formed GET, one whose arguments come out of order,
 * and a misaligned one that suspends the queues until MFC_CNTL purges
 * them. It prints what it read through the call-through console write
 * (code 0) and stops the run (code 31). */
typedef unsigned long u64;
typedef unsigned int u32;

#define SPE0_LS 0x20000000000UL
#define PROBLEM (SPE0_LS + 0x40000)
#define PRIV2 (SPE0_LS + 0x60000)
#define PRIV1 0x20000400000UL

#define MFC_LSA (PROBLEM + 0x3004)
#define MFC_EA (PROBLEM + 0x3008)
#define MFC_SIZE_TAG (PROBLEM + 0x3010)
#define MFC_CMD (PROBLEM + 0x3014)
#define MFC_QSTATUS (PROBLEM + 0x3104)
#define SPU_IN_MBOX (PROBLEM + 0x400C)
#define SPU_MBOX_STAT (PROBLEM + 0x4014)
#define MFC_SR1 PRIV1
#define INT_STAT_CLASS0 (PRIV1 + 0x140)
#define MFC_CNTL (PRIV2 + 0x3000)

#include "../../support/callthru_console.h"

static inline void st32(u64 address, u32 value) {
  __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
static inline void st64(u64 address, u64 value) {
  __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
static inline u32 ld32(u64 address) {
  u32 v;
  __asm__ volatile("lwz %0,0(%1)\n\tsync" : "=r"(v) : "b"(address) : "memory");
  return v;
}
static inline u64 ld64(u64 address) {
  u64 v;
  __asm__ volatile("ld %0,0(%1)\n\tsync" : "=r"(v) : "b"(address) : "memory");
  return v;
}
static inline unsigned char ld8(u64 address) {
  unsigned char v;
  __asm__ volatile("lbz %0,0(%1)\n\tsync" : "=r"(v) : "b"(address) : "memory");
  return v;
}

static u32 proxy(u32 lsa, u64 ea, u32 size, u32 tag, u32 command) {
  st32(MFC_LSA, lsa);
  st64(MFC_EA, ea);
  st32(MFC_SIZE_TAG, (size << 16) | tag);
  st32(MFC_CMD, command);
  return ld32(MFC_CMD);
}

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

  out_hex_line("get status ", proxy(0x100, 0x10080, 0x100, 1, 0x40), 8);
  out_hex_line("qstatus after get ", ld32(MFC_QSTATUS), 8);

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
