/* SPE 0's list, signal, cache and lock-line commands from the PowerPC side
 * alone, in hypervisor real mode: a GETL of four elements whose landing
 * places the guest works out itself and compares byte by byte, an SDCRZ,
 * a SNDSIG into SPE 1's signal register, a PUT into a line the guest holds
 * a reservation on, and GETLLAR/PUTLLC with and without a store of the
 * guest's own between them. It prints what it found through the
 * call-through console write (code 0) and stops the run (code 31). */
#include "spe_mfc_proxy.h"

#define SPE1_SIG1 (SPE0_LS + 0x80000 + 0x40000 + 0x1400C)

#include "../../support/callthru_console.h"

static inline u32 lwarx(u64 address) {
  u32 v;
  __asm__ volatile("lwarx %0,0,%1" : "=r"(v) : "r"(address) : "memory");
  return v;
}
/* 1 when the conditional store was done (CR0 EQ). */
static inline u32 stwcx(u64 address, u32 value) {
  u32 cr;
  __asm__ volatile("stwcx. %1,0,%2\n\tmfcr %0" : "=r"(cr) : "r"(value), "r"(address) : "memory", "cr0");
  return (cr >> 29) & 1;
}

static unsigned char pattern(u64 address) { return (unsigned char)(address * 13 + 5); }

static const u32 sizes[4] = {0x20, 4, 2, 0x30};
static const u32 eas[4] = {0x40200, 0x40244, 0x4027A, 0x40300};

static void getl(void) {
  const u32 lsa = 0x3000;
  for (u64 a = 0x40200; a < 0x40340; ++a) st8(a, pattern(a));
  for (u64 a = 0; a < 0x100; a += 8) st64(SPE0_LS + lsa + a, 0xEEEEEEEEEEEEEEEEUL);
  for (int i = 0; i < 4; ++i) st64(SPE0_LS + 0x2000 + 8 * i, ((u64)sizes[i] << 32) | eas[i]);
  out_hex_line("getl status ", proxy(lsa, 0x2000, 32, 3, 0x44), 8);
  out_hex_line("getl drained ", drained(), 8);
  /* Each element starts at the 16-byte boundary after the previous one
   * ends, moved on by its address's offset inside 16 bytes. */
  unsigned char want[0x100];
  for (int b = 0; b < 0x100; ++b) want[b] = 0xEE;
  u32 next = lsa;
  for (int i = 0; i < 4; ++i) {
    u32 start = (next + 15) & ~15u;
    start += eas[i] & 15;
    for (u32 b = 0; b < sizes[i]; ++b) want[start - lsa + b] = pattern(eas[i] + b);
    next = start + sizes[i];
  }
  u32 bad = 0;
  for (u32 b = 0; b < 0x100; ++b)
    if (ld8(SPE0_LS + lsa + b) != want[b]) ++bad;
  out_hex_line("getl mismatches ", bad, 8);
}

static void cache_and_signal(void) {
  for (u64 a = 0x41000; a < 0x41100; a += 8) st64(a, 0x7777777777777777UL);
  out_hex_line("sdcrz status ", proxy(0, 0x41050, 16, 4, 0x89), 8);
  drained();
  u32 zero = 0;
  for (u64 a = 0x41000; a < 0x41080; ++a)
    if (ld8(a) == 0) ++zero;
  out_hex_line("sdcrz zeroed ", zero, 8);
  out_hex_line("sdcrz after ", ld8(0x41080), 2);

  st32(SPE0_LS + 0x20C, 0x1234);
  out_hex_line("sndsig status ", proxy(0x20C, SPE1_SIG1, 4, 5, 0xA0), 8);
  drained();
  out_hex_line("sndsig ", ld32(SPE1_SIG1), 8);
}

static void reservations(void) {
  const u64 line = 0x42000;
  st64(line, 0);
  lwarx(line);
  out_hex_line("stwcx alone ", stwcx(line, 1), 1);
  lwarx(line);
  st64(SPE0_LS + 0x400, 0xABCDABCDABCDABCDUL);
  st64(SPE0_LS + 0x408, 0xABCDABCDABCDABCDUL);
  proxy(0x400, line + 0x40, 16, 6, 0x20);
  drained();
  out_hex_line("stwcx after put ", stwcx(line, 2), 1);

  for (u64 a = 0; a < 128; a += 8) st64(SPE0_LS + 0x500 + a, 0x5151515151515151UL);
  proxy(0x480, line + 0x80, 128, 7, 0xD0); /* GETLLAR */
  drained();
  proxy(0x500, line + 0x80, 128, 7, 0xB4); /* PUTLLC */
  drained();
  out_hex_line("putllc alone ", ld64(line + 0x80), 16);
  st64(line + 0x80, 0x1111111111111111UL);
  proxy(0x480, line + 0x80, 128, 7, 0xD0);
  drained();
  st64(line + 0xF8, 0x2222222222222222UL);
  proxy(0x500, line + 0x80, 128, 7, 0xB4);
  drained();
  out_hex_line("putllc after store ", ld64(line + 0x80), 16);
  out_hex_line("class0 ", ld64(INT_STAT_CLASS0), 16);
}

void _start(void) {
  st64(MFC_SR1, 0x21);
  getl();
  cache_and_signal();
  reservations();
  callthru(31, 0, 0);
  for (;;) {
  }
}
