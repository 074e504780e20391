/* What the freestanding guests that take an external interrupt share, in
 * hypervisor real mode as the loader leaves them: a handler for 0x500 that
 * records SRR0 and a count in MAILBOX and returns with MSR[EE] clear, its
 * installation, and the step that sets EE and tells the address of the
 * instruction after it (where SRR0 must point when the interrupt is taken
 * at once). */
#ifndef GUEST_CHIP_EXTERNAL_INTERRUPT_H
#define GUEST_CHIP_EXTERNAL_INTERRUPT_H

#define MAILBOX 0x3000UL /* handler's SRR0, then its count */

extern const unsigned int handler_start[], handler_end[];
__asm__(
    "  .section .text\n"
    "  .globl handler_start\n"
    "  .globl handler_end\n"
    "handler_start:\n"
    "  mtsprg 0,3\n"
    "  mtsprg 1,4\n"
    "  li 3,0x3000\n"
    "  mfsrr0 4\n"
    "  std 4,0(3)\n"
    "  ld 4,8(3)\n"
    "  addi 4,4,1\n"
    "  std 4,8(3)\n"
    "  mfsrr1 4\n"
    "  xori 4,4,0x8000\n" /* EE was set when the interrupt came */
    "  mtsrr1 4\n"
    "  mfsprg 3,0\n"
    "  mfsprg 4,1\n"
    "  rfid\n"
    "handler_end:\n");

/* Clears the mailbox and copies the handler to 0x500. */
static inline void install_external_handler(void) {
  volatile unsigned long* mailbox = (volatile unsigned long*)MAILBOX;
  mailbox[0] = 0;
  mailbox[1] = 0;
  unsigned int* vector = (unsigned int*)0x500UL;
  for (const unsigned int* p = handler_start; p < handler_end; ++p) *vector++ = *p;
  __asm__ volatile("sync\n\ticbi 0,%0\n\tisync" : : "r"(0x500UL) : "memory");
}

/* Sets MSR[EE]; the answer is the address of the instruction after the
 * mtmsrd. */
static inline unsigned long enable_external_interrupts(void) {
  unsigned long msr, next;
  __asm__ volatile(
      "mfmsr %0\n\t"
      "ori %0,%0,0x8000\n\t"
      "bl 1f\n"
      "1: mflr %1\n\t"
      "addi %1,%1,12\n\t"
      "mtmsrd %0,1\n\t"
      "nop\n\t"
      "nop"
      : "=&r"(msr), "=&r"(next)
      :
      : "lr", "memory");
  return next;
}

#endif
