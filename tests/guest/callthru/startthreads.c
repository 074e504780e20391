/* Starts other hardware threads through the call-through: processor 1 at
 * an assembly entry (64), which stores the value it got in GPR3 and the
 * processor's identity, then two pthreads (115) on a C function, each
 * storing its thread id and its stack pointer. The main thread waits for
 * all three stores and prints what it saw; exit status 0 when every call
 * answered as expected. */
#include "callthru_guest.h"

/* Written by the started threads: [0] the value processor 1 got, [1] its
 * PIR; per pthread, its id and its GPR1. */
volatile unsigned long started[2];
volatile unsigned long pthread_id[2];
volatile unsigned long pthread_sp[2];

/* Processor 1 starts here with no stack: GPR3 is the address of started[]. */
extern char cpu1_entry[];
__asm__(
    "  .section .text\n"
    "  .globl cpu1_entry\n"
    "cpu1_entry:\n"
    "  mfspr 4, 1023\n"  /* PIR */
    "  std 4, 8(3)\n"
    "  sync\n"
    "  li 4, 0x5a\n"
    "  std 4, 0(3)\n"
    "  sync\n"
    "1: b 1b\n");

static void worker(unsigned long id) {
  unsigned long sp;
  __asm__ volatile("mr %0, 1" : "=r"(sp));
  pthread_sp[id - 1] = sp;
  __asm__ volatile("sync" ::: "memory");
  pthread_id[id - 1] = id;
  __asm__ volatile("sync" ::: "memory");
  for (;;) {
  }
}

static int wait_for(volatile unsigned long* word) {
  for (long i = 0; i < 100000000; ++i)
    if (*word) return 1;
  return 0;
}

int guest_main(void) {
  long r = callthru(64, 1, (long)cpu1_entry, (long)started, 0);
  out_str("start=");
  out_dec(r);
  out_char('\n');
  if (!wait_for(&started[0])) {
    out_str("processor 1 did not run\n");
    return 1;
  }
  out_str("value=");
  out_hex(started[0], 2);
  out_str(" pir=");
  out_udec(started[1]);
  out_char('\n');
  for (long id = 1; id <= 2; ++id) {
    /* A function pointer is the address of the function's descriptor. */
    callthru(115, (long)worker, 0x10000, id, 0);
    if (!wait_for(&pthread_id[id - 1])) {
      out_str("pthread did not run\n");
      return 1;
    }
    out_str("pthread ");
    out_dec(id);
    out_str(" sp=");
    out_hex(pthread_sp[id - 1], 8);
    out_char('\n');
  }
  out_str("apart=");
  out_hex(pthread_sp[0] - pthread_sp[1], 8);
  out_char('\n');
  return 0;
}
