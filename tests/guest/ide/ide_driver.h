/* The driver side of the IDE controller, shared by the IDE guests: the
 * byte, halfword and little-endian word accesses to its registers, the task
 * file, a programmed read, a DMA command through a one-entry table, and the
 * read and write round both guests print.
 *
 * The program defines u8, u16, u32 and u64, CMD and BM (the addresses of the
 * command block and the bus-master block), TABLE (where the table goes), the
 * buffers PIO_BUF, DMA_BUF, WRITE_BUF and BACK_BUF, out_line(label, value)
 * and, when the controller sees memory at another address, IDE_DMA_WINDOW
 * (what it adds to a memory address; 0 when not defined) before including
 * this. */
#ifndef IDE_DRIVER_H
#define IDE_DRIVER_H

#ifndef IDE_DMA_WINDOW
#define IDE_DMA_WINDOW 0UL
#endif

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
/* A little-endian word, as the PCI bus holds it. */
static inline void st32le(u64 a, u32 v) { __asm__ volatile("stwbrx %0,0,%1\n\tsync" : : "r"(v), "r"(a) : "memory"); }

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
  st32le(TABLE, (u32)(IDE_DMA_WINDOW | region));
  st32le(TABLE + 4, (bytes & 0xFFFF) | 0x80000000u);
  st32le(BM + 4, (u32)(IDE_DMA_WINDOW | TABLE));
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

/* Sectors 5-6 by programmed I/O and by DMA, which must leave the same bytes,
 * then a pattern written to sectors 20-21 by DMA and read back by
 * programmed I/O; each status printed as it comes. */
static void read_write_round(void) {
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
}

#endif
