/* Guest synchronisation through the call-through, on four hardware
 * threads: processor 1 started at an assembly entry (64) and two pthreads
 * (115) are the workers; the main thread watches.
 *
 * 1. Each worker increments a shared counter 1,000 times: it reads the
 *    counter, sleeps 100 cycles (131), which lets the other threads run,
 *    and writes the counter back plus one. Built with USE_LOCK=1 the
 *    three hold lock 7 (140/139) around it and the total is exact; with
 *    USE_LOCK=0 updates are lost. Meanwhile the main thread tries the lock
 *    (141) and counts how often it was busy.
 * 2. Barrier (148, 138) of three: the workers arrive 5,000 cycles apart and
 *    leave together. Then the main thread calls it as a fourth, which
 *    starts the next cycle: it waits until workers 1 and 2 arrive again.
 * 3. The main thread sleeps 5,000 cycles; the cycle count (127) moves on
 *    by at least that much.
 * Each result is printed as a line; exit status 0. */
#include "../../support/guest_rt.h"

#ifndef USE_LOCK
#define USE_LOCK 1
#endif

#define LOCK 7
#define ROUNDS 1000

static long callthru(long code, long a, long b, long c) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = a;
  register long r5 __asm__("r5") = b;
  register long r6 __asm__("r6") = c;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory");
  return r3;
}

static long cycles(void) { return callthru(127, 0, 0, 0); }
static void sleep_cycles(long n) { callthru(131, n, 0, 0); }
static void fence(void) { __asm__ volatile("sync" ::: "memory"); }

static volatile long counter;
static volatile long done[4];
static volatile long before1[4], after1[4], before2[4], after2[4];
static volatile long released[4];
static volatile long main_arrived;

static void worker(unsigned long id) {
  for (int i = 0; i < ROUNDS; ++i) {
    if (USE_LOCK) callthru(140, LOCK, 0, 0);
    long v = counter;
    sleep_cycles(100);
    counter = v + 1;
    fence();
    if (USE_LOCK) callthru(139, LOCK, 0, 0);
  }
  done[id] = 1;
  fence();

  callthru(148, 0, 0, 0);
  sleep_cycles((long)id * 5000);
  before1[id] = cycles();
  callthru(138, 3, 0, 0);
  after1[id] = cycles();
  fence();
  if (id != 3) {
    while (!main_arrived) sleep_cycles(100);
    sleep_cycles((long)id * 5000);
    before2[id] = cycles();
    callthru(138, 3, 0, 0);
    after2[id] = cycles();
  }
  released[id] = 1;
  fence();
  for (;;) sleep_cycles(1000000);
}

/* Processor 1 starts here with GPR3 = the address of cpu1_start: its stack
 * top, the worker's descriptor and the worker's argument. */
extern char cpu1_entry[];
__asm__(
    "  .section .text\n"
    "  .globl cpu1_entry\n"
    "cpu1_entry:\n"
    "  ld 1, 0(3)\n"
    "  ld 4, 8(3)\n"
    "  ld 2, 8(4)\n"
    "  ld 5, 0(4)\n"
    "  mtctr 5\n"
    "  ld 3, 16(3)\n"
    "  bctrl\n"
    "1: b 1b\n");

static unsigned long cpu1_stack[8192] __attribute__((aligned(16)));
static unsigned long cpu1_start[3];

static long max3(volatile long* v) {
  long m = v[1];
  if (v[2] > m) m = v[2];
  if (v[3] > m) m = v[3];
  return m;
}

static long min3(volatile long* v) {
  long m = v[1];
  if (v[2] < m) m = v[2];
  if (v[3] < m) m = v[3];
  return m;
}

static void yes_no(const char* what, int ok) {
  out_str(what);
  out_str(ok ? "yes\n" : "no\n");
}

int guest_main(void) {
  cpu1_start[0] = (unsigned long)&cpu1_stack[8192 - 16];
  cpu1_start[1] = (unsigned long)worker; /* the descriptor's address */
  cpu1_start[2] = 1;
  fence();
  if (USE_LOCK) callthru(137, LOCK, 0, 0);
  long started = callthru(64, 1, (long)cpu1_entry, (long)cpu1_start);
  callthru(115, (long)worker, 0x10000, 2);
  callthru(115, (long)worker, 0x10000, 3);
  out_str("start=");
  out_dec(started);
  out_char('\n');

  long busy = 0;
  while (!(done[1] && done[2] && done[3])) {
    long r = callthru(141, LOCK, 0, 0);
    if (r == 0)
      ++busy;
    else if (r == 1)
      callthru(139, LOCK, 0, 0);
    sleep_cycles(37);
  }
  out_str("total=");
  out_dec(counter);
  out_char('\n');
  yes_no("busy-seen=", busy > 0);

  while (!(after1[1] && after1[2] && after1[3])) sleep_cycles(100);
  yes_no("arrivals-apart=", before1[2] - before1[1] >= 4000 && before1[3] - before1[2] >= 4000);
  yes_no("left-together=", min3(after1) >= max3(before1));

  long main_before = cycles();
  main_arrived = 1;
  fence();
  callthru(138, 3, 0, 0);
  long main_after = cycles();
  while (!(released[1] && released[2])) sleep_cycles(100);
  yes_no("fourth-waited=", main_before < before2[1] && main_before < before2[2] && main_after >= before2[1] &&
                               main_after >= before2[2]);
  yes_no("second-cycle-together=", after2[1] >= before2[2] && after2[2] >= before2[2]);

  long c0 = cycles();
  sleep_cycles(5000);
  long c1 = cycles();
  yes_no("slept=", c1 - c0 >= 5000);
  return 0;
}
