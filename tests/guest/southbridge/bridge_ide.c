/* The IDE function behind a south bridge, driven through the chip's IOIF1
 * window, for three bridges chosen by BRIDGE:
 *   0  Threnn, configuration space through its window, DMA window at
 *      0x80000000, interrupts through the EIC (line 51, source 1);
 *   1  Threnn in the FPGA layout, configuration through the address and
 *      data registers, DMA through the window at 0x20000000;
 *   2  Quillet (layout A), configuration as in 1, DMA through "Memory space
 *      of VORN Chip" at 0x20000000, interrupts through its enable register.
 * In the FPGA layouts the chip sees a DMA address as it is, so the buffers
 * sit above 0x20000000.
 *
 * The guest finds the function by its IDs, prints its configuration space in
 * the hex layout of `lspci -x` (read a little-endian word at a time) and keeps
 * a copy read a byte at a time at CFG_BUF. It maps the BARs, reads and writes
 * sectors by programmed I/O and DMA, then, with the bridge's interrupt
 * routed to thread 0 and MSR[EE] clear, runs IDENTIFY into IDENT_BUF. The
 * bridge's interrupt packet waits in the chip's interrupt controller until
 * EE is set and is taken once at 0x500. It prints what it saw through the
 * call-through console and stops the run (code 31); the script judges the
 * buffers. */
typedef unsigned long u64;
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#ifndef BRIDGE
#define BRIDGE 0
#endif

#define IOIF1 0x10000000000UL
#if BRIDGE == 0
#define CONFIG (IOIF1 + 0x04000000UL)
#define PCI_IO (IOIF1 + 0x07000000UL)
#define EIC (IOIF1 + 0x8000UL)
#define IDE_DMA_WINDOW 0x80000000UL /* the chip's memory as the bridge's devices see it */
#define BUF_BASE 0UL
#else
#define CONFIG_ADDRESS (IOIF1 + 0xF2800000UL)
#define CONFIG_DATA (IOIF1 + 0xF2C00000UL)
#define PCI_IO (IOIF1 + 0xF2000000UL)
#define BUF_BASE 0x20000000UL
#endif
#define QUILLET_ENABLE (IOIF1 + 0xF8040000UL)
#define QUILLET_STATUS (IOIF1 + 0xF8040004UL)

#define BAR_BASE(i) (0x100UL + 0x10UL * (i))
#define CMD (PCI_IO + BAR_BASE(0))
#define BM (PCI_IO + BAR_BASE(4))

#define PIO_BUF (BUF_BASE + 0x200000UL)
#define DMA_BUF (BUF_BASE + 0x210000UL)
#define WRITE_BUF (BUF_BASE + 0x220000UL)
#define BACK_BUF (BUF_BASE + 0x230000UL)
#define TABLE (BUF_BASE + 0x250000UL)
#define CFG_BUF (BUF_BASE + 0x260000UL)
#define IDENT_BUF (BUF_BASE + 0x270000UL)

#define IIC 0x20000508000UL
#define PENDING_DESTRUCT_PU0 (IIC + 0x408)
#define CPL_PU0 (IIC + 0x418)

#include "../../support/callthru_console.h"

static void out_line(const char* label, u64 v) { out_hex_line(label, v, 8); }

#include "../chip/external_interrupt.h"
#include "../ide/ide_driver.h"

