/* A floating-point guest for the benchmarks: four kernels of hard-float
 * code as compilers make it (scalar FPU, default FPSCR), each printing a
 * checksum of its results' bits, so that a run on the simulator and one
 * under qemu-ppc64 can be compared line by line.
 * - bodies: a gravity step of a few bodies in double precision (fsub, fmul,
 *   fmadd, fsqrt, fdiv);
 * - series: Horner polynomials and a Newton iteration (fmadd, fnmsub,
 *   fdiv, fadd, fcmpu);
 * - filter: a single-precision filter and dot products (fmadds, fmuls,
 *   fadds, fsubs, fdivs, fsqrts);
 * - convert: conversions between integers, singles and doubles (fcfid,
 *   fctiwz, frsp) with compares.
 * ITERS scales the work (default 400; the benchmark builds it with 2000). */
#include "../../tests/support/guest_rt.h"

#ifndef ITERS
#define ITERS 400
#endif

static uint64_t bits_d(double d) {
  union {
    double d;
    uint64_t u;
  } v = {d};
  return v.u;
}
static uint32_t bits_f(float f) {
  union {
    float f;
    uint32_t u;
  } v = {f};
  return v.u;
}

/* The square roots as instructions (the library call would set errno). */
static inline double sqrt_d(double x) {
  double r;
  __asm__("fsqrt %0,%1" : "=d"(r) : "d"(x));
  return r;
}
static inline float sqrt_f(float x) {
  float r;
  __asm__("fsqrts %0,%1" : "=f"(r) : "f"(x));
  return r;
}

static uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull; }

static void report(const char* name, uint64_t h) {
  out_str(name);
  out_str(" ");
  out_hex(h, 16);
  out_str("\n");
}

#define NB 5
static double px[NB], py[NB], pz[NB], vx[NB], vy[NB], vz[NB], mass[NB];

static __attribute__((noinline)) uint64_t bodies(int steps) {
  for (int i = 0; i < NB; i++) {
    px[i] = 1.0 + i * 0.37;
    py[i] = -0.5 + i * 0.21;
    pz[i] = 0.125 * i;
    vx[i] = vy[i] = vz[i] = 0.0;
    mass[i] = 1.0 + 0.1 * i;
  }
  const double dt = 0.001;
  for (int s = 0; s < steps; s++) {
    for (int i = 0; i < NB; i++) {
      for (int j = i + 1; j < NB; j++) {
        double dx = px[i] - px[j], dy = py[i] - py[j], dz = pz[i] - pz[j];
        double d2 = dx * dx + dy * dy + dz * dz + 0.01;
        double d = sqrt_d(d2);
        double mag = dt / (d2 * d);
        vx[i] -= dx * mass[j] * mag;
        vy[i] -= dy * mass[j] * mag;
        vz[i] -= dz * mass[j] * mag;
        vx[j] += dx * mass[i] * mag;
        vy[j] += dy * mass[i] * mag;
        vz[j] += dz * mass[i] * mag;
      }
    }
    for (int i = 0; i < NB; i++) {
      px[i] += dt * vx[i];
      py[i] += dt * vy[i];
      pz[i] += dt * vz[i];
    }
  }
  uint64_t h = 0;
  for (int i = 0; i < NB; i++) h = mix(mix(mix(h, bits_d(px[i])), bits_d(py[i])), bits_d(vz[i]));
  return h;
}

static __attribute__((noinline)) uint64_t series(int rounds) {
  static const double c[] = {1.0, -0.5, 0.3333333333333333, -0.25, 0.2, -0.16666666666666666, 0.14285714285714285};
  uint64_t h = 0;
  double x = 0.001;
  for (int r = 0; r < rounds; r++) {
    for (int k = 0; k < 16; k++) {
      double p = c[6];
      for (int i = 5; i >= 0; i--) p = p * x + c[i];
      /* Newton's square root of p + 2 from 1. */
      double a = p + 2.0, g = 1.0;
      for (int i = 0; i < 6; i++) g = 0.5 * (g + a / g);
      if (g > 1.5) h = mix(h, bits_d(g - p));
      else h = mix(h, bits_d(p));
      x += 0.0137;
      if (x > 0.9) x -= 0.8999;
    }
  }
  return h;
}

#define NF 64
static float sig[NF], taps[8];

static __attribute__((noinline)) uint64_t filter(int rounds) {
  for (int i = 0; i < NF; i++) sig[i] = (float)((i * 7) % 13) * 0.25f - 1.5f;
  for (int i = 0; i < 8; i++) taps[i] = 0.125f + 0.03125f * (float)i;
  uint32_t h = 0;
  for (int r = 0; r < rounds; r++) {
    float energy = 0.0f;
    for (int i = 0; i + 8 <= NF; i++) {
      float acc = 0.0f;
      for (int t = 0; t < 8; t++) acc += sig[i + t] * taps[t];
      energy += acc * acc;
      sig[i] = sig[i] * 0.75f - acc * 0.25f;
    }
    float norm = sqrt_f(energy + 1.0f);
    for (int t = 0; t < 8; t++) taps[t] = taps[t] / norm + 0.01f;
    h = (h ^ bits_f(norm)) * 16777619u;
  }
  return h;
}

static __attribute__((noinline)) uint64_t convert(int rounds) {
  uint64_t h = 0;
  long n = 12345;
  for (int r = 0; r < rounds; r++) {
    for (int k = 0; k < 32; k++) {
      double d = (double)n * 0.001 + 0.5;
      float f = (float)(d / 3.0);
      int i = (int)(d * 1.5);
      double back = (double)f + (double)i;
      if (back < d) n += 7;
      else n -= 3;
      h = mix(h, bits_d(back) ^ (uint64_t)(long)i);
      n = (n * 1103515245 + 12345) & 0xFFFFF;
    }
  }
  return h;
}

int guest_main(void) {
  report("bodies", bodies(ITERS * 10));
  report("series", series(ITERS));
  report("filter", filter(ITERS));
  report("convert", convert(ITERS * 2));
  return 0;
}
