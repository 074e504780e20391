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

#include "external_interrupt.h"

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
  install_external_handler();

  st64(CPL_PU0, 0xF8);
  st64(GENERATION_PU0, 0x40);
  for (volatile int i = 0; i < 100; ++i) {
  }
  out_line("count with EE clear ", mailbox[1]);

  const u64 next = enable_external_interrupts();
  out_line("count with EE set ", mailbox[1]);
  out_line("srr0 is next ", mailbox[0] == next ? 1 : 0);
  out_line("pending ", ld64(PENDING_DESTRUCT_PU0));
  out_line("pending again ", ld64(PENDING_DESTRUCT_PU0));
  out_line("cpl ", ld64(CPL_PU0));
  callthru(31, 0, 0);
  for (;;) {
  }
}
