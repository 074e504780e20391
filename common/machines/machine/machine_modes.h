// Simulation modes: the level of detail a machine runs at, and the request
// and completion of a switch between them. A switch requested before the
// machine has run a cycle completes at once; later it is left to the run
// loop, which completes it at a safe point once every job has checked in.
#pragma once

#include <cstdint>

#include "common/machines/record/simulation_modes.h"

struct GenericMachine;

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

void Machine_RequestModeSwitch(GenericMachine* machine, int32_t mode);
void Machine_CompleteModeSwitch(GenericMachine* machine);
