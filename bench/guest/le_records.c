/* Little-endian records: a buffer of 16-byte records written in little-
 * endian byte order, read back with byte-reversed loads (lwbrx), summed per
 * key, averaged with 64-bit division, and a vectorised pass over the sums.
 * A small program: its code, main loop first, fits in the image's first
 * page. */
#include "../../tests/support/guest_rt.h"

#define RECORDS 4096
#define KEYS 64
/* The benchmark builds a longer run with -DROUNDS. */
#ifndef ROUNDS
#define ROUNDS 240
#endif

static uint32_t buffer[RECORDS * 4] __attribute__((aligned(16)));
static uint32_t totals[KEYS] __attribute__((aligned(16)));
static uint32_t counts[KEYS] __attribute__((aligned(16)));
static uint32_t scaled[KEYS] __attribute__((aligned(16)));

/* One pass over the records: key, value and weight, each a little-endian
 * word. */
static __attribute__((noinline)) uint64_t read_records(void) {
  uint64_t weights = 0;
  for (int i = 0; i < RECORDS; ++i) {
    const uint32_t* r = &buffer[4 * i];
    const uint32_t key = __builtin_bswap32(r[0]) % KEYS;
    totals[key] += __builtin_bswap32(r[1]);
    counts[key] += 1;
    weights += __builtin_bswap32(r[2]) ^ __builtin_bswap32(r[3]);
  }
  return weights;
}

/* The mean per key, a 64-bit division each. */
static __attribute__((noinline)) uint64_t means(uint64_t weights) {
  uint64_t sum = 0;
  for (int k = 0; k < KEYS; ++k) {
    const uint64_t n = counts[k] ? counts[k] : 1;
    sum += ((uint64_t)totals[k] << 20) / n + weights / (n + (uint64_t)k + 1);
  }
  return sum;
}

/* A vectorised pass: the totals scaled and folded (gcc -O2 makes VMX code
 * of loops over aligned arrays of a fixed length). */
static __attribute__((noinline)) uint32_t fold(uint32_t factor) {
  for (int k = 0; k < KEYS; ++k) scaled[k] = (totals[k] ^ counts[k]) * factor + (totals[k] >> 3);
  uint32_t x = 0;
  for (int k = 0; k < KEYS; ++k) x += scaled[k];
  return x;
}

/* New records: the generator's words stored little-endian. */
static __attribute__((noinline)) void write_records(uint64_t seed) {
  for (int i = 0; i < RECORDS * 4; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    buffer[i] = __builtin_bswap32((uint32_t)(seed >> 29));
  }
}

int guest_main(void) {
  uint64_t check = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    if (round % 8 == 0) write_records(rng_next());
    const uint64_t weights = read_records();
    check = check * 31 + means(weights) + fold((uint32_t)round * 2654435761u);
  }
  show_hex("records", check);
  return 0;
}
