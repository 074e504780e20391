/* What the vector instruction programs share, on top of the guest runtime:
 * one way of running one vector instruction with its operands, VSCR and CR
 * set before it and read after it, the operand tables, and the line format.
 *
 * Every instruction runs inside its own small function (made by the VMX_*
 * macros) on fixed registers: vT is v3, vA v4, vB v5, vC v6 (vS of the
 * stores is v3 too), so that an instruction can also be given as a word
 * (.long) when the assembler would refuse its immediate. The function loads
 * them from the case record, sets VSCR from the record (v7, mtvscr) and CR
 * to a known pattern, runs the instruction, and stores vT, VSCR (mfvscr)
 * and CR (mfcr) back; the entry VSCR is put back afterwards. vT starts as
 * SENTINEL, so a target left alone shows.
 *
 * Lines: NAME OPERAND... ":" RESULT "vscr=" VSCR "cr=" CR, each vector as
 * four words "wwwwwwww_wwwwwwww_wwwwwwww_wwwwwwww". */
#ifndef VMX_RT_H
#define VMX_RT_H

#define GUEST_OUT_BUFFER 4096
#include "../../support/guest_rt.h"

typedef struct {
  uint32_t w[4];
} __attribute__((aligned(16))) v128;

typedef struct {
  v128 a, b, c; /* sources */
  v128 t;       /* target: SENTINEL before, the result after */
  v128 vscr;    /* word 3: VSCR before, VSCR after */
  uint32_t cr;  /* CR before, CR after */
} vmx_case;

typedef void (*vmx_fn)(vmx_case*);

#define SENTINEL_WORD 0x5A5A5A5Au
/* CR before every instruction: field 6 holds 7, which no compare writes. */
#define CR_PATTERN 0x12345678u
/* VSCR defaults: NJ set (as a Linux process starts), SAT clear. */
#define VSCR_NJ 0x00010000u
#define VSCR_SAT 0x00000001u

#define VMX_OP(fn, insn_text)                                                                    \
  static void fn(vmx_case* k) {                                                                  \
    uint32_t cr_out;                                                                             \
    __asm__ volatile("mfvscr 9\n\t"                                                              \
                     "lvx 3,0,%[t]\n\tlvx 4,0,%[a]\n\tlvx 5,0,%[b]\n\tlvx 6,0,%[c]\n\t"          \
                     "lvx 7,0,%[s]\n\tmtvscr 7\n\tmtcrf 0xff,%[cri]\n\t" insn_text "\n\t"         \
                     "mfcr %[cro]\n\tmfvscr 7\n\tstvx 7,0,%[s]\n\tstvx 3,0,%[t]\n\tmtvscr 9"      \
                     : [cro] "=&r"(cr_out)                                                       \
                     : [t] "r"(&k->t), [a] "r"(&k->a), [b] "r"(&k->b), [c] "r"(&k->c),           \
                       [s] "r"(&k->vscr), [cri] "r"(k->cr)                                       \
                     : "memory", "v3", "v4", "v5", "v6", "v7", "v9", "cr0", "cr1", "cr2", "cr3", \
                       "cr4", "cr5", "cr6", "cr7");                                              \
    k->cr = cr_out;                                                                              \
  }

/* The same for an instruction given as its word (a constant expression). */
#define VMX_WORD_OP(fn, word_expr)                                                               \
  static void fn(vmx_case* k) {                                                                  \
    uint32_t cr_out;                                                                             \
    __asm__ volatile("mfvscr 9\n\t"                                                              \
                     "lvx 3,0,%[t]\n\tlvx 4,0,%[a]\n\tlvx 5,0,%[b]\n\tlvx 6,0,%[c]\n\t"          \
                     "lvx 7,0,%[s]\n\tmtvscr 7\n\tmtcrf 0xff,%[cri]\n\t.long %[w]\n\t"           \
                     "mfcr %[cro]\n\tmfvscr 7\n\tstvx 7,0,%[s]\n\tstvx 3,0,%[t]\n\tmtvscr 9"      \
                     : [cro] "=&r"(cr_out)                                                       \
                     : [t] "r"(&k->t), [a] "r"(&k->a), [b] "r"(&k->b), [c] "r"(&k->c),           \
                       [s] "r"(&k->vscr), [cri] "r"(k->cr), [w] "n"(word_expr)                   \
                     : "memory", "v3", "v4", "v5", "v6", "v7", "v9", "cr0", "cr1", "cr2", "cr3", \
                       "cr4", "cr5", "cr6", "cr7");                                              \
    k->cr = cr_out;                                                                              \
  }

static __attribute__((unused)) void out_vec(const v128* v) {
  for (int i = 0; i < 4; ++i) {
    if (i) out_char('_');
    out_hex(v->w[i], 8);
  }
}

static __attribute__((unused)) void vec_set(v128* v, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  v->w[0] = w0;
  v->w[1] = w1;
  v->w[2] = w2;
  v->w[3] = w3;
}

