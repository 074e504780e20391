/* Fixed-point oracle guest: applies each instruction under test to tables
 * of operands and prints one line per case,
 *
 *   NAME r3 r4 r5 xer cr ctr lr : r3 xer cr ctr lr
 *
 * (inputs, then the state after the instruction, in hexadecimal of the
 * register width). Each instruction sits alone after the label fxi_NAME, so
 * the host side finds its word in this program's symbol table and replays
 * the same cases on the simulator. Floating-point test lines are
 *
 *   NAME a b : crfield
 *
 * Freestanding: the guest runtime (tests/support/guest_rt.h), no libc.
 * Built for 64-bit (run on a 64-bit CPU, MSR[SF] = 1) and with -m32 (a
 * 32-bit CPU, which gives the 32-bit-mode results). */

#define GUEST_OUT_BUFFER 8192
#include "../../support/guest_rt.h"

/* Register-width integer: 64 bits in the powerpc64 build and 32 with -m32, so the operand tables,
   the slots of struct st and the printed digits all follow the build. */
typedef unsigned long reg;
typedef unsigned long long u64;
typedef unsigned int u32;

#ifdef __powerpc64__
/* String pieces that FX pastes into its assembly text. The trailing space matters because the
   register number is pasted straight after the mnemonic, and W is a string so that the assembler
   itself multiplies slot number by slot size: "3*" W becomes 3*8. */
#define LD "ld "
#define ST "std "
#define W "8"
#define DIGITS 16
#else
#define LD "lwz "
#define ST "stw "
#define W "4"
#define DIGITS 8
#endif

/* ---- One case: registers in, the instruction, registers out. */

struct st {
  /* The assembly in FX addresses these fields by slot number, not by name: inputs are slots 0 to 6
     and outputs 7 to 11. Order and type therefore must not change without changing FX. For
     example, oxer is slot 8, at byte 64 in the 64-bit build and byte 32 in the 32-bit one. */
  reg r3, r4, r5, xer, cr, ctr, lr;
  reg o3, oxer, ocr, octr, olr;
};

/* Defines run_NAME, which loads the inputs, executes TEXT and stores the results. r6 carries XER,
   CR, CTR and LR in and out, so TEXT must leave r6 and the base register alone; the loads, stores
   and moves around it do not disturb the captured state. The "b" constraint keeps s out of r0,
   which would read as zero in a base position, and the clobbers keep it out of r3 to r6 and make
   the compiler preserve LR. noinline and noclone keep a single copy of the body, since a second
   would define the global label twice. */
#define FX(NAME, TEXT)                                                                                    \
  static void __attribute__((noinline, noclone)) run_##NAME(struct st* s) {                               \
    __asm__ __volatile__(LD "3,0*" W "(%0)\n\t" LD "4,1*" W "(%0)\n\t" LD "5,2*" W "(%0)\n\t" LD          \
                         "6,3*" W "(%0)\n\tmtxer 6\n\t" LD "6,4*" W "(%0)\n\tmtcrf 255,6\n\t" LD            \
                         "6,5*" W "(%0)\n\tmtctr 6\n\t" LD "6,6*" W "(%0)\n\tmtlr 6\n\t"                  \
                         ".globl fxi_" #NAME "\nfxi_" #NAME ":\n\t" TEXT "\n\t" ST "3,7*" W                \
                         "(%0)\n\tmfxer 6\n\t" ST "6,8*" W "(%0)\n\tmfcr 6\n\t" ST "6,9*" W                  \
                         "(%0)\n\tmfctr 6\n\t" ST "6,10*" W "(%0)\n\tmflr 6\n\t" ST "6,11*" W "(%0)\n"     \
                         :                                                                                \
                         : "b"(s)                                                                         \
                         : "r3", "r4", "r5", "r6", "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", \
                           "xer", "ctr", "lr", "memory");                                                 \
  }

static void print_case(const char* name, const struct st* s) {
  out_str(name);
  /* The inputs can be read back after the run because the assembly writes only slots 7 to 11. The
     two arrays fix the column order of the printed line. */
  const reg in[7] = {s->r3, s->r4, s->r5, s->xer, s->cr, s->ctr, s->lr};
  const reg res[5] = {s->o3, s->oxer, s->ocr, s->octr, s->olr};
  for (int i = 0; i < 7; ++i) {
    out_char(' ');
    out_hex_upper(in[i], DIGITS);
  }
  out_str(" :");
  for (int i = 0; i < 5; ++i) {
    out_char(' ');
    out_hex_upper(res[i], DIGITS);
  }
  out_char('\n');
}

/* ---- Operand tables. */

#ifdef __powerpc64__
static const reg V[] = {
    0,
    1,
    2,
    (reg)-1,
    (reg)-2,
    0x7FFFFFFFul,
    0x80000000ul,
    0xFFFFFFFFul,
    0x100000000ul,
    0x7FFFFFFFFFFFFFFFul,
    0x8000000000000000ul,
    0xFFFFFFFF80000000ul,
    0x00000000FFFF0001ul,
    0x123456789ABCDEF0ul,
};
/* Shift counts on both sides of the word and doubleword widths. The last one has its high bits set
   to show that only the low bits count: its low six bits give 1 and its low seven give 65. */
