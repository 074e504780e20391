/* Compares, moves, sign operations and select: fcmpu and fcmpo over every
 * pair of the operand table (the CR field BF going round 0 to 7), then fmr,
 * fneg, fabs, fnabs, fcpsgn and fsel with their record forms, from FPSCR
 * values that hold exception bits, so that the copy into CR field 1 shows. */
#include "fp_rt.h"

CMP_ALL(fcmpu)
CMP_ALL(fcmpo)

OP_B(op_fmr, "fmr")
OP_B(op_fmr_dot, "fmr.")
OP_B(op_fneg, "fneg")
OP_B(op_fneg_dot, "fneg.")
OP_B(op_fabs, "fabs")
OP_B(op_fabs_dot, "fabs.")
OP_B(op_fnabs, "fnabs")
OP_B(op_fnabs_dot, "fnabs.")
OP_AB(op_fcpsgn, "fcpsgn")
OP_AB(op_fcpsgn_dot, "fcpsgn.")
OP_ACB(op_fsel, "fsel")
OP_ACB(op_fsel_dot, "fsel.")

/* FPSCR values before the moves: clear; exception bits with FX and OX for
 * CR field 1; an invalid operation with VE, so that VX and FEX are set too. */
static const uint32_t presets[] = {0x00000000u, 0x9A024000u, 0x81000080u};
#define N_PRESETS (sizeof presets / sizeof presets[0])

static void move_line(const char* name, fp_fn fn, fp_fn dot, const uint64_t* in, int n_in, uint32_t preset) {
  fp_res r, d;
  fp_exec(fn, in, preset, &r);
  fp_exec(dot, in, preset, &d);
  out_str(name);
  put_x32(preset);
  for (int i = 0; i < n_in; ++i) put_x64(in[i]);
  out_str(" :");
  put_x64(r.frt);
  put_x32(r.fpscr);
  if (r.cr1 != CR1_PATTERN) {
    out_str(" cr1=");
    put_nibble(r.cr1);
  }
  out_str(" | ");
  if (d.frt != r.frt || d.fpscr != r.fpscr) {
    out_str("dot");
    put_x64(d.frt);
    put_x32(d.fpscr);
    out_char(' ');
  }
  out_str("cr1=");
  put_nibble(d.cr1);
  fp_eol();
}

static const struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
} moves[] = {
    {"fmr", op_fmr, op_fmr_dot},
    {"fneg", op_fneg, op_fneg_dot},
    {"fabs", op_fabs, op_fabs_dot},
    {"fnabs", op_fnabs, op_fnabs_dot},
};

/* Sign sources of fcpsgn; the FRC and FRB of fsel. */
static const uint64_t signs[] = {0x3ff0000000000000ull, 0xbff0000000000000ull, 0x8000000000000000ull,
                                 0xfff8000000000002ull};
static const uint64_t sel_c = 0x4000000000000000ull, sel_b = 0xc008000000000000ull;

int guest_main(void) {
  fp_catch_traps();
  for (int u = 0; u < 2; ++u)
    for (size_t i = 0; i < FP_N_DOUBLES; ++i)
      for (size_t j = 0; j < FP_N_DOUBLES; ++j) {
        uint64_t in[2] = {fp_doubles[i], fp_doubles[j]};
        unsigned bf = (unsigned)((i + j) % 8);
        /* The compares start from FPSCR bits they must keep (FR and a
         * class bit) and VE clear. FI starts clear: qemu clears it in a
         * compare, which the architecture leaves alone. */
        cmp_line(u ? "fcmpo " : "fcmpu ", u ? fcmpo_bf[bf] : fcmpu_bf[bf], bf, in, 0x00041000u);
      }
  for (size_t k = 0; k < sizeof moves / sizeof moves[0]; ++k)
    for (size_t p = 0; p < N_PRESETS; ++p)
      for (size_t i = 0; i < FP_N_DOUBLES; ++i)
        move_line(moves[k].name, moves[k].fn, moves[k].dot, &fp_doubles[i], 1, presets[p]);
  for (size_t p = 0; p < N_PRESETS; ++p)
    for (size_t s = 0; s < sizeof signs / sizeof signs[0]; ++s)
      for (size_t i = 0; i < FP_N_DOUBLES; ++i) {
        uint64_t in[2] = {signs[s], fp_doubles[i]};
        move_line("fcpsgn", op_fcpsgn, op_fcpsgn_dot, in, 2, presets[p]);
      }
  for (size_t p = 0; p < N_PRESETS; ++p)
    for (size_t i = 0; i < FP_N_DOUBLES; ++i) {
      uint64_t in[3] = {fp_doubles[i], sel_c, sel_b};
      move_line("fsel", op_fsel, op_fsel_dot, in, 3, presets[p]);
    }
  return 0;
}
