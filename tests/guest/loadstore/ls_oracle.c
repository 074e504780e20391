/* Load/store oracle guest (64-bit, big-endian): runs each storage
 * instruction under test on a 64-byte window of a page-aligned data area
 * that straddles a 4 KB page boundary (page offsets 0xFE0 to 0x101F), with
 * the base register at several offsets (aligned, misaligned, crossing the
 * page), and prints one line per case:
 *
 *   AREA address                                      (first line)
 *   NAME words : in r3 r4 r5 r6 r7 r8 r28 r29 r30 r31 cr xer | window
 *              : out r3 r4 r5 r6 r7 r8 r28 r29 r30 r31 cr xer | window
 *
 * (hexadecimal; the window as 64 two-digit bytes). The instructions of a
 * case start at the label lsi_NAME ("words" of them), so the host side
 * finds them in this program's symbol table and replays each case on the
 * simulator with the same registers and window.
 *
 * Freestanding: the guest runtime (tests/support/guest_rt.h), no libc. */

#define GUEST_OUT_BUFFER 8192
#include "../../support/guest_rt.h"

typedef unsigned long u64;
typedef unsigned char u8;

/* ---- The data area: three pages; the window is the last 32 bytes of the
 * first page and the first 32 of the second. */

static u8 area[3 * 4096] __attribute__((aligned(4096)));
#define WINDOW 0xFE0
#define WINDOW_LEN 64

/* ---- One case: registers and window in, the instructions, out. */

struct st {
  u64 r[10]; /* r3 r4 r5 r6 r7 r8 r28 r29 r30 r31 */
  u64 cr, xer;
};

#define CASE(NAME, TEXT)                                                                                    \
  static void __attribute__((noinline, noclone)) run_##NAME(struct st* s) {                                 \
    __asm__ __volatile__("ld 3,0(%0)\n\tld 4,8(%0)\n\tld 5,16(%0)\n\tld 6,24(%0)\n\tld 7,32(%0)\n\t"           \
                         "ld 8,40(%0)\n\tld 28,48(%0)\n\tld 29,56(%0)\n\tld 30,64(%0)\n\tld 31,72(%0)\n\t"    \
                         "ld 0,80(%0)\n\tmtcrf 255,0\n\tld 0,88(%0)\n\tmtxer 0\n\t"                          \
                         ".globl lsi_" #NAME "\nlsi_" #NAME ":\n\t" TEXT "\n\t"                              \
                         "std 3,0(%0)\n\tstd 4,8(%0)\n\tstd 5,16(%0)\n\tstd 6,24(%0)\n\tstd 7,32(%0)\n\t"     \
                         "std 8,40(%0)\n\tstd 28,48(%0)\n\tstd 29,56(%0)\n\tstd 30,64(%0)\n\tstd 31,72(%0)\n\t" \
                         "mfcr 0\n\tstd 0,80(%0)\n\tmfxer 0\n\tstd 0,88(%0)\n"                               \
                         :                                                                                  \
                         : "b"(s)                                                                           \
                         : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r28", "r29", "r30", "r31", "cr0", "cr1", \
                           "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "xer", "memory");                       \
  }

static void print_state(const struct st* s) {
  for (int i = 0; i < 10; ++i) {
    out_char(' ');
    out_hex_upper(s->r[i], 16);
  }
  out_char(' ');
  out_hex_upper(s->cr, 8);
  out_char(' ');
  out_hex_upper(s->xer, 8);
  out_str(" |");
  for (int i = 0; i < WINDOW_LEN; ++i) {
    out_char(' ');
    out_hex_upper(area[WINDOW + i], 2);
  }
}

typedef void (*runner)(struct st*);

#define SENTINEL 0x5A5A5A5A5A5A5A5Aul
#define VALUE 0x0123456789ABCDEFul

static unsigned pattern_seed = 1;

/* A fresh window: a byte pattern that differs from case to case. */
static void fill_window(void) {
  for (int i = 0; i < WINDOW_LEN; ++i) area[WINDOW + i] = (u8)(0x80 + i * 7 + pattern_seed * 13);
  ++pattern_seed;
}

static void one(const char* name, int words, runner fn, u64 off, u64 index, u64 xer) {
  struct st s;
  fill_window();
  s.r[0] = (u64)(area + WINDOW + off);
  s.r[1] = index;
  s.r[2] = VALUE;
  for (int i = 3; i < 10; ++i) s.r[i] = SENTINEL + (u64)i;
  s.r[8] = 0x8899AABBCCDDEEFFul; /* r30, r31: store-multiple sources */
  s.r[9] = 0x1122334455667788ul;
  s.cr = 0;
  s.xer = xer;
  out_str(name);
  out_char(' ');
  out_hex_upper((u64)words, 1);
  out_str(" :");
  print_state(&s);
  fn(&s);
  out_str(" :");
  print_state(&s);
  out_char('\n');
}

