/* Single-precision vector arithmetic, rounding and conversions: vaddfp,
 * vsubfp, vmaddfp, vnmsubfp, vrfin, vrfiz, vrfip, vrfim, vcfsx, vcfux,
 * vctsxs and vctuxs, each with VSCR[NJ] set and clear.
 *
 * The operands: signed zeros, infinities, quiet and signalling NaNs with
 * payloads and both signs, ordinary numbers, the largest and smallest
 * normals, denormals of both signs, powers of two at the conversions'
 * limits. Every ordered pair for the adds; for the multiply-adds every
 * first operand with short lists of the others (infinity times zero with a
 * number and with a NaN addend, overflow, denormal results). */
#include "vmx_rt.h"

#define OP1(name) VMX_OP(op_##name, #name " 3,5")
#define OP2(name) VMX_OP(op_##name, #name " 3,4,5")
/* The multiply-adds: vT = vA x vC + vB. */
#define OP3(name) VMX_OP(op_##name, #name " 3,4,6,5")
#define OPU(name, u) VMX_OP(op_##name##_##u, #name " 3,5," #u)

OP2(vaddfp) OP2(vsubfp) OP3(vmaddfp) OP3(vnmsubfp)
OP1(vrfin) OP1(vrfiz) OP1(vrfip) OP1(vrfim)
OPU(vcfsx, 0) OPU(vcfsx, 1) OPU(vcfsx, 31) OPU(vcfux, 0) OPU(vcfux, 1) OPU(vcfux, 31)
OPU(vctsxs, 0) OPU(vctsxs, 1) OPU(vctsxs, 31) OPU(vctuxs, 0) OPU(vctuxs, 1) OPU(vctuxs, 31)

#define N_SINGLES 30
static const uint32_t singles[N_SINGLES] = {
    0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc12345, 0x7f800001, 0xffa00005,
    0x3f800000, 0xbf800000, 0x3fc00000, 0xbfc00000, 0x3f000000, 0xbf000000, 0x40000000, 0x40400000,
    0x3dcccccd, 0x7f7fffff, 0xff7fffff, 0x00800000, 0x80800000, 0x00000001, 0x807fffff, 0x00400000,
    0x4f000000, 0xcf000000, 0x4f800000, 0x7e800000, 0x33800000, 0x4b800000,
};
/* vC and vB of the multiply-adds. */
static const uint32_t factors[] = {0x00000000, 0x80000000, 0x7f800000, 0x7fc00000, 0x7f800001, 0x3f800000,
                                   0xbfc00000, 0x3f000000, 0x40000000, 0x7f7fffff, 0x00000001};
static const uint32_t addends[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0x7fa00000,
                                   0x3f800000, 0xbf800000, 0x7f7fffff, 0xff7fffff, 0x00000001, 0x80800000};
/* The roundings' and conversions' own edges: ties, values next to them,
 * the conversions' limits, the largest integers a single holds. */
static const uint32_t rounding[] = {
    0x40200000, 0xc0200000, 0x40600000, 0xc0600000, 0x3effffff, 0xbeffffff, 0x3f000001, 0x4affffff,
    0xcaffffff, 0x4b000001, 0x4b7fffff, 0xbf800001, 0x4effffff, 0xcf000001, 0x4f7fffff, 0x3f7fffff,
};
static const uint32_t words[] = {0x00000000, 0x00000001, 0x00000002, 0x00000003, 0x7fffffff, 0x80000000,
                                 0x80000001, 0xffffffff, 0xfffffffe, 0x01000001, 0x00ffffff, 0x7fffff80};

static const uint32_t vscrs[2] = {VSCR_NJ, 0};

static void unary(const char* name, vmx_fn fn, const uint32_t* table, int n) {
  vmx_case k;
  vec_set(&k.a, 0, 0, 0, 0);
  k.c = k.a;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < n; i += 4) {
      for (int e = 0; e < 4; ++e) k.b.w[e] = table[(i + e) % n];
      vmx_line(name, fn, &k, SRC_B, vscrs[j]);
    }
}

typedef struct {
  const char* name;
  vmx_fn fn;
} op;

int guest_main(void) {
  vmx_case k;
  static const op adds[] = {{"vaddfp", op_vaddfp}, {"vsubfp", op_vsubfp}};
  for (size_t o = 0; o < 2; ++o)
    for (int j = 0; j < 2; ++j)
      for (int p = 0; p < N_SINGLES * N_SINGLES; p += 4) {
        for (int e = 0; e < 4; ++e) {
          k.a.w[e] = singles[(p + e) / N_SINGLES];
          k.b.w[e] = singles[(p + e) % N_SINGLES];
        }
        vmx_line(adds[o].name, adds[o].fn, &k, SRC_AB, vscrs[j]);
      }
  static const op madds[] = {{"vmaddfp", op_vmaddfp}, {"vnmsubfp", op_vnmsubfp}};
  const int nf = sizeof factors / sizeof factors[0], na = sizeof addends / sizeof addends[0];
  for (size_t o = 0; o < 2; ++o)
    for (int j = 0; j < 2; ++j)
      for (int p = 0; p < N_SINGLES * nf * na; p += 4) {
        for (int e = 0; e < 4; ++e) {
          const int q = p + e;
          k.a.w[e] = singles[q / (nf * na)];
          k.c.w[e] = factors[(q / na) % nf];
          k.b.w[e] = addends[q % na];
        }
        vmx_line(madds[o].name, madds[o].fn, &k, SRC_ABC, vscrs[j]);
      }
  static const op units[] = {{"vrfin", op_vrfin},           {"vrfiz", op_vrfiz},
                             {"vrfip", op_vrfip},           {"vrfim", op_vrfim},
                             {"vctsxs 0", op_vctsxs_0},     {"vctsxs 1", op_vctsxs_1},
                             {"vctsxs 31", op_vctsxs_31},   {"vctuxs 0", op_vctuxs_0},
                             {"vctuxs 1", op_vctuxs_1},     {"vctuxs 31", op_vctuxs_31}};
  for (size_t o = 0; o < sizeof units / sizeof units[0]; ++o) {
    unary(units[o].name, units[o].fn, singles, N_SINGLES);
    unary(units[o].name, units[o].fn, rounding, sizeof rounding / sizeof rounding[0]);
  }
  static const op from[] = {{"vcfsx 0", op_vcfsx_0},   {"vcfsx 1", op_vcfsx_1}, {"vcfsx 31", op_vcfsx_31},
                            {"vcfux 0", op_vcfux_0},   {"vcfux 1", op_vcfux_1}, {"vcfux 31", op_vcfux_31}};
  for (size_t o = 0; o < sizeof from / sizeof from[0]; ++o) {
    unary(from[o].name, from[o].fn, words, sizeof words / sizeof words[0]);
    unary(from[o].name, from[o].fn, vmx_words, 16);
  }
  return 0;
}
