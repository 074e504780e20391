/* fadd, fsub, fadds, fsubs over every pair of the operand table, in the
 * four rounding modes with exceptions disabled, and their record forms. */
#include "fp_rt.h"

OP_AB(op_fadd, "fadd")
OP_AB(op_fadd_dot, "fadd.")
OP_AB(op_fsub, "fsub")
OP_AB(op_fsub_dot, "fsub.")
OP_AB(op_fadds, "fadds")
OP_AB(op_fadds_dot, "fadds.")
OP_AB(op_fsubs, "fsubs")
OP_AB(op_fsubs_dot, "fsubs.")

static const struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
} ops[] = {
    {"fadd", op_fadd, op_fadd_dot},
    {"fsub", op_fsub, op_fsub_dot},
    {"fadds", op_fadds, op_fadds_dot},
    {"fsubs", op_fsubs, op_fsubs_dot},
};

int guest_main(void) {
  fp_catch_traps();
  for (size_t k = 0; k < sizeof ops / sizeof ops[0]; ++k)
    for (size_t i = 0; i < FP_N_DOUBLES; ++i)
      for (size_t j = 0; j < FP_N_DOUBLES; ++j) {
        uint64_t in[2] = {fp_doubles[i], fp_doubles[j]};
        fp_round_line(ops[k].name, ops[k].fn, ops[k].dot, in, 2, 0);
      }
  return 0;
}
