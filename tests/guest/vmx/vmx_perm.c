/* Vector logical operations, element shifts and rotates, whole-register
 * shifts, vsldoi, merges, splats, packs, unpacks, vperm and vsel.
 *
 * Element operations take every ordered pair of the element table (shift
 * counts at and above the element width among them). vsl, vsr, vslo and
 * vsro take vB with every low byte 0..127 and other bytes that differ from
 * it; vsldoi every SH; the splats every UIM and SIM 0..31 (as instruction
 * words, since the assembler refuses the larger ones); vperm every control
 * byte 0..255. */
#include "vmx_rt.h"

#define OP1(name) VMX_OP(op_##name, #name " 3,5")
#define OP2(name) VMX_OP(op_##name, #name " 3,4,5")

OP2(vand) OP2(vandc) OP2(vor) OP2(vxor) OP2(vnor)
OP2(vslb) OP2(vslh) OP2(vslw) OP2(vsrb) OP2(vsrh) OP2(vsrw) OP2(vsrab) OP2(vsrah) OP2(vsraw)
OP2(vrlb) OP2(vrlh) OP2(vrlw)
OP2(vsl) OP2(vsr) OP2(vslo) OP2(vsro)
OP2(vmrghb) OP2(vmrghh) OP2(vmrghw) OP2(vmrglb) OP2(vmrglh) OP2(vmrglw)
OP2(vpkuhum) OP2(vpkuwum) OP2(vpkuhus) OP2(vpkuwus) OP2(vpkshus) OP2(vpkswus) OP2(vpkshss) OP2(vpkswss)
OP2(vpkpx)
OP1(vupkhsb) OP1(vupklsb) OP1(vupkhsh) OP1(vupklsh) OP1(vupkhpx) OP1(vupklpx)
VMX_OP(op_vperm, "vperm 3,4,5,6")
VMX_OP(op_vsel, "vsel 3,4,5,6")

#define REP16(M, x) M(x, 0) M(x, 1) M(x, 2) M(x, 3) M(x, 4) M(x, 5) M(x, 6) M(x, 7) \
  M(x, 8) M(x, 9) M(x, 10) M(x, 11) M(x, 12) M(x, 13) M(x, 14) M(x, 15)
#define REP32(M, x) REP16(M, x) M(x, 16) M(x, 17) M(x, 18) M(x, 19) M(x, 20) M(x, 21) M(x, 22) \
  M(x, 23) M(x, 24) M(x, 25) M(x, 26) M(x, 27) M(x, 28) M(x, 29) M(x, 30) M(x, 31)

/* vsldoi with each SH. */
#define SLDOI(x, sh) VMX_OP(op_vsldoi_##sh, "vsldoi 3,4,5," #sh)
REP16(SLDOI, 0)
#define SLDOI_ENTRY(x, sh) op_vsldoi_##sh,
static const vmx_fn sldoi[16] = {REP16(SLDOI_ENTRY, 0)};

/* The splats as words: vT 3, the immediate, vB 5 (0 for the immediates). */
#define SPLAT_WORD(xo, imm) (0x10000000u | (3u << 21) | ((imm) << 16) | (5u << 11) | (xo))
#define SPLATI_WORD(xo, imm) (0x10000000u | (3u << 21) | ((imm) << 16) | (xo))
#define SPLTB(x, i) VMX_WORD_OP(op_vspltb_##i, SPLAT_WORD(0x20Cu, i##u))
#define SPLTH(x, i) VMX_WORD_OP(op_vsplth_##i, SPLAT_WORD(0x24Cu, i##u))
#define SPLTW(x, i) VMX_WORD_OP(op_vspltw_##i, SPLAT_WORD(0x28Cu, i##u))
#define SPLTISB(x, i) VMX_WORD_OP(op_vspltisb_##i, SPLATI_WORD(0x30Cu, i##u))
#define SPLTISH(x, i) VMX_WORD_OP(op_vspltish_##i, SPLATI_WORD(0x34Cu, i##u))
#define SPLTISW(x, i) VMX_WORD_OP(op_vspltisw_##i, SPLATI_WORD(0x38Cu, i##u))
REP32(SPLTB, 0) REP32(SPLTH, 0) REP32(SPLTW, 0) REP32(SPLTISB, 0) REP32(SPLTISH, 0) REP32(SPLTISW, 0)
#define ENTRY(x, i) op_##x##_##i,
static const vmx_fn spltb[32] = {REP32(ENTRY, vspltb)};
static const vmx_fn splth[32] = {REP32(ENTRY, vsplth)};
static const vmx_fn spltw[32] = {REP32(ENTRY, vspltw)};
static const vmx_fn spltisb[32] = {REP32(ENTRY, vspltisb)};
static const vmx_fn spltish[32] = {REP32(ENTRY, vspltish)};
static const vmx_fn spltisw[32] = {REP32(ENTRY, vspltisw)};

typedef struct {
  const char* name;
  vmx_fn fn;
  int size;
} op2;
#define E(name, size) {#name, op_##name, size}

