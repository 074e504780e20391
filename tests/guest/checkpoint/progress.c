/* A guest for the checkpoint tests: integer, floating-point and memory work
 * in rounds, one line of output per round, so that a run stopped anywhere,
 * saved and continued in another process shows any register or byte the
 * checkpoint lost in the lines that follow. */
#include "../../support/guest_rt.h"

#define ROUNDS 40
#define CELLS 512

static uint64_t cells[CELLS];
static double weights[CELLS];

int guest_main(void) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < CELLS; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    cells[i] = seed;
    weights[i] = (double)(seed >> 40) / 16777216.0;
  }
  double total = 0.0;
  for (int round = 0; round < ROUNDS; ++round) {
    uint64_t mix = 0;
    for (int i = 0; i < CELLS; ++i) {
      uint64_t v = cells[i] ^ (cells[(i + round + 1) % CELLS] >> 7);
      cells[i] = (v << 13) | (v >> 51);
      mix += cells[i] * (uint64_t)(i + 1);
      weights[i] = weights[i] * 0.75 + (double)(v & 0xFFFF) / 65536.0;
      total += weights[i];
    }
    out_str("round ");
    out_dec(round);
    out_str(" mix ");
    out_hex(mix, 16);
    out_str(" total ");
    out_dec((long long)(total * 1000.0));
    out_str("\n");
  }
  return 0;
}
