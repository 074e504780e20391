/* Small loops whose steady-state time per iteration follows from the
 * cycle-level core's lanes, instruction times and bypass delays. Each build
 * runs one loop (KERNEL) for ITERS iterations; a test builds two lengths
 * and takes the difference, so that start-up and exit cancel out.
 *
 * Every loop body is eight timed instructions and the bdnz that closes it
 * (the branch runs on the branch unit, beside the timed ones). The branch
 * loops run the same code over a table of directions that is either
 * alternating or pseudo-random (PATTERN 0 or 1); both fill both tables so
 * that only the directions differ. */
#include "../../support/guest_rt.h"

#ifndef ITERS
#define ITERS 64
#endif
#ifndef KERNEL
#define KERNEL 0
#endif
#ifndef PATTERN
#define PATTERN 0
#endif

#define X8(s) s s s s s s s s

#if KERNEL == 4
static uint64_t chain_cell;
#elif KERNEL == 5
// Not static: both tables are filled whichever the loop reads.
unsigned char alternating[ITERS], scattered[ITERS];
#endif

int guest_main(void) {
  long n = ITERS, a = 1000003, b = 7, acc = 1;
  (void)a;
  (void)b;
#if KERNEL == 0 /* eight divw to distinct targets from loop-invariant sources */
  __asm__ volatile("mtctr %0\n1:\n"
                   "divw 20,%1,%2\n divw 21,%1,%2\n divw 22,%1,%2\n divw 23,%1,%2\n"
                   "divw 24,%1,%2\n divw 25,%1,%2\n divw 26,%1,%2\n divw 27,%1,%2\n"
                   "bdnz 1b"
                   : : "r"(n), "r"(a), "r"(b) : "ctr", "r20", "r21", "r22", "r23", "r24", "r25", "r26", "r27");
#elif KERNEL == 1 /* eight divd to distinct targets */
  __asm__ volatile("mtctr %0\n1:\n"
                   "divd 20,%1,%2\n divd 21,%1,%2\n divd 22,%1,%2\n divd 23,%1,%2\n"
                   "divd 24,%1,%2\n divd 25,%1,%2\n divd 26,%1,%2\n divd 27,%1,%2\n"
                   "bdnz 1b"
                   : : "r"(n), "r"(a), "r"(b) : "ctr", "r20", "r21", "r22", "r23", "r24", "r25", "r26", "r27");
#elif KERNEL == 2 /* a chain of eight dependent adds */
  __asm__ volatile("mtctr %1\n1:\n" X8("add %0,%0,%2\n") "bdnz 1b" : "+r"(acc) : "r"(n), "r"(b) : "ctr");
#elif KERNEL == 3 /* a chain of eight dependent mulld */
  __asm__ volatile("mtctr %1\n1:\n" X8("mulld %0,%0,%2\n") "bdnz 1b" : "+r"(acc) : "r"(n), "r"(b) : "ctr");
#elif KERNEL == 4 /* a chain of eight dependent loads: the cell holds its own address */
  chain_cell = (uint64_t)&chain_cell;
  acc = (long)&chain_cell;
  __asm__ volatile("mtctr %1\n1:\n" X8("ld %0,0(%0)\n") "bdnz 1b" : "+r"(acc) : "r"(n) : "ctr", "memory");
#elif KERNEL == 5 /* an inner branch over a table of directions */
  uint32_t seed = 0x2545F491u;
  for (long i = 0; i < ITERS; ++i) {
    alternating[i] = (unsigned char)(i & 1);
    seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
    scattered[i] = (unsigned char)(seed >> 31);
  }
  const unsigned char* dir = PATTERN ? scattered : alternating;
  long taken = 0, fell = 0;
  __asm__ volatile("mtctr %2\n1:\n"
                   "lbz 9,0(%3)\n addi %3,%3,1\n cmpwi 9,0\n beq 2f\n"
                   "addi %0,%0,1\n b 3f\n2:\n addi %1,%1,1\n3:\n bdnz 1b"
                   : "+r"(taken), "+r"(fell), "+r"(n), "+b"(dir) : : "ctr", "r9", "cr0", "memory");
  acc = taken + fell;
#endif
  show_hex("acc", (uint64_t)acc);
  return 0;
}
