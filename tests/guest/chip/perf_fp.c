/* A guest that counts its own floating-point work with the chip's monitor:
 * it turns MSR[FP] on, writes HID5 bit 48 (the first-revision enable that
 * puts the FP and VMX busy signals on the trace bus) and runs the block
 * between fp_block_start and fp_block_end a fixed number of times. It then
 * stops the run (call-through code 31). The block's instructions are
 * counted from the binary by the test, with the loads and stores around it. */
#define ROUNDS 25

#include "../../support/callthru_console.h"

static double values[4] = {1.5, 2.25, -3.0, 0.5};

void _start(void) {
  unsigned long msr;
  __asm__ volatile("mfmsr %0\n\tori %0,%0,0x2000\n\tmtmsrd %0\n\tisync" : "=&r"(msr) : : "memory");
  const unsigned long hid5 = 1UL << 48;
  __asm__ volatile("mtspr 1014,%0\n\tisync" : : "r"(hid5) : "memory");
  for (volatile int round = 0; round < ROUNDS; ++round) {
    __asm__ volatile(
        "lfd 1,0(%0)\n\t"
        "lfd 2,8(%0)\n\t"
        "lfd 3,16(%0)\n\t"
        ".globl fp_block_start\n"
        "fp_block_start:\n\t"
        "fadd 4,1,2\n\t"
        "fmul 5,4,3\n\t"
        "fsub 6,5,1\n\t"
        "fmadd 7,1,2,3\n\t"
        "fmr 8,7\n\t"
        "fneg 9,8\n\t"
        "fabs 10,9\n\t"
        "fdiv 11,10,2\n\t"
        ".globl fp_block_end\n"
        "fp_block_end:\n\t"
        "stfd 11,24(%0)"
        :
        : "b"(values)
        : "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "fr8", "fr9", "fr10", "fr11", "memory");
  }
  callthru(31, 0, 0);
  for (;;) {
  }
}