static const reg S[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 96, 127, 128, 0xFFFFFFFFFFFFFFC1ul};
/* Filler for registers the instruction is not meant to read, and for r3 before it is written. A
   compare, for instance, should leave it visible in the r3 output. */
#define JUNK 0x0BADC0DE0BADC0DEul
#else
/* Other code indexes V directly, so edits must keep two things at both widths: V[3] is all ones,
   which UN uses, and there are at least 12 entries, since crs reads up to V[11]. */
static const reg V[] = {
    0, 1, 2, (reg)-1, (reg)-2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0x7FFFFFFE, 0x10000, 0xFFFF, 0x12345678, 0x9ABCDEF0,
};
static const reg S[] = {0, 1, 2, 15, 31, 32, 33, 63, 64, 65, 0xFFFFFFC1};
#define JUNK 0x0BADC0DEul
#endif
/* No flags, CA alone, then SO with OV. CA feeds the extended adds and subtracts, and SO is copied
   into the CR field by record forms and compares. crs picks entries 0 and 2 by index, so the order
   counts. */
static const reg XERS[] = {0, 0x20000000, 0xC0000000};
static const reg CRS[] = {0, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0, 0x80000001, 0x0F0F0F0F, 0xA5A5A5A5, 0x2468ACE1};
/* The eight hex digits all differ and none is zero, so a CR field that is wrongly cleared or
   copied from another one shows in the output. */
#define CR_PATTERN 0x2468ACE1ul
/* Works on true arrays only; on a pointer parameter it would give a wrong count, which is why
   two() takes na and nb. The result is an int, to match the loop counters. */
#define N(t) ((int)(sizeof(t) / sizeof((t)[0])))

typedef void (*runner)(struct st*);

/* Runs and prints a single case. CTR and LR get fixed, distinct patterns rather than parameters;
   the casts keep the low half in the 32-bit build, giving C7C7C7C7 and 1A1A1A1A. The LR pattern is
   never returned through, because the runner restores its own return address. */
static void one(const char* name, runner fn, reg r3, reg r4, reg r5, reg xer, reg cr) {
  struct st s;
  s.r3 = r3;
  s.r4 = r4;
  s.r5 = r5;
  s.xer = xer;
  s.cr = cr;
  s.ctr = (reg)0x00C7C7C7C7C7C7C7ull;
  s.lr = (reg)0x001A1A1A1A1A1A1Aull;
  s.o3 = s.oxer = s.ocr = s.octr = s.olr = 0;
  fn(&s);
  print_case(name, &s);
}

/* r4 (rA or rS) and r5 (rB) from tables a and b. */
static void two(const char* name, runner fn, const reg* a, int na, const reg* b, int nb) {
  /* XER varies fastest, then r5, then r4. With the 64-bit tables a BIN instruction prints 14 * 14
     * 3 = 588 lines, a SHF one 14 * 13 * 3 = 546 and a UN one 42. */
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j)
      for (int x = 0; x < N(XERS); ++x) one(name, fn, JUNK, a[i], b[j], XERS[x], CR_PATTERN);
}
/* The same NAME gives the printed name, the runner and, through FX, the fxi_ label, so the three
   cannot drift apart. */
#define BIN(NAME) two(#NAME, run_##NAME, V, N(V), V, N(V))
#define SHF(NAME) two(#NAME, run_##NAME, V, N(V), S, N(S))
/* For forms that do not read r5: V + 3 with length 1 is a one-entry table holding all ones. */
#define UN(NAME) two(#NAME, run_##NAME, V, N(V), V + 3, 1)

/* Insert forms: r3 (the old rA) and r4 (rS) from the value table. */
static void insert(const char* name, runner fn) {
  /* r3 is a real input here, because the bits outside the mask keep their old value. XER stays 0,
     which leaves one line per pair of values. */
  for (int i = 0; i < N(V); ++i)
    for (int j = 0; j < N(V); ++j) one(name, fn, V[i], V[j], JUNK, 0, CR_PATTERN);
}
#define IMI(NAME) insert(#NAME, run_##NAME)

/* CR inputs from the CR table, r4 and r5 from a few values. */
static void crs(const char* name, runner fn) {
  /* Index arithmetic picks three r4 values from entries 3, 7 and 11, and three r5 values counted
     back from the end of V. x * 2 selects XER entries 0 and 2, skipping the CA-only one. That
     makes 8 * 3 * 2 = 48 lines per instruction. */
  for (int c = 0; c < N(CRS); ++c)
    for (int i = 0; i < 3; ++i)
      for (int x = 0; x < 2; ++x) one(name, fn, JUNK, V[i * 4 + 3], V[N(V) - 1 - i * 4], XERS[x * 2], CRS[c]);
}
#define CRV(NAME) crs(#NAME, run_##NAME)

/* XER inputs (SO, OV, CA, byte count) for the XER readers. */
static void xers(const char* name, runner fn) {
  /* The top three bits are SO, OV and CA, and the low seven are the byte count: 0xA0000041 is SO
     and CA with a count of 0x41. */
  static const reg X[] = {0, 0x80000000, 0x40000000, 0x20000000, 0xE0000000, 0xE000007F, 0x00000005, 0xA0000041};
  for (int x = 0; x < N(X); ++x) one(name, fn, JUNK, JUNK, JUNK, X[x], CR_PATTERN);
}
#define XERV(NAME) xers(#NAME, run_##NAME)

