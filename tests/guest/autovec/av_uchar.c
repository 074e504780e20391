/* Loops over unsigned char arrays that gcc vectorises for the 970:
 * saturating adds, rounded averages, absolute differences, thresholds, a
 * sum of bytes, and copies between misaligned arrays that gcc realigns
 * with lvsl/lvsr and vperm. */
#include "av_common.h"

#define N 2007

static uint8_t a[N + 32] __attribute__((aligned(16)));
static uint8_t b[N + 32] __attribute__((aligned(16)));
static uint8_t c[N + 32] __attribute__((aligned(16)));

KERNEL void sat_add(uint8_t* restrict out, const uint8_t* restrict p, const uint8_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned v = p[i] + q[i];
    out[i] = (uint8_t)(v > 255 ? 255 : v);
  }
}
KERNEL void average(uint8_t* restrict out, const uint8_t* restrict p, const uint8_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) out[i] = (uint8_t)((p[i] + q[i] + 1) >> 1);
}
KERNEL void abs_diff(uint8_t* restrict out, const uint8_t* restrict p, const uint8_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) out[i] = p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
}
KERNEL void threshold(uint8_t* restrict out, const uint8_t* restrict p, uint8_t t, int n) {
  for (int i = 0; i < n; ++i) out[i] = p[i] >= t ? 0xff : p[i] >> 1;
}
KERNEL uint32_t byte_sum(const uint8_t* restrict p, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += p[i];
  return sum;
}
/* Neither side's alignment is known: gcc realigns the loads. */
KERNEL void shifted_add(uint8_t* restrict out, const uint8_t* restrict p, const uint8_t* restrict q, int n) {
  for (int i = 0; i < n; ++i) out[i] = (uint8_t)(p[i + 1] + q[i + 3]);
}

int guest_main(void) {
  for (int i = 0; i < N + 32; ++i) {
    a[i] = (uint8_t)(rng_next() >> 56);
    b[i] = (uint8_t)(rng_next() >> 57);
  }
  for (int off = 0; off < 4; ++off) {
    sat_add(c + off, a + 2 * off, b + 1, N);
    av_show8("sat_add", c, N);
    average(c, a + off, b + 3, N);
    av_show8("average", c, N);
    abs_diff(c + 1, a + off, b, N);
    av_show8("abs_diff", c, N);
    threshold(c, a + 3 * off, (uint8_t)(100 + off), N);
    av_show8("threshold", c, N);
    show_hex("byte_sum", byte_sum(a + off, N));
    shifted_add(c + off, a + 5, b + off, N);
    av_show8("shifted_add", c, N);
  }
  av_checksum();
  return 0;
}
