/* Watched code for the address and memory triggers: a one-instruction loop
 * (bdnz to itself, five times) at the global label spin_here, then two
 * stores in a row (store_pair) into the watched words, then a line of
 * output made from what it did. */
#include "../../support/guest_rt.h"

uint64_t watched[4];

int guest_main(void) {
  long n = 5;
  uint64_t* w = watched;
  __asm__ volatile("mtctr %0\n"
                   "\t.globl spin_here\n"
                   "spin_here:\n"
                   "\tbdnz spin_here\n"
                   :
                   : "r"(n)
                   : "ctr");
  __asm__ volatile("\t.globl store_pair\n"
                   "store_pair:\n"
                   "\tstd %1,0(%0)\n"
                   "\tstd %1,8(%0)\n"
                   :
                   : "b"(w), "r"(n + 37)
                   : "memory");
  out_str("watched=");
  out_udec(watched[0] + watched[1]);
  out_char('\n');
  out_flush();
  return 0;
}