/* ---- The instructions of both widths. */

/* Logical. */
FX(and, "and 3,4,5")
FX(and_rc, "and. 3,4,5")
FX(andc, "andc 3,4,5")
FX(andc_rc, "andc. 3,4,5")
FX(or, "or 3,4,5")
FX(or_rc, "or. 3,4,5")
FX(orc, "orc 3,4,5")
FX(orc_rc, "orc. 3,4,5")
FX(xor, "xor 3,4,5")
FX(xor_rc, "xor. 3,4,5")
FX(eqv, "eqv 3,4,5")
FX(eqv_rc, "eqv. 3,4,5")
FX(nand, "nand 3,4,5")
FX(nand_rc, "nand. 3,4,5")
FX(nor, "nor 3,4,5")
FX(nor_rc, "nor. 3,4,5")
FX(andi_rc_ffff, "andi. 3,4,0xFFFF")
FX(andi_rc_8000, "andi. 3,4,0x8000")
FX(andi_rc_1, "andi. 3,4,1")
FX(andis_rc_ffff, "andis. 3,4,0xFFFF")
FX(andis_rc_8000, "andis. 3,4,0x8000")
FX(ori_0, "ori 3,4,0")
FX(ori_ffff, "ori 3,4,0xFFFF")
FX(oris_8000, "oris 3,4,0x8000")
FX(xori_ffff, "xori 3,4,0xFFFF")
FX(xoris_ffff, "xoris 3,4,0xFFFF")
FX(extsb, "extsb 3,4")
FX(extsb_rc, "extsb. 3,4")
FX(extsh, "extsh 3,4")
FX(extsh_rc, "extsh. 3,4")
FX(cntlzw, "cntlzw 3,4")
FX(cntlzw_rc, "cntlzw. 3,4")

/* Rotates and shifts of words. */
FX(rlwinm_0_0_31, "rlwinm 3,4,0,0,31")
FX(rlwinm_0_31_0, "rlwinm 3,4,0,31,0")
FX(rlwinm_1_0_31, "rlwinm 3,4,1,0,31")
FX(rlwinm_31_0_0, "rlwinm 3,4,31,0,0")
FX(rlwinm_8_24_31, "rlwinm 3,4,8,24,31")
FX(rlwinm_4_28_3, "rlwinm 3,4,4,28,3")
FX(rlwinm_16_8_23_rc, "rlwinm. 3,4,16,8,23")
FX(rlwinm_0_16_15_rc, "rlwinm. 3,4,0,16,15")
FX(rlwnm_0_31, "rlwnm 3,4,5,0,31")
FX(rlwnm_31_0, "rlwnm 3,4,5,31,0")
FX(rlwnm_8_23_rc, "rlwnm. 3,4,5,8,23")
FX(rlwimi_0_0_31, "rlwimi 3,4,0,0,31")
FX(rlwimi_8_16_23, "rlwimi 3,4,8,16,23")
FX(rlwimi_4_28_3, "rlwimi 3,4,4,28,3")
FX(rlwimi_31_0_0_rc, "rlwimi. 3,4,31,0,0")
FX(slw, "slw 3,4,5")
FX(slw_rc, "slw. 3,4,5")
FX(srw, "srw 3,4,5")
FX(srw_rc, "srw. 3,4,5")
FX(sraw, "sraw 3,4,5")
FX(sraw_rc, "sraw. 3,4,5")
FX(srawi_0, "srawi 3,4,0")
FX(srawi_1, "srawi 3,4,1")
FX(srawi_4, "srawi 3,4,4")
FX(srawi_31_rc, "srawi. 3,4,31")

