/* fmadd, fmsub, fnmadd, fnmsub (double precision) over the operands of
 * fp_fma.h, in the four rounding modes with exceptions disabled, and their
 * record forms. */
#include "fp_fma.h"

OP_ACB(op_fmadd, "fmadd")
OP_ACB(op_fmadd_dot, "fmadd.")
OP_ACB(op_fmsub, "fmsub")
OP_ACB(op_fmsub_dot, "fmsub.")
OP_ACB(op_fnmadd, "fnmadd")
OP_ACB(op_fnmadd_dot, "fnmadd.")
OP_ACB(op_fnmsub, "fnmsub")
OP_ACB(op_fnmsub_dot, "fnmsub.")

static const fma_op ops[] = {
    {"fmadd", op_fmadd, op_fmadd_dot},
    {"fmsub", op_fmsub, op_fmsub_dot},
    {"fnmadd", op_fnmadd, op_fnmadd_dot},
    {"fnmsub", op_fnmsub, op_fnmsub_dot},
};

int guest_main(void) {
  fma_run(ops, sizeof ops / sizeof ops[0]);
  return 0;
}
