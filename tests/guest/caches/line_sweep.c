/* Reads one doubleword of each of LINES 128-byte lines of an aligned array,
 * in two passes; everything else the program does is the same whatever
 * LINES is, so two builds differ by exactly these accesses. */
#include "guest_rt.h"

#ifndef LINES
#define LINES 64
#endif

static volatile uint64_t table[LINES * 16] __attribute__((aligned(128)));

int guest_main(void) {
  uint64_t sum = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < LINES; ++i) sum += table[i * 16];
  return (int)(sum & 1);
}
