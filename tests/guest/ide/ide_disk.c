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

#include "ide_driver.h"

static void config_write(u32 reg, u32 value) {
  st32le(PCI, 0x80000800u | reg);
  st32le(PCI + 4, value);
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

  read_write_round();

  out_line("short table bm ", dma(0xC8, 40, 2, SHORT_BUF, 512));
  out_line("short table status ", ld8(CMD + 7));
  out_line("short table error ", ld8(CMD + 1));
  callthru(31, 0, 0);
  for (;;) {
  }
}
