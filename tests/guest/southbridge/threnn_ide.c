/* The IDE function behind the Threnn bridge, driven through the chip's IOIF1
 * window: the guest finds the function on the bridge's PCI bus by its IDs in
 * configuration space, maps its BARs, which the bridge places at its I/O
 * base on its own bus, reads two sectors by programmed I/O, the same two by
 * bus-master DMA through the bridge's memory window (descriptor table and
 * data both cross it as IOIF commands to the chip), and writes two sectors by
 * DMA. It prints what it saw through the call-through console and stops the
 * run (code 31); the script judges the buffers against the image. */
typedef unsigned long u64;
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IOIF1 0x10000000000UL
#define CONFIG (IOIF1 + 0x04000000UL)
#define PCI_IO (IOIF1 + 0x07000000UL)
#define BAR_BASE(i) (0x100UL + 0x10UL * (i))
#define CMD (PCI_IO + BAR_BASE(0))
#define BM (PCI_IO + BAR_BASE(4))
#define IDE_DMA_WINDOW 0x80000000UL /* the chip's memory as the bridge's devices see it */

#define PIO_BUF 0x200000UL
#define DMA_BUF 0x210000UL
#define WRITE_BUF 0x220000UL
#define BACK_BUF 0x230000UL
#define TABLE 0x250000UL

#include "../../support/callthru_console.h"

static void out_line(const char* label, u64 v) { out_hex_line(label, v, 8); }

#include "../ide/ide_driver.h"

/* A little-endian word read, as the PCI bus holds it. */
static inline u32 ld32le(u64 a) {
  u32 v;
  __asm__ volatile("lwbrx %0,0,%1\n\tsync" : "=r"(v) : "r"(a) : "memory");
  return v;
}

static u64 function_config(u32 device) { return CONFIG + ((u64)device << 11); }

void _start(void) {
  u32 found = 32;
  for (u32 d = 0; d < 32 && found == 32; ++d)
    if (ld32le(function_config(d)) == 0x71111F3Cu) found = d;
  out_line("ide device ", found);
  if (found < 32) {
    u64 f = function_config(found);
    out_line("class ", ld32le(f + 8) >> 8);
    out_line("interrupt pin ", ld8(f + 0x3D));
    for (u32 i = 0; i < 5; ++i) st32le(f + 0x10 + 4 * i, (u32)BAR_BASE(i));
    st32le(f + 0x04, 0x0005);
    out_line("bar 0 ", ld32le(f + 0x10));
    out_line("status ", ld8(CMD + 7));

    read_write_round();
  }
  callthru(31, 0, 0);
  for (;;) {
  }
}