/* Add and subtract. */
FX(add, "add 3,4,5")
FX(add_rc, "add. 3,4,5")
FX(addo, "addo 3,4,5")
FX(addo_rc, "addo. 3,4,5")
FX(addc, "addc 3,4,5")
FX(addc_rc, "addc. 3,4,5")
FX(addco, "addco 3,4,5")
FX(addco_rc, "addco. 3,4,5")
FX(adde, "adde 3,4,5")
FX(adde_rc, "adde. 3,4,5")
FX(addeo, "addeo 3,4,5")
FX(addeo_rc, "addeo. 3,4,5")
FX(addme, "addme 3,4")
FX(addme_rc, "addme. 3,4")
FX(addmeo, "addmeo 3,4")
FX(addmeo_rc, "addmeo. 3,4")
FX(addze, "addze 3,4")
FX(addze_rc, "addze. 3,4")
FX(addzeo, "addzeo 3,4")
FX(addzeo_rc, "addzeo. 3,4")
FX(addi_0, "addi 3,4,0")
FX(addi_m1, "addi 3,4,-1")
FX(addi_7fff, "addi 3,4,0x7FFF")
FX(addi_m8000, "addi 3,4,-0x8000")
FX(addi_ra0, "addi 3,0,-5")
FX(addis_1, "addis 3,4,1")
FX(addis_7fff, "addis 3,4,0x7FFF")
FX(addis_m8000, "addis 3,4,-0x8000")
FX(addis_ra0, "addis 3,0,-0x8000")
FX(addic_1, "addic 3,4,1")
FX(addic_m1, "addic 3,4,-1")
FX(addic_m8000, "addic 3,4,-0x8000")
FX(addic_rc_1, "addic. 3,4,1")
FX(addic_rc_m1, "addic. 3,4,-1")
FX(subf, "subf 3,4,5")
FX(subf_rc, "subf. 3,4,5")
FX(subfo, "subfo 3,4,5")
FX(subfo_rc, "subfo. 3,4,5")
FX(subfc, "subfc 3,4,5")
FX(subfc_rc, "subfc. 3,4,5")
FX(subfco, "subfco 3,4,5")
FX(subfco_rc, "subfco. 3,4,5")
FX(subfe, "subfe 3,4,5")
FX(subfe_rc, "subfe. 3,4,5")
FX(subfeo, "subfeo 3,4,5")
FX(subfeo_rc, "subfeo. 3,4,5")
FX(subfme, "subfme 3,4")
FX(subfme_rc, "subfme. 3,4")
FX(subfmeo, "subfmeo 3,4")
FX(subfmeo_rc, "subfmeo. 3,4")
FX(subfze, "subfze 3,4")
FX(subfze_rc, "subfze. 3,4")
FX(subfzeo, "subfzeo 3,4")
FX(subfzeo_rc, "subfzeo. 3,4")
FX(subfic_0, "subfic 3,4,0")
FX(subfic_1, "subfic 3,4,1")
FX(subfic_m1, "subfic 3,4,-1")
FX(subfic_7fff, "subfic 3,4,0x7FFF")
FX(subfic_m8000, "subfic 3,4,-0x8000")
FX(neg, "neg 3,4")
FX(neg_rc, "neg. 3,4")
FX(nego, "nego 3,4")
FX(nego_rc, "nego. 3,4")

/* Multiply and divide of words. */
FX(mulli_0, "mulli 3,4,0")
FX(mulli_3, "mulli 3,4,3")
FX(mulli_m1, "mulli 3,4,-1")
FX(mulli_m8000, "mulli 3,4,-0x8000")
FX(mullw, "mullw 3,4,5")
FX(mullw_rc, "mullw. 3,4,5")
FX(mullwo, "mullwo 3,4,5")
FX(mullwo_rc, "mullwo. 3,4,5")
FX(mulhw, "mulhw 3,4,5")
FX(mulhw_rc, "mulhw. 3,4,5")
FX(mulhwu, "mulhwu 3,4,5")
FX(mulhwu_rc, "mulhwu. 3,4,5")
FX(divw, "divw 3,4,5")
FX(divw_rc, "divw. 3,4,5")
FX(divwo, "divwo 3,4,5")
FX(divwo_rc, "divwo. 3,4,5")
FX(divwu, "divwu 3,4,5")
FX(divwu_rc, "divwu. 3,4,5")
FX(divwuo, "divwuo 3,4,5")
FX(divwuo_rc, "divwuo. 3,4,5")

/* Compares, CR logic and moves. */
FX(cmpw_1, "cmpw 1,4,5")
FX(cmplw_1, "cmplw 1,4,5")
FX(cmpw_7, "cmpw 7,4,5")
FX(cmpwi_0, "cmpwi 1,4,0")
FX(cmpwi_m1, "cmpwi 1,4,-1")
FX(cmpwi_7fff, "cmpwi 1,4,0x7FFF")
FX(cmpwi_m8000, "cmpwi 0,4,-0x8000")
FX(cmplwi_0, "cmplwi 1,4,0")
FX(cmplwi_5, "cmplwi 1,4,5")
FX(cmplwi_ffff, "cmplwi 6,4,0xFFFF")
FX(crand, "crand 1,14,31")
FX(crandc, "crandc 31,0,17")
FX(creqv, "creqv 5,9,9")
FX(crnand, "crnand 0,31,2")
FX(crnor, "crnor 16,3,4")
FX(cror, "cror 7,7,20")
FX(crorc, "crorc 12,30,1")
FX(crxor, "crxor 2,2,2")
FX(mcrf_7_0, "mcrf 7,0")
FX(mcrf_0_3, "mcrf 0,3")
FX(mcrf_2_2, "mcrf 2,2")
FX(mcrxr_1, "mcrxr 1")
FX(mcrxr_0, "mcrxr 0")
FX(mtcrf_ff, "mtcrf 0xFF,4")
FX(mtcrf_81, "mtcrf 0x81,4")
FX(mtcrf_0, "mtcrf 0,4")
FX(mtcrf_3c, "mtcrf 0x3C,4")
FX(mfcr, "mfcr 3")
FX(mtxer, "mtxer 4")
FX(mfxer, "mfxer 3")
FX(mtctr, "mtctr 4")
FX(mfctr, "mfctr 3")
FX(mtlr, "mtlr 4")
FX(mflr, "mflr 3")

