/* The FPSCR moves: mffs, mtfsf, mtfsfi, mtfsb0, mtfsb1 and mcrfs with their
 * record forms, from FPSCR values with and without exception and enable
 * bits. Each line shows the FPSCR after the instruction and the whole CR
 * (set to CR_PATTERN before it).
 *
 * Left out: the high word of the mffs result (the architecture leaves it
 * undefined; only the low word is printed), and setting the reserved bit 20
 * or NI (bit 29) through mtfsf, mtfsfi or mtfsb1, which this system refuses
 * while the architecture sets them. */
#include "fp_rt.h"

#define CR_ALL "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"

/* No FPR operand: the FPSCR after comes from the caller's mffs. */
#define OP_NONE(fn, text)                                                                   \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    uint32_t cr;                                                                            \
    (void)in;                                                                               \
    (void)t;                                                                                \
    __asm__ volatile("mtcrf 0xff,%[p]\n\t" text "\n\tmfcr %[c]"                             \
                     : [c] "=&r"(cr)                                                        \
                     : [p] "r"(CR_PATTERN)                                                  \
                     : CR_ALL);                                                             \
    *c = cr;                                                                                \
  }

/* mtfsf FLM, FRB */
#define OP_MTFSF(fn, text)                                                                  \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double b = as_d(in[0]);                                                                 \
    uint32_t cr;                                                                            \
    (void)t;                                                                                \
    __asm__ volatile("mtcrf 0xff,%[p]\n\t" text ",%[b]\n\tmfcr %[c]"                        \
                     : [c] "=&r"(cr)                                                        \
                     : [b] "d"(b), [p] "r"(CR_PATTERN)                                      \
                     : CR_ALL);                                                             \
    *c = cr;                                                                                \
  }

/* mffs FRT */
#define OP_MFFS(fn, text)                                                                   \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double r = as_d(*t);                                                                    \
    uint32_t cr;                                                                            \
    (void)in;                                                                               \
    __asm__ volatile("mtcrf 0xff,%[p]\n\t" text " %[r]\n\tmfcr %[c]"                        \
                     : [r] "+d"(r), [c] "=&r"(cr)                                           \
                     : [p] "r"(CR_PATTERN)                                                  \
                     : CR_ALL);                                                             \
    *t = as_u(r) & 0xFFFFFFFFull;                                                           \
    *c = cr;                                                                                \
  }

OP_MFFS(op_mffs, "mffs")
OP_MFFS(op_mffs_dot, "mffs.")

#define MTFSF(flm) OP_MTFSF(mtfsf_##flm, "mtfsf " #flm) OP_MTFSF(mtfsfd_##flm, "mtfsf. " #flm)
MTFSF(0xff)
MTFSF(0x80)
MTFSF(0x40)
MTFSF(0x01)
MTFSF(0x3c)
MTFSF(0x81)
MTFSF(0x0a)

#define MTFSFI(bf, u) OP_NONE(mtfsfi_##bf##_##u, "mtfsfi " #bf "," #u) OP_NONE(mtfsfid_##bf##_##u, "mtfsfi. " #bf "," #u)
#define MTFSFI_BF(bf) MTFSFI(bf, 0) MTFSFI(bf, 15) MTFSFI(bf, 5) MTFSFI(bf, 10)
MTFSFI_BF(0)
MTFSFI_BF(1)
MTFSFI_BF(2)
MTFSFI_BF(3)
MTFSFI_BF(4)
MTFSFI(5, 0) MTFSFI(5, 7) MTFSFI(5, 5) MTFSFI(5, 2) /* bit 20 never set */
MTFSFI_BF(6)
MTFSFI(7, 0) MTFSFI(7, 11) MTFSFI(7, 9) MTFSFI(7, 2) /* NI never set */

