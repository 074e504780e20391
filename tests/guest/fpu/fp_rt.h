/* What the floating-point instruction programs share, on top of the guest
 * runtime (own _start, raw system calls, printing): FPSCR access, the
 * operand tables, one way of running one instruction with the FPSCR reset
 * before it and read after it, and the line formats.
 *
 * Every instruction runs inside its own small function (made by the OP_*
 * macros), reached through a pointer, so the compiler can put no arithmetic
 * of its own between the FPSCR reset, the instruction and the FPSCR read.
 * The target register starts as SENTINEL, so a suppressed result shows.
 *
 * Enabled exceptions: qemu-user starts programs with MSR[FE0] and MSR[FE1]
 * set, so an enabled exception traps there and becomes SIGFPE; the
 * simulator's stand-alone programs run with both clear and never trap. The
 * SIGFPE handler below steps over the trapping instruction, so the program
 * goes on in both places from the state the instruction left. (The
 * simulator does not emulate rt_sigaction; the call just fails there.) */
#ifndef FP_RT_H
#define FP_RT_H

#include "../../support/guest_rt.h"

#define SENTINEL 0x5A5A5A5A5A5A5A5Aull

/* FPSCR bits, bit 0 the most significant. */
#define FPSCR_FX 0x80000000u
#define FPSCR_FEX 0x40000000u
#define FPSCR_VX 0x20000000u
#define FPSCR_OX 0x10000000u
#define FPSCR_UX 0x08000000u
#define FPSCR_ZX 0x04000000u
#define FPSCR_XX 0x02000000u
#define FPSCR_FR 0x00040000u
#define FPSCR_FI 0x00020000u
#define FPSCR_VE 0x00000080u
#define FPSCR_OE 0x00000040u
#define FPSCR_UE 0x00000020u
#define FPSCR_ZE 0x00000010u
#define FPSCR_XE 0x00000008u

/* CR field 1 holds this pattern before every instruction, so that a form
 * that must not write it shows when it does. FEX without FX: no
 * instruction leaves that in an FPSCR that held no exception bits. */
#define CR1_PATTERN 0x4u

typedef union {
  double d;
  uint64_t u;
} fp_bits;

static inline double as_d(uint64_t u) {
  fp_bits x;
  x.u = u;
  return x.d;
}

static inline uint64_t as_u(double d) {
  fp_bits x;
  x.d = d;
  return x.u;
}

static inline __attribute__((unused)) void fpscr_set(uint32_t v) {
  double d = as_d(v);
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(d));
}

static inline __attribute__((unused)) uint32_t fpscr_get(void) {
  double d;
  __asm__ volatile("mffs %0" : "=d"(d));
  return (uint32_t)as_u(d);
}

/* ---- SIGFPE: step over the trapping instruction. */

/* The 64-bit kernel's sigaction record. */
struct fp_kernel_sigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned long mask;
};

/* The signal context's pointer to the saved registers sits 224 bytes into
 * the 64-bit ucontext (flags, link, stack, mask, 15 spare masks, then the
 * sigcontext's 4 spare words, signal, handler and old mask); the saved NIP is
 * register slot 32. */
static void fp_sigfpe(int sig, void* info, void* context) {
  (void)sig;
  (void)info;
  unsigned long* regs = *(unsigned long**)((char*)context + 224);
  regs[32] += 4;
}

static __attribute__((unused)) void fp_catch_traps(void) {
  struct fp_kernel_sigaction sa;
  sa.handler = (void*)fp_sigfpe;
  sa.flags = 4; /* SA_SIGINFO */
  sa.restorer = 0;
  sa.mask = 0;
  guest_syscall(173 /* rt_sigaction */, 8 /* SIGFPE */, (long)&sa, 0, 8);
}

/* ---- One instruction. */

typedef struct {
  uint64_t frt;
  uint32_t fpscr;
  uint32_t cr1;
} fp_res;

/* in: the operands in the instruction's operand order; t: the target's
 * value before (SENTINEL) and after; c: CR field 1 after. */
typedef void (*fp_fn)(const uint64_t* in, uint64_t* t, uint32_t* c);

#define CR1_SET_AND_READ(insn_text) \
  "mtcrf 0x40,%[p]\n\t" insn_text "\n\tmfcr %[c]"

/* FRT, FRB */
#define OP_B(fn, insn)                                                                      \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double b = as_d(in[0]), r = as_d(*t);                                                   \
    uint32_t cr;                                                                            \
    __asm__ volatile(CR1_SET_AND_READ(insn " %[r],%[b]")                                    \
                     : [r] "+d"(r), [c] "=&r"(cr)                                           \
                     : [b] "d"(b), [p] "r"(CR1_PATTERN << 24)                               \
                     : "cr1");                                                              \
    *t = as_u(r);                                                                           \
    *c = (cr >> 24) & 15;                                                                   \
  }

