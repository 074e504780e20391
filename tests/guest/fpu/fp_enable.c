/* Enabled exceptions, observed in the FPSCR (qemu traps them and the
 * SIGFPE handler of fp_rt.h steps over the instruction; the simulator runs
 * with MSR[FE0] = MSR[FE1] = 0 and does not trap). Two settings of the
 * enables, each in the four rounding modes:
 *
 * "vzx": VE, ZE and XE. An invalid operation or a zero divide leaves the
 *   target unchanged (it keeps SENTINEL) and FPRF, FR and FI as they were;
 *   an inexact result is delivered as usual.
 * "ou": OE and UE. The architecture then delivers an overflowing or tiny
 *   result scaled by 2^-1536 (2^-192 for single precision); qemu does not
 *   scale it, so those results show only as "adjusted" and are not
 *   compared: the cases where the same instruction with the enables clear
 *   overflows, underflows or gives a denormal (of its precision). The other
 *   results must be as with the enables clear.
 *
 * fcfid is left out of "vzx": qemu traps an inexact fcfid before it writes
 * the result, which the architecture delivers.
 *
 * Then fcmpu and fcmpo with VE set (fcmpo of a signalling NaN sets VXSNAN
 * but not VXVC). */
#include "fp_rt.h"

#define VZX (FPSCR_VE | FPSCR_ZE | FPSCR_XE)
#define OU (FPSCR_OE | FPSCR_UE)

OP_AB(op_fadd, "fadd")
OP_AB(op_fadd_dot, "fadd.")
OP_AB(op_fsub, "fsub")
OP_AB(op_fmul, "fmul")
OP_AB(op_fdiv, "fdiv")
OP_AB(op_fdiv_dot, "fdiv.")
OP_AB(op_fadds, "fadds")
OP_AB(op_fmuls, "fmuls")
OP_AB(op_fdivs, "fdivs")
OP_AB(op_fdivs_dot, "fdivs.")
OP_B(op_fsqrt, "fsqrt")
OP_B(op_fsqrts, "fsqrts")
OP_B(op_frsp, "frsp")
OP_B(op_frsp_dot, "frsp.")
OP_B(op_fctid, "fctid")
OP_B(op_fctidz, "fctidz")
OP_B(op_fcfid, "fcfid")
OP_ACB(op_fmadd, "fmadd")
OP_ACB(op_fmadd_dot, "fmadd.")
OP_ACB(op_fnmsub, "fnmsub")
OP_ACB(op_fmsub, "fmsub")
OP_ACB(op_fmadds, "fmadds")
CMP_ALL(fcmpu)
CMP_ALL(fcmpo)

static const uint64_t vals[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull, 0x0010000000000000ull,
    0x3ff0000000000000ull, 0x4008000000000000ull, 0x3fd5555555555555ull, 0x7fefffffffffffffull,
    0x47efffffe0000000ull, 0x3810000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull,
    0x7ff8000000000000ull, 0x7ff4000000000000ull,
};
#define N_VALS (sizeof vals / sizeof vals[0])

static const uint64_t triples[][3] = {
    {0x3ff0000000000001ull, 0x3ff0000000000001ull, 0xbff0000000000000ull},
    {0x3ff0000000000000ull, 0x3ff0000000000000ull, 0xbff0000000000000ull},
    {0x7fe0000000000000ull, 0x4000000000000000ull, 0x0000000000000000ull},
    {0x0010000000000000ull, 0x3fd5555555555555ull, 0x0000000000000000ull},
    {0x7ff0000000000000ull, 0x0000000000000000ull, 0x7ff8000000000001ull},
    {0x7ff0000000000000ull, 0x0000000000000000ull, 0x3ff0000000000000ull},
    {0x7ff8000000000001ull, 0x3ff0000000000000ull, 0x7ff0000000000003ull},
    {0x7ff0000000000000ull, 0x3ff0000000000000ull, 0xfff0000000000000ull},
    {0x47efffffe0000000ull, 0x4000000000000000ull, 0x0000000000000000ull},
    {0x3810000000000000ull, 0x3fe0000000000000ull, 0x0000000000000000ull},
    {0x400921fb54442d18ull, 0x400921fb54442d18ull, 0x3ff0000000000000ull},
};
#define N_TRIPLES (sizeof triples / sizeof triples[0])

/* A result that the architecture scales when OE or UE is set: the same
 * instruction with the enables clear overflowed or underflowed, or gave a
 * denormal of its precision (single: magnitude below 2^-126). */
static int scaled(const fp_res* clear, int single) {
  uint64_t mag = clear->frt & 0x7fffffffffffffffull;
  if (clear->fpscr & (FPSCR_OX | FPSCR_UX)) return 1;
  if (mag == 0 || mag >= 0x7ff0000000000000ull) return 0;
  return single ? mag < 0x3810000000000000ull : mag < 0x0010000000000000ull;
}

