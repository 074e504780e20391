/* Vector compares and their record forms: the integer compares over every
 * ordered pair of the element table, the floating-point compares over every
 * pair of the single table with NJ set and clear, and for all of them
 * operands that make every element true, every element false, or some of
 * each. CR is set to a pattern before each instruction: a record form may
 * change field 6 only, a plain form nothing. */
#include "vmx_rt.h"

#define CMP(name) VMX_OP(op_##name, #name " 3,4,5") VMX_OP(op_##name##_dot, #name ". 3,4,5")

CMP(vcmpequb) CMP(vcmpequh) CMP(vcmpequw) CMP(vcmpgtub) CMP(vcmpgtuh) CMP(vcmpgtuw)
CMP(vcmpgtsb) CMP(vcmpgtsh) CMP(vcmpgtsw)
CMP(vcmpeqfp) CMP(vcmpgefp) CMP(vcmpgtfp) CMP(vcmpbfp)

typedef struct {
  const char* name;
  vmx_fn fn, dot;
  int size;
} cmp;
#define E(name, size) {#name, op_##name, op_##name##_dot, size}
static const cmp integer[] = {E(vcmpequb, 1), E(vcmpequh, 2), E(vcmpequw, 4), E(vcmpgtub, 1), E(vcmpgtuh, 2),
                              E(vcmpgtuw, 4), E(vcmpgtsb, 1), E(vcmpgtsh, 2), E(vcmpgtsw, 4)};
static const cmp floating[] = {E(vcmpeqfp, 4), E(vcmpgefp, 4), E(vcmpgtfp, 4), E(vcmpbfp, 4)};

#define N_SINGLES 22
static const uint32_t singles[N_SINGLES] = {
    0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc12345, 0x7f800001, 0x3f800000,
    0xbf800000, 0x3fc00000, 0xbfc00000, 0x40000000, 0xc0000000, 0x7f7fffff, 0xff7fffff, 0x00800000,
    0x80800000, 0x00000001, 0x807fffff, 0x00400000, 0x3f000000, 0xbf000000,
};

/* Whole-register cases (vA, vB): every element greater, all equal, all
 * smaller, mixed. */
static const v128 int_cases[][2] = {
    {{{0x02030405, 0x06070809, 0x0a0b0c0d, 0x0e0f1011}}, {{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}}},
    {{{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}}, {{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}}},
    {{{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}}, {{0x02030405, 0x06070809, 0x0a0b0c0d, 0x0e0f1011}}},
    {{{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10}}, {{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f11}}},
    {{{0x80808080, 0x80008000, 0x80000000, 0x7f7f7fff}}, {{0x7f7f7f7f, 0x7fff7fff, 0x7fffffff, 0x80808000}}},
};
static const v128 fp_cases[][2] = {
    {{{0x3f800000, 0x40000000, 0xc0400000, 0x3f000000}}, {{0x3f000000, 0x3f800000, 0xc0800000, 0x3e800000}}},
    {{{0x3f800000, 0x40000000, 0xc0400000, 0x80000000}}, {{0x3f800000, 0x40000000, 0xc0400000, 0x00000000}}},
    {{{0x3f000000, 0x3f800000, 0xc0800000, 0x3e800000}}, {{0x3f800000, 0x40000000, 0xc0400000, 0x3f000000}}},
    /* One NaN among greater elements. */
    {{{0x3f800000, 0x40000000, 0x7fc00000, 0x3f000000}}, {{0x3f000000, 0x3f800000, 0xc0800000, 0x3e800000}}},
    /* Bounds: every |A| <= B; A = B = -1; negative bounds. */
    {{{0x3f000000, 0xbf000000, 0x3f800000, 0xbf800000}}, {{0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000}}},
    {{{0xbf800000, 0xbf800000, 0x00000000, 0x80000000}}, {{0xbf800000, 0xbf000000, 0x80000000, 0x00000000}}},
    {{{0x40000000, 0xc0000000, 0x3f800000, 0x00000000}}, {{0xbf800000, 0xbf800000, 0xc0000000, 0xff800000}}},
};

static const uint32_t vscrs[2] = {VSCR_NJ, 0};

static void both_forms(const cmp* c, vmx_case* k, uint32_t vscr) {
  vmx_line(c->name, c->fn, k, SRC_AB, vscr);
  vmx_case d = *k;
  char name[24];
  int n = 0;
  while (c->name[n]) {
    name[n] = c->name[n];
    ++n;
  }
  name[n++] = '.';
  name[n] = 0;
  vmx_line(name, c->dot, &d, SRC_AB, vscr);
}

int guest_main(void) {
  vmx_case k;
  vec_set(&k.c, 0, 0, 0, 0);
  for (size_t i = 0; i < sizeof integer / sizeof integer[0]; ++i) {
    const uint32_t* table = integer[i].size == 1 ? vmx_bytes : integer[i].size == 2 ? vmx_halves : vmx_words;
    for (int k0 = 0; k0 < 256; k0 += 16 / integer[i].size) {
      vec_from_pairs(&k.a, integer[i].size, table, 16, k0, 0);
      vec_from_pairs(&k.b, integer[i].size, table, 16, k0, 1);
      both_forms(&integer[i], &k, VSCR_NJ);
    }
    for (size_t c = 0; c < sizeof int_cases / sizeof int_cases[0]; ++c) {
      k.a = int_cases[c][0];
      k.b = int_cases[c][1];
      both_forms(&integer[i], &k, VSCR_NJ);
    }
  }
  for (size_t i = 0; i < sizeof floating / sizeof floating[0]; ++i)
    for (int j = 0; j < 2; ++j) {
      for (int p = 0; p < N_SINGLES * N_SINGLES; p += 4) {
        for (int e = 0; e < 4; ++e) {
          k.a.w[e] = singles[((p + e) / N_SINGLES) % N_SINGLES];
          k.b.w[e] = singles[(p + e) % N_SINGLES];
        }
        both_forms(&floating[i], &k, vscrs[j]);
      }
      for (size_t c = 0; c < sizeof fp_cases / sizeof fp_cases[0]; ++c) {
        k.a = fp_cases[c][0];
        k.b = fp_cases[c][1];
        both_forms(&floating[i], &k, vscrs[j]);
      }
    }
  return 0;
}