static inline u32 ld32le(u64 a) {
  u32 v;
  __asm__ volatile("lwbrx %0,0,%1\n\tsync" : "=r"(v) : "r"(a) : "memory");
  return v;
}
static inline void st32(u64 a, u32 v) { __asm__ volatile("stw %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u32 ld32(u64 a) {
  u32 v;
  __asm__ volatile("lwz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
static inline void st64(u64 a, u64 v) { __asm__ volatile("std %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u64 ld64(u64 a) {
  u64 v;
  __asm__ volatile("ld %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}

/* Configuration register `reg` of device d, in the bus's byte order. */
#if BRIDGE == 0
static u64 config_at(u32 d, u32 reg) { return CONFIG + ((u64)d << 11) + reg; }
#else
static u64 config_at(u32 d, u32 reg) {
  st32le(CONFIG_ADDRESS, (d << 11) | (reg & ~3u));
  return CONFIG_DATA + (reg & 3);
}
#endif
static u32 config_read32(u32 d, u32 reg) { return ld32le(config_at(d, reg)); }
static u8 config_read8(u32 d, u32 reg) { return ld8(config_at(d, reg)); }
static void config_write32(u32 d, u32 reg, u32 v) { st32le(config_at(d, reg), v); }

/* The 256 bytes in the `lspci -x` layout, after a device line. */
static void print_config(u32 d) {
  char line[64];
  out("00:00.0 IDE interface\n");
  for (u32 row = 0; row < 256; row += 16) {
    int n = 0;
    line[n++] = "0123456789abcdef"[row >> 4];
    line[n++] = '0';
    line[n++] = ':';
    for (u32 w = 0; w < 16; w += 4) {
      u32 v = config_read32(d, row + w);
      for (int b = 0; b < 4; ++b, v >>= 8) {
        line[n++] = ' ';
        line[n++] = "0123456789abcdef"[(v >> 4) & 0xF];
        line[n++] = "0123456789abcdef"[v & 0xF];
      }
    }
    line[n++] = '\n';
    line[n] = 0;
    out(line);
  }
}

/* IDENTIFY of the master on the primary channel, its block kept as the
 * words come from the data port. */
static void identify(u64 to) {
  st8(CMD + 6, 0xE0);
  st8(CMD + 7, 0xEC);
  while ((ld8(CMD + 7) & 0x88) != 0x08) {
  }
  for (int i = 0; i < 256; ++i) {
    u16 w = ld16(CMD);
    *(volatile u8*)(to++) = (u8)(w >> 8);
    *(volatile u8*)(to++) = (u8)w;
  }
}

void _start(void) {
  volatile u64* mailbox = (volatile u64*)MAILBOX;
  install_external_handler();
  st64(CPL_PU0, 0xF8);
  u32 found = 32;
  for (u32 d = 0; d < 32 && found == 32; ++d)
    if (config_read32(d, 0) == 0x71111F3Cu) found = d;
  out_line("ide device ", found);
  if (found < 32) {
    print_config(found);
    for (u32 reg = 0; reg < 256; ++reg) *(volatile u8*)(CFG_BUF + reg) = config_read8(found, reg);
    for (u32 i = 0; i < 5; ++i) config_write32(found, 0x10 + 4 * i, (u32)BAR_BASE(i));
    config_write32(found, 0x04, 0x0005);
    out_line("bar 0 ", config_read32(found, 0x10));
    out_line("status ", ld8(CMD + 7));

    read_write_round();

#if BRIDGE == 0
    st32(EIC + 0x200 + 8 * 51, 0x2007000E); /* line 51: source 1, level 7, thread 0's queue */
#elif BRIDGE == 2
    out_line("destination ", ld32(IOIF1 + 0xF8000020UL));
    st32(QUILLET_ENABLE, 0x1); /* line 0: pin A */
#endif
    identify(IDENT_BUF);
    out_line("identify status ", ld8(CMD + 7));
#if BRIDGE == 2
    out_line("quillet status ", ld32(QUILLET_STATUS));
#endif
    for (volatile int i = 0; i < 100; ++i) {
    }
    out_line("taken with EE clear ", mailbox[1]);
    const u64 next = enable_external_interrupts();
    out_line("taken with EE set ", mailbox[1]);
    out_line("srr0 is next ", mailbox[0] == next);
    out_line("pending ", ld64(PENDING_DESTRUCT_PU0));
    out_line("pending again ", ld64(PENDING_DESTRUCT_PU0));
  }
  callthru(31, 0, 0);
  for (;;) {
  }
}
