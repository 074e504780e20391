/* Writes a word into every 128-byte line of an array four times the size
 * of a 64 KB cache, in three passes that each read the previous pass's
 * words back, so that modified lines leave the cache and come back; prints
 * the checksum of each pass and the final one. */
#include "guest_rt.h"

#define LINES 2048

static volatile uint64_t table[LINES * 16] __attribute__((aligned(128)));

int guest_main(void) {
  uint64_t sum = 0;
  for (uint64_t pass = 1; pass <= 3; ++pass) {
    uint64_t check = 0;
    for (int i = 0; i < LINES; ++i) {
      check += table[i * 16 + (pass & 7)] ^ table[i * 16];
      table[i * 16] = pass * 0x9E3779B97F4A7C15ull + (uint64_t)i;
      table[i * 16 + ((pass + 1) & 7)] = check;
    }
    show_hex("pass", check);
    sum += check;
  }
  for (int i = 0; i < LINES; ++i) sum += table[i * 16] + table[i * 16 + 4];
  show_hex("sum", sum);
  out_flush();
  return 0;
}
