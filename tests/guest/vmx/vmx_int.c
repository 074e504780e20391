/* Vector integer arithmetic: modulo and saturating adds and subtracts,
 * carries, multiplies of even and odd elements, multiply-add and
 * multiply-sum, the sums across elements, averages, maximum and minimum.
 * Every ordered pair of the element table of the instruction's size (the
 * third source from a short list), each with SAT clear before; then the
 * saturation edges of the sums and multiply-adds, and a few with SAT set
 * before, which no instruction may clear. */
#include "vmx_rt.h"

#define OP2(name) VMX_OP(op_##name, #name " 3,4,5")
#define OP3(name) VMX_OP(op_##name, #name " 3,4,5,6")

OP2(vaddubm) OP2(vadduhm) OP2(vadduwm) OP2(vsububm) OP2(vsubuhm) OP2(vsubuwm)
OP2(vaddcuw) OP2(vsubcuw)
OP2(vaddubs) OP2(vadduhs) OP2(vadduws) OP2(vaddsbs) OP2(vaddshs) OP2(vaddsws)
OP2(vsububs) OP2(vsubuhs) OP2(vsubuws) OP2(vsubsbs) OP2(vsubshs) OP2(vsubsws)
OP2(vmuleub) OP2(vmulesb) OP2(vmuloub) OP2(vmulosb) OP2(vmuleuh) OP2(vmulesh) OP2(vmulouh) OP2(vmulosh)
OP2(vsum4ubs) OP2(vsum4sbs) OP2(vsum4shs) OP2(vsum2sws) OP2(vsumsws)
OP2(vavgub) OP2(vavguh) OP2(vavguw) OP2(vavgsb) OP2(vavgsh) OP2(vavgsw)
OP2(vmaxub) OP2(vmaxuh) OP2(vmaxuw) OP2(vmaxsb) OP2(vmaxsh) OP2(vmaxsw)
OP2(vminub) OP2(vminuh) OP2(vminuw) OP2(vminsb) OP2(vminsh) OP2(vminsw)
OP3(vmladduhm) OP3(vmhaddshs) OP3(vmhraddshs) OP3(vmsumubm) OP3(vmsummbm) OP3(vmsumuhm)
OP3(vmsumuhs) OP3(vmsumshm) OP3(vmsumshs)

typedef struct {
  const char* name;
  vmx_fn fn;
  int size;
} op2;

#define E(name, size) {#name, op_##name, size}
static const op2 ops2[] = {
    E(vaddubm, 1), E(vadduhm, 2), E(vadduwm, 4), E(vsububm, 1), E(vsubuhm, 2), E(vsubuwm, 4),
    E(vaddcuw, 4), E(vsubcuw, 4), E(vaddubs, 1), E(vadduhs, 2), E(vadduws, 4), E(vaddsbs, 1),
    E(vaddshs, 2), E(vaddsws, 4), E(vsububs, 1), E(vsubuhs, 2), E(vsubuws, 4), E(vsubsbs, 1),
    E(vsubshs, 2), E(vsubsws, 4), E(vmuleub, 1), E(vmulesb, 1), E(vmuloub, 1), E(vmulosb, 1),
    E(vmuleuh, 2), E(vmulesh, 2), E(vmulouh, 2), E(vmulosh, 2), E(vsum4ubs, 1), E(vsum4sbs, 1),
    E(vsum4shs, 2), E(vsum2sws, 4), E(vsumsws, 4), E(vavgub, 1), E(vavguh, 2), E(vavguw, 4),
    E(vavgsb, 1), E(vavgsh, 2), E(vavgsw, 4), E(vmaxub, 1), E(vmaxuh, 2), E(vmaxuw, 4),
    E(vmaxsb, 1), E(vmaxsh, 2), E(vmaxsw, 4), E(vminub, 1), E(vminuh, 2), E(vminuw, 4),
    E(vminsb, 1), E(vminsh, 2), E(vminsw, 4),
};
static const op2 ops3[] = {
    E(vmladduhm, 2), E(vmhaddshs, 2), E(vmhraddshs, 2), E(vmsumubm, 1), E(vmsummbm, 1),
    E(vmsumuhm, 2), E(vmsumuhs, 2), E(vmsumshm, 2), E(vmsumshs, 2),
};

