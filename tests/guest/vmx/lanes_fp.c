/* The vector floating-point instructions in double-precision lanes (the
 * simulator's vmx_fake_mode 2dp and 4dp), against the scalar instructions
 * of the same definition. One program, two builds:
 *
 * - the vector build runs the vector instructions on their fixed registers
 *   (vT v3, vA v4, vB v5, vC v6) on the simulator;
 * - the reference build (VMX_REFERENCE, LANES 2 or 4) computes each lane
 *   with the scalar instruction of the same definition and runs under
 *   qemu-ppc64 -cpu POWER7: fadd, fsub, fmadd, fnmsub; fdiv for 1/b; fsqrt
 *   then fdiv for 1/sqrt(b); fcfid or fcfidu then an exact scaling by
 *   2^-UIMM; fctidz or fctiduz of the exactly scaled value; friz, frip,
 *   frim; the C comparisons and the CR6 summary of the record forms.
 *
 * A line shows lanes 0 and 1 of the operands and of the result, VSCR and
 * CR. With four lanes, lanes 2 and 3 live in the shadow registers, which no
 * line shows and no load reaches: the program seeds them at its start (the
 * shadows of v4, v5 and v6 become 1.0, 2.0 and 3.0 through vexptefp of a
 * zero shadow and two sums), and the reference keeps the same shadows and
 * computes their lanes with the same scalar instructions, so that SAT and
 * the CR6 summaries judge all four lanes.
 *
 * Where the scalar instruction differs from the lane rule by definition,
 * the reference follows the lane rule, by these named rules:
 * - fctidz and fctiduz of a NaN give 0x8000000000000000 (or 0): the lane
 *   rule gives 0 without SAT;
 * - SAT has no scalar counterpart: it is the architected range test of the
 *   scaled value (signed: at least 2^63 or below -2^63; unsigned: at least
 *   2^64 or at most -1.0; never for a NaN).
 * vrfin is left out (frin rounds ties away from zero, vrfin to even; the
 * unit tests judge it by MPFR), and so are the members with no scalar
 * counterpart (vmaxfp, vminfp, vexptefp, vlogefp).
 *
 * The operands of the members with the denormal assist hold no denormals
 * (VSCR[NJ] is clear in every line and the assist would end the program);
 * the sums, products and compares have them. */
#include "vmx_rt.h"

#ifndef LANES
#define LANES 2
#endif

typedef uint64_t u64;

static __attribute__((unused)) u64 lane(const v128* v, int i) { return ((u64)v->w[2 * i] << 32) | v->w[2 * i + 1]; }
static void set_lane(v128* v, int i, u64 x) {
  v->w[2 * i] = (uint32_t)(x >> 32);
  v->w[2 * i + 1] = (uint32_t)x;
}

#define OP1(fn, text) VMX_OP(fn, text)

#ifndef VMX_REFERENCE

/* ---- The vector build. */

OP1(op_vaddfp, "vaddfp 3,4,5")
OP1(op_vsubfp, "vsubfp 3,4,5")
OP1(op_vmaddfp, "vmaddfp 3,4,6,5")
OP1(op_vnmsubfp, "vnmsubfp 3,4,6,5")
OP1(op_vrefp, "vrefp 3,5")
OP1(op_vrsqrtefp, "vrsqrtefp 3,5")
OP1(op_vrfiz, "vrfiz 3,5")
OP1(op_vrfip, "vrfip 3,5")
OP1(op_vrfim, "vrfim 3,5")
OP1(op_vcfsx_0, "vcfsx 3,5,0")
OP1(op_vcfsx_7, "vcfsx 3,5,7")
OP1(op_vcfsx_31, "vcfsx 3,5,31")
OP1(op_vcfux_0, "vcfux 3,5,0")
OP1(op_vcfux_31, "vcfux 3,5,31")
OP1(op_vctsxs_0, "vctsxs 3,5,0")
OP1(op_vctsxs_5, "vctsxs 3,5,5")
OP1(op_vctsxs_31, "vctsxs 3,5,31")
OP1(op_vctuxs_0, "vctuxs 3,5,0")
OP1(op_vctuxs_31, "vctuxs 3,5,31")
OP1(op_vcmpeqfp, "vcmpeqfp. 3,4,5")
OP1(op_vcmpeqfp_ba, "vcmpeqfp. 3,5,4")
OP1(op_vcmpgtfp, "vcmpgtfp. 3,4,5")
OP1(op_vcmpgtfp_ba, "vcmpgtfp. 3,5,4")
OP1(op_vcmpgefp, "vcmpgefp. 3,4,5")
OP1(op_vcmpgefp_ba, "vcmpgefp. 3,5,4")
OP1(op_vcmpbfp, "vcmpbfp. 3,4,5")
OP1(op_vcmpbfp_ba, "vcmpbfp. 3,5,4")
OP1(op_vcmpgtfp_plain, "vcmpgtfp 3,4,5")

