/* A short program for the pipeline event trace: a loop of loads, adds and
 * stores over a small table, a call, and its output through the system
 * calls. */
#include "../../support/guest_rt.h"

static uint32_t table[16];

static __attribute__((noinline)) uint32_t mix(uint32_t a, uint32_t b) { return (a << 3) ^ (b + 0x9E37u); }

int guest_main(void) {
  for (uint32_t i = 0; i < 16; ++i) table[i] = i * 7 + 1;
  uint32_t sum = 0;
  for (uint32_t round = 0; round < 4; ++round)
    for (uint32_t i = 0; i < 16; ++i) {
      sum = mix(sum, table[i]);
      table[(i + round) & 15] = sum;
    }
  show_hex("sum", sum);
  return 0;
}
