/* What the freestanding call-through guests share: the call itself and the
 * line a failed check prints. */
#pragma once

#include "../../support/guest_rt.h"

/* The call-through: the service code in GPR3 and its arguments in GPR4-7;
 * the answer comes back in GPR3. */
static inline long callthru(long code, long a, long b, long c, long d) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  register long r6 __asm__("r6") = c;
  register long r7 __asm__("r7") = d;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6), "r"(r7) : "memory");
  return r3;
}

/* Prints "FAIL what got"; the exit status of a failed check. */
static inline int fail(const char* what, long got) {
  out_str("FAIL ");
  out_str(what);
  out_char(' ');
  out_dec(got);
  out_char('\n');
  return 1;
}
