/* A guest on a machine with the Threnn south bridge, which it reaches
 * through the chip's IOIF1 window: it prints a line through the bridge's
 * UART ("Xmit FIFO Register"), keeps the "Interrupt Status Register" and
 * copies the boot flash into memory once in each access size, then stops
 * the run (call-through code 31). The test compares the copies with the ROM
 * file. */
#include "../../support/callthru_console.h"

#define IOIF1 0x10000000000UL
#define SIO (IOIF1 + 0x00FFF300UL)
#define FLASH (IOIF1 + 0x1FC00000UL)
#define RESULTS 0x00200000UL /* the status word, then the four copies */
#define COPY(k) (RESULTS + 0x1000UL + (k) * (unsigned long)ROM_BYTES)

#ifndef ROM_BYTES
#define ROM_BYTES 2048
#endif

static inline void stw_io(unsigned long a, unsigned int v) {
  __asm__ volatile("stw %0,0(%1)\n\teieio" : : "r"(v), "b"(a) : "memory");
}
static inline unsigned int lwz_io(unsigned long a) {
  unsigned int v;
  __asm__ volatile("lwz %0,0(%1)" : "=r"(v) : "b"(a) : "memory");
  return v;
}

static void copy_flash(void) {
  volatile unsigned char* b = (volatile unsigned char*)COPY(0);
  volatile unsigned short* h = (volatile unsigned short*)COPY(1);
  volatile unsigned int* w = (volatile unsigned int*)COPY(2);
  volatile unsigned long* d = (volatile unsigned long*)COPY(3);
  for (unsigned long i = 0; i < ROM_BYTES; ++i) b[i] = *(volatile unsigned char*)(FLASH + i);
  for (unsigned long i = 0; i < ROM_BYTES / 2; ++i) h[i] = *(volatile unsigned short*)(FLASH + 2 * i);
  for (unsigned long i = 0; i < ROM_BYTES / 4; ++i) w[i] = *(volatile unsigned int*)(FLASH + 4 * i);
  for (unsigned long i = 0; i < ROM_BYTES / 8; ++i) d[i] = *(volatile unsigned long*)(FLASH + 8 * i);
}

void _start(void) {
  static const char line[] = "hello through the south bridge\n";
  for (const char* p = line; *p; ++p) stw_io(SIO + 0x1C, (unsigned char)*p);
  *(volatile unsigned int*)RESULTS = lwz_io(SIO + 0x08);
  copy_flash();
  callthru(31, 0, 0);
  for (;;) {
  }
}
