/* Names kernel-thread functions through the call-through (123): worker,
 * built with a full traceback table that holds its name; nameless, whose
 * table (written here by hand) has no name; and a descriptor past the end
 * of memory. The names are seen in the simulator's PTRACK log. */
#include "callthru_guest.h"

__attribute__((noinline)) int worker(int x) { return x * 3 + 1; }

/* Code, the word 0, then the flags: no name, no parameters, no offset. */
extern char nameless_entry[];
__asm__(
    "  .section .text\n"
    "  .globl nameless_entry\n"
    "nameless_entry:\n"
    "  li 3, 1\n"
    "  blr\n"
    "  .long 0\n"
    "  .byte 0, 0, 0, 0, 0, 0, 0, 0\n");
static unsigned long nameless[3] = {(unsigned long)nameless_entry, 0, 0};

int guest_main(void) {
  long r = callthru(123, 77, (long)worker, 0, 0);
  long s = callthru(123, 78, (long)nameless, 0, 0);
  long u = callthru(123, 79, 0x7000000000L, 0, 0);
  /* GPR3 keeps the code. */
  out_str("r3=");
  out_dec(r);
  out_char(' ');
  out_dec(s);
  out_char(' ');
  out_dec(u);
  out_char('\n');
  return worker(1) == 4 ? 0 : 1;
}
