/* fmadds, fmsubs, fnmadds, fnmsubs (single precision) over the operands of
 * fp_fma.h, in the four rounding modes with exceptions disabled, and their
 * record forms. */
#include "fp_fma.h"

OP_ACB(op_fmadd, "fmadds")
OP_ACB(op_fmadd_dot, "fmadds.")
OP_ACB(op_fmsub, "fmsubs")
OP_ACB(op_fmsub_dot, "fmsubs.")
OP_ACB(op_fnmadd, "fnmadds")
OP_ACB(op_fnmadd_dot, "fnmadds.")
OP_ACB(op_fnmsub, "fnmsubs")
OP_ACB(op_fnmsub_dot, "fnmsubs.")

static const fma_op ops[] = {
    {"fmadds", op_fmadd, op_fmadd_dot},
    {"fmsubs", op_fmsub, op_fmsub_dot},
    {"fnmadds", op_fnmadd, op_fnmadd_dot},
    {"fnmsubs", op_fnmsub, op_fnmsub_dot},
};

int guest_main(void) {
  fma_run(ops, sizeof ops / sizeof ops[0]);
  return 0;
}