static void run_words(void) {
  /* Each call names a runner that FX must already have defined. The commas merely chain calls,
     which run from left to right, so the source order is the output order. */
  BIN(and), BIN(and_rc), BIN(andc), BIN(andc_rc), BIN(or), BIN(or_rc), BIN(orc), BIN(orc_rc);
  BIN(xor), BIN(xor_rc), BIN(eqv), BIN(eqv_rc), BIN(nand), BIN(nand_rc), BIN(nor), BIN(nor_rc);
  UN(andi_rc_ffff), UN(andi_rc_8000), UN(andi_rc_1), UN(andis_rc_ffff), UN(andis_rc_8000);
  UN(ori_0), UN(ori_ffff), UN(oris_8000), UN(xori_ffff), UN(xoris_ffff);
  UN(extsb), UN(extsb_rc), UN(extsh), UN(extsh_rc), UN(cntlzw), UN(cntlzw_rc);

  /* The names give shift, mask begin and mask end. Where begin exceeds end the mask wraps, and in
     the 64-bit build it then covers the high word too, where the rotated word is repeated:
     rlwinm_0_31_0 turns 1 into 0x0000000100000001. */
  UN(rlwinm_0_0_31), UN(rlwinm_0_31_0), UN(rlwinm_1_0_31), UN(rlwinm_31_0_0), UN(rlwinm_8_24_31);
  UN(rlwinm_4_28_3), UN(rlwinm_16_8_23_rc), UN(rlwinm_0_16_15_rc);
  /* These rotates use only the low five bits of r5, so a count of 33 acts as 1. */
  SHF(rlwnm_0_31), SHF(rlwnm_31_0), SHF(rlwnm_8_23_rc);
  IMI(rlwimi_0_0_31), IMI(rlwimi_8_16_23), IMI(rlwimi_4_28_3), IMI(rlwimi_31_0_0_rc);
  /* Word shifts use the low six bits of r5. A count of 33 gives zero from slw and srw and sign
     fill from sraw, while 65 acts as 1. */
  SHF(slw), SHF(slw_rc), SHF(srw), SHF(srw_rc), SHF(sraw), SHF(sraw_rc);
  /* CA is set only when the word is negative and one bits are shifted out: srawi_1 sets it for -1
     but not for 0x80000000. srawi_0 clears it, which the XER input with CA set makes visible. */
  UN(srawi_0), UN(srawi_1), UN(srawi_4), UN(srawi_31_rc);

  /* The forms differ in side effects. Those with "o" rewrite OV and accumulate SO, so an XER input
     of 0xC0000000 with no overflow comes out with OV clear and SO still set. The carrying forms
     rewrite CA, and the record forms copy SO into CR0. */
  BIN(add), BIN(add_rc), BIN(addo), BIN(addo_rc), BIN(addc), BIN(addc_rc), BIN(addco), BIN(addco_rc);
  BIN(adde), BIN(adde_rc), BIN(addeo), BIN(addeo_rc);
  /* addme adds CA and then minus one: an input of 0 gives all ones with CA clear, or 0 with CA set
     when CA came in set. */
  UN(addme), UN(addme_rc), UN(addmeo), UN(addmeo_rc), UN(addze), UN(addze_rc), UN(addzeo), UN(addzeo_rc);
  /* In addi_ra0 the rA field is 0, which means the constant zero and not r0, so the result is -5
     whatever r4 holds. */
  UN(addi_0), UN(addi_m1), UN(addi_7fff), UN(addi_m8000), UN(addi_ra0);
  UN(addis_1), UN(addis_7fff), UN(addis_m8000), UN(addis_ra0);
  UN(addic_1), UN(addic_m1), UN(addic_m8000), UN(addic_rc_1), UN(addic_rc_m1);
  /* The operands run backwards: subf computes r5 - r4. */
  BIN(subf), BIN(subf_rc), BIN(subfo), BIN(subfo_rc), BIN(subfc), BIN(subfc_rc), BIN(subfco), BIN(subfco_rc);
  BIN(subfe), BIN(subfe_rc), BIN(subfeo), BIN(subfeo_rc);
  UN(subfme), UN(subfme_rc), UN(subfmeo), UN(subfmeo_rc), UN(subfze), UN(subfze_rc), UN(subfzeo), UN(subfzeo_rc);
  /* CA means no borrow: subfic_1 gives 0 with CA set for r4 = 1, and -1 with CA clear for r4 = 2. */
  UN(subfic_0), UN(subfic_1), UN(subfic_m1), UN(subfic_7fff), UN(subfic_m8000);
  /* The most negative value is its own negation; nego reports that case through OV and SO. */
  UN(neg), UN(neg_rc), UN(nego), UN(nego_rc);

  UN(mulli_0), UN(mulli_3), UN(mulli_m1), UN(mulli_m8000);
  BIN(mullw), BIN(mullw_rc), BIN(mullwo), BIN(mullwo_rc);
  /* On a 64-bit CPU the architecture leaves the high word of r3 undefined for these and for the
     word divides, so those digits reflect the machine that ran the guest. */
  BIN(mulhw), BIN(mulhw_rc), BIN(mulhwu), BIN(mulhwu_rc);
  /* V brings in zero divisors and 0x80000000 / -1. Neither traps; the quotient is undefined, and
     the "o" forms set OV. */
  BIN(divw), BIN(divw_rc), BIN(divwo), BIN(divwo_rc), BIN(divwu), BIN(divwu_rc), BIN(divwuo), BIN(divwuo_rc);

  /* The signed and unsigned forms disagree on -1 against 1: cmpw_1 puts 8 (less) in CR field 1 and
     cmplw_1 puts 4 (greater). With SO set in XER these become 9 and 5. */
  BIN(cmpw_1), BIN(cmplw_1), BIN(cmpw_7);
  UN(cmpwi_0), UN(cmpwi_m1), UN(cmpwi_7fff), UN(cmpwi_m8000), UN(cmplwi_0), UN(cmplwi_5), UN(cmplwi_ffff);
  /* Operands are CR bit numbers counted from the most significant bit. Repeated operands make
     constants: creqv 5,9,9 sets bit 5, and crxor 2,2,2 clears bit 2, turning FFFFFFFF into
     DFFFFFFF. */
  CRV(crand), CRV(crandc), CRV(creqv), CRV(crnand), CRV(crnor), CRV(cror), CRV(crorc), CRV(crxor);
  CRV(mcrf_7_0), CRV(mcrf_0_3), CRV(mcrf_2_2);
  /* mcrxr moves the top four XER bits into a CR field and clears them in XER: with E0000000,
     mcrxr_1 changes CR from 2468ACE1 to 2E68ACE1. */
  XERV(mcrxr_1), XERV(mcrxr_0);
  /* Each mask bit selects one CR field, the highest bit being field 0. Mask 0x81 replaces fields 0
     and 7, so a low word of 9ABCDEF0 turns 2468ACE1 into 9468ACE0. */
  UN(mtcrf_ff), UN(mtcrf_81), UN(mtcrf_0), UN(mtcrf_3c), CRV(mfcr);
  XERV(mfxer), UN(mtctr), UN(mtlr), XERV(mfctr), XERV(mflr);
  /* Called through one() because the operand must be masked first: only SO, OV, CA and the byte
     count are passed, so 0x7FFFFFFF goes in as 0x6000007F. */
  for (int i = 0; i < N(V); ++i) one("mtxer", run_mtxer, JUNK, V[i] & 0xE000007Ful, JUNK, 0, CR_PATTERN);
}

