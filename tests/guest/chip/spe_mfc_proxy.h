/* What the chip guests that drive SPE 0 from the PowerPC side share: the
 * addresses of SPE 0's local store, problem-state proxy registers and
 * privilege-1 area, loads and stores that sync after themselves, and a
 * proxy command submitted through the argument registers. */
#pragma once

typedef unsigned long u64;
typedef unsigned int u32;

#define SPE0_LS 0x20000000000UL
#define PROBLEM (SPE0_LS + 0x40000)
#define PRIV1 0x20000400000UL

#define MFC_LSA (PROBLEM + 0x3004)
#define MFC_EA (PROBLEM + 0x3008)
#define MFC_SIZE_TAG (PROBLEM + 0x3010)
#define MFC_CMD (PROBLEM + 0x3014)
#define MFC_QSTATUS (PROBLEM + 0x3104)
#define MFC_SR1 PRIV1
#define INT_STAT_CLASS0 (PRIV1 + 0x140)

static inline void st8(u64 address, unsigned char value) {
  __asm__ volatile("stb %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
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

/* Waits a bounded while for the proxy queue to drain. */
static inline u32 drained(void) {
  u32 status = 0;
  for (int i = 0; i < 100000; ++i) {
    status = ld32(MFC_QSTATUS);
    if (status & 0x80000000u) break;
  }
  return status;
}

static inline u32 proxy(u32 lsa, u64 ea, u32 size, u32 tag, u32 command) {
  st32(MFC_LSA, lsa);
  st64(MFC_EA, ea);
  st32(MFC_SIZE_TAG, (size << 16) | tag);
  st32(MFC_CMD, command);
  return ld32(MFC_CMD);
}
