/* fmul, fdiv, fmuls, fdivs over every pair of the operand table, and fsqrt,
 * fsqrts over the table, in the four rounding modes with exceptions
 * disabled, and their record forms. */
#include "fp_rt.h"

OP_AB(op_fmul, "fmul")
OP_AB(op_fmul_dot, "fmul.")
OP_AB(op_fdiv, "fdiv")
OP_AB(op_fdiv_dot, "fdiv.")
OP_AB(op_fmuls, "fmuls")
OP_AB(op_fmuls_dot, "fmuls.")
OP_AB(op_fdivs, "fdivs")
OP_AB(op_fdivs_dot, "fdivs.")
OP_B(op_fsqrt, "fsqrt")
OP_B(op_fsqrt_dot, "fsqrt.")
OP_B(op_fsqrts, "fsqrts")
OP_B(op_fsqrts_dot, "fsqrts.")

static const struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
} pair_ops[] = {
    {"fmul", op_fmul, op_fmul_dot},
    {"fdiv", op_fdiv, op_fdiv_dot},
    {"fmuls", op_fmuls, op_fmuls_dot},
    {"fdivs", op_fdivs, op_fdivs_dot},
}, one_ops[] = {
    {"fsqrt", op_fsqrt, op_fsqrt_dot},
    {"fsqrts", op_fsqrts, op_fsqrts_dot},
};

/* Square roots that round on both sides and that land near the single
 * range's ends. */
static const uint64_t roots[] = {
    0x4000000000000000ull, /* 2 */
    0x4010000000000000ull, /* 4 */
    0x3fe0000000000000ull, /* 0.5 */
    0x7fefffffffffffffull, /* DBL_MAX */
    0x0000000000000002ull, /* 2 * smallest denormal */
    0x000fffffffffffffull, /* largest denormal */
    0x3ff0000000000001ull, /* 1 + ulp */
    0x3fefffffffffffffull, /* 1 - ulp/2 */
    0x4415af1d78b58c40ull, /* 1e20 */
    0x3ea0000000000000ull, /* 2^-21 */
    0x4800000000000000ull, /* 2^129 */
    0x3680000000000000ull, /* 2^-151 */
    0x3ca0000000000000ull, /* 2^-53 */
};

int guest_main(void) {
  fp_catch_traps();
  for (size_t k = 0; k < sizeof pair_ops / sizeof pair_ops[0]; ++k)
    for (size_t i = 0; i < FP_N_DOUBLES; ++i)
      for (size_t j = 0; j < FP_N_DOUBLES; ++j) {
        uint64_t in[2] = {fp_doubles[i], fp_doubles[j]};
        fp_round_line(pair_ops[k].name, pair_ops[k].fn, pair_ops[k].dot, in, 2, 0);
      }
  for (size_t k = 0; k < sizeof one_ops / sizeof one_ops[0]; ++k) {
    for (size_t i = 0; i < FP_N_DOUBLES; ++i)
      fp_round_line(one_ops[k].name, one_ops[k].fn, one_ops[k].dot, &fp_doubles[i], 1, 0);
    for (size_t i = 0; i < sizeof roots / sizeof roots[0]; ++i)
      fp_round_line(one_ops[k].name, one_ops[k].fn, one_ops[k].dot, &roots[i], 1, 0);
  }
  return 0;
}