#ifdef __powerpc64__
/* ---- Instructions of the 64-bit program only. */

FX(extsw, "extsw 3,4")
FX(extsw_rc, "extsw. 3,4")
FX(cntlzd, "cntlzd 3,4")
FX(cntlzd_rc, "cntlzd. 3,4")
FX(popcntb, "popcntb 3,4")
FX(cmpb, "cmpb 3,4,5")
/* FX_CORE_ONLY leaves out the parity instructions and the floating-point
 * test lines, for a whole run on the simulator, which decodes neither
 * (tests/shell/fastmode_equality.sh). */
#ifndef FX_CORE_ONLY
FX(prtyd, "prtyd 3,4")
FX(prtyw, "prtyw 3,4")
#endif
FX(rldicl_0_0, "rldicl 3,4,0,0")
FX(rldicl_1_0, "rldicl 3,4,1,0")
FX(rldicl_63_1, "rldicl 3,4,63,1")
FX(rldicl_32_32, "rldicl 3,4,32,32")
FX(rldicl_4_60_rc, "rldicl. 3,4,4,60")
FX(rldicr_0_63, "rldicr 3,4,0,63")
FX(rldicr_1_62, "rldicr 3,4,1,62")
FX(rldicr_63_0, "rldicr 3,4,63,0")
FX(rldicr_32_31_rc, "rldicr. 3,4,32,31")
FX(rldic_0_0, "rldic 3,4,0,0")
FX(rldic_4_4, "rldic 3,4,4,4")
FX(rldic_32_16, "rldic 3,4,32,16")
FX(rldic_63_63_rc, "rldic. 3,4,63,63")
FX(rldic_60_10, "rldic 3,4,60,10")
FX(rldimi_0_0, "rldimi 3,4,0,0")
FX(rldimi_8_24, "rldimi 3,4,8,24")
FX(rldimi_32_16, "rldimi 3,4,32,16")
FX(rldimi_63_63_rc, "rldimi. 3,4,63,63")
FX(rldimi_60_10, "rldimi 3,4,60,10")
FX(rldcl_0, "rldcl 3,4,5,0")
FX(rldcl_32, "rldcl 3,4,5,32")
FX(rldcl_63_rc, "rldcl. 3,4,5,63")
FX(rldcr_63, "rldcr 3,4,5,63")
FX(rldcr_31, "rldcr 3,4,5,31")
FX(rldcr_0_rc, "rldcr. 3,4,5,0")
FX(sld, "sld 3,4,5")
FX(sld_rc, "sld. 3,4,5")
FX(srd, "srd 3,4,5")
FX(srd_rc, "srd. 3,4,5")
FX(srad, "srad 3,4,5")
FX(srad_rc, "srad. 3,4,5")
FX(sradi_0, "sradi 3,4,0")
FX(sradi_1, "sradi 3,4,1")
FX(sradi_31, "sradi 3,4,31")
FX(sradi_32, "sradi 3,4,32")
FX(sradi_63_rc, "sradi. 3,4,63")
FX(mulld, "mulld 3,4,5")
FX(mulld_rc, "mulld. 3,4,5")
FX(mulldo, "mulldo 3,4,5")
FX(mulldo_rc, "mulldo. 3,4,5")
FX(mulhd, "mulhd 3,4,5")
FX(mulhd_rc, "mulhd. 3,4,5")
FX(mulhdu, "mulhdu 3,4,5")
FX(mulhdu_rc, "mulhdu. 3,4,5")
FX(divd, "divd 3,4,5")
FX(divd_rc, "divd. 3,4,5")
FX(divdo, "divdo 3,4,5")
FX(divdo_rc, "divdo. 3,4,5")
FX(divdu, "divdu 3,4,5")
FX(divdu_rc, "divdu. 3,4,5")
FX(divduo, "divduo 3,4,5")
FX(divduo_rc, "divduo. 3,4,5")
FX(cmpd_1, "cmpd 1,4,5")
FX(cmpld_1, "cmpld 1,4,5")
FX(cmpdi_0, "cmpdi 1,4,0")
FX(cmpdi_m1, "cmpdi 1,4,-1")
FX(cmpdi_m8000, "cmpdi 5,4,-0x8000")
FX(cmpldi_0, "cmpldi 1,4,0")
FX(cmpldi_5, "cmpldi 1,4,5")
FX(cmpldi_ffff, "cmpldi 1,4,0xFFFF")
FX(isel_0, "isel 3,4,5,0")
FX(isel_31, "isel 3,4,5,31")
FX(isel_ra0, "isel 3,0,5,2")
FX(mtocrf_80, "mtocrf 0x80,4")
FX(mtocrf_01, "mtocrf 0x01,4")
FX(mfocrf_80, "mfocrf 3,0x80")
FX(mfocrf_04, "mfocrf 3,0x04")