/* The round line of fp_rt.h for the OE/UE setting. */
static void ou_line(const char* name, fp_fn fn, const uint64_t* in, int n_in, int single) {
  fp_res res[4];
  int adj[4];
  for (uint32_t m = 0; m < 4; ++m) {
    fp_res clear;
    fp_exec(fn, in, m, &clear);
    adj[m] = scaled(&clear, single);
    fp_exec(fn, in, OU | m, &res[m]);
  }
  out_str(name);
  for (int i = 0; i < n_in; ++i) put_x64(in[i]);
  out_str(" :");
  for (uint32_t m = 0; m < 4; ++m) {
    const fp_res* r = &res[m];
    if (adj[m]) {
      out_str(" adjusted");
    } else {
      put_x64(r->frt);
      put_x32(r->fpscr & ~FPSCR_FR & ~fp_hidden_fpscr);
      out_str(" R=");
      out_char((r->fpscr & FPSCR_FR) ? '1' : '0');
      out_char(((r->fpscr & FPSCR_FI) && r->frt != res[1].frt) ? '1' : '0');
    }
    if (m != 3) out_str(" |");
  }
  fp_eol();
}

typedef struct {
  const char* name;
  fp_fn fn;
  fp_fn dot;
  int single;
} op_row;

static const op_row pair_ops[] = {
    {"fadd", op_fadd, op_fadd_dot, 0}, {"fsub", op_fsub, 0, 0},       {"fmul", op_fmul, 0, 0},
    {"fdiv", op_fdiv, op_fdiv_dot, 0}, {"fadds", op_fadds, 0, 1},     {"fmuls", op_fmuls, 0, 1},
    {"fdivs", op_fdivs, op_fdivs_dot, 1},
};
static const op_row one_ops[] = {
    {"fsqrt", op_fsqrt, 0, 0}, {"fsqrts", op_fsqrts, 0, 1}, {"frsp", op_frsp, op_frsp_dot, 1},
    {"fctid", op_fctid, 0, 0}, {"fctidz", op_fctidz, 0, 0}, {"fcfid", op_fcfid, 0, 0},
};
/* fmsub before fnmsub: the qemu fix-up of fnmsub uses the fmsub line. */
static const op_row fma_ops[] = {
    {"fmadd", op_fmadd, op_fmadd_dot, 0},
    {"fmsub", op_fmsub, 0, 0},
    {"fnmsub", op_fnmsub, 0, 0},
    {"fmadds", op_fmadds, 0, 1},
};

#define COUNT(a) (sizeof a / sizeof a[0])

static void named(char* dst, const char* name, const char* suffix) {
  while (*name) *dst++ = *name++;
  *dst++ = '/';
  while (*suffix) *dst++ = *suffix++;
  *dst = 0;
}

static void one_setting(int ou) {
  char name[24];
  for (size_t k = 0; k < COUNT(pair_ops); ++k) {
    named(name, pair_ops[k].name, ou ? "ou" : "vzx");
    for (size_t i = 0; i < N_VALS; ++i)
      for (size_t j = 0; j < N_VALS; ++j) {
        uint64_t in[2] = {vals[i], vals[j]};
        if (ou)
          ou_line(name, pair_ops[k].fn, in, 2, pair_ops[k].single);
        else
          fp_round_line(name, pair_ops[k].fn, pair_ops[k].dot, in, 2, VZX);
      }
  }
  for (size_t k = 0; k < COUNT(one_ops); ++k) {
    named(name, one_ops[k].name, ou ? "ou" : "vzx");
    /* FPRF after a conversion to integer is undefined. */
    fp_hidden_fpscr = (one_ops[k].fn == op_fctid || one_ops[k].fn == op_fctidz) ? 0x0001F000u : 0;
    for (size_t i = 0; i < FP_N_DOUBLES; ++i) {
      if (ou)
        ou_line(name, one_ops[k].fn, &fp_doubles[i], 1, one_ops[k].single);
      else if (one_ops[k].fn != op_fcfid)
        fp_round_line(name, one_ops[k].fn, one_ops[k].dot, &fp_doubles[i], 1, VZX);
    }
    fp_hidden_fpscr = 0;
  }
  for (size_t k = 0; k < COUNT(fma_ops); ++k) {
    named(name, fma_ops[k].name, ou ? "ou" : "vzx");
    for (size_t i = 0; i < N_TRIPLES; ++i) {
      if (ou)
        ou_line(name, fma_ops[k].fn, triples[i], 3, fma_ops[k].single);
      else
        fp_round_line(name, fma_ops[k].fn, fma_ops[k].dot, triples[i], 3, VZX);
    }
  }
}

int guest_main(void) {
  fp_catch_traps();
  one_setting(0);
  one_setting(1);
  for (int u = 0; u < 2; ++u)
    for (size_t i = 0; i < N_VALS; ++i)
      for (size_t j = 0; j < N_VALS; ++j) {
        uint64_t in[2] = {vals[i], vals[j]};
        unsigned bf = (unsigned)((i + 2 * j) % 8);
        cmp_line(u ? "fcmpo/v " : "fcmpu/v ", u ? fcmpo_bf[bf] : fcmpu_bf[bf], bf, in, FPSCR_VE);
      }
  return 0;
}
