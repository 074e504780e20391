// The memory unit's place in the machine's phases.
#include "common/common/callback.h"
#include "common/common/common_hooks.h"
#include "cyclesim/memory/mu_config.h"
#include "cyclesim/memory/mu_cmds.h"
#include "cyclesim/memory/mu_model.h"
#include "cyclesim/memory/mu_stats.h"

namespace {

constexpr uint32_t kPriority = 5;

void DefaultsCallback(ConfigObject* object, void*) { MU_define_defaults(object); }
void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) {
  // The records are the program's: controllers still built for another
  // machine go before the records they use.
  if (MU_Globals.built) MU_shutdown(MU_Models.machine);
  MU_config_read_all(machine, object);
}
void MemoryCallback(GenericMachine* machine, void*) { MU_create_all(machine); }
void SettingsCallback(GenericMachine* machine, void*) {
  if (MU_Models.machine == machine) MU_print_all_configs();
}
void StatsCallback(GenericMachine* machine, int list, int verbose, void*) {
  if (MU_Models.machine == machine) MU_stats_print(machine, list, verbose);
}
void ResetStatsCallback(GenericMachine* machine, void*) {
  if (MU_Models.machine == machine) MU_stats_reset_all(machine);
}
void SwitchModeCallback(GenericMachine* machine, int mode, void*) { MU_switch_mode(machine, mode); }
void ShutdownCallback(GenericMachine* machine, void*) {
  MU_shutdown(machine);
  if (!MU_Globals.built) MU_config_free_all();
}

}  // namespace

void MU_register_callbacks() {
  Callback_Register_Defaults(kPriority, DefaultsCallback, nullptr);
  Callback_Register_SimConfig(kPriority, ReadConfigCallback, nullptr);
  Callback_Register_Memory(kPriority, MemoryCallback, nullptr);
  Callback_Register_List2(kPriority, SettingsCallback, nullptr);
  Callback_Register_SwitchMode(kPriority, SwitchModeCallback, nullptr);
  Callback_Register_Shutdown(kPriority, ShutdownCallback, nullptr);
  Callback_Register_List10(kPriority, MU_query, nullptr);
  Callback_Register_Stats(kPriority, StatsCallback, nullptr);
  Callback_Register_List5(kPriority, ResetStatsCallback, nullptr);
  Callback_Register_InternalError(kPriority, MU_dump_all);
  Callback_Register_TclTable(kPriority, MU_CmdTable, "mu");
  Callback_Register_TclTable(kPriority, DRAM_CmdTable, "dram");
}

void MemoryUnit_FillHooks() { Common_Hooks.memory_unit.register_callbacks = MU_register_callbacks; }
