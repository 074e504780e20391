/* 64-bit division: decimal digits of 64-bit numbers, greatest common
 * divisors, multiplication modulo a prime through division, trial division;
 * with a vectorised pass over the remainders and byte-reversed loads of a
 * table. A small program: its code, main loop first, fits in the image's
 * first page. */
#include "../../tests/support/guest_rt.h"

#define VALUES 256
/* The benchmark builds a longer run with -DROUNDS. */
#ifndef ROUNDS
#define ROUNDS 100
#endif

static uint64_t values[VALUES];
static uint32_t remainders[VALUES] __attribute__((aligned(16)));
static uint32_t table[VALUES] __attribute__((aligned(16)));

static __attribute__((noinline)) uint64_t digit_sum(uint64_t v) {
  uint64_t s = 0;
  do {
    s += v % 10;
    v /= 10;
  } while (v);
  return s;
}

static __attribute__((noinline)) uint64_t gcd(uint64_t a, uint64_t b) {
  while (b) {
    const uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/* a * b mod m for m below 2^32, a and b below m. */
static __attribute__((noinline)) uint64_t power_mod(uint64_t base, uint64_t e, uint64_t m) {
  uint64_t r = 1;
  base %= m;
  while (e) {
    if (e & 1) r = r * base % m;
    base = base * base % m;
    e >>= 1;
  }
  return r;
}

static __attribute__((noinline)) int is_prime(uint64_t n) {
  if (n < 2) return 0;
  for (uint64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return 0;
  return 1;
}

/* Vectorised: the remainders mixed with the table. */
static __attribute__((noinline)) uint32_t mix(void) {
  uint32_t x = 0;
  for (int i = 0; i < VALUES; ++i) x += (remainders[i] * 3u) ^ table[i];
  return x;
}

int guest_main(void) {
  for (int i = 0; i < VALUES; ++i) table[i] = __builtin_bswap32((uint32_t)rng_next());
  uint64_t check = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < VALUES; ++i) values[i] = rng_next() >> (i & 31);
    const uint64_t m = 4294967291ull - 2 * (uint64_t)round;
    for (int i = 0; i < VALUES; ++i) {
      const uint64_t v = values[i];
      const uint64_t le = __builtin_bswap32(table[i]);
      check += digit_sum(v) + gcd(v | 1, values[(i + 1) % VALUES] | 1);
      remainders[i] = (uint32_t)power_mod(v, le | 1, m);
    }
    for (uint64_t n = 100000 + 97 * (uint64_t)round; n < 100000 + 97 * (uint64_t)round + 200; ++n) check += is_prime(n);
    check = check * 1099511628211ull + mix();
  }
  show_hex("divide", check);
  return 0;
}
