/* A small computation over a global array for the embedding tests: mix()
 * fills `table`, folds it and returns the fold. Under qemu guest_main
 * prints the result and the table; an embedding program calls mix()
 * directly with its return address on `halt`, a branch to itself. */
#include "tests/support/guest_rt.h"

#define TABLE_WORDS 16

uint64_t table[TABLE_WORDS];

__asm__(".text\n\t.globl halt\n\t.type halt,@function\nhalt:\n\tb halt\n");

uint64_t __attribute__((noinline)) mix(uint64_t seed) {
  uint64_t s = seed;
  for (int i = 0; i < TABLE_WORDS; i++) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    table[i] = (s >> 17) ^ (uint64_t)i;
  }
  uint64_t fold = 0;
  for (int i = 0; i < TABLE_WORDS; i++) fold = (fold << 7 | fold >> 57) ^ table[i];
  return fold;
}

int guest_main(void) {
  uint64_t r = mix(0x1234);
  out_hex(r, 16);
  out_char('\n');
  for (int i = 0; i < TABLE_WORDS; i++) {
    out_hex(table[i], 16);
    out_char('\n');
  }
  return 0;
}
