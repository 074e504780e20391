/* Floating-point loads and stores: lfs, lfd, stfs, stfd in their D-form,
 * indexed and update forms, stfiwx and lfiwax, over single words and
 * doubles that cover zeros, denormals (single denormals widen to normal
 * doubles; doubles below the single range store as signed zeros), the
 * extremes, infinities and NaNs. Each line shows the four forms' results
 * and, for the update forms, where RA points after (as an offset into the
 * buffer), and the FPSCR, which no load or store may change (all enables
 * are on before each). lfiwax and the access that is not doubleword aligned come last. */
#include "fp_rt.h"

static uint8_t buf[128] __attribute__((aligned(64)));

#define OFF 8
#define LOAD_ALL(kind, type)                                                                \
  static void load_##kind(uint64_t out[4], long ra[2]) {                                    \
    double r0, r1, r2, r3;                                                                  \
    char* b2 = (char*)buf;                                                                  \
    char* b3 = (char*)buf;                                                                  \
    __asm__ volatile(#kind " %0,8(%1)" : "=d"(r0) : "b"(buf) : "memory");                  \
    __asm__ volatile(#kind "x %0,%1,%2" : "=d"(r1) : "b"(buf), "r"(8L) : "memory");         \
    __asm__ volatile(#kind "u %0,8(%1)" : "=d"(r2), "+b"(b2) : : "memory");                 \
    __asm__ volatile(#kind "ux %0,%1,%2" : "=d"(r3), "+b"(b3) : "r"(8L) : "memory");        \
    out[0] = as_u(r0);                                                                      \
    out[1] = as_u(r1);                                                                      \
    out[2] = as_u(r2);                                                                      \
    out[3] = as_u(r3);                                                                      \
    ra[0] = b2 - (char*)buf;                                                                \
    ra[1] = b3 - (char*)buf;                                                                \
  }

/* The stores write at buf + 8, + 24, + 40 and + 56 (the update forms
 * starting from buf + 32 and buf + 48). */
#define STORE_ALL(kind)                                                                     \
  static void store_##kind(double v, long ra[2]) {                                          \
    char* b2 = (char*)buf + 32;                                                             \
    char* b3 = (char*)buf + 48;                                                             \
    __asm__ volatile(#kind " %0,8(%1)" : : "d"(v), "b"(buf) : "memory");                   \
    __asm__ volatile(#kind "x %0,%1,%2" : : "d"(v), "b"(buf), "r"(24L) : "memory");         \
    __asm__ volatile(#kind "u %1,8(%0)" : "+b"(b2) : "d"(v) : "memory");                    \
    __asm__ volatile(#kind "ux %1,%0,%2" : "+b"(b3) : "d"(v), "r"(8L) : "memory");          \
    ra[0] = b2 - (char*)buf;                                                                \
    ra[1] = b3 - (char*)buf;                                                                \
  }

LOAD_ALL(lfs, uint32_t)
LOAD_ALL(lfd, uint64_t)
STORE_ALL(stfs)
STORE_ALL(stfd)

static const uint32_t singles[] = {
    0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x00400000u, 0x007fffffu, 0x00800000u,
    0x3f800000u, 0xbf800001u, 0x7f7fffffu, 0xff7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u,
    0xffc00001u, 0x7fa00000u, 0x7f800001u, 0x12345678u,
};

/* Doubles for the stores: the operand table, then the single denormal
 * range's ends and what lies below it. */
static const uint64_t store_extra[] = {
    0x3800000000000000ull, /* 2^-127 */
    0x3690000000000000ull, /* 2^-150, below the smallest single */
    0xb6a0000000000000ull, /* -2^-149 */
    0x36a7ffffffffffffull, /* just below 1.5 * 2^-149: truncates */
    0x380fffffffffffffull, /* just below FLT_MIN */
    0x3ff0000000000001ull, /* not a single: truncates */
    0x47f0000000000000ull, /* 2^128: above the single range */
    0x7ff8000000000001ull, /* NaN payload bits dropped */
    0x7ff4000000000000ull, /* sNaN stays signalling */
    0x3c9abcdef0123456ull, /* 1e-16 or so */
};

static void put_ra(const long ra[2]) {
  out_str(" ra ");
  out_dec(ra[0]);
  out_char(' ');
  out_dec(ra[1]);
}

static uint32_t word_at(int off) {
  return ((uint32_t)buf[off] << 24) | ((uint32_t)buf[off + 1] << 16) | ((uint32_t)buf[off + 2] << 8) | buf[off + 3];
}

static uint64_t dword_at(int off) { return ((uint64_t)word_at(off) << 32) | word_at(off + 4); }

static void store_lines(const uint64_t* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    long ra[2];
    memset(buf, 0xA5, sizeof buf);
    fpscr_set(0x000000F8u);
    store_stfs(as_d(v[i]), ra);
    uint32_t fs = fpscr_get();
    out_str("stfs");
    put_x64(v[i]);
    out_str(" :");
    for (int k = 0; k < 4; ++k) put_x32(word_at(8 + 16 * k));
    put_x32(word_at(12)); /* untouched */
    put_ra(ra);
    put_x32(fs);
    fp_eol();

    memset(buf, 0xA5, sizeof buf);
    fpscr_set(0x000000F8u);
    store_stfd(as_d(v[i]), ra);
    fs = fpscr_get();
    out_str("stfd");
    put_x64(v[i]);
    out_str(" :");
    for (int k = 0; k < 4; ++k) put_x64(dword_at(8 + 16 * k));
    put_ra(ra);
    put_x32(fs);
    fp_eol();

    memset(buf, 0xA5, sizeof buf);
    fpscr_set(0x000000F8u);
    __asm__ volatile("stfiwx %0,%1,%2" : : "d"(as_d(v[i])), "b"(buf), "r"(8L) : "memory");
    fs = fpscr_get();
    out_str("stfiwx");
    put_x64(v[i]);
    out_str(" :");
    put_x32(word_at(8));
    put_x32(word_at(12));
    put_x32(fs);
    fp_eol();
  }
}

int guest_main(void) {
  uint64_t r[4];
  long ra[2];
  fp_catch_traps();
  for (size_t i = 0; i < sizeof singles / sizeof singles[0]; ++i) {
    memset(buf, 0xA5, sizeof buf);
    buf[8] = (uint8_t)(singles[i] >> 24);
    buf[9] = (uint8_t)(singles[i] >> 16);
    buf[10] = (uint8_t)(singles[i] >> 8);
    buf[11] = (uint8_t)singles[i];
    fpscr_set(0x000000F8u);
    load_lfs(r, ra);
    uint32_t fs = fpscr_get();
    out_str("lfs");
    put_x32(singles[i]);
    out_str(" :");
    for (int k = 0; k < 4; ++k) put_x64(r[k]);
    put_ra(ra);
    put_x32(fs);
    fp_eol();
  }
  for (size_t i = 0; i < FP_N_DOUBLES; ++i) {
    memset(buf, 0xA5, sizeof buf);
    for (int k = 0; k < 8; ++k) buf[8 + k] = (uint8_t)(fp_doubles[i] >> (56 - 8 * k));
    fpscr_set(0x000000F8u);
    load_lfd(r, ra);
    uint32_t fs = fpscr_get();
    out_str("lfd");
    put_x64(fp_doubles[i]);
    out_str(" :");
    for (int k = 0; k < 4; ++k) put_x64(r[k]);
    put_ra(ra);
    put_x32(fs);
    fp_eol();
  }
  store_lines(fp_doubles, FP_N_DOUBLES);
  store_lines(store_extra, sizeof store_extra / sizeof store_extra[0]);

  /* lfiwax: the word sign-extended. */
  for (size_t i = 0; i < sizeof singles / sizeof singles[0]; ++i) {
    double d;
    memset(buf, 0xA5, sizeof buf);
    buf[8] = (uint8_t)(singles[i] >> 24);
    buf[9] = (uint8_t)(singles[i] >> 16);
    buf[10] = (uint8_t)(singles[i] >> 8);
    buf[11] = (uint8_t)singles[i];
    __asm__ volatile("lfiwax %0,%1,%2" : "=d"(d) : "b"(buf), "r"(8L) : "memory");
    out_str("lfiwax");
    put_x32(singles[i]);
    out_str(" :");
    put_x64(as_u(d));
    fp_eol();
  }
  /* A doubleword access at buf + 0x44: word aligned but not doubleword
   * aligned, inside one 32-byte block. (Not word aligned, the modelled
   * processor takes the alignment interrupt, while qemu-user does the
   * access; that case is left out.) */
  {
    double d;
    memset(buf, 0xA5, sizeof buf);
    __asm__ volatile("stfd %0,0x44(%1)" : : "d"(as_d(0x0123456789abcdefull)), "b"(buf) : "memory");
    __asm__ volatile("lfd %0,0x44(%1)" : "=d"(d) : "b"(buf) : "memory");
    out_str("stfd+lfd 0x44 :");
    put_x64(dword_at(0x40));
    put_x64(dword_at(0x48));
    put_x64(as_u(d));
    fp_eol();
  }
  return 0;
}