/* Base offsets in the window: aligned, misaligned, the last bytes of the
 * first page (accesses cross into the second). */
static const u64 OFFSETS[] = {0x00, 0x03, 0x1A, 0x1C, 0x1D, 0x1F};
#define N(t) ((int)(sizeof(t) / sizeof((t)[0])))

static void all_offsets(const char* name, int words, runner fn) {
  for (int i = 0; i < N(OFFSETS); ++i) one(name, words, fn, OFFSETS[i], 0, 0);
}

/* Indexed forms: the index also carries the access across the page. */
static void indexed(const char* name, runner fn) {
  for (int i = 0; i < N(OFFSETS); ++i) one(name, 1, fn, OFFSETS[i], 0, 0);
  one(name, 1, fn, 0x10, 0x0E, 0);
  one(name, 1, fn, 0x00, 0x1D, 0);
}

/* ---- Loads. */
CASE(lbz, "lbz 6,0(3)")
CASE(lhz, "lhz 6,0(3)")
CASE(lha, "lha 6,0(3)")
CASE(lwz, "lwz 6,0(3)")
CASE(ld, "ld 6,0(3)")
CASE(lwa, "lwa 6,0(3)")
CASE(lbzu, "lbzu 6,1(3)")
CASE(lhzu, "lhzu 6,2(3)")
CASE(lhau, "lhau 6,2(3)")
CASE(lwzu, "lwzu 6,4(3)")
CASE(ldu, "ldu 6,8(3)")
CASE(lbzx, "lbzx 6,3,4")
CASE(lhzx, "lhzx 6,3,4")
CASE(lhax, "lhax 6,3,4")
CASE(lwzx, "lwzx 6,3,4")
CASE(lwax, "lwax 6,3,4")
CASE(ldx, "ldx 6,3,4")
CASE(lhbrx, "lhbrx 6,3,4")
CASE(lwbrx, "lwbrx 6,3,4")
CASE(ldbrx, "ldbrx 6,3,4")
CASE(lbzux, "lbzux 6,3,4")
CASE(lhzux, "lhzux 6,3,4")
CASE(lhaux, "lhaux 6,3,4")
CASE(lwzux, "lwzux 6,3,4")
CASE(lwaux, "lwaux 6,3,4")
CASE(ldux, "ldux 6,3,4")

/* ---- Stores. */
CASE(stb, "stb 5,0(3)")
CASE(sth, "sth 5,0(3)")
CASE(stw, "stw 5,0(3)")
CASE(std, "std 5,0(3)")
CASE(stbu, "stbu 5,1(3)")
CASE(sthu, "sthu 5,2(3)")
CASE(stwu, "stwu 5,4(3)")
CASE(stdu, "stdu 5,8(3)")
CASE(stbx, "stbx 5,3,4")
CASE(sthx, "sthx 5,3,4")
CASE(stwx, "stwx 5,3,4")
CASE(stdx, "stdx 5,3,4")
CASE(sthbrx, "sthbrx 5,3,4")
CASE(stwbrx, "stwbrx 5,3,4")
CASE(stdbrx, "stdbrx 5,3,4")
CASE(stbux, "stbux 5,3,4")
CASE(sthux, "sthux 5,3,4")
CASE(stwux, "stwux 5,3,4")
CASE(stdux, "stdux 5,3,4")

/* ---- Multiple and string. */
CASE(lmw, "lmw 28,0(3)")
CASE(stmw, "stmw 28,0(3)")
CASE(lswi5, "lswi 6,3,5")
CASE(lswi11, "lswi 6,3,11")
CASE(lswx, "lswx 6,3,4")
CASE(stswi6, "stswi 5,3,6")
CASE(stswx, "stswx 5,3,4")

/* ---- Reservations (one thread) and the block zero. */
CASE(lwarx_stwcx, "lwarx 6,0,3\n\tstwcx. 5,0,3")
CASE(ldarx_stdcx, "ldarx 6,0,3\n\tstdcx. 5,0,3")
CASE(stwcx_twice, "lwarx 6,0,3\n\tstwcx. 5,0,3\n\tstwcx. 5,0,3")
CASE(lwarx_other, "lwarx 6,0,3\n\tstwcx. 5,3,4")
CASE(dcbz, "dcbz 0,3")

