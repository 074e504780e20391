/* Loops over float arrays that gcc vectorises for the 970: multiply-adds,
 * scaling, conversions between int and float both ways, clamping, and
 * products that go denormal (flushed to zero under VSCR[NJ], as a Linux
 * process starts). Arrays through pointers of unknown alignment. */
#include "av_common.h"

/* 1003 is 4 * 250 + 3, so four-lane loops leave a remainder; the arrays' 8 spare elements cover
   the start offsets used below. */
#define N 1003

static float x[N + 8] __attribute__((aligned(16)));
static float y[N + 8] __attribute__((aligned(16)));
static float z[N + 8] __attribute__((aligned(16)));
static int32_t k[N + 8] __attribute__((aligned(16)));
static uint32_t bits[N + 8];

KERNEL void saxpy(float* restrict out, const float* restrict a, const float* restrict b, float s, int n) {
  for (int i = 0; i < n; ++i) out[i] = s * a[i] + b[i];
}
/* Reads out before overwriting it, so the result depends on what the previous kernel left there. */
KERNEL void madd3(float* restrict out, const float* restrict a, const float* restrict b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * b[i] - out[i] * 0.25f;
}
KERNEL void from_int(float* restrict out, const int32_t* restrict in, int n) {
  for (int i = 0; i < n; ++i) out[i] = (float)in[i] * 0.125f;
}
KERNEL void to_int(int32_t* restrict out, const float* restrict in, int n) {
  /* The cast truncates toward zero; x stays within -512 to 512, so the product fits an int32_t. */
  for (int i = 0; i < n; ++i) out[i] = (int32_t)(in[i] * 3.0f);
}
KERNEL void clamp(float* restrict out, const float* restrict in, float lo, float hi, int n) {
  for (int i = 0; i < n; ++i) {
    float v = in[i];
    v = v < lo ? lo : v;
    out[i] = v > hi ? hi : v;
  }
}
/* The factor is itself denormal: vector code under VSCR[NJ] takes it as zero, while scalar code
   does not obey VSCR. */
KERNEL void tiny(float* restrict out, const float* restrict a, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * 1e-39f;
}

static void show_floats(const char* name, const float* v, int n) {
  /* Copying the bits keeps the sign of zero and every rounding difference visible. */
  for (int i = 0; i < n; ++i) __builtin_memcpy(&bits[i], &v[i], 4);
  av_show32(name, bits, n);
}

int guest_main(void) {
  for (int i = 0; i < N + 8; ++i) {
    x[i] = (float)((int32_t)(rng_next() & 0xFFFFF) - 0x80000) / 1024.0f;
    y[i] = (float)((int32_t)(rng_next() & 0xFFFF) - 0x8000) / 64.0f;
    /* At most 24 bits remain, so every k converts to float exactly. */
    k[i] = (int32_t)(rng_next() >> 40) - 0x800000;
  }
  saxpy(z + 1, x + 2, y + 3, 1.5f, N);
  show_floats("saxpy", z, N);
  madd3(z, x + 1, y, N);
  show_floats("madd3", z, N);
  /* Writes from z[3], so z[0] to z[2] shown next are still madd3's. */
  from_int(z + 3, k + 1, N);
  show_floats("from_int", z, N);
  /* Overwrites k, which from_int must have read already. */
  to_int(k, x + 5, N);
  av_show32("to_int", (const uint32_t*)k, N);
  clamp(z, x, -100.0f, 250.5f, N);
  show_floats("clamp", z, N);
  tiny(z + 2, y, N);
  show_floats("tiny", z, N);
  av_checksum();
  return 0;
}
