// Simulation modes: the mode table and the request and completion of a
// mode switch.
#include "common/machines/machine/machine_modes.h"

#include <strings.h>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/utils/sim_error.h"
#include "common/utils/watch.h"

const SimulationModeRow SimulationMode_Table[] = {
    {SIM_MODE_LOOSE, "LOOSE"},
    {SIM_MODE_FAST, "FAST"},
    {SIM_MODE_SIMPLE, "SIMPLE"},
    {SIM_MODE_WARMUP, "WARMUP"},
    {SIM_MODE_CACHE_ONLY, "CACHE_ONLY"},
    {SIM_MODE_FULL, "FULL"},
    {SIM_MODE_CYCLE, "CYCLE"},
    {SIM_MODE_TURBO, "TURBO"},
    {SIM_MODE_SPU_TURBO, "SPU TURBO"},
    {SIM_MODE_SIMPLE_WARMUP, "SIMPLE_WARMUP"},
    {SIM_MODE_TURBO, "FASTEST"},
};
const int SimulationMode_TableCount = sizeof SimulationMode_Table / sizeof SimulationMode_Table[0];

const char* SimulationMode_Name(int32_t mode) {
  for (const SimulationModeRow& row : SimulationMode_Table)
    if (row.mode == mode) return row.name;
  return nullptr;
}

int32_t SimulationMode_FromName(const char* name) {
  if (!name) return 0;
  for (const SimulationModeRow& row : SimulationMode_Table)
    if (strcasecmp(row.name, name) == 0) return row.mode;
  return 0;
}

// A mode without a name prints as its number.
static const char* ModeText(int32_t mode, char (&buffer)[16]) {
  if (const char* name = SimulationMode_Name(mode)) return name;
  snprintf(buffer, sizeof buffer, "%d", mode);
  return buffer;
}

void Machine_RequestModeSwitch(GenericMachine* machine, int32_t mode) {
  if (!machine) return;
  char a[16], b[16];
  if (machine->switch_mode_status && counter_value(machine->switch_mode_status) > 0) {
    INFO("Simulator is switching to %s, cannot switch to %s now.", ModeText(machine->pending_mode, a),
         ModeText(mode, b));
    return;
  }
  if (mode == SIM_MODE_WARMUP) mode = SIM_MODE_FULL;
  if (mode == SIM_MODE_PTURBO) {
    INFO("PTURBO (Parallel Turbo) mode isn't available in this version.");
    return;
  }
  Machine_Hooks.chip.spu_set_model_all(machine, mode);
  if (machine->pending_mode ? machine->pending_mode == mode : machine->mode == mode) return;
  if (!Machine_Hooks.cycle_core.prepare_switch(machine, mode)) return;
  machine->pending_mode = mode;
  // Once the machine has run, the run loop completes the switch at a safe
  // point; before that nothing runs and it completes now.
  if (Machine_Current_Cycles(machine) != 0) return;
  Machine_CompleteModeSwitch(machine);
}

namespace {
// The modes that run translated code. The translator drops the translations
// a store overwrites, so while the machine is in one of them it watches the
// machine's threads.
bool Mode_Translates(int32_t mode) {
  return mode == SIM_MODE_TURBO || mode == SIM_MODE_PTURBO || mode == SIM_MODE_TURBO_VARIANT;
}
}  // namespace

void Machine_CompleteModeSwitch(GenericMachine* machine) {
  if (!machine) return;
  int32_t mode = machine->pending_mode;
  Callback_Run_SwitchMode(machine, mode);
  Machine_Hooks.caches.switch_mode(machine, mode);
  // The caches may refuse a cache mode and leave the machine in SIMPLE.
  mode = machine->pending_mode;
  Machine_Hooks.chip.spu_set_model_all(machine, mode);
  const bool was_translating = Mode_Translates(machine->mode);
  machine->mode = mode;
  if (was_translating != Mode_Translates(mode)) Watch_Interest(machine, WATCH_TRANSLATOR, was_translating ? -1 : 1);
  machine->pending_mode = 0;
  if (machine->switch_mode_status) counter_set(machine->switch_mode_status, 0);
  // Jobs wait on a counter while it is above 0: in cycle mode the functional
  // thread jobs are held, in every other mode the cycle-level jobs.
  bool cycle = mode == SIM_MODE_CYCLE;
  if (machine->functional_mode) counter_set(machine->functional_mode, cycle ? 1 : 0);
  if (machine->cycle_mode) counter_set(machine->cycle_mode, cycle ? 0 : 1);
  Machine_Hooks.ea_map.zap("switch mode", __FILE__, __LINE__);
  char buffer[16];
  INFO("!!!!!! Simulator now in %s mode !!!!!!", ModeText(mode, buffer));
}
