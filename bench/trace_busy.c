/* The consumer of the trace-channel benchmark: a fixed amount of work for
 * every record it receives, about what the simulator spends on one
 * instruction, folded into a sum so that it cannot be left out. */
#include <stdint.h>

#ifndef BUSY_ROUNDS
#define BUSY_ROUNDS 20
#endif

static volatile uint64_t sink;

static void work(uint64_t v) {
  uint64_t x = v;
  for (int i = 0; i < BUSY_ROUNDS; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  sink += x;
}

void trc_ins(void* c, uint64_t* r) {
  (void)c;
  work(r[2]);
}

void trc_mem(void* c, uint64_t* r) {
  (void)c;
  work(r[1]);
}
