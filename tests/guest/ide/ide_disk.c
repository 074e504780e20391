/* The IDE controller driven as a driver drives it, in real mode: the PCI
 * function's BARs mapped into the I/O window, a programmed read of two
 * sectors, a bus-master DMA read of the same sectors, a DMA write read back
 * by programmed I/O, and a PRD table too short for its command. First it
 * times a read of sector 1950 right after one of sector 0 by the timebase,
 * which the script sets to tick once a microsecond. It prints
 * what it saw through the call-through console write (code 0) and stops
 * the run (code 31). The shell script judges the buffers against the image. */
typedef unsigned long u64;
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define PCI 0x07000000UL
#define IO 0x08000000UL
#define BAR(i) (IO + 0x100UL + 0x10UL * (i))
#define CMD BAR(0)
#define BM BAR(4)

#define PIO_BUF 0x200000UL   /* sectors 5-6 by programmed I/O */
#define DMA_BUF 0x210000UL   /* the same sectors by DMA */
#define WRITE_BUF 0x220000UL /* written to sectors 20-21 by DMA */
#define BACK_BUF 0x230000UL  /* read back by programmed I/O */
#define SHORT_BUF 0x240000UL /* the short table's region */
#define TABLE 0x250000UL

#include "../../support/callthru_console.h"

static void out_line(const char* label, u64 v) { out_hex_line(label, v, 8); }

static inline void st8(u64 a, u8 v) { __asm__ volatile("stb %0,0(%1)\n\tsync" : : "r"(v), "b"(a) : "memory"); }
static inline u8 ld8(u64 a) {
  u8 v;
  __asm__ volatile("lbz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
static inline u16 ld16(u64 a) {
  u16 v;
  __asm__ volatile("lhz %0,0(%1)\n\tsync" : "=r"(v) : "b"(a) : "memory");
  return v;
}
/* A little-endian word, as a PCI device reads it. */
static inline void st32le(u64 a, u32 v) { __asm__ volatile("stwbrx %0,0,%1\n\tsync" : : "r"(v), "r"(a) : "memory"); }

static void config_write(u32 reg, u32 value) {
  st32le(PCI, 0x80000800u | reg);
  st32le(PCI + 4, value);
}

static void task_file(u32 lba, u8 count) {
  st8(CMD + 6, 0xE0 | ((lba >> 24) & 0x0F));
  st8(CMD + 2, count);
  st8(CMD + 3, lba & 0xFF);
  st8(CMD + 4, (lba >> 8) & 0xFF);
  st8(CMD + 5, (lba >> 16) & 0xFF);
}

static void pio_read(u32 lba, int count, u64 to) {
  task_file(lba, (u8)count);
  st8(CMD + 7, 0x20);
  for (int s = 0; s < count; ++s) {
    while ((ld8(CMD + 7) & 0x88) != 0x08) {
    }
    for (int i = 0; i < 256; ++i) {
      u16 w = ld16(CMD);
      *(volatile u8*)(to++) = (u8)(w >> 8);
      *(volatile u8*)(to++) = (u8)w;
    }
  }
}

/* One DMA command through a one-entry table; the bus-master status at its end. */
static u8 dma(u8 code, u32 lba, int count, u64 region, u32 bytes) {
  st32le(TABLE, (u32)region);
  st32le(TABLE + 4, (bytes & 0xFFFF) | 0x80000000u);
  st32le(BM + 4, (u32)TABLE);
  st8(BM, code == 0xC8 ? 0x09 : 0x01);
  task_file(lba, (u8)count);
  st8(CMD + 7, code);
  u8 bm;
  long polls = 0;
  while (!((bm = ld8(BM + 2)) & 0x04) && ++polls < 10000000) {
  }
  st8(BM, 0x00);
  return bm;
}

static int same(u64 a, u64 b, int n) {
  for (int i = 0; i < n; ++i)
    if (*(volatile u8*)(a + i) != *(volatile u8*)(b + i)) return 0;
  return 1;
}

static inline u64 timebase(void) {
  u64 t;
  __asm__ volatile("mftb %0" : "=r"(t));
  return t;
}

void _start(void) {
  for (u32 i = 0; i < 5; ++i) config_write(0x10 + 4 * i, 0x100 + 0x10 * i);
  config_write(0x04, 0x0005);
  out_line("status ", ld8(CMD + 7));

  pio_read(0, 1, BACK_BUF);
  u64 t0 = timebase();
  task_file(1950, 1);
  st8(CMD + 7, 0x20);
  while ((ld8(CMD + 7) & 0x88) != 0x08) {
  }
  u64 t1 = timebase();
  out_line("far read issued at ", t0);
  out_line("far read took ", t1 - t0);
  pio_read(1950, 1, BACK_BUF);

  pio_read(5, 2, PIO_BUF);
  out_line("after pio ", ld8(CMD + 7));

  out_line("dma read bm ", dma(0xC8, 5, 2, DMA_BUF, 1024));
  out_line("dma read status ", ld8(CMD + 7));
  out_line("pio equals dma ", (u64)same(PIO_BUF, DMA_BUF, 1024));

  for (int i = 0; i < 1024; ++i) *(volatile u8*)(WRITE_BUF + i) = (u8)(i * 7 + 3);
  out_line("dma write bm ", dma(0xCA, 20, 2, WRITE_BUF, 1024));
  out_line("dma write status ", ld8(CMD + 7));
  pio_read(20, 2, BACK_BUF);
  out_line("written reads back ", (u64)same(WRITE_BUF, BACK_BUF, 1024));

  out_line("short table bm ", dma(0xC8, 40, 2, SHORT_BUF, 512));
  out_line("short table status ", ld8(CMD + 7));
  out_line("short table error ", ld8(CMD + 1));
  callthru(31, 0, 0);
  for (;;) {
  }
}