static void run_all(void) {
  all_offsets("lbz", 1, run_lbz);
  all_offsets("lhz", 1, run_lhz);
  all_offsets("lha", 1, run_lha);
  all_offsets("lwz", 1, run_lwz);
  all_offsets("ld", 1, run_ld);
  all_offsets("lwa", 1, run_lwa);
  all_offsets("lbzu", 1, run_lbzu);
  all_offsets("lhzu", 1, run_lhzu);
  all_offsets("lhau", 1, run_lhau);
  all_offsets("lwzu", 1, run_lwzu);
  all_offsets("ldu", 1, run_ldu);
  indexed("lbzx", run_lbzx);
  indexed("lhzx", run_lhzx);
  indexed("lhax", run_lhax);
  indexed("lwzx", run_lwzx);
  indexed("lwax", run_lwax);
  indexed("ldx", run_ldx);
  indexed("lhbrx", run_lhbrx);
  indexed("lwbrx", run_lwbrx);
  indexed("ldbrx", run_ldbrx);
  indexed("lbzux", run_lbzux);
  indexed("lhzux", run_lhzux);
  indexed("lhaux", run_lhaux);
  indexed("lwzux", run_lwzux);
  indexed("lwaux", run_lwaux);
  indexed("ldux", run_ldux);

  all_offsets("stb", 1, run_stb);
  all_offsets("sth", 1, run_sth);
  all_offsets("stw", 1, run_stw);
  all_offsets("std", 1, run_std);
  all_offsets("stbu", 1, run_stbu);
  all_offsets("sthu", 1, run_sthu);
  all_offsets("stwu", 1, run_stwu);
  all_offsets("stdu", 1, run_stdu);
  indexed("stbx", run_stbx);
  indexed("sthx", run_sthx);
  indexed("stwx", run_stwx);
  indexed("stdx", run_stdx);
  indexed("sthbrx", run_sthbrx);
  indexed("stwbrx", run_stwbrx);
  indexed("stdbrx", run_stdbrx);
  indexed("stbux", run_stbux);
  indexed("sthux", run_sthux);
  indexed("stwux", run_stwux);
  indexed("stdux", run_stdux);

  /* Word-aligned bases only: the multiple forms are defined on words. */
  one("lmw", 1, run_lmw, 0x00, 0, 0);
  one("lmw", 1, run_lmw, 0x1C, 0, 0);
  one("stmw", 1, run_stmw, 0x00, 0, 0);
  one("stmw", 1, run_stmw, 0x14, 0, 0);
  all_offsets("lswi5", 1, run_lswi5);
  all_offsets("lswi11", 1, run_lswi11);
  one("lswx", 1, run_lswx, 0x00, 0x00, 7);
  one("lswx", 1, run_lswx, 0x1D, 0x00, 9);
  one("lswx", 1, run_lswx, 0x10, 0x0A, 3);
  one("lswx", 1, run_lswx, 0x10, 0x0A, 0);
  all_offsets("stswi6", 1, run_stswi6);
  one("stswx", 1, run_stswx, 0x00, 0x00, 5);
  one("stswx", 1, run_stswx, 0x1D, 0x00, 7);
  one("stswx", 1, run_stswx, 0x08, 0x10, 0);

  one("lwarx_stwcx", 2, run_lwarx_stwcx, 0x00, 0, 0);
  one("lwarx_stwcx", 2, run_lwarx_stwcx, 0x1C, 0, 0);
  one("lwarx_stwcx", 2, run_lwarx_stwcx, 0x1C, 0, 0x80000000ul);
  one("ldarx_stdcx", 2, run_ldarx_stdcx, 0x00, 0, 0);
  one("ldarx_stdcx", 2, run_ldarx_stdcx, 0x18, 0, 0);
  one("stwcx_twice", 3, run_stwcx_twice, 0x00, 0, 0);
  one("stwcx_twice", 3, run_stwcx_twice, 0x00, 0, 0x80000000ul);
  /* A store conditional in another granule fails. */
  one("lwarx_other", 2, run_lwarx_other, 0x00, 0x80, 0);
  one("dcbz", 1, run_dcbz, 0x00, 0, 0);
  one("dcbz", 1, run_dcbz, 0x1F, 0, 0);
}

int guest_main(void) {
  out_str("AREA ");
  out_hex_upper((u64)area, 16);
  out_char('\n');
  run_all();
  out_str("END\n");
  return 0;
}
