/* A small guest for the trace-writing tests: word loads and stores, taken
 * and untaken conditional branches, calls and returns, a counted loop; its
 * exit is its first system call. It prints nothing. */
#include "../../support/guest_rt.h"

static uint32_t table[24];

static __attribute__((noinline)) uint32_t mix(uint32_t a, uint32_t b) { return (a * 3u) ^ (b >> 1); }

int guest_main(void) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 24; ++i) table[i] = i * 7u + 1u;
  for (uint32_t i = 0; i < 24; ++i) {
    if (table[i] & 2u)
      sum += mix(table[i], sum);
    else
      sum -= table[i];
    table[i] = sum;
  }
  return (int)(sum & 0x7F);
}