static void run_doublewords(void) {
  UN(extsw), UN(extsw_rc), UN(cntlzd), UN(cntlzd_rc), UN(popcntb), BIN(cmpb);
#ifndef FX_CORE_ONLY
  /* This guard must match the one around the two FX definitions, or the runners named here would
     not exist. */
  UN(prtyd), UN(prtyw);
#endif
  /* Here the names give shift and mask begin. rldicl_32_32 extracts the high word:
     0x123456789ABCDEF0 gives 0x12345678. */
  UN(rldicl_0_0), UN(rldicl_1_0), UN(rldicl_63_1), UN(rldicl_32_32), UN(rldicl_4_60_rc);
  UN(rldicr_0_63), UN(rldicr_1_62), UN(rldicr_63_0), UN(rldicr_32_31_rc);
  /* The mask runs from the second number to 63 minus the shift. For rldic_60_10 that end is 3,
     before the start, so the mask wraps and covers bits 10 to 63 and 0 to 3. */
  UN(rldic_0_0), UN(rldic_4_4), UN(rldic_32_16), UN(rldic_63_63_rc), UN(rldic_60_10);
  IMI(rldimi_0_0), IMI(rldimi_8_24), IMI(rldimi_32_16), IMI(rldimi_63_63_rc), IMI(rldimi_60_10);
  SHF(rldcl_0), SHF(rldcl_32), SHF(rldcl_63_rc), SHF(rldcr_63), SHF(rldcr_31), SHF(rldcr_0_rc);
  /* Doubleword shifts use the low seven bits of r5: 64 to 127 shift everything out, 128 acts as 0,
     and the last entry of S acts as 65. */
  SHF(sld), SHF(sld_rc), SHF(srd), SHF(srd_rc), SHF(srad), SHF(srad_rc);
  UN(sradi_0), UN(sradi_1), UN(sradi_31), UN(sradi_32), UN(sradi_63_rc);
  BIN(mulld), BIN(mulld_rc), BIN(mulldo), BIN(mulldo_rc), BIN(mulhd), BIN(mulhd_rc), BIN(mulhdu), BIN(mulhdu_rc);
  /* As with the word divides, the table includes zero divisors and the most negative value over
     -1. */
  BIN(divd), BIN(divd_rc), BIN(divdo), BIN(divdo_rc), BIN(divdu), BIN(divdu_rc), BIN(divduo), BIN(divduo_rc);
  BIN(cmpd_1), BIN(cmpld_1);
  UN(cmpdi_0), UN(cmpdi_m1), UN(cmpdi_m8000), UN(cmpldi_0), UN(cmpldi_5), UN(cmpldi_ffff);
  /* CRV is used because a CR bit makes the choice: r4 if it is set, r5 if not. With CR 80000001,
     isel_0 and isel_31 take r4, while isel_ra0 tests the clear bit 2 and takes r5; had it been
     set, the result would be 0. */
  CRV(isel_0), CRV(isel_31), CRV(isel_ra0);
  UN(mtocrf_80), UN(mtocrf_01), CRV(mfocrf_80), CRV(mfocrf_04);
}

/* ---- The floating-point test instructions: the CR field they set. */

static const u64 DP[] = {
    0x0000000000000000ull, /* +0 */
    0x8000000000000000ull, /* -0 */
    0x3FF0000000000000ull, /* 1 */
    0xBFF0000000000000ull, /* -1 */
    0x4010000000000000ull, /* 4 */
    0xC010000000000000ull, /* -4 */
    0x7FF0000000000000ull, /* +inf */
    0xFFF0000000000000ull, /* -inf */
    0x7FF8000000000000ull, /* quiet NaN */
    0x7FF4000000000000ull, /* signalling NaN */
    0x0000000000000001ull, /* smallest denormal */
    0x000FFFFFFFFFFFFFull, /* largest denormal */
    0x0010000000000000ull, /* 2^-1022 */
    0x0020000000000000ull, /* 2^-1021 */
    0x0350000000000000ull, /* 2^-970 */
    0x0360000000000000ull, /* 2^-969 */
    0x7FB0000000000000ull, /* 2^1020 */
    0x7FC0000000000000ull, /* 2^1021 */
    0x7FEFFFFFFFFFFFFFull, /* largest */
    0x3E00000000000000ull, /* 2^-31 */
    0x4330000000000000ull, /* 2^52 */
    0xC3E0000000000000ull, /* -2^63 */
};
/* Follows DP entry by entry with the single-precision counterparts, 2^23 standing where DP has
   2^52. The neighbouring powers of two straddle the exponent limits at which the tests change
   their answer. */