/* Third sources of the multiply-adds. */
static const v128 thirds[] = {
    {{0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {{0x7fff7fff, 0x7fffffff, 0x80008000, 0x80000000}},
    {{0xffffffff, 0x00010001, 0x7ffffffe, 0xfffffffe}},
};

/* Saturation edges of the sums (vA, vB). */
static const v128 sum_cases[][2] = {
    /* vsumsws: three maxima and the minimum on the maximum: above the range. */
    {{{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x80000000}}, {{0, 0, 0, 0x7fffffff}}},
    /* vsumsws: all minima: below the range. */
    {{{0x80000000, 0x80000000, 0x80000000, 0x80000000}}, {{0, 0, 0, 0x80000000}}},
    /* Two overflows in opposite directions: in range. */
    {{{0x7fffffff, 0x7fffffff, 0x80000000, 0x80000000}}, {{0, 0, 0, 0x00000005}}},
    /* vsum2sws: word 1 is 1 - 2^31 + 2^31 - 1 = 0; word 3 is above the range. */
    {{{0x00000001, 0x80000000, 0x7fffffff, 0x7fffffff}}, {{0, 0x7fffffff, 0, 0x00000001}}},
    /* vsum2sws: word 1 below, word 3 exactly the minimum. */
    {{{0x80000000, 0xffffffff, 0x80000000, 0x00000000}}, {{0, 0x80000000, 0, 0x00000000}}},
    /* vsum4*: bytes and halfwords pushing B's extremes over. */
    {{{0x7f7f7f7f, 0x80808080, 0xffffffff, 0x01010101}}, {{0x7fffff00, 0x80000100, 0xffffff00, 0x7ffffffe}}},
    {{{0x7fff7fff, 0x80008000, 0xffffffff, 0x00010001}}, {{0x7ffffffe, 0x80000001, 0xfffffffc, 0x7fffffff}}},
};

/* Saturation edges of the multiply-adds (vA, vB, vC). */
static const v128 madd_cases[][3] = {
    /* vmhraddshs: (-32768)(-32768) is 2^30; +2^14 >> 15 gives 32768: above. */
    {{{0x80008000, 0x80008000, 0x7fff8000, 0x00010000}},
     {{0x80008000, 0x80008000, 0x7fff8000, 0x00010000}},
     {{0x00000000, 0x7fff8000, 0x00000000, 0x00000000}}},
    /* vmsumuhs: a carry out of the first or of the second addition. */
    {{{0xffffffff, 0x00010001, 0xffff0000, 0x00000000}},
     {{0xffffffff, 0x00010001, 0xffff0000, 0x00000000}},
     {{0x00000002, 0xfffffffe, 0x00020000, 0xffffffff}}},
    /* vmsumshs: the maximum plus a positive product; the minimum plus a
     * negative one. */
    {{{0x00010001, 0x7fff8000, 0x80008000, 0x00000000}},
     {{0x00010001, 0x80008000, 0x80008000, 0x00000000}},
     {{0x7fffffff, 0x80000000, 0x7fffffff, 0x80000000}}},
};

static void run_with(const char* name, vmx_fn fn, const v128* a, const v128* b, const v128* c, int shown,
                     uint32_t vscr) {
  vmx_case k;
  k.a = *a;
  k.b = *b;
  k.c = *c;
  vmx_line(name, fn, &k, shown, vscr);
}

int guest_main(void) {
  static const v128 zero = {{0, 0, 0, 0}};
  for (size_t i = 0; i < sizeof ops2 / sizeof ops2[0]; ++i) vmx_pairs(ops2[i].name, ops2[i].fn, ops2[i].size, VSCR_NJ);
  for (size_t i = 0; i < sizeof ops3 / sizeof ops3[0]; ++i) {
    const uint32_t* table = ops3[i].size == 1 ? vmx_bytes : vmx_halves;
    vmx_case k;
    for (size_t c = 0; c < sizeof thirds / sizeof thirds[0]; ++c) {
      k.c = thirds[c];
      for (int k0 = 0; k0 < 256; k0 += 16 / ops3[i].size) {
        vec_from_pairs(&k.a, ops3[i].size, table, 16, k0, 0);
        vec_from_pairs(&k.b, ops3[i].size, table, 16, k0, 1);
        vmx_line(ops3[i].name, ops3[i].fn, &k, SRC_ABC, VSCR_NJ);
      }
    }
  }
  /* The sums' edges through every sum, with SAT clear and with SAT set. */
  static const op2 sums[] = {E(vsum4ubs, 1), E(vsum4sbs, 1), E(vsum4shs, 2), E(vsum2sws, 4), E(vsumsws, 4),
                             E(vaddsws, 4), E(vsubsws, 4), E(vadduws, 4), E(vsubuws, 4)};
  for (size_t s = 0; s < sizeof sums / sizeof sums[0]; ++s)
    for (size_t i = 0; i < sizeof sum_cases / sizeof sum_cases[0]; ++i) {
      run_with(sums[s].name, sums[s].fn, &sum_cases[i][0], &sum_cases[i][1], &zero, SRC_AB, VSCR_NJ);
      run_with(sums[s].name, sums[s].fn, &sum_cases[i][0], &sum_cases[i][1], &zero, SRC_AB, VSCR_NJ | VSCR_SAT);
      run_with(sums[s].name, sums[s].fn, &sum_cases[i][0], &sum_cases[i][1], &zero, SRC_AB, VSCR_SAT);
    }
  for (size_t s = 0; s < sizeof ops3 / sizeof ops3[0]; ++s)
    for (size_t i = 0; i < sizeof madd_cases / sizeof madd_cases[0]; ++i) {
      run_with(ops3[s].name, ops3[s].fn, &madd_cases[i][0], &madd_cases[i][1], &madd_cases[i][2], SRC_ABC, VSCR_NJ);
      run_with(ops3[s].name, ops3[s].fn, &madd_cases[i][0], &madd_cases[i][1], &madd_cases[i][2], SRC_ABC,
               VSCR_NJ | VSCR_SAT);
    }
  return 0;
}