/* The shadows of v4, v5, v6: 1.0 (vexptefp of 0), 2.0 and 3.0. Under two
 * lanes (or none) only the vector registers change, and every line loads
 * them again. */
static void seed(void) {
  __asm__ volatile("vxor 4,4,4\n\tvexptefp 4,4\n\tvaddfp 5,4,4\n\tvaddfp 6,5,4" ::: "v4", "v5", "v6");
}

#else

/* ---- The reference build. */

static u64 shadow[8][2];

static double as_double(u64 x) {
  union {
    u64 u;
    double d;
  } v = {x};
  return v.d;
}
static u64 as_bits(double d) {
  union {
    double d;
    u64 u;
  } v = {d};
  return v.u;
}

typedef u64 (*lane_fn)(u64 a, u64 b, u64 c, int* sat);

#define SCALAR2(name, insn)                                          \
  static u64 name(u64 a, u64 b, u64 c, int* sat) {                   \
    double r;                                                        \
    (void)c;                                                         \
    (void)sat;                                                       \
    __asm__ volatile(insn " %0,%1,%2" : "=d"(r) : "d"(as_double(a)), "d"(as_double(b))); \
    return as_bits(r);                                               \
  }
SCALAR2(l_fadd, "fadd")
SCALAR2(l_fsub, "fsub")

/* frT = frA x frC + frB. */
#define SCALAR3(name, insn)                                                                              \
  static u64 name(u64 a, u64 b, u64 c, int* sat) {                                                       \
    double r;                                                                                            \
    (void)sat;                                                                                           \
    __asm__ volatile(insn " %0,%1,%2,%3" : "=d"(r) : "d"(as_double(a)), "d"(as_double(c)), "d"(as_double(b))); \
    return as_bits(r);                                                                                   \
  }
SCALAR3(l_fmadd, "fmadd")
SCALAR3(l_fnmsub, "fnmsub")

static double fdiv(double x, double y) {
  double r;
  __asm__ volatile("fdiv %0,%1,%2" : "=d"(r) : "d"(x), "d"(y));
  return r;
}
static double fmul(double x, double y) {
  double r;
  __asm__ volatile("fmul %0,%1,%2" : "=d"(r) : "d"(x), "d"(y));
  return r;
}
#define SCALAR1(name, insn)                               \
  static double name(double x) {                          \
    double r;                                             \
    __asm__ volatile(insn " %0,%1" : "=d"(r) : "d"(x));   \
    return r;                                             \
  }
SCALAR1(fsqrt, "fsqrt")
SCALAR1(friz, "friz")
SCALAR1(frip, "frip")
SCALAR1(frim, "frim")
SCALAR1(fcfid, "fcfid")
SCALAR1(fcfidu, "fcfidu")
SCALAR1(fctidz, "fctidz")
SCALAR1(fctiduz, "fctiduz")