/* FRT, FRA, FRB (or FRC for the multiplies: the operand order of the text) */
#define OP_AB(fn, insn)                                                                     \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double a = as_d(in[0]), b = as_d(in[1]), r = as_d(*t);                                  \
    uint32_t cr;                                                                            \
    __asm__ volatile(CR1_SET_AND_READ(insn " %[r],%[a],%[b]")                               \
                     : [r] "+d"(r), [c] "=&r"(cr)                                           \
                     : [a] "d"(a), [b] "d"(b), [p] "r"(CR1_PATTERN << 24)                   \
                     : "cr1");                                                              \
    *t = as_u(r);                                                                           \
    *c = (cr >> 24) & 15;                                                                   \
  }

/* FRT, FRA, FRC, FRB */
#define OP_ACB(fn, insn)                                                                    \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double a = as_d(in[0]), cc = as_d(in[1]), b = as_d(in[2]), r = as_d(*t);                \
    uint32_t cr;                                                                            \
    __asm__ volatile(CR1_SET_AND_READ(insn " %[r],%[a],%[cc],%[b]")                         \
                     : [r] "+d"(r), [c] "=&r"(cr)                                           \
                     : [a] "d"(a), [cc] "d"(cc), [b] "d"(b), [p] "r"(CR1_PATTERN << 24)     \
                     : "cr1");                                                              \
    *t = as_u(r);                                                                           \
    *c = (cr >> 24) & 15;                                                                   \
  }

#define CR_PATTERN 0x12345678u

/* fcmpu/fcmpo BF, FRA, FRB; c: the whole CR after, which is CR_PATTERN
 * before. CMP_ALL(insn) makes insn_bf[8], one function per BF. */
