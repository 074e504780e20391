/* Record forms that read their own target, right behind an overflowing
 * addo that waits on a divide: the record form's CR0[SO] is the one addo
 * leaves, and its target is computed once. Each case prints its target,
 * CR and XER; run as a freestanding 64-bit program, compared with
 * qemu-ppc64 (tests/shell/cycle_fixedpoint.sh). */

#include "../../support/guest_rt.h"

typedef unsigned long reg;

/* One case: XER cleared, a divide whose result an overflowing addo
 * doubles, then the record form on r (its source and target), then CR
 * and XER read back. */
#define CASE(NAME, INSN)                                                       \
  static void case_##NAME(reg start) {                                         \
    reg r = start, one = 1, big = 0x4000000000000000ul, quotient, sum, cr, xer; \
    __asm__ volatile("li 0,0\n\tmtxer 0\n\t"                                   \
                     "divd %[q],%[big],%[one]\n\t"                             \
                     "addo %[sum],%[q],%[q]\n\t" INSN "\n\t"                   \
                     "mfcr %[cr]\n\tmfxer %[xer]"                              \
                     : [r] "+r"(r), [cr] "=r"(cr), [sum] "=&r"(sum), [q] "=&r"(quotient), \
                       [xer] "=r"(xer)                                         \
                     : [one] "r"(one), [big] "r"(big)                          \
                     : "r0", "cr0", "xer");                                    \
    out_str(#NAME " ");                                                        \
    out_hex(r, 16);                                                            \
    out_char(' ');                                                             \
    out_hex(cr, 8);                                                            \
    out_char(' ');                                                             \
    out_hex(xer, 8);                                                           \
    out_char('\n');                                                            \
  }

CASE(srawi_rc, "srawi. %[r],%[r],1")
CASE(slw_rc, "slw. %[r],%[r],%[one]")
CASE(rlwinm_rc, "rlwinm. %[r],%[r],1,0,30")
CASE(mullw_rc, "mullw. %[r],%[r],%[r]")
CASE(nand_rc, "nand. %[r],%[r],%[one]")
CASE(sradi_rc, "sradi. %[r],%[r],3")
CASE(extsb_rc, "extsb. %[r],%[r]")

int guest_main(void) {
  for (int round = 0; round < 3; ++round) {
    const reg start = 0x181ul << round;
    case_srawi_rc(start);
    case_slw_rc(start);
    case_rlwinm_rc(start);
    case_mullw_rc(start);
    case_nand_rc(start);
    case_sradi_rc(start);
    case_extsb_rc(start);
  }
  return 0;
}
