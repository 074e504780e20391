/* The guest of the trace tests: one loop that loads and stores every
 * element of a global array once, and a call through a function pointer,
 * so that the run holds the branch forms with and without the link bit. */
#include "../../support/guest_rt.h"

long data[16];

static long __attribute__((noinline)) step(long x, long i) { return x * 3 + i; }

long (*volatile stepper)(long, long) = step;

int guest_main(void) {
  for (long i = 0; i < 16; ++i) data[i] = stepper(data[i], i);
  return 0;
}
