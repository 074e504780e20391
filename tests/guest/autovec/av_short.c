/* Loops over short arrays that gcc vectorises for the 970: saturating
 * adds and subtracts, the high half of products, rounded averages, a
 * widening dot product and maximum. Arrays through pointers of unknown
 * alignment. */
#include "av_common.h"

/* Runs six loop kernels over shorts drawn from rng_next and shows each result before the next
   kernel runs. The first four write to c, whose shows begin at element 0, so c[0] and c[1] after
   mul_high are still sat_sub_u's results. */
#define N 1005

static int16_t a[N + 8] __attribute__((aligned(16)));
static int16_t b[N + 8] __attribute__((aligned(16)));
static int16_t c[N + 8] __attribute__((aligned(16)));
static int32_t w[N + 8] __attribute__((aligned(16)));

KERNEL void sat_add(int16_t* restrict out, const int16_t* restrict p, const int16_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) {
    /* The int sum is exact, so the clamp sees it before narrowing: 30000 + 10000 is 40000 and
       becomes 32767. */
    int32_t v = p[i] + q[i];
    out[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}
KERNEL void sat_sub_u(uint16_t* restrict out, const uint16_t* restrict p, const uint16_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) out[i] = p[i] > q[i] ? p[i] - q[i] : 0;
}
KERNEL void mul_high(int16_t* restrict out, const int16_t* restrict p, const int16_t* restrict q, int n) {
  /* 16384 * 16384 gives 8192. Only -32768 squared would exceed a short, and b holds no negatives. */
  for (int i = 0; i < n; ++i) out[i] = (int16_t)((p[i] * q[i]) >> 15);
}
KERNEL void average(uint16_t* restrict out, const uint16_t* restrict p, const uint16_t* restrict q, int n) {
  /* The added 1 rounds halves up, so 1 and 2 give 2; int promotion keeps 65535 + 65535 + 1 from
     wrapping. */
  for (int i = 0; i < n; ++i) out[i] = (uint16_t)((p[i] + q[i] + 1) >> 1);
}
KERNEL int32_t dot(const int16_t* restrict p, const int16_t* restrict q, int n) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += p[i] * q[i];
  return sum;
}
KERNEL void widen_max(int32_t* restrict out, const int16_t* restrict p, const int16_t* restrict q, int n) {
  /* Tripling 32767 gives 98301, hence the 32-bit output. */
  for (int i = 0; i < n; ++i) out[i] = (p[i] > q[i] ? p[i] : q[i]) * 3;
}

int guest_main(void) {
  for (int i = 0; i < N + 8; ++i) {
    a[i] = (int16_t)(rng_next() >> 48);
    /* Shifting by 49 leaves 15 bits, so b reads as 0 to 32767 whether signed or unsigned. */
    b[i] = (int16_t)(rng_next() >> 49);
  }
  sat_add(c + 1, a + 2, b, N);
  av_show16("sat_add", (const uint16_t*)c, N);
  sat_sub_u((uint16_t*)c, (const uint16_t*)a + 1, (const uint16_t*)b + 3, N);
  av_show16("sat_sub_u", (const uint16_t*)c, N);
  mul_high(c + 2, a, b + 1, N);
  av_show16("mul_high", (const uint16_t*)c, N);
  average((uint16_t*)c, (const uint16_t*)a + 3, (const uint16_t*)b + 2, N);
  av_show16("average", (const uint16_t*)c, N);
  show_hex("dot", (uint32_t)dot(a + 1, b + 2, N));
  widen_max(w + 1, a, b + 5, N);
  av_show32("widen_max", (const uint32_t*)w, N);
  av_checksum();
  return 0;
}
