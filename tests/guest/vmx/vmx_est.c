/* The single-precision vector estimates vrefp, vrsqrtefp, vexptefp and
 * vlogefp, and the selections vmaxfp and vminfp, with NJ set and clear.
 *
 * The estimates' special operands (signed zeros, infinities, NaNs,
 * negative operands, 2^126 for vrefp) have exact results; their ordinary
 * operands are judged against qemu's exact values within the bounds of
 * rule 1 of vmx_fixup.awk. The selections take every ordered pair of the
 * single table: NaNs in either place, signed zeros in both orders,
 * denormals. */
#include "vmx_rt.h"

#define OP1(name) VMX_OP(op_##name, #name " 3,5")
#define OP2(name) VMX_OP(op_##name, #name " 3,4,5")

OP1(vrefp) OP1(vrsqrtefp) OP1(vexptefp) OP1(vlogefp) OP2(vmaxfp) OP2(vminfp)

/* Special operands of all four estimates. */
static const uint32_t specials[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc12345,
                                    0x7f800001, 0xffa00005, 0x7e800000, 0xfe800000, 0xbf800000, 0xc0800000};
/* Ordinary operands of vrefp and vrsqrtefp: powers of two, numbers in
 * every interval of the tables, extremes, denormals. */
static const uint32_t recip[] = {
    0x3f800000, 0x40000000, 0x40400000, 0x40800000, 0x3dcccccd, 0x3fc00000, 0x3fa00000, 0x3fe00000,
    0x3f9a0000, 0x3fb30000, 0x3fcccccd, 0x3ff00000, 0x3f880000, 0x3fd80000, 0x40e00000, 0x42c80000,
    0x501502f9, 0x2edbe6ff, 0x0d800000, 0x71800000, 0x00800000, 0x00c00000, 0x7e000000, 0x7e7fffff,
    0x00400000, 0x00000001, 0x00200000, 0x007fffff, 0xbfc00000, 0xc0400000, 0x3f7fffff, 0x3fffffff,
};
/* Ordinary operands of vexptefp: results between 2^-126 and 2^127. */
static const uint32_t exps[] = {
    0x3f000000, 0xbf000000, 0x40400000, 0x3fc00000, 0xbfc00000, 0x4124cccd, 0xc124cccd, 0x42c80000,
    0xc2c80000, 0x3dcccccd, 0x42fe0000, 0xc2fc0000, 0x3f800000, 0xbf800000, 0x38000000, 0x41f40000,
};
/* Ordinary operands of vlogefp: positive normals and denormals. */
static const uint32_t logs[] = {
    0x3f800000, 0x40000000, 0x3f000000, 0x40400000, 0x41200000, 0x501502f9, 0x2edbe6ff, 0x3dcccccd,
    0x3fc00000, 0x3fa00000, 0x42c80000, 0x7f7fffff, 0x00800000, 0x00400000, 0x00000001, 0x3f7fffff,
};

#define N_SINGLES 22
static const uint32_t singles[N_SINGLES] = {
    0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc12345, 0x7f800001, 0xffa00005,
    0x3f800000, 0xbf800000, 0x40000000, 0xc0000000, 0x7f7fffff, 0xff7fffff, 0x00800000, 0x80800000,
    0x00000001, 0x807fffff, 0x00400000, 0x80400000, 0x3f000000, 0xbf000000,
};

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

int guest_main(void) {
  const int ns = sizeof specials / sizeof specials[0];
  unary("vrefp", op_vrefp, specials, ns);
  unary("vrefp", op_vrefp, recip, sizeof recip / sizeof recip[0]);
  unary("vrsqrtefp", op_vrsqrtefp, specials, ns);
  unary("vrsqrtefp", op_vrsqrtefp, recip, sizeof recip / sizeof recip[0]);
  unary("vexptefp", op_vexptefp, specials, ns);
  unary("vexptefp", op_vexptefp, exps, sizeof exps / sizeof exps[0]);
  unary("vlogefp", op_vlogefp, specials, ns);
  unary("vlogefp", op_vlogefp, logs, sizeof logs / sizeof logs[0]);
  vmx_case k;
  vec_set(&k.c, 0, 0, 0, 0);
  static const struct {
    const char* name;
    vmx_fn fn;
  } sel[] = {{"vmaxfp", op_vmaxfp}, {"vminfp", op_vminfp}};
  for (int o = 0; o < 2; ++o)
    for (int j = 0; j < 2; ++j)
      for (int p = 0; p < N_SINGLES * N_SINGLES; p += 4) {
        for (int e = 0; e < 4; ++e) {
          k.a.w[e] = singles[((p + e) / N_SINGLES) % N_SINGLES];
          k.b.w[e] = singles[(p + e) % N_SINGLES];
        }
        vmx_line(sel[o].name, sel[o].fn, &k, SRC_AB, vscrs[j]);
      }
  return 0;
}
