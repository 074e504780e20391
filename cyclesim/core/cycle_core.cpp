// The cycle-level core's place in the machine's phases: its callbacks and
// the hooks it fills.
#include "common/common/runtime/callback.h"
#include "common/common/runtime/common_hooks.h"
#include "common/machines/machine/machine_hooks.h"
#include "common/machines/record/machine_record.h"
#include "cyclesim/core/issue/core_operands.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_commands.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_dump.h"
#include "cyclesim/core/core_listing.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace_input.h"
#include "common/processor/core/processor_hooks.h"
#include "common/machines/record/simulation_modes.h"

// Lists 7 and 8: the core clocks are bound once the machine has them, and
// let go before it takes them down.
void CycleCore_bind_time_domains(GenericMachine* machine) {
  CycleCoreSettings* settings = CycleCore_settings(machine);
  if (!settings) return;
  CycleCoreSettings& s = *settings;
  if (!s.configs || !machine->cores || machine->total_cores <= 0) return;
  for (uint32_t i = 0; i < s.num_cores; ++i) {
    const int core = static_cast<int>(i) < machine->total_cores ? static_cast<int>(i) : 0;
    if (s.configs[i] && s.configs[i]->owner == i) s.configs[i]->clock = machine->cores[core].domain;
  }
}

void CycleCore_unbind_time_domains(GenericMachine* machine) {
  CycleCoreSettings* s = CycleCore_settings(machine);
  for (uint32_t i = 0; s && s->configs && i < s->num_cores; ++i)
    if (s->configs[i]) s->configs[i]->clock = nullptr;
}

namespace {

// List 0: the core's keys, then the timing table into the shared
// instruction table (CycleCore_define_defaults does both).
void DefaultsCallback(ConfigObject* object, void*) { CycleCore_define_defaults(object, "core"); }

// List 1: the records of the machine's cores. The machine's creation has
// tried them already, so a refused record never gets here.
void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) { CycleCore_read_config(machine, object); }

// List 4: the records go with the machine; a machine going while in the
// CYCLE mode gives the functional modes their table back first.
void ShutdownCallback(GenericMachine* machine, void*) {
  CycleCoreSettings* s = CycleCore_settings(machine);
  if (s && machine->mode == SIM_MODE_CYCLE)
    for (uint32_t i = 0; s->configs && i < s->num_cores; ++i)
      if (s->configs[i]) IOP_set_crack_mode(s->configs[i], static_cast<int>(i), 0);
  CycleCore_free_models(machine);
  IOP_forget_tables();
  CycleCore_detach(machine);
}

void FixCallback(GenericMachine* machine, void*) { CycleCore_bind_time_domains(machine); }
void Shutdown2Callback(GenericMachine* machine, void*) { CycleCore_unbind_time_domains(machine); }
void SwitchModeCallback(GenericMachine* machine, int mode, void*) { CycleCore_switch_mode(machine, mode); }

// Lists 5 and 6: the statistics commands' reset and report.
void ResetStatsCallback(GenericMachine* machine, void*) { CycleCore_reset_stats(machine); }
void PrintStatsCallback(GenericMachine* machine, int print_configs, int verbose, void*) {
  CycleCore_print_stats(machine, print_configs, verbose);
}

// List 2: the "display" command's "all_setting".
void SettingsCallback(GenericMachine* machine, void*) { CycleCore_print_configs(CycleCore_settings(machine)); }

int CheckConfig(ConfigObject* object, int cores) { return CycleCore_try_config(object, cores) ? 1 : 0; }

}  // namespace

void CycleCore_register_callbacks() {
  Callback_Register_Defaults(1, DefaultsCallback, nullptr);
  Callback_Register_SimConfig(1, ReadConfigCallback, nullptr);
  Callback_Register_Shutdown(1, ShutdownCallback, nullptr);
  Callback_Register_Fix(1, FixCallback, nullptr);
  Callback_Register_Shutdown2(1, Shutdown2Callback, nullptr);
  Callback_Register_SwitchMode(1, SwitchModeCallback, nullptr);
  Callback_Register_List5(1, ResetStatsCallback, nullptr);
  Callback_Register_Stats(1, PrintStatsCallback, nullptr);
  Callback_Register_List2(1, SettingsCallback, nullptr);
  Callback_Register_TclTable(1, CycleCore_core_cmd_table, "core");
  Callback_Register_List13(1, CycleCore_add_bucket_cmds, nullptr);
  Callback_Register_InternalError(1, CycleCore_dump_all);
}

void CycleCore_FillHooks() {
  Common_Hooks.cycle_core.register_callbacks = CycleCore_register_callbacks;
  Machine_Hooks.cycle_core.check_config = CheckConfig;
  Processor_Hooks.cycle_core.msr_changed = CycleCore_msr_changed;
  CycleCore_FillStateHooks();
  CycleCore_FillLsuHooks();
  CycleCore_FillTraceHooks();
  IssueQueue_fill_ppu_hooks();
  CycleCore_attach_operand_routines(InstrInfo_Static.records, InstrInfo_Static.count);
  RegSB_install_hooks();
}
