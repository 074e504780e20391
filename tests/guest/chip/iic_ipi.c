/* An interrupt from the chip's interrupt controller, taken by the guest in
 * hypervisor real mode as the loader leaves it. The guest puts a handler at
 * 0x500 that records SRR0 and a count and returns with MSR[EE] clear, asks
 * for an IPI at priority 0x40 on thread 0 while EE is clear, then sets EE.
 * It prints what it saw through the call-through console write (code 0) and
 * stops the run (code 31). */
typedef unsigned long u64;

#define IIC 0x20000508000UL
#define PENDING_DESTRUCT_PU0 (IIC + 0x408)
#define GENERATION_PU0 (IIC + 0x410)
#define CPL_PU0 (IIC + 0x418)
#define MAILBOX 0x3000UL /* handler's SRR0, then its count */

extern const unsigned int handler_start[], handler_end[];
__asm__(
    "  .section .text\n"
    "  .globl handler_start\n"
    "  .globl handler_end\n"
    "handler_start:\n"
    "  mtsprg 0,3\n"
    "  mtsprg 1,4\n"
    "  li 3,0x3000\n"
    "  mfsrr0 4\n"
    "  std 4,0(3)\n"
    "  ld 4,8(3)\n"
    "  addi 4,4,1\n"
    "  std 4,8(3)\n"
    "  mfsrr1 4\n"
    "  xori 4,4,0x8000\n" /* EE was set when the interrupt came */
    "  mtsrr1 4\n"
    "  mfsprg 3,0\n"
    "  mfsprg 4,1\n"
    "  rfid\n"
    "handler_end:\n");

#include "../../support/callthru_console.h"

static void out_line(const char* label, u64 v) { out_hex_line(label, v, 16); }

static inline void st64(u64 address, u64 value) {
  __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(value), "b"(address) : "memory");
}
static inline u64 ld64(u64 address) {
  u64 v;
  __asm__ volatile("ld %0,0(%1)\n\tsync" : "=r"(v) : "b"(address) : "memory");
  return v;
}

void _start(void) {
  volatile u64* mailbox = (volatile u64*)MAILBOX;
  mailbox[0] = 0;
  mailbox[1] = 0;
  unsigned int* vector = (unsigned int*)0x500UL;
  for (const unsigned int* p = handler_start; p < handler_end; ++p) *vector++ = *p;
  __asm__ volatile("sync\n\ticbi 0,%0\n\tisync" : : "r"(0x500UL) : "memory");

  st64(CPL_PU0, 0xF8);
  st64(GENERATION_PU0, 0x40);
  for (volatile int i = 0; i < 100; ++i) {
  }
  out_line("count with EE clear ", mailbox[1]);

  u64 msr, next;
  __asm__ volatile(
      "mfmsr %0\n\t"
      "ori %0,%0,0x8000\n\t"
      "bl 1f\n"
      "1: mflr %1\n\t"
      "addi %1,%1,12\n\t"
      "mtmsrd %0,1\n\t"
      "nop\n\t"
      "nop"
      : "=&r"(msr), "=&r"(next)
      :
      : "lr", "memory");
  out_line("count with EE set ", mailbox[1]);
  out_line("srr0 is next ", mailbox[0] == next ? 1 : 0);
  out_line("pending ", ld64(PENDING_DESTRUCT_PU0));
  out_line("pending again ", ld64(PENDING_DESTRUCT_PU0));
  out_line("cpl ", ld64(CPL_PU0));
  callthru(31, 0, 0);
  for (;;) {
  }
}
