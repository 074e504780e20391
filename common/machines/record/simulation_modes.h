// The numbers of the simulation modes and the conventions the modules of
// every layer rely on (which modes use the caches, charge latency, run
// translated code or run in chunks).
#pragma once

#include <cstdint>

// Mode numbers. 3 is refused; 9 is an unnamed turbo variant of the run loop.
enum SimulationMode : int32_t {
  SIM_MODE_TURBO = 1,  // also named FASTEST
  SIM_MODE_SPU_TURBO = 2,
  SIM_MODE_PTURBO = 3,
  SIM_MODE_LOOSE = 4,
  SIM_MODE_FAST = 5,
  SIM_MODE_SIMPLE = 6,  // the mode at creation
  SIM_MODE_WARMUP = 7,  // requested as 7, runs as FULL
  SIM_MODE_SIMPLE_WARMUP = 8,
  SIM_MODE_TURBO_VARIANT = 9,
  SIM_MODE_FULL = 10,
  SIM_MODE_CACHE_ONLY = 11,
  SIM_MODE_CYCLE = 12,
};

// Conventions the other modules rely on.
inline bool SimulationMode_UsesCaches(int32_t mode) { return mode > 6; }
inline bool SimulationMode_ChargesLatency(int32_t mode) { return mode > 9; }
inline bool SimulationMode_IsTurbo(int32_t mode) {
  return mode == SIM_MODE_TURBO || mode == SIM_MODE_PTURBO || mode == SIM_MODE_TURBO_VARIANT;
}
// The fast modes: LOOSE and FAST.
inline bool SimulationMode_IsFast(int32_t mode) { return mode == SIM_MODE_LOOSE || mode == SIM_MODE_FAST; }
// The modes whose threads may run in chunks: the turbo modes and SIMPLE.
inline bool SimulationMode_RunsChunks(int32_t mode) { return SimulationMode_IsTurbo(mode) || mode == SIM_MODE_SIMPLE; }
