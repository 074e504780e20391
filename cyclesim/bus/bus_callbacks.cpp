// The coherent bus's place in the machine's phases.
#include "common/common/runtime/callback.h"
#include "common/common/runtime/common_hooks.h"
#include "common/machines/machine/machine_hooks.h"
#include "cyclesim/bus/bus_caches.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_ioc.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_report.h"
#include "cyclesim/bus/bus_spu_biu.h"
#include "zem/chip/zem_hooks.h"

namespace {

// Connects the bus model to the rest of the simulator in two steps. Bus_FillHooks stores the bus's
// entry points in the shared hook tables, one of them Bus_register_callbacks, which in turn
// registers the small adapters below for the machine's phases. The adapters hold no state; they
// only fit each phase's signature to a bus function. The hooks therefore have to be filled before
// anyone calls through those tables.
constexpr uint32_t kPriority = 4;

void DefaultsCallback(ConfigObject* object, void*) { Bus_config_defaults(object); }
void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) { Bus_config_init(machine, object); }
void ShutdownCallback(GenericMachine*, void*) { Bus_config_free_all(); }
void FixCallback(GenericMachine* machine, void*) { Bus_time_domain_declare(machine); }
void Shutdown2Callback(GenericMachine*, void*) { Bus_time_domain_undeclare(); }
void SettingsCallback(GenericMachine* machine, void*) { Bus_print_config(machine); }
void ResetStatsCallback(GenericMachine*, void*) { Bus_stats_reset_all(); }
// The unnamed int is dropped and the second argument of Bus_stats_print is fixed at 0; only the
// verbosity passes through.
void PrintStatsCallback(GenericMachine* machine, int, int verbose, void*) { Bus_stats_print(machine, 0, verbose); }
// Gets no machine, so it dumps every bus instead of choosing one.
void InternalErrorCallback() { Bus_dump_all(); }

}  // namespace

void Bus_register_callbacks() {
  Callback_Register_Defaults(kPriority, DefaultsCallback, nullptr);
  Callback_Register_SimConfig(kPriority, ReadConfigCallback, nullptr);
  Callback_Register_Fix(kPriority, FixCallback, nullptr);
  Callback_Register_Shutdown(kPriority, ShutdownCallback, nullptr);
  Callback_Register_Shutdown2(kPriority, Shutdown2Callback, nullptr);
  Callback_Register_List2(kPriority, SettingsCallback, nullptr);
  Callback_Register_List5(kPriority, ResetStatsCallback, nullptr);
  Callback_Register_Stats(kPriority, PrintStatsCallback, nullptr);
  // Passes the builder function, not a finished table.
  Callback_Register_TclTable(kPriority, Bus_CmdTable, "bus");
  Callback_Register_InternalError(kPriority, InternalErrorCallback);
}

// Only stores pointers: no callback is registered until register_callbacks is called through
// Common_Hooks.
void Bus_FillHooks() {
  Common_Hooks.bus.register_callbacks = Bus_register_callbacks;
  Machine_Hooks.bus.create_all = Bus_create_all;
  Machine_Hooks.bus.set_agent_positions = Bus_set_agent_positions;
  Machine_Hooks.bus.set_agent_groups = Bus_set_agent_groups;
  Zem_Hooks.bus.ioc_register = Bus_ioc_register;
  Zem_Hooks.bus.ioc_transfer = Bus_ioc_transfer;
  Zem_Hooks.bus.sbi_register = Bus_sbi_register;
  Zem_Hooks.bus.sbi_enqueue = Bus_sbi_enqueue;
  Zem_Hooks.bus.sbi_send_command = SPU_BIU_send_command;
  Zem_Hooks.bus.sbi_send_response = SPU_BIU_send_response;
  // The caches reach the bus through a table of their own, Cache_Bus_Hooks, filled separately.
  Bus_caches_fill_hooks();
}
