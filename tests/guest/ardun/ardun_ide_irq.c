/* A guest on a machine with the Ardun companion chip and an image on the
 * primary master, in hypervisor real mode as the loader leaves it. It
 * programs the chip's interrupt controller through the DCR window (task
 * priority 0; source 29, the IDE controller's, with vector 0x3A and
 * priority 7, for processor 0), turns on the IDE function's I/O space
 * through the chip's PCI configuration window, and reads one sector with
 * MSR[EE] clear. The INTRQ of that ATA command must raise source 29: its
 * vector/priority register shows the source active, and setting EE takes
 * the controller's interrupt packet at 0x500. The guest acknowledges it
 * (the vector), ends it, and prints each value on its own line. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long u64;

#define CHIP 0x10000000000UL
/* Chip address X reaches the guest at CHIP + X with X's top nibble in bits
 * 36-39: the PCI window 0x4000004600000000 lies at CHIP + 0x4600000000. */
#define PCI (CHIP + 0x0000004600000000UL)
#define PCI_CONFIG_ADDRESS (PCI + 0x0EC00000UL)
#define PCI_CONFIG_DATA (PCI + 0x0EC00004UL)
#define PCI_IO (PCI + 0x08000000UL)
#define CMD (PCI_IO + 0x1F0) /* BAR 0 */
#define MPIC(off) (CHIP + 0x0000008000000000UL + ((0xFFC00000UL + (off)) << 4))
#define SOURCE29_VP MPIC(0x10000 + 0x20 * 29)
#define SOURCE29_DEST MPIC(0x10010 + 0x20 * 29)
#define IIC 0x20000508000UL
#define CPL_PU0 (IIC + 0x418)

#include "../chip/external_interrupt.h"

#include "../../support/callthru_console.h"

static inline void st8(u64 a, u8 v) { __asm__ volatile("stb %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u8 ld8(u64 a) {
  u8 v;
  __asm__ volatile("lbz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
static inline void st32(u64 a, u32 v) { __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u32 ld32(u64 a) {
  u32 v;
  __asm__ volatile("lwz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
static inline void st64(u64 a, u64 v) { __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
/* Little-endian stores, as the PCI bus holds its words. */
static inline void st32le(u64 a, u32 v) { __asm__ volatile("stwbrx %0,0,%1\n\tsync" : : "r"(v), "r"(a) : "memory"); }
static inline void st16le(u64 a, u16 v) { __asm__ volatile("sthbrx %0,0,%1\n\tsync" : : "r"(v), "r"(a) : "memory"); }

void _start(void) {
  volatile u64* mailbox = (volatile u64*)MAILBOX;
  install_external_handler();
  st64(CPL_PU0, 0xF8);
  st32(MPIC(0x20080), 0);
  st32(SOURCE29_VP, 0x0007003A);
  st32(SOURCE29_DEST, 1);
  out_hex_line("source 29 before the command ", ld32(SOURCE29_VP), 8);

  /* Bus 0, device 7, function 0, the command register: I/O space on. */
  st32le(PCI_CONFIG_ADDRESS, 0x80000000u | (7u << 11) | 0x04);
  st16le(PCI_CONFIG_DATA, 0x0001);

  /* READ SECTORS, one sector at LBA 0, drive 0. */
  st8(CMD + 6, 0xE0);
  st8(CMD + 2, 1);
  st8(CMD + 3, 0);
  st8(CMD + 4, 0);
  st8(CMD + 5, 0);
  st8(CMD + 7, 0x20);
  long polls = 0;
  while ((ld8(CMD + 7) & 0x88) != 0x08 && ++polls < 1000000) {
  }
  out_hex_line("status after the command ", ld8(CMD + 7), 2);
  out_hex_line("source 29 after the command ", ld32(SOURCE29_VP), 8);
  out_hex_line("interrupts taken while EE is clear ", mailbox[1], 1);
  const u64 next = enable_external_interrupts();
  out_hex_line("interrupts taken once EE is set ", mailbox[1], 1);
  out_hex_line("taken at the instruction after mtmsrd ", mailbox[0] == next, 1);
  out_hex_line("acknowledge ", ld32(MPIC(0x200A0)), 2);
  st32(MPIC(0x200B0), 0);
  out_hex_line("acknowledge after the end of interrupt ", ld32(MPIC(0x200A0)), 2);
  callthru(31, 0, 0);
  for (;;) {
  }
}
