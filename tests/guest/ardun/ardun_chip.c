/* A guest on a machine with the Ardun companion chip behind the Caldrin
 * chip's IOIF1 window (chip address X at 0x10000000000 + X, the top nibble
 * of X already repeated in bits 36-39). In hypervisor real mode, as the
 * loader leaves it, it writes and reads the NVRAM through PLB5, PLB4, the
 * OPB and the EBC, reads the interrupt
 * controller's feature reporting through the DCR window, and the EMAC and
 * RGMII register windows. Then it programs the controller: task priority 0,
 * IPI 2 with vector 0x77, dispatched to processor 0 while MSR[EE] is clear.
 * The controller's interrupt packet travels up the IOIF1 port into the
 * Caldrin chip's interrupt controller; setting EE takes it at 0x500. The
 * handler counts, keeps SRR0 and returns with EE clear. Afterwards the
 * guest reads the pending interrupt, acknowledges the controller, ends the
 * interrupt and acknowledges again. Every value lands in RESULTS, then the
 * run stops (call-through code 31). */
typedef unsigned long u64;

#define CHIP 0x10000000000UL
#define NVRAM (CHIP + 0x0000004502000010UL)
#define EMAC0 (CHIP + 0x0000004540000800UL)
#define RGMII (CHIP + 0x0000004540000780UL)
#define MPIC(off) (CHIP + 0x0000008000000000UL + ((0xFFC00000UL + (off)) << 4))
#define IIC 0x20000508000UL
#define PENDING_DESTRUCT_PU0 (IIC + 0x408)
#define CPL_PU0 (IIC + 0x418)
#define RESULTS 0x300000UL /* the values, in the order below */

#include "../chip/external_interrupt.h"

#include "../../support/callthru_console.h"

static inline void st32(u64 a, unsigned int v) {
  __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory");
}
static inline unsigned int ld32(u64 a) {
  unsigned int v;
  __asm__ volatile("lwz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
static inline void st64(u64 a, u64 v) { __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u64 ld64(u64 a) {
  u64 v;
  __asm__ volatile("ld %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}

void _start(void) {
  volatile u64* mailbox = (volatile u64*)MAILBOX;
  volatile u64* out = (volatile u64*)RESULTS;
  install_external_handler();

  st32(NVRAM, 0x11223344);
  out[0] = ld32(NVRAM);
  out[1] = ld32(NVRAM - 0x10); /* untouched NVRAM */
  out[2] = ld32(MPIC(0x1000));
  out[3] = ld64(EMAC0 + 0x00);
  out[4] = ld64(EMAC0 + 0x18);
  out[5] = ld64(EMAC0 + 0xE8);
  out[6] = ld64(RGMII + 0x0);
  out[7] = ld64(RGMII + 0x8);

  st64(CPL_PU0, 0xF8);
  st32(MPIC(0x20080), 0);               /* processor 0's task priority */
  st32(MPIC(0x10A0 + 0x10 * 2), 0x00030077); /* IPI 2: priority 3, vector 0x77 */
  st32(MPIC(0x20040 + 0x10 * 2), 1);    /* dispatched to processor 0 */
  for (volatile int i = 0; i < 100; ++i) {
  }
  out[8] = mailbox[1];

  const u64 next = enable_external_interrupts();
  out[9] = mailbox[1];
  out[10] = mailbox[0] == next;
  out[11] = ld64(PENDING_DESTRUCT_PU0);
  out[12] = ld32(MPIC(0x200A0));
  st32(MPIC(0x200B0), 0);
  out[13] = ld32(MPIC(0x200A0));
  out[14] = ld64(PENDING_DESTRUCT_PU0);
  callthru(31, 0, 0);
  for (;;) {
  }
}
