/* Control flow: loops of every shape, a dense switch (a jump table) and a
 * sparse one, calls through function pointers, and recursion: Fibonacci,
 * Ackermann, the Towers of Hanoi and a permutation generator. */
#include "../../support/guest_rt.h"

static __attribute__((noinline)) uint64_t fib(int n) { return n < 2 ? (uint64_t)n : fib(n - 1) + fib(n - 2); }

static __attribute__((noinline)) uint64_t ack(uint64_t m, uint64_t n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}

static uint64_t hanoi_moves;
static uint64_t hanoi_sig;
static __attribute__((noinline)) void hanoi(int n, int from, int to, int via) {
  if (n == 0) return;
  hanoi(n - 1, from, via, to);
  ++hanoi_moves;
  hanoi_sig = hanoi_sig * 7 + (uint64_t)(from * 3 + to);
  hanoi(n - 1, via, to, from);
}

static int perm[7];
static uint64_t perm_count, perm_sig;
static __attribute__((noinline)) void permute(int k, int n) {
  if (k == n) {
    ++perm_count;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (uint64_t)perm[i];
    perm_sig ^= v * perm_count;
    return;
  }
  for (int i = k; i < n; ++i) {
    int t = perm[k];
    perm[k] = perm[i];
    perm[i] = t;
    permute(k + 1, n);
    t = perm[k];
    perm[k] = perm[i];
    perm[i] = t;
  }
}

static __attribute__((noinline)) int dense(int x) {
  switch (x) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 3: return 44;
    case 4: return 55;
    case 5: return 66;
    case 6: return 77;
    case 7: return 88;
    case 8: return 99;
    case 9: return 111;
    default: return -1;
  }
}

static __attribute__((noinline)) int sparse(long x) {
  switch (x) {
    case -100000: return 1;
    case 3: return 2;
    case 1000: return 3;
    case 77777: return 4;
    case 0x7FFFFFFF: return 5;
    default: return 0;
  }
}

static int add1(int x) { return x + 1; }
static int dbl(int x) { return x * 2; }
static int neg(int x) { return -x; }
static int sqr(int x) { return x * x; }
static int (*const ops[])(int) = {add1, dbl, neg, sqr};

int guest_main(void) {
  show_dec("fib25", (int64_t)fib(25));
  show_dec("ack2_9", (int64_t)ack(2, 9));
  show_dec("ack3_5", (int64_t)ack(3, 5));
  hanoi(12, 1, 3, 2);
  show_dec("hanoi_moves", (int64_t)hanoi_moves);
  show_hex("hanoi_sig", hanoi_sig);
  for (int i = 0; i < 7; ++i) perm[i] = i + 1;
  permute(0, 7);
  show_dec("perms", (int64_t)perm_count);
  show_hex("perm_sig", perm_sig);

  int64_t d = 0, s = 0;
  for (int i = -3; i < 14; ++i) d = d * 3 + dense(i);
  long keys[] = {-100000, 3, 4, 1000, 77777, 0x7FFFFFFF, 0, -1};
  for (unsigned i = 0; i < sizeof keys / sizeof keys[0]; ++i) s = s * 7 + sparse(keys[i]);
  show_dec("dense", d);
  show_dec("sparse", s);

  int v = 3;
  for (int i = 0; i < 40; ++i) v = ops[(i * 5 + v) & 3](v) % 100003;
  show_dec("fnptr", v);

  /* Nested loops with early exits and continues. */
  int64_t count = 0;
  for (int i = 0; i < 100; ++i) {
    if (i % 7 == 3) continue;
    int j = 0;
    while (1) {
      if (j * j > i) break;
      ++j;
    }
    do {
      count += j;
      --j;
    } while (j > 0 && (i & j));
    if (count > 100000) break;
  }
  show_dec("loops", count);

  /* Count down with a do-while and a goto-shaped retry. */
  int tries = 0;
  uint64_t x = 27;
again:
  while (x != 1) {
    x = (x & 1) ? 3 * x + 1 : x / 2;
    ++tries;
  }
  if (tries < 200) {
    x = 97 + (uint64_t)tries;
    goto again;
  }
  show_dec("collatz", tries);
  return (int)(count % 200);
}