/* Byte, halfword and word i of a vector (element 0 the most significant). */
static __attribute__((unused)) void vec_set8(v128* v, int i, uint32_t x) {
  int sh = 8 * (3 - (i & 3));
  v->w[i >> 2] = (v->w[i >> 2] & ~(0xFFu << sh)) | ((x & 0xFF) << sh);
}
static __attribute__((unused)) void vec_set16(v128* v, int i, uint32_t x) {
  int sh = 16 * (1 - (i & 1));
  v->w[i >> 1] = (v->w[i >> 1] & ~(0xFFFFu << sh)) | ((x & 0xFFFF) << sh);
}
static __attribute__((unused)) uint32_t vec_get8(const v128* v, int i) { return (v->w[i >> 2] >> (8 * (3 - (i & 3)))) & 0xFF; }

/* The sources a line shows. */
#define SRC_A 1
#define SRC_B 2
#define SRC_C 4
#define SRC_AB (SRC_A | SRC_B)
#define SRC_ABC (SRC_A | SRC_B | SRC_C)

/* Runs one case from its sources with VSCR `vscr` and prints its line:
 * NAME, the sources of `shown` (a, b, c in that order), then the result. */
static __attribute__((unused)) void vmx_line(const char* name, vmx_fn fn, vmx_case* k, int shown, uint32_t vscr) {
  vec_set(&k->t, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD, SENTINEL_WORD);
  vec_set(&k->vscr, 0, 0, 0, vscr);
  k->cr = CR_PATTERN;
  fn(k);
  out_str(name);
  const v128* src[3] = {&k->a, &k->b, &k->c};
  for (int i = 0; i < 3; ++i) {
    if (!(shown & (1 << i))) continue;
    out_char(' ');
    out_vec(src[i]);
  }
  out_str(" : ");
  out_vec(&k->t);
  out_str(" vscr=");
  out_hex(k->vscr.w[3], 8);
  out_str(" cr=");
  out_hex(k->cr, 8);
  out_char('\n');
}

/* "NAME N" in buffer (at least 24 bytes) for the lines of an instruction
 * with an immediate. */
static __attribute__((unused)) const char* vmx_name(char* buffer, const char* name, int n) {
  int i = 0;
  while (*name && i < 18) buffer[i++] = *name++;
  buffer[i++] = ' ';
  if (n >= 10) buffer[i++] = (char)('0' + n / 10);
  buffer[i++] = (char)('0' + n % 10);
  buffer[i] = 0;
  return buffer;
}

/* ---- Operand tables. */

/* Bytes, halfwords and words: zero, one, small counts and counts at and
 * above the element width, the signed and unsigned extremes and their
 * neighbours, carries, alternating bits. */
static const uint32_t vmx_bytes[16] = {0x00, 0x01, 0x02, 0x07, 0x08, 0x09, 0x3f, 0x40,
                                       0x7e, 0x7f, 0x80, 0x81, 0xc0, 0xfe, 0xff, 0xaa};
static const uint32_t vmx_halves[16] = {0x0000, 0x0001, 0x0002, 0x000f, 0x0010, 0x0011, 0x7ffe, 0x7fff,
                                        0x8000, 0x8001, 0xc000, 0xfffe, 0xffff, 0x00ff, 0x0100, 0x5555};
static const uint32_t vmx_words[16] = {0x00000000, 0x00000001, 0x00000002, 0x0000001f, 0x00000020, 0x00000021,
                                       0x7ffffffe, 0x7fffffff, 0x80000000, 0x80000001, 0xc0000000, 0xfffffffe,
                                       0xffffffff, 0x0000ffff, 0x00010000, 0x55555555};

/* Fills elements [0, 16/size) of v from the pairs k0, k0+1, ... of the
 * table's ordered pairs (the first or the second of each pair). */
static __attribute__((unused)) void vec_from_pairs(v128* v, int size, const uint32_t* table, int n, int k0, int second) {
  for (int i = 0; i < 16 / size; ++i) {
    int k = (k0 + i) % (n * n);
    uint32_t x = table[second ? k % n : k / n];
    if (size == 1)
      vec_set8(v, i, x);
    else if (size == 2)
      vec_set16(v, i, x);
    else
      v->w[i] = x;
  }
}

/* Every ordered pair of the element table of the size through a two-source
 * instruction, as many pairs per line as the register has elements. */
static __attribute__((unused)) void vmx_pairs(const char* name, vmx_fn fn, int size, uint32_t vscr) {
  const uint32_t* table = size == 1 ? vmx_bytes : size == 2 ? vmx_halves : vmx_words;
  vmx_case k;
  vec_set(&k.c, 0, 0, 0, 0);
  for (int k0 = 0; k0 < 16 * 16; k0 += 16 / size) {
    vec_from_pairs(&k.a, size, table, 16, k0, 0);
    vec_from_pairs(&k.b, size, table, 16, k0, 1);
    vmx_line(name, fn, &k, SRC_AB, vscr);
  }
}

#endif