static const op2 pair_ops[] = {
    E(vand, 4), E(vandc, 4), E(vor, 4), E(vxor, 4), E(vnor, 4),
    E(vslb, 1), E(vslh, 2), E(vslw, 4), E(vsrb, 1), E(vsrh, 2), E(vsrw, 4),
    E(vsrab, 1), E(vsrah, 2), E(vsraw, 4), E(vrlb, 1), E(vrlh, 2), E(vrlw, 4),
    E(vmrghb, 1), E(vmrghh, 2), E(vmrghw, 4), E(vmrglb, 1), E(vmrglh, 2), E(vmrglw, 4),
    E(vpkuhum, 2), E(vpkuwum, 4), E(vpkuhus, 2), E(vpkuwus, 4), E(vpkshus, 2), E(vpkswus, 4),
    E(vpkshss, 2), E(vpkswss, 4), E(vpkpx, 4),
};
/* One source (vB), from the pairs of the table of the size. */
static const op2 unpack_ops[] = {
    E(vupkhsb, 1), E(vupklsb, 1), E(vupkhsh, 2), E(vupklsh, 2), E(vupkhpx, 2), E(vupklpx, 2),
};
static const op2 shift_ops[] = {E(vsl, 1), E(vsr, 1), E(vslo, 1), E(vsro, 1)};

/* Distinct bytes: 0x10 + i in A, 0xa0 + i in B. */
static void distinct(v128* v, uint32_t base) {
  for (int i = 0; i < 16; ++i) vec_set8(v, i, base + (uint32_t)i);
}

int guest_main(void) {
  vmx_case k;
  for (size_t i = 0; i < sizeof pair_ops / sizeof pair_ops[0]; ++i)
    vmx_pairs(pair_ops[i].name, pair_ops[i].fn, pair_ops[i].size, VSCR_NJ);
  /* SAT stays set through a pack that clamps nothing. */
  for (size_t i = 24; i < sizeof pair_ops / sizeof pair_ops[0]; ++i) {
    vec_set(&k.a, 0x00010002, 0x00030004, 0x00050006, 0x00070008);
    k.b = k.a;
    vmx_line(pair_ops[i].name, pair_ops[i].fn, &k, SRC_AB, VSCR_NJ | VSCR_SAT);
  }
  for (size_t i = 0; i < sizeof unpack_ops / sizeof unpack_ops[0]; ++i) {
    const uint32_t* table = unpack_ops[i].size == 1 ? vmx_bytes : vmx_halves;
    vec_set(&k.a, 0, 0, 0, 0);
    for (int k0 = 0; k0 < 256; k0 += 16 / unpack_ops[i].size) {
      vec_from_pairs(&k.b, unpack_ops[i].size, table, 16, k0, 1);
      vmx_line(unpack_ops[i].name, unpack_ops[i].fn, &k, SRC_B, VSCR_NJ);
    }
  }
  /* Whole-register shifts: byte 15 of vB 0..127, the other bytes differ. */
  for (size_t i = 0; i < sizeof shift_ops / sizeof shift_ops[0]; ++i)
    for (uint32_t n = 0; n < 128; ++n) {
      vec_set(&k.a, 0x80123456, 0x789abcde, 0xf0112233, 0x44556601 + (n & 0xfe));
      distinct(&k.b, 0x30 + n);
      vec_set8(&k.b, 15, n);
      vmx_line(shift_ops[i].name, shift_ops[i].fn, &k, SRC_AB, VSCR_NJ);
    }
  distinct(&k.a, 0x10);
  distinct(&k.b, 0xa0);
  char name[24];
  for (int sh = 0; sh < 16; ++sh) vmx_line(vmx_name(name, "vsldoi", sh), sldoi[sh], &k, SRC_AB, VSCR_NJ);
  /* Splats: vB with distinct bytes; every UIM and SIM. */
  for (int i = 0; i < 32; ++i) {
    vmx_line(vmx_name(name, "vspltb", i), spltb[i], &k, SRC_B, VSCR_NJ);
    vmx_line(vmx_name(name, "vsplth", i), splth[i], &k, SRC_B, VSCR_NJ);
    vmx_line(vmx_name(name, "vspltw", i), spltw[i], &k, SRC_B, VSCR_NJ);
    vmx_line(vmx_name(name, "vspltisb", i), spltisb[i], &k, 0, VSCR_NJ);
    vmx_line(vmx_name(name, "vspltish", i), spltish[i], &k, 0, VSCR_NJ);
    vmx_line(vmx_name(name, "vspltisw", i), spltisw[i], &k, 0, VSCR_NJ);
  }
  /* vperm: every control byte; vsel over word pairs and patterns. */
  for (uint32_t n = 0; n < 256; n += 16) {
    distinct(&k.c, n);
    vmx_line("vperm", op_vperm, &k, SRC_ABC, VSCR_NJ);
  }
  for (int k0 = 0; k0 < 256; k0 += 4) {
    vec_from_pairs(&k.a, 4, vmx_words, 16, k0, 0);
    vec_from_pairs(&k.b, 4, vmx_words, 16, k0, 1);
    vec_from_pairs(&k.c, 4, vmx_words, 16, k0 + 7, 1);
    vmx_line("vsel", op_vsel, &k, SRC_ABC, VSCR_NJ);
  }
  return 0;
}
