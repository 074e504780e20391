// The selection record handed to every command handler and its setters.
#include "common/tcl/core/sim_cmd_table.h"

#include "common/utils/sim_error.h"

void SimCmdSelection_Init(SimCmdSelection* sel) {
  sel->config = nullptr;
  sel->machine = nullptr;
  sel->mcm_index = -1;
  sel->mcm = nullptr;
  sel->cpu_index = -1;
  sel->cpu = nullptr;
  sel->thread_index = -1;
  sel->thread = nullptr;
}

ConfigObject* SimCmdSelection_GetConfig(const SimCmdSelection* sel) { return sel ? sel->config : nullptr; }

GenericMachine* SimCmdSelection_GetMachine(const SimCmdSelection* sel) { return sel ? sel->machine : nullptr; }


int SimCmdSelection_Level(const SimCmdSelection* sel) {
  if (!sel) return 0;
  if (sel->thread_index != -1) return 3;
  if (sel->cpu_index != -1) return 2;
  if (sel->mcm_index != -1) return 1;
  return 0;
}

void SimCmdSelection_SetMcmNum(SimCmdSelection* sel, int n) {
  if (sel->mcm_index != -1 && sel->mcm_index != n) WARNING(2, "Two MCM numbers: %d and %d", sel->mcm_index, n);
  sel->mcm_index = n;
}

void SimCmdSelection_SetCpuNum(SimCmdSelection* sel, int n) {
  if (sel->cpu_index != -1) WARNING(2, "Two CPU numbers: %d and %d", sel->cpu_index, n);
  sel->cpu_index = n;
}

void SimCmdSelection_SetThreadNum(SimCmdSelection* sel, int n) {
  if (sel->thread_index != -1) WARNING(2, "Two thread numbers: %d and %d", sel->thread_index, n);
  sel->thread_index = n;
}

