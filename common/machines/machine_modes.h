// Simulation modes: the level of detail a machine runs at, and the request
// and completion of a switch between them. A switch requested before the
// machine has run a cycle completes at once; later it is left to the run
// loop, which completes it at a safe point once every job has checked in.
#pragma once

#include <cstdint>

struct GenericMachine;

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

struct SimulationModeRow {
  int32_t mode;
  const char* name;
};
// In lookup order (first match by value wins).
extern const SimulationModeRow SimulationMode_Table[];
extern const int SimulationMode_TableCount;

// The name of a mode, or none for a mode without a name (3, 9, others).
const char* SimulationMode_Name(int32_t mode);
// The mode of a name (case-insensitive), or 0.
int32_t SimulationMode_FromName(const char* name);

// Conventions the other modules rely on.
inline bool SimulationMode_UsesCaches(int32_t mode) { return mode > 6; }
inline bool SimulationMode_ChargesLatency(int32_t mode) { return mode > 9; }
inline bool SimulationMode_IsTurbo(int32_t mode) { return mode == 1 || mode == 3 || mode == 9; }
// The fast modes: LOOSE and FAST.
inline bool SimulationMode_IsFast(int32_t mode) { return mode == SIM_MODE_LOOSE || mode == SIM_MODE_FAST; }
// The modes whose threads may run in chunks: the turbo modes and SIMPLE.
inline bool SimulationMode_RunsChunks(int32_t mode) { return SimulationMode_IsTurbo(mode) || mode == SIM_MODE_SIMPLE; }

void Machine_RequestModeSwitch(GenericMachine* machine, int32_t mode);
void Machine_CompleteModeSwitch(GenericMachine* machine);
