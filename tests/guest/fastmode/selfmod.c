/* Code that rewrites itself, and a counter kept with load-and-reserve and
 * store-conditional: a small routine in a page of data is rewritten before
 * each call (li r3,N; blr), once with the store alone and once with the
 * dcbst, sync, icbi, isync sequence, and a straight-line stretch rewrites a
 * word a few instructions ahead of itself; each call prints what the
 * routine returned. The atomic counter is bumped by lwarx/stwcx. and
 * ldarx/stdcx. loops. Whatever runs the guest must print what qemu-ppc64
 * prints: every word is read when it executes. */
#include "../../support/guest_rt.h"

/* A page for the routine: writable, made executable for qemu's sake (the
 * simulator's system-call layer may refuse mprotect; it runs the page
 * anyway). */
static uint32_t code[1024] __attribute__((aligned(4096)));

static void make_executable(void) { guest_syscall(125, (long)code, sizeof code, 7, 0); /* mprotect RWX */ }

static uint32_t li_r3(int value) { return 0x38600000u | ((uint32_t)value & 0xFFFFu); }

static void sync_icache(const void* p) {
  __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tisync" : : "r"(p) : "memory");
}

/* Calls the routine at code[index] and returns its r3. */
static long call_code(int index) {
  long result;
  __asm__ volatile("mtctr %1\n\tbctrl\n\tmr %0,3"
                   : "=r"(result)
                   : "r"(&code[index])
                   : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "lr", "cr0", "cr1",
                     "cr5", "cr6", "cr7", "xer", "memory");
  return result;
}

/* A stretch that stores a new word over an li a few instructions ahead of
 * the store, makes the store visible to the fetch (dcbst, sync, icbi,
 * isync) and then executes it: li r3,1 becomes li r3,value. */
static long rewrite_ahead(int value) {
  code[64] = 0x90A60014u; /* stw r5,20(r6): the word at code[69] */
  code[65] = 0x7C00386Cu; /* dcbst 0,r7 */
  code[66] = 0x7C0004ACu; /* sync */
  code[67] = 0x7C003FACu; /* icbi 0,r7 */
  code[68] = 0x4C00012Cu; /* isync */
  code[69] = li_r3(1);    /* li r3,1: rewritten */
  code[70] = 0x4E800020u; /* blr */
  sync_icache(&code[64]);
  sync_icache(&code[69]);
  long result;
  register long r5 __asm__("r5") = (long)li_r3(value);
  register long r6 __asm__("r6") = (long)&code[64];
  register long r7 __asm__("r7") = (long)&code[69];
  __asm__ volatile("mtctr %4\n\tbctrl\n\tmr %0,3"
                   : "=r"(result), "+r"(r5), "+r"(r6), "+r"(r7)
                   : "r"(&code[64])
                   : "r0", "r3", "r4", "r8", "r9", "r10", "r11", "r12", "ctr", "lr", "cr0", "cr1", "cr5", "cr6",
                     "cr7", "xer", "memory");
  return result;
}

static unsigned int counter32;
static unsigned long long counter64;

static void bump32(unsigned int by) {
  unsigned int old;
  __asm__ volatile("1: lwarx %0,0,%2\n\tadd %0,%0,%3\n\tstwcx. %0,0,%2\n\tbne- 1b"
                   : "=&r"(old), "+m"(counter32)
                   : "r"(&counter32), "r"(by)
                   : "cr0", "memory");
}

static void bump64(unsigned long long by) {
  unsigned long long old;
  __asm__ volatile("1: ldarx %0,0,%2\n\tadd %0,%0,%3\n\tstdcx. %0,0,%2\n\tbne- 1b"
                   : "=&r"(old), "+m"(counter64)
                   : "r"(&counter64), "r"(by)
                   : "cr0", "memory");
}

int guest_main(void) {
  make_executable();
  for (int round = 0; round < 6; ++round) {
#ifdef SELFMOD_ALWAYS_FLUSH
    /* Every round makes its stores visible to the fetch: for a machine
     * whose instruction cache keeps the old words until it is told. */
    const int flush = 1;
#else
    const int flush = round & 1;
#endif
    code[0] = li_r3(100 + round);
    code[1] = 0x4E800020u; /* blr */
    if (flush) sync_icache(&code[0]);
    long first = call_code(0);
    code[0] = li_r3(200 + round);
    if (flush) sync_icache(&code[0]);
    long second = call_code(0);
    long ahead = rewrite_ahead(300 + round);
    out_str("round ");
    out_dec(round);
    out_str(flush ? " flushed: " : " stored: ");
    out_dec(first);
    out_str(" ");
    out_dec(second);
    out_str(" ");
    out_dec(ahead);
    out_str("\n");
  }
  for (unsigned int i = 1; i <= 1000; ++i) {
    bump32(i);
    bump64(i * 3ull);
  }
  out_str("counters ");
  out_dec(counter32);
  out_str(" ");
  out_dec((long)counter64);
  out_str("\n");
  return 0;
}
