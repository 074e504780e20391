/* Conversions: fctiw, fctiwz, fctid, fctidz, fcfid and frsp, in the four
 * rounding modes with exceptions disabled, and their record forms.
 *
 * The architecture leaves the high word of the fctiw and fctiwz result
 * undefined, so only its low word is printed, and FPRF after a conversion
 * to integer, so it is left out there. */
#include "fp_rt.h"

/* FRT, FRB, keeping the low word of the result only. */
#define OP_B_LOW(fn, insn)                                                                  \
  OP_B(fn##_full, insn)                                                                     \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    fn##_full(in, t, c);                                                                    \
    *t &= 0xFFFFFFFFull;                                                                    \
  }

OP_B_LOW(op_fctiw, "fctiw")
OP_B_LOW(op_fctiw_dot, "fctiw.")
OP_B_LOW(op_fctiwz, "fctiwz")
OP_B_LOW(op_fctiwz_dot, "fctiwz.")
OP_B(op_fctid, "fctid")
OP_B(op_fctid_dot, "fctid.")
OP_B(op_fctidz, "fctidz")
OP_B(op_fctidz_dot, "fctidz.")
OP_B(op_fcfid, "fcfid")
OP_B(op_fcfid_dot, "fcfid.")
OP_B(op_frsp, "frsp")
OP_B(op_frsp_dot, "frsp.")

/* Integer edges as doubles: 2^31, -2^31 - 1, 2^63, halves that tie, values
 * just inside and outside each range. */
static const uint64_t to_int[] = {
    0x3fe0000000000000ull, /* 0.5 */
    0xbfe0000000000000ull, /* -0.5 */
    0x3fdfffffffffffffull, /* 0.5 - ulp */
    0x3ff8000000000000ull, /* 1.5 */
    0x4004000000000000ull, /* 2.5 */
    0xc004000000000000ull, /* -2.5 */
    0x400c000000000000ull, /* 3.5 */
    0xc00c000000000000ull, /* -3.5 */
    0x41dfffffffc00000ull, /* 2^31 - 1 */
    0x41dfffffffe00000ull, /* 2^31 - 0.5 */
    0x41e0000000000000ull, /* 2^31 */
    0xc1e0000000000000ull, /* -2^31 */
    0xc1e0000000100000ull, /* -2^31 - 0.5 */
    0xc1e0000000200000ull, /* -2^31 - 1 */
    0x4330000000000001ull, /* 2^52 + 1 */
    0x43dfffffffffffffull, /* 2^63 - 1024 */
    0x43e0000000000000ull, /* 2^63 */
    0xc3e0000000000000ull, /* -2^63 */
    0xc3e0000000000001ull, /* -2^63 - 2048 */
    0x7ff8000000000001ull, /* qNaN */
    0xfff4000000000000ull, /* -sNaN */
};

/* Integers for fcfid: exact, ties and inexact at 2^53 and beyond, both
 * ends. */
static const uint64_t from_int[] = {
    0x0000000000000000ull, 0x0000000000000001ull, 0xffffffffffffffffull, 0x0000000000000003ull,
    0x0020000000000001ull, 0x0020000000000003ull, 0x0020000000000002ull, 0xffdffffffffffffdull,
    0x7fffffffffffffffull, 0x8000000000000000ull, 0x8000000000000001ull, 0x7ffffffffffffc00ull,
    0x7ffffffffffffe00ull, 0x7ffffffffffffdffull, 0x00000000ffffffffull, 0x0000000080000000ull,
};

/* Rounding to single: ties, overflow of the single range, the single
 * denormal range, NaN payloads that do and do not survive. */
static const uint64_t to_single[] = {
    0x3ff0000010000000ull, /* 1 + 2^-24: tie, even */
    0x3ff0000030000000ull, /* 1 + 3 * 2^-24: tie, odd */
    0x3ff0000010000001ull, /* above the tie */
    0x3ff000000fffffffull, /* below the tie */
    0x47efffffefffffffull, /* just below FLT_MAX's rounding point */
    0x47effffff0000000ull, /* rounds up to 2^128 */
    0x47f0000000000000ull, /* 2^128 */
    0xc7f0000000000000ull, /* -2^128 */
    0x380fffffe0000000ull, /* the largest single denormal */
    0x380ffffff0000000ull, /* between it and FLT_MIN */
    0x3690000000000000ull, /* 2^-150: tie with 0 */
    0x3698000000000000ull, /* 1.5 * 2^-150 */
    0x36a8000000000000ull, /* 1.5 * 2^-149: tie */
    0xb6a0000000000001ull, /* -(2^-149 + a bit) */
    0x3800000000000000ull, /* 2^-127 */
    0x7ff4000000000001ull, /* sNaN whose low bits are lost */
    0x7ff0000020000000ull, /* sNaN with a single payload */
    0xfff8000000000001ull, /* -qNaN */
};

static const struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
  const uint64_t* extra;
  size_t n_extra;
  uint32_t hidden;
} ops[] = {
    {"fctiw", op_fctiw, op_fctiw_dot, to_int, sizeof to_int / sizeof to_int[0], 0x0001F000},
    {"fctiwz", op_fctiwz, op_fctiwz_dot, to_int, sizeof to_int / sizeof to_int[0], 0x0001F000},
    {"fctid", op_fctid, op_fctid_dot, to_int, sizeof to_int / sizeof to_int[0], 0x0001F000},
    {"fctidz", op_fctidz, op_fctidz_dot, to_int, sizeof to_int / sizeof to_int[0], 0x0001F000},
    {"fcfid", op_fcfid, op_fcfid_dot, from_int, sizeof from_int / sizeof from_int[0], 0},
    {"frsp", op_frsp, op_frsp_dot, to_single, sizeof to_single / sizeof to_single[0], 0},
};

int guest_main(void) {
  fp_catch_traps();
  for (size_t k = 0; k < sizeof ops / sizeof ops[0]; ++k) {
    fp_hidden_fpscr = ops[k].hidden;
    for (size_t i = 0; i < FP_N_DOUBLES; ++i)
      fp_round_line(ops[k].name, ops[k].fn, ops[k].dot, &fp_doubles[i], 1, 0);
    for (size_t i = 0; i < ops[k].n_extra; ++i)
      fp_round_line(ops[k].name, ops[k].fn, ops[k].dot, &ops[k].extra[i], 1, 0);
  }
  return 0;
}