#define MTFSB(bt)                                                                           \
  OP_NONE(mtfsb0_##bt, "mtfsb0 " #bt) OP_NONE(mtfsb0d_##bt, "mtfsb0. " #bt)                 \
  OP_NONE(mtfsb1_##bt, "mtfsb1 " #bt) OP_NONE(mtfsb1d_##bt, "mtfsb1. " #bt)
MTFSB(0) MTFSB(1) MTFSB(2) MTFSB(3) MTFSB(4) MTFSB(5) MTFSB(6) MTFSB(7)
MTFSB(8) MTFSB(9) MTFSB(10) MTFSB(11) MTFSB(12) MTFSB(13) MTFSB(14) MTFSB(15)
MTFSB(16) MTFSB(17) MTFSB(18) MTFSB(19) MTFSB(21) MTFSB(22) MTFSB(23)
MTFSB(24) MTFSB(25) MTFSB(26) MTFSB(27) MTFSB(28) MTFSB(30) MTFSB(31)

#define MCRFS(bf, bfa) OP_NONE(mcrfs_##bf##_##bfa, "mcrfs " #bf "," #bfa)
MCRFS(7, 0) MCRFS(1, 0) MCRFS(6, 1) MCRFS(1, 1) MCRFS(5, 2) MCRFS(1, 2) MCRFS(4, 3) MCRFS(1, 3)
MCRFS(3, 4) MCRFS(1, 4) MCRFS(2, 5) MCRFS(1, 5) MCRFS(1, 6) MCRFS(0, 6) MCRFS(0, 7) MCRFS(1, 7)

typedef struct {
  const char* name;
  fp_fn fn;
  fp_fn dot; /* 0 for mcrfs, which has no record form */
} fpscr_op;

static const fpscr_op mtfsf_ops[] = {
    {"mtfsf 0xff", mtfsf_0xff, mtfsfd_0xff}, {"mtfsf 0x80", mtfsf_0x80, mtfsfd_0x80},
    {"mtfsf 0x40", mtfsf_0x40, mtfsfd_0x40}, {"mtfsf 0x01", mtfsf_0x01, mtfsfd_0x01},
    {"mtfsf 0x3c", mtfsf_0x3c, mtfsfd_0x3c}, {"mtfsf 0x81", mtfsf_0x81, mtfsfd_0x81},
    {"mtfsf 0x0a", mtfsf_0x0a, mtfsfd_0x0a},
};

#define FI_ROW(bf, u) {"mtfsfi " #bf "," #u, mtfsfi_##bf##_##u, mtfsfid_##bf##_##u}
#define FI_ROWS(bf) FI_ROW(bf, 0), FI_ROW(bf, 15), FI_ROW(bf, 5), FI_ROW(bf, 10)
static const fpscr_op mtfsfi_ops[] = {
    FI_ROWS(0), FI_ROWS(1), FI_ROWS(2), FI_ROWS(3), FI_ROWS(4),
    FI_ROW(5, 0), FI_ROW(5, 7), FI_ROW(5, 5), FI_ROW(5, 2),
    FI_ROWS(6),
    FI_ROW(7, 0), FI_ROW(7, 11), FI_ROW(7, 9), FI_ROW(7, 2),
};

#define B_ROWS(bt) {"mtfsb0 " #bt, mtfsb0_##bt, mtfsb0d_##bt}, {"mtfsb1 " #bt, mtfsb1_##bt, mtfsb1d_##bt}
static const fpscr_op mtfsb_ops[] = {
    B_ROWS(0),  B_ROWS(1),  B_ROWS(2),  B_ROWS(3),  B_ROWS(4),  B_ROWS(5),  B_ROWS(6),  B_ROWS(7),
    B_ROWS(8),  B_ROWS(9),  B_ROWS(10), B_ROWS(11), B_ROWS(12), B_ROWS(13), B_ROWS(14), B_ROWS(15),
    B_ROWS(16), B_ROWS(17), B_ROWS(18), B_ROWS(19), B_ROWS(21), B_ROWS(22), B_ROWS(23),
    B_ROWS(24), B_ROWS(25), B_ROWS(26), B_ROWS(27), B_ROWS(28), B_ROWS(30), B_ROWS(31),
};

#define C_ROW(bf, bfa) {"mcrfs " #bf "," #bfa, mcrfs_##bf##_##bfa, 0}
static const fpscr_op mcrfs_ops[] = {
    C_ROW(7, 0), C_ROW(1, 0), C_ROW(6, 1), C_ROW(1, 1), C_ROW(5, 2), C_ROW(1, 2), C_ROW(4, 3), C_ROW(1, 3),
    C_ROW(3, 4), C_ROW(1, 4), C_ROW(2, 5), C_ROW(1, 5), C_ROW(1, 6), C_ROW(0, 6), C_ROW(0, 7), C_ROW(1, 7),
};

/* FPSCR values before: clear; every exception bit with FX and a class;
 * enables and a rounding mode; exception bits under their enables, so FEX
 * is set; the status bits FR, FI and FPRF alone. None has bit 20 or NI. */
static const uint32_t presets[] = {
    0x00000000u, 0x9FF80700u | 0x0001F000u, 0x000000FBu, 0x9E0007F9u, 0x0007F002u,
};
#define N_PRESETS (sizeof presets / sizeof presets[0])

/* FRB values of mtfsf (the FPSCR image in the low word, without bit 20
 * and NI). */
static const uint64_t frbs[] = {
    0x0000000000000000ull, 0xFFFFFFFFFFFFF7FBull, 0x000000001FF80700ull, 0x00000000000000F8ull,
    0x0000000060000000ull, 0x0000000001000080ull, 0x7FF8000012345003ull,
};
#define N_FRBS (sizeof frbs / sizeof frbs[0])

static void fpscr_line(const fpscr_op* op, const uint64_t* in, int n_in, uint32_t preset) {
  fp_res r, d;
  fp_exec(op->fn, in, preset, &r);
  out_str(op->name);
  put_x32(preset);
  for (int i = 0; i < n_in; ++i) put_x64(in[i]);
  out_str(" :");
  if (r.frt != SENTINEL) put_x64(r.frt);
  put_x32(r.fpscr);
  out_str(" cr");
  put_x32(r.cr1);
  if (op->dot) {
    fp_exec(op->dot, in, preset, &d);
    out_str(" | dot");
    if (d.frt != SENTINEL) put_x64(d.frt);
    put_x32(d.fpscr);
    out_str(" cr");
    put_x32(d.cr1);
  }
  fp_eol();
}

#define COUNT(a) (sizeof a / sizeof a[0])

int guest_main(void) {
  static const fpscr_op mffs_op = {"mffs", op_mffs, op_mffs_dot};
  fp_catch_traps();
  for (size_t p = 0; p < N_PRESETS; ++p) fpscr_line(&mffs_op, 0, 0, presets[p]);
  for (size_t k = 0; k < COUNT(mtfsf_ops); ++k)
    for (size_t p = 0; p < N_PRESETS; ++p)
      for (size_t i = 0; i < N_FRBS; ++i) fpscr_line(&mtfsf_ops[k], &frbs[i], 1, presets[p]);
  for (size_t k = 0; k < COUNT(mtfsfi_ops); ++k)
    for (size_t p = 0; p < N_PRESETS; ++p) fpscr_line(&mtfsfi_ops[k], 0, 0, presets[p]);
  for (size_t k = 0; k < COUNT(mtfsb_ops); ++k)
    for (size_t p = 0; p < N_PRESETS; ++p) fpscr_line(&mtfsb_ops[k], 0, 0, presets[p]);
  for (size_t k = 0; k < COUNT(mcrfs_ops); ++k)
    for (size_t p = 0; p < N_PRESETS; ++p) fpscr_line(&mcrfs_ops[k], 0, 0, presets[p]);
  return 0;
}
