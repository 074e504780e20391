/* The memory-access echo: prints the addresses of two untouched buffers,
 * then in one piece of code switches the echo on (38), loads a doubleword
 * of the first buffer, stores one 8 bytes further, loads and stores with
 * reservation 16 bytes further (lwarx, stwcx.), switches the echo off (39),
 * and loads and stores in the second buffer. Only the four accesses between
 * 38 and 39 are echoed. */
#include "callthru_guest.h"

/* Each buffer fills lines of its own, untouched until the accesses below. */
static unsigned long first[32] __attribute__((aligned(128)));
static unsigned long second[32] __attribute__((aligned(128)));

int guest_main(void) {
  out_str("first 0x");
  out_hex((unsigned long)first, 16);
  out_str(" second 0x");
  out_hex((unsigned long)second, 16);
  out_char('\n');
  out_flush();
  unsigned long a = 0, b = 0;
  /* No access but the named ones between the two calls. */
  __asm__ volatile(
      "li 3,38\n"
      ".long 0x000EAEB0\n"
      "ld %0,0(%2)\n"
      "std %0,8(%2)\n"
      "addi 4,%2,16\n"
      "1: lwarx 5,0,4\n"
      "stwcx. 5,0,4\n"
      "bne- 1b\n"
      "li 3,39\n"
      ".long 0x000EAEB0\n"
      "ld %1,0(%3)\n"
      "std %1,8(%3)\n"
      : "=&r"(a), "=&r"(b)
      : "b"(first), "b"(second)
      : "r3", "r4", "r5", "cr0", "memory");
  return (int)(a + b);
}
