/* Reads the time base between runs of plain arithmetic and between stores,
 * and prints the differences: a program whose output shows what time the
 * simulator gives an instruction that reads it. */
#include "../../support/guest_rt.h"

static inline uint64_t timebase(void) {
  uint64_t t;
  __asm__ volatile("mftb %0" : "=r"(t));
  return t;
}

static volatile uint64_t sink[64];

int guest_main(void) {
  uint64_t before = timebase();
  uint64_t x = 12345;
  for (int round = 0; round < 40; round++) {
    for (int i = 0; i < 50 + round * 7; i++) x = x * 2862933555777941757ull + 3037000493ull;
    sink[round & 63] = x;
    const uint64_t now = timebase();
    out_str("round ");
    out_udec((uint64_t)round);
    out_str(" ticks ");
    out_udec(now - before);
    out_char('\n');
    before = now;
  }
  out_flush();
  return (int)(x & 0x7F);
}