static u64 l_recip(u64 a, u64 b, u64 c, int* sat) { return as_bits(fdiv(1.0, as_double(b))); }
static u64 l_rsqrt(u64 a, u64 b, u64 c, int* sat) { return as_bits(fdiv(1.0, fsqrt(as_double(b)))); }
static u64 l_friz(u64 a, u64 b, u64 c, int* sat) { return as_bits(friz(as_double(b))); }
static u64 l_frip(u64 a, u64 b, u64 c, int* sat) { return as_bits(frip(as_double(b))); }
static u64 l_frim(u64 a, u64 b, u64 c, int* sat) { return as_bits(frim(as_double(b))); }

/* 2^n for n in -31..31, exactly. */
static double power2(int n) { return as_double((u64)(1023 + n) << 52); }

static int is_nan(u64 x) { return (x & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (x & 0xFFFFFFFFFFFFFull); }

static u64 from_signed(u64 b, int uimm) { return as_bits(fmul(fcfid(as_double(b)), power2(-uimm))); }
static u64 from_unsigned(u64 b, int uimm) { return as_bits(fmul(fcfidu(as_double(b)), power2(-uimm))); }
static u64 to_signed(u64 b, int uimm, int* sat) {
  if (is_nan(b)) return 0; /* fctidz gives 0x8000000000000000 */
  const double x = fmul(as_double(b), power2(uimm));
  if (x >= 0x1p63 || x < -0x1p63) *sat = 1;
  return as_bits(fctidz(x));
}
static u64 to_unsigned(u64 b, int uimm, int* sat) {
  if (is_nan(b)) return 0;
  const double x = fmul(as_double(b), power2(uimm));
  if (x >= 0x1p64 || x <= -1.0) *sat = 1;
  return as_bits(fctiduz(x));
}

#define CONV(name, fn, u)                                                    \
  static u64 name(u64 a, u64 b, u64 c, int* sat) { return fn(b, u); }
#define CONV_SAT(name, fn, u)                                                \
  static u64 name(u64 a, u64 b, u64 c, int* sat) { return fn(b, u, sat); }
CONV(l_cfsx_0, from_signed, 0)
CONV(l_cfsx_7, from_signed, 7)
CONV(l_cfsx_31, from_signed, 31)
CONV(l_cfux_0, from_unsigned, 0)
CONV(l_cfux_31, from_unsigned, 31)
CONV_SAT(l_ctsxs_0, to_signed, 0)
CONV_SAT(l_ctsxs_5, to_signed, 5)
CONV_SAT(l_ctsxs_31, to_signed, 31)
CONV_SAT(l_ctuxs_0, to_unsigned, 0)
CONV_SAT(l_ctuxs_31, to_unsigned, 31)

static u64 l_eq(u64 a, u64 b, u64 c, int* sat) { return as_double(a) == as_double(b) ? ~0ull : 0; }
static u64 l_gt(u64 a, u64 b, u64 c, int* sat) { return as_double(a) > as_double(b) ? ~0ull : 0; }
static u64 l_ge(u64 a, u64 b, u64 c, int* sat) { return as_double(a) >= as_double(b) ? ~0ull : 0; }
/* A NaN fails both tests: 0xC000000000000000. */
static u64 l_bounds(u64 a, u64 b, u64 c, int* sat) {
  const double x = as_double(a), y = as_double(b);
  return (!(x <= y) ? 0x8000000000000000ull : 0) | (!(-y <= x) ? 0x4000000000000000ull : 0);
}

enum { PLAIN, SUMMARY, BOUNDS };

/* One instruction of the reference: vT = v3, vA = v4, vB = v5, vC = v6 (or
 * vA and vB exchanged), lanes 2 and 3 from the shadows. */
static void reference(vmx_case* k, lane_fn f, int record, int swap, int rc) {
  u64 a[4], b[4], c[4], t[4];
  int sat = 0;
  for (int i = 0; i < 2; ++i) {
    a[i] = lane(&k->a, i);
    b[i] = lane(&k->b, i);
    c[i] = lane(&k->c, i);
    a[i + 2] = shadow[4][i];
    b[i + 2] = shadow[5][i];
    c[i + 2] = shadow[6][i];
  }
  for (int i = 0; i < LANES; ++i) t[i] = swap ? f(b[i], a[i], c[i], &sat) : f(a[i], b[i], c[i], &sat);
  set_lane(&k->t, 0, t[0]);
  set_lane(&k->t, 1, t[1]);
  if (LANES == 4) {
    shadow[3][0] = t[2];
    shadow[3][1] = t[3];
  }
  if (sat) k->vscr.w[3] |= VSCR_SAT;
  if (record != PLAIN && rc) {
    int all_true = 1, all_false = 1;
    for (int i = 0; i < LANES; ++i) {
      all_true = all_true && t[i] == ~0ull;
      all_false = all_false && t[i] == 0;
    }
    uint32_t cr6 = record == BOUNDS ? (all_false ? 2 : 0) : all_true ? 8 : all_false ? 2 : 0;
    k->cr = (k->cr & ~0xF0u) | (cr6 << 4);
  }
}

#define REF(fn, lf, record, swap, rc) \
  static void fn(vmx_case* k) { reference(k, lf, record, swap, rc); }
REF(op_vaddfp, l_fadd, PLAIN, 0, 0)
REF(op_vsubfp, l_fsub, PLAIN, 0, 0)
REF(op_vmaddfp, l_fmadd, PLAIN, 0, 0)
REF(op_vnmsubfp, l_fnmsub, PLAIN, 0, 0)
REF(op_vrefp, l_recip, PLAIN, 0, 0)
REF(op_vrsqrtefp, l_rsqrt, PLAIN, 0, 0)
REF(op_vrfiz, l_friz, PLAIN, 0, 0)
REF(op_vrfip, l_frip, PLAIN, 0, 0)
REF(op_vrfim, l_frim, PLAIN, 0, 0)
REF(op_vcfsx_0, l_cfsx_0, PLAIN, 0, 0)
REF(op_vcfsx_7, l_cfsx_7, PLAIN, 0, 0)
REF(op_vcfsx_31, l_cfsx_31, PLAIN, 0, 0)
REF(op_vcfux_0, l_cfux_0, PLAIN, 0, 0)
REF(op_vcfux_31, l_cfux_31, PLAIN, 0, 0)
REF(op_vctsxs_0, l_ctsxs_0, PLAIN, 0, 0)
REF(op_vctsxs_5, l_ctsxs_5, PLAIN, 0, 0)
REF(op_vctsxs_31, l_ctsxs_31, PLAIN, 0, 0)
REF(op_vctuxs_0, l_ctuxs_0, PLAIN, 0, 0)
REF(op_vctuxs_31, l_ctuxs_31, PLAIN, 0, 0)
REF(op_vcmpeqfp, l_eq, SUMMARY, 0, 1)
REF(op_vcmpeqfp_ba, l_eq, SUMMARY, 1, 1)
REF(op_vcmpgtfp, l_gt, SUMMARY, 0, 1)
REF(op_vcmpgtfp_ba, l_gt, SUMMARY, 1, 1)
REF(op_vcmpgefp, l_ge, SUMMARY, 0, 1)
REF(op_vcmpgefp_ba, l_ge, SUMMARY, 1, 1)
REF(op_vcmpbfp, l_bounds, BOUNDS, 0, 1)
REF(op_vcmpbfp_ba, l_bounds, BOUNDS, 1, 1)
REF(op_vcmpgtfp_plain, l_gt, SUMMARY, 0, 0)

static void seed(void) {
  if (LANES != 4) return;
  shadow[4][0] = shadow[4][1] = as_bits(1.0);
  shadow[5][0] = shadow[5][1] = as_bits(2.0);
  shadow[6][0] = shadow[6][1] = as_bits(3.0);
}

#endif

/* ---- Operands. */

/* Every class, both signs, NaN payloads, denormals, the ends of the range,
 * ties and values whose sums and products round. */
static const u64 doubles[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF8000000000123ull, 0x7FF0000000000001ull, 0xFFF4000000000005ull,
    0x3FF0000000000000ull, 0xBFF0000000000000ull, 0x3FF0000000000001ull, 0x3CA0000000000000ull,
    0x4008000000000000ull, 0xC004000000000000ull, 0x3FB999999999999Aull, 0x7FEFFFFFFFFFFFFFull,
    0xFFEFFFFFFFFFFFFFull, 0x0010000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
    0x4330000000000000ull, 0x43E0000000000000ull,
};
#define N_DOUBLES (int)(sizeof doubles / sizeof doubles[0])

/* No denormals: the operands of the members with the denormal assist. */
static const u64 normal[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000000ull, 0xFFF8000000000123ull, 0x7FF0000000000001ull, 0x3FF0000000000000ull,
    0xBFF0000000000000ull, 0x3FE0000000000000ull, 0xBFE0000000000000ull, 0x3FF8000000000000ull,
    0xC004000000000000ull, 0x4004000000000000ull, 0x400C000000000000ull, 0xBFF7FFFFFFFFFFFFull,
    0x3FB999999999999Aull, 0x4010000000000000ull, 0x4008000000000000ull, 0x7FEFFFFFFFFFFFFFull,
    0x0010000000000000ull, 0x8010000000000000ull, 0x43DFFFFFFFFFFFFFull, 0x43E0000000000000ull,
    0xC3E0000000000000ull, 0xC3E0000000000001ull, 0x43EFFFFFFFFFFFFFull, 0x43F0000000000000ull,
    0x41DFFFFFFFC00000ull, 0x4330000000000001ull, 0x3FEFFFFFFFFFFFFFull, 0xBFEFFFFFFFFFFFFFull,
};
#define N_NORMAL (int)(sizeof normal / sizeof normal[0])

static const u64 integers[] = {
    0, 1, 2, 3, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull, 0x0020000000000001ull,
    0x0020000000000003ull, 0xFFDFFFFFFFFFFFFFull, 0x0000000080000000ull, 0x123456789ABCDEF1ull,
    0xFFFFFFFFFFFFF800ull, 0xFFFFFFFFFFFFFC00ull, 0x8000000000000001ull, 48,
};
#define N_INTEGERS (int)(sizeof integers / sizeof integers[0])

typedef struct {
  const char* name;
  vmx_fn fn;
} op;

static void pairs(const char* name, vmx_fn fn) {
  vmx_case k;
  vec_set(&k.c, 0, 0, 0, 0);
  for (int p = 0; p < N_DOUBLES * N_DOUBLES; p += 2) {
    for (int i = 0; i < 2; ++i) {
      const int q = p + i;
      set_lane(&k.a, i, doubles[q / N_DOUBLES]);
      set_lane(&k.b, i, doubles[q % N_DOUBLES]);
    }
    vmx_line(name, fn, &k, SRC_AB, 0);
  }
}

static void triples(const char* name, vmx_fn fn) {
  static const u64 factors[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull,
                                0x7FF8000000000001ull, 0x3FF0000000000001ull, 0x3FEFFFFFFFFFFFFEull,
                                0xC000000000000000ull, 0x7FE0000000000000ull, 0x0000000000000003ull,
                                0x3FF8000000000000ull};
  static const u64 addends[] = {0x0000000000000000ull, 0x8000000000000000ull, 0xFFF0000000000000ull,
                                0x7FF0000000000002ull, 0xBFF0000000000000ull, 0x4008000000000000ull,
                                0x7FEFFFFFFFFFFFFFull, 0x8000000000000001ull, 0xBCB0000000000000ull};
  const int nf = sizeof factors / sizeof factors[0], na = sizeof addends / sizeof addends[0];
  vmx_case k;
  for (int p = 0; p < nf * nf * na; p += 2) {
    for (int i = 0; i < 2; ++i) {
      const int q = p + i;
      set_lane(&k.a, i, factors[q / (nf * na)]);
      set_lane(&k.c, i, factors[(q / na) % nf]);
      set_lane(&k.b, i, addends[q % na]);
    }
    vmx_line(name, fn, &k, SRC_ABC, 0);
  }
}

static void unary(const char* name, vmx_fn fn, const u64* table, int n) {
  vmx_case k;
  vec_set(&k.a, 0, 0, 0, 0);
  k.c = k.a;
  for (int p = 0; p < n; p += 2) {
    set_lane(&k.b, 0, table[p % n]);
    set_lane(&k.b, 1, table[(p + 1) % n]);
    vmx_line(name, fn, &k, SRC_B, 0);
  }
}

/* The compares on pairs of ordinary operands and on the table's pairs. */
static void compare_pairs(const char* name, vmx_fn fn) {
  vmx_case k;
  vec_set(&k.c, 0, 0, 0, 0);
  for (int p = 0; p < N_DOUBLES * N_DOUBLES; ++p) {
    /* Both lanes the same pair, then the pair with its neighbour: all
     * true, all false and mixed lanes. */
    const int q = p + 1 < N_DOUBLES * N_DOUBLES ? p + 1 : 0;
    set_lane(&k.a, 0, doubles[p / N_DOUBLES]);
    set_lane(&k.b, 0, doubles[p % N_DOUBLES]);
    set_lane(&k.a, 1, doubles[(p & 1 ? q : p) / N_DOUBLES]);
    set_lane(&k.b, 1, doubles[(p & 1 ? q : p) % N_DOUBLES]);
    vmx_line(name, fn, &k, SRC_AB, 0);
  }
}

int guest_main(void) {
  seed();
  static const op two[] = {{"vaddfp", op_vaddfp}, {"vsubfp", op_vsubfp}};
  for (int o = 0; o < 2; ++o) pairs(two[o].name, two[o].fn);
  triples("vmaddfp", op_vmaddfp);
  triples("vnmsubfp", op_vnmsubfp);
  static const op units[] = {{"vrefp", op_vrefp},         {"vrsqrtefp", op_vrsqrtefp}, {"vrfiz", op_vrfiz},
                             {"vrfip", op_vrfip},         {"vrfim", op_vrfim},         {"vctsxs 0", op_vctsxs_0},
                             {"vctsxs 5", op_vctsxs_5},   {"vctsxs 31", op_vctsxs_31}, {"vctuxs 0", op_vctuxs_0},
                             {"vctuxs 31", op_vctuxs_31}};
  for (size_t o = 0; o < sizeof units / sizeof units[0]; ++o) unary(units[o].name, units[o].fn, normal, N_NORMAL);
  static const op from[] = {{"vcfsx 0", op_vcfsx_0},
                            {"vcfsx 7", op_vcfsx_7},
                            {"vcfsx 31", op_vcfsx_31},
                            {"vcfux 0", op_vcfux_0},
                            {"vcfux 31", op_vcfux_31}};
  for (size_t o = 0; o < sizeof from / sizeof from[0]; ++o) unary(from[o].name, from[o].fn, integers, N_INTEGERS);
  static const op compares[] = {{"vcmpeqfp.", op_vcmpeqfp},   {"vcmpeqfp. ba", op_vcmpeqfp_ba},
                                {"vcmpgtfp.", op_vcmpgtfp},   {"vcmpgtfp. ba", op_vcmpgtfp_ba},
                                {"vcmpgefp.", op_vcmpgefp},   {"vcmpgefp. ba", op_vcmpgefp_ba},
                                {"vcmpbfp.", op_vcmpbfp},     {"vcmpbfp. ba", op_vcmpbfp_ba},
                                {"vcmpgtfp", op_vcmpgtfp_plain}};
  for (size_t o = 0; o < sizeof compares / sizeof compares[0]; ++o) compare_pairs(compares[o].name, compares[o].fn);
  return 0;
}
