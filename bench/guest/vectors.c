/* Vector loops: integer arrays of a fixed length, aligned, which gcc -O2
 * turns into VMX code (multiply-add, minimum and maximum, shifts, sums),
 * between scalar steps that read the inputs with byte-reversed loads and
 * normalise the sums with 64-bit division. A small program: its code, main
 * loop first, fits in the image's first page. */
#include "../../tests/support/guest_rt.h"

#define N 512
/* The benchmark builds a longer run with -DROUNDS. */
#ifndef ROUNDS
#define ROUNDS 3000
#endif

static int32_t a[N] __attribute__((aligned(16)));
static int32_t b[N] __attribute__((aligned(16)));
static int32_t c[N] __attribute__((aligned(16)));
static uint32_t raw[N] __attribute__((aligned(16)));

static __attribute__((noinline)) void multiply_add(int32_t k) {
  for (int i = 0; i < N; ++i) c[i] = a[i] * k + b[i];
}

static __attribute__((noinline)) void clamp(int32_t lo, int32_t hi) {
  for (int i = 0; i < N; ++i) {
    const int32_t v = c[i] >> 4;
    c[i] = v < lo ? lo : v > hi ? hi : v;
  }
}

static __attribute__((noinline)) int32_t sum(void) {
  int32_t s = 0;
  for (int i = 0; i < N; ++i) s += c[i] ^ a[i];
  return s;
}

/* The next inputs: words stored little-endian, read with lwbrx. */
static __attribute__((noinline)) void load_inputs(uint32_t round) {
  for (int i = 0; i < N; ++i) {
    a[i] = (int32_t)(__builtin_bswap32(raw[i]) >> 8) - 0x400000;
    b[i] = (int32_t)(__builtin_bswap32(raw[(i + round) % N]) >> 12);
  }
}

int guest_main(void) {
  for (int i = 0; i < N; ++i) raw[i] = (uint32_t)rng_next();
  uint64_t check = 0;
  for (uint32_t round = 0; round < ROUNDS; ++round) {
    load_inputs(round);
    multiply_add((int32_t)(round % 17) - 8);
    clamp(-100000, 100000);
    const int64_t s = sum();
    check = check * 31 + (uint64_t)(s / ((int64_t)round + 3)) + (check % ((uint64_t)round * 7 + 11));
  }
  show_hex("vectors", check);
  return 0;
}