static const u32 SP[] = {
    0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x40800000u, 0xC0800000u, 0x7F800000u,
    0xFF800000u, 0x7FC00000u, 0x7FA00000u, 0x00000001u, 0x007FFFFFu, 0x00800000u, 0x01000000u,
    0x0C000000u, /* 2^-103 */
    0x0C800000u, /* 2^-102 */
    0x7D800000u, /* 2^124 */
    0x7E000000u, /* 2^125 */
    0x7F7FFFFFu, 0x30000000u, 0x4B000000u, 0xDF000000u,
};
#define NDP ((int)(sizeof DP / sizeof DP[0]))
#define NSP ((int)(sizeof SP / sizeof SP[0]))

static u32 mfcr_now(void) {
  u32 v;
  __asm__ __volatile__("mfcr %0" : "=r"(v));
  return v;
}

/* digits is 16 for doubles and 8 for singles. The square-root tests have one operand, so their
   callers pass 0 as a and the value as b. */
static void fp_line(const char* name, u64 a, u64 b, int digits, u32 field) {
  out_str(name);
  out_char(' ');
  out_hex_upper(a, digits);
  out_char(' ');
  out_hex_upper(b, digits);
  out_str(" : ");
  out_hex_upper(field, 1);
  out_char('\n');
}

static void run_fp_tests(void) {
  static u32 va[4] __attribute__((aligned(16)));
  static u32 vb[4] __attribute__((aligned(16)));
  for (int i = 0; i < NDP; ++i) {
    for (int j = 0; j < NDP; ++j) {
      u32 cr;
      /* The test and the mfcr share one asm statement, so the compiler cannot place an instruction
         that changes CR between them. */
      __asm__ __volatile__("lfd 1,%1\n\tlfd 2,%2\n\tftdiv 1,1,2\n\tmfcr %0"
                           : "=r"(cr)
                           : "m"(DP[i]), "m"(DP[j])
                           : "fr1", "fr2", "cr1");
      /* The tests write CR field 1, which is bits 27 to 24 of the mfcr value: 0x4E000082 would
         give E. */
      fp_line("ftdiv", DP[i], DP[j], 16, (cr >> 24) & 15);
    }
    u32 cr;
    __asm__ __volatile__("lfd 1,%1\n\tftsqrt 1,1\n\tmfcr %0" : "=r"(cr) : "m"(DP[i]) : "fr1", "cr1");
    fp_line("ftsqrt", 0, DP[i], 16, (cr >> 24) & 15);
  }
  for (int i = 0; i < NSP; ++i) {
    for (int j = 0; j < NSP; ++j) {
      /* The vector test folds all four lanes into one CR field. Filling the lanes with the same
         value makes the result depend only on the pair that is printed. */
      for (int k = 0; k < 4; ++k) va[k] = SP[i], vb[k] = SP[j];
      u32 cr;
      /* The "m" operands tell the compiler that the arrays are read; the address registers alone
         would let it drop or delay the stores that fill them. */
      __asm__ __volatile__("lxvw4x 0,0,%1\n\tlxvw4x 1,0,%2\n\txvtdivsp 1,0,1\n\tmfcr %0"
                           : "=r"(cr)
                           : "b"(va), "b"(vb), "m"(va), "m"(vb)
                           : "vs0", "vs1", "cr1");
      fp_line("xvtdivsp", SP[i], SP[j], 8, (cr >> 24) & 15);
    }
    /* vb must be refilled, since the inner loop leaves the last SP entry in it. */
    for (int k = 0; k < 4; ++k) vb[k] = SP[i];
    u32 cr;
    __asm__ __volatile__("lxvw4x 1,0,%1\n\txvtsqrtsp 1,1\n\tmfcr %0" : "=r"(cr) : "b"(vb), "m"(vb) : "vs1", "cr1");
    fp_line("xvtsqrtsp", 0, SP[i], 8, (cr >> 24) & 15);
  }
  (void)mfcr_now;
}
#endif

/* FX_DOUBLEWORDS_ONLY (64-bit) leaves out the word lines, which the 32-bit
 * program has too, for a shorter run (tests/shell/cycle_fixedpoint.sh). */
int guest_main(void) {
#if defined(FX_DOUBLEWORDS_ONLY) && defined(__powerpc64__)
  (void)run_words;
#else
  run_words();
#endif
#ifdef __powerpc64__
  run_doublewords();
#ifndef FX_CORE_ONLY
  run_fp_tests();
#else
  (void)run_fp_tests;
#endif
#endif
  /* Printed only after the selected groups have finished, so output without this line is
     incomplete. */
  out_str("END\n");
  return 0;
}
