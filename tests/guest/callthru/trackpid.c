/* Statistics of a tracked guest process: tracks pid 77 under the name
 * "looper" (129), switches to it (104), runs a loop of LOOP_TURNS turns,
 * switches to pid 5, which nobody tracks, and ends. The loop's instructions
 * count under the centre "looper" of the simulator's statistics. */
#include "callthru_guest.h"

#define LOOP_TURNS 20000

int guest_main(void) {
  static const char name[] = "looper";
  callthru(129, 77, (long)name, sizeof name - 1, 0);
  callthru(104, 0, 77, 0, 0);
  long turns = LOOP_TURNS;
  /* Three instructions a turn: add, decrement with the count register and
   * branch back (the compiler could not drop a loop of its own). */
  long sum = 0;
  __asm__ volatile("mtctr %1\n"
                   "1: addi %0,%0,1\n"
                   "   nop\n"
                   "   bdnz 1b\n"
                   : "+r"(sum)
                   : "r"(turns)
                   : "ctr");
  callthru(104, 0, 5, 0, 0);
  out_str("turns ");
  out_dec(sum);
  out_char('\n');
  return sum == LOOP_TURNS ? 0 : 1;
}