#define OP_CMP(fn, insn, bf)                                                                \
  static void fn(const uint64_t* in, uint64_t* t, uint32_t* c) {                            \
    double a = as_d(in[0]), b = as_d(in[1]);                                                \
    uint32_t cr;                                                                            \
    (void)t;                                                                                \
    __asm__ volatile("mtcrf 0xff,%[p]\n\t" insn " " #bf ",%[a],%[b]\n\tmfcr %[c]"           \
                     : [c] "=&r"(cr)                                                        \
                     : [a] "d"(a), [b] "d"(b), [p] "r"(CR_PATTERN)                          \
                     : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");             \
    *c = cr;                                                                                \
  }

#define CMP_ALL(insn)                                                                       \
  OP_CMP(insn##_0, #insn, 0) OP_CMP(insn##_1, #insn, 1) OP_CMP(insn##_2, #insn, 2)          \
  OP_CMP(insn##_3, #insn, 3) OP_CMP(insn##_4, #insn, 4) OP_CMP(insn##_5, #insn, 5)          \
  OP_CMP(insn##_6, #insn, 6) OP_CMP(insn##_7, #insn, 7)                                     \
  static const fp_fn insn##_bf[8] = {insn##_0, insn##_1, insn##_2, insn##_3,                \
                                     insn##_4, insn##_5, insn##_6, insn##_7};

static __attribute__((noinline, unused)) void fp_exec(fp_fn fn, const uint64_t* in, uint32_t fpscr_in,
                                                      fp_res* res) {
  res->frt = SENTINEL;
  fpscr_set(fpscr_in);
  fn(in, &res->frt, &res->cr1);
  res->fpscr = fpscr_get();
}

/* ---- Printing. */

/* Every line goes out whole as soon as it ends, so a run the simulator
 * stops shows the last case that completed. */
static __attribute__((unused)) void fp_eol(void) {
  out_char('\n');
  out_flush();
}

static __attribute__((unused)) void put_x64(uint64_t v) {
  out_char(' ');
  out_hex(v, 16);
}

static __attribute__((unused)) void put_x32(uint32_t v) {
  out_char(' ');
  out_hex(v, 8);
}

static __attribute__((unused)) void put_nibble(uint32_t v) { out_hex(v, 1); }

/* One compare line: NAME (with its blank), BF, the operands, then the CR
 * and the FPSCR the compare left from the preset FPSCR. */
static __attribute__((unused)) void cmp_line(const char* name, fp_fn fn, unsigned bf, const uint64_t* in,
                                             uint32_t preset) {
  fp_res r;
  fp_exec(fn, in, preset, &r);
  out_str(name);
  put_nibble(bf);
  put_x64(in[0]);
  put_x64(in[1]);
  out_str(" : cr");
  put_x32(r.cr1);
  put_x32(r.fpscr);
  fp_eol();
}

/* One rounding instruction over one operand list: the result in each of
 * the four rounding modes (base | RN), then the record form in mode 0.
 *
 * FR: qemu does not keep FPSCR[FR], so the FPSCR is printed without it and
 * FR follows as "R=" with two digits: the bit the instruction set, then the
 * bit it should have set, derived from the results: the fraction was
 * incremented when the result is inexact (FI) and differs from the result of
 * the same instruction rounding toward zero. The driver takes the second
 * digit for both in qemu's output. After an overflow with OE clear FR is
 * undefined and shows as "R=--". */
/* FPSCR bits left out of the round lines: bits the architecture leaves
 * undefined for the instructions that follow (a program sets it). */
static uint32_t fp_hidden_fpscr __attribute__((unused));

static __attribute__((unused)) void fp_round_line(const char* name, fp_fn fn, fp_fn dot, const uint64_t* in,
                                                  int n_in, uint32_t base) {
  fp_res res[4];
  for (uint32_t m = 0; m < 4; ++m) fp_exec(fn, in, (base & ~3u) | m, &res[m]);
  out_str(name);
  for (int i = 0; i < n_in; ++i) put_x64(in[i]);
  out_str(" :");
  for (uint32_t m = 0; m < 4; ++m) {
    const fp_res* r = &res[m];
    put_x64(r->frt);
    put_x32(r->fpscr & ~FPSCR_FR & ~fp_hidden_fpscr);
    if ((r->fpscr & FPSCR_OX) && !(base & FPSCR_OE)) {
      out_str(" R=--");
    } else {
      out_str(" R=");
      out_char((r->fpscr & FPSCR_FR) ? '1' : '0');
      out_char(((r->fpscr & FPSCR_FI) && r->frt != res[1].frt) ? '1' : '0');
    }
    if (r->cr1 != CR1_PATTERN) {
      out_str(" cr1=");
      put_nibble(r->cr1);
    }
    if (m != 3) out_str(" |");
  }
  if (dot) {
    fp_res d;
    fp_exec(dot, in, base & ~3u, &d);
    if (d.frt != res[0].frt || d.fpscr != res[0].fpscr) {
      out_str(" | dot");
      put_x64(d.frt);
      put_x32(d.fpscr & ~FPSCR_FR & ~fp_hidden_fpscr);
    }
    out_str(" | cr1=");
    put_nibble(d.cr1);
  }
  fp_eol();
}

/* ---- Operands. */

/* Doubles: signed zeros, denormals, normal values, ties, near overflow and
 * underflow, infinities, quiet and signalling NaNs, and single-precision
 * edges (the double forms of the largest and smallest singles). */
static const uint64_t fp_doubles[] __attribute__((unused)) = {
    0x0000000000000000ull, /* +0 */
    0x8000000000000000ull, /* -0 */
    0x0000000000000001ull, /* smallest denormal */
    0x800fffffffffffffull, /* -largest denormal */
    0x0010000000000000ull, /* smallest normal */
    0x0018000000000000ull, /* 1.5 * 2^-1022 */
    0x2000000000000000ull, /* 2^-511: squares to 2^-1022 */
    0x3ff0000000000000ull, /* 1 */
    0xbff0000000000000ull, /* -1 */
    0x3ff0000000000001ull, /* 1 + ulp */
    0x3ff8000000000000ull, /* 1.5 */
    0x4008000000000000ull, /* 3 */
    0x3ca0000000000000ull, /* 2^-53: ties with 1 */
    0xbcb8000000000000ull, /* -3 * 2^-53 */
    0x3fd5555555555555ull, /* 1/3 */
    0x400921fb54442d18ull, /* pi */
    0x7fe0000000000000ull, /* 2^1023 */
    0xffefffffffffffffull, /* -DBL_MAX */
    0x7fefffffffffffffull, /* DBL_MAX */
    0x47efffffe0000000ull, /* FLT_MAX */
    0x3810000000000000ull, /* FLT_MIN */
    0x36a0000000000000ull, /* smallest single denormal */
    0x7ff0000000000000ull, /* +inf */
    0xfff0000000000000ull, /* -inf */
    0x7ff8000000000000ull, /* qNaN */
    0xfff8000000000123ull, /* -qNaN with payload */
    0x7ff4000000000000ull, /* sNaN */
    0xfff0000000000001ull, /* -sNaN */
};
#define FP_N_DOUBLES (sizeof fp_doubles / sizeof fp_doubles[0])

#endif
