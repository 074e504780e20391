/* Loops over int arrays that gcc vectorises for the 970: adds and
 * subtracts, variable shifts, maximum, minimum and absolute value, a
 * saturating narrowing to short, and unsigned selects. Arrays through
 * pointers of unknown alignment. */
#include "av_common.h"

/* Fills a and b from rng_next, then runs five loop kernels over them at various offsets, showing
   each result before the next kernel runs. Four kernels share c, and every show starts at element
   0, so elements that an offset kernel skips still hold earlier values and the order of calls
   affects the output. */
#define N 1001

static int32_t a[N + 8] __attribute__((aligned(16)));
static int32_t b[N + 8] __attribute__((aligned(16)));
static int32_t c[N + 8] __attribute__((aligned(16)));
static int16_t s[N + 8] __attribute__((aligned(16)));

KERNEL void add_sub(int32_t* restrict out, const int32_t* restrict p, const int32_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) out[i] = (p[i] + q[i]) - (q[i] >> 3);
}
KERNEL void shifts(int32_t* restrict out, const int32_t* restrict p, const int32_t* restrict q, int n) {
  /* The masks keep both counts below 32, and the left shift is done unsigned so that bits may
     leave the top. With p -8 and q 33 both counts are 1, giving -4 ^ -16 = 12. */
  for (int i = 0; i < n; ++i) out[i] = (p[i] >> (q[i] & 31)) ^ (int32_t)((uint32_t)p[i] << (q[i] & 7));
}
KERNEL void max_min_abs(int32_t* restrict out, const int32_t* restrict p, const int32_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) {
    int32_t hi = p[i] > q[i] ? p[i] : q[i];
    int32_t lo = p[i] < q[i] ? p[i] : q[i];
    int32_t d = hi - lo;
    out[i] = (d < 0 ? -d : d) + (lo < 0 ? -lo : lo);
  }
}
KERNEL void narrow(int16_t* restrict out, const int32_t* restrict p, int n) {
  for (int i = 0; i < n; ++i) {
    /* Clamping starts at 524288, which shifts to 32768 and becomes 32767. */
    int32_t v = p[i] >> 4;
    out[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}
KERNEL void unsigned_select(uint32_t* restrict out, const uint32_t* restrict p, const uint32_t* restrict q, int n) {
  /* Equal inputs take the second arm: 5 and 5 give 12. */
  for (int i = 0; i < n; ++i) out[i] = p[i] > q[i] ? p[i] - q[i] : q[i] + 7;
}

int guest_main(void) {
  for (int i = 0; i < N + 8; ++i) {
    a[i] = (int32_t)(rng_next() >> 32);
    b[i] = (int32_t)(rng_next() >> 36) - 0x4000000;
  }
  add_sub(c + 1, a + 2, b + 3, N);
  av_show32("add_sub", (const uint32_t*)c, N);
  shifts(c, a + 1, b, N);
  av_show32("shifts", (const uint32_t*)c, N);
  max_min_abs(c + 3, a, b + 1, N);
  av_show32("max_min_abs", (const uint32_t*)c, N);
  narrow(s + 1, a + 2, N);
  av_show16("narrow", (const uint16_t*)s, N);
  unsigned_select((uint32_t*)c, (const uint32_t*)a + 5, (const uint32_t*)b, N);
  av_show32("unsigned_select", (const uint32_t*)c, N);
  av_checksum();
  return 0;
}
