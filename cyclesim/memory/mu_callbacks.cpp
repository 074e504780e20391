// The memory unit's place in the machine's phases.
#include "common/common/runtime/callback.h"
#include "common/common/runtime/common_hooks.h"
#include "common/machines/record/machine_record.h"
#include "cyclesim/memory/mu_config.h"
#include "cyclesim/memory/mu_cmds.h"
#include "cyclesim/memory/mu_model.h"
#include "cyclesim/memory/mu_stats.h"

namespace {

// Ties the memory controllers to the phases of a machine's life. Reading the configuration fills
// the records in MU_Globals, the fix phase declares time domains for the clocks in them, the
// memory phase builds the models, and shutdown takes these down again. The records and the built
// models are program-wide, so the callbacks that print or reset compare MU_Models.machine with the
// machine they are called for. One priority serves all the registrations.
constexpr uint32_t kPriority = 5;

// Every own record's four clocks, with the pointers that keep them.
struct DomainSlot {
  const char* name;
  Clock_Spec MuConfig::*clock;
  time_domain* MuConfig::*domain;
};
// Member pointers reach the three clocks held directly in MuConfig. The DRAM clock sits in the
// nested dram record, so the loops below handle it in a line of its own.
constexpr DomainSlot kDomains[] = {{"mu", &MuConfig::mu_clock, &MuConfig::mu_domain},
                                   {"mu pin", &MuConfig::pin_clock, &MuConfig::pin_domain},
                                   {"mu bus", &MuConfig::bus_clock, &MuConfig::bus_domain}};

// A record shared through dup stands in several slots, but its own_index names one. With slot 3
// sharing record 1, k = 3 gives false, so domains are declared and undeclared once per record.
bool Own(const MuConfig* c, uint16_t k) { return c && c->own_index == k; }

void DefaultsCallback(ConfigObject* object, void*) { MU_define_defaults(object); }
void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) {
  // The records are the program's: controllers still built for another
  // machine go before the records they use.
  if (MU_Globals.built) MU_shutdown(MU_Models.machine);
  MU_config_read_all(machine, object);
}
void FixCallback(GenericMachine* machine, void*) { MU_declare_domains(machine); }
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
  // Controllers of another machine may still be built and use the records. The domains go first
  // because their handles are kept in the records that MU_config_free_all releases.
  if (!MU_Globals.built) {
    MU_undeclare_domains();
    MU_config_free_all();
  }
}
void Shutdown2Callback(GenericMachine*, void*) { MU_undeclare_domains(); }

}  // namespace

void MU_declare_domains(GenericMachine* machine) {
  const MuGlobals& g = MU_Globals;
  for (uint16_t k = 0; machine && g.configs && k < g.controllers; ++k) {
    MuConfig* c = g.configs[k];
    if (!Own(c, k)) continue;
    // A domain that is already set is kept, so a repeated fix phase declares nothing twice.
    for (const DomainSlot& d : kDomains)
      if (!(c->*d.domain)) c->*d.domain = TimeDomain_Declare(d.name, &machine->domains, &(c->*d.clock));
    if (!c->dram.domain) c->dram.domain = TimeDomain_Declare("dram", &machine->domains, &c->dram.clock);
  }
}

void MU_undeclare_domains() {
  const MuGlobals& g = MU_Globals;
  for (uint16_t k = 0; g.configs && k < g.controllers; ++k) {
    MuConfig* c = g.configs[k];
    if (!Own(c, k)) continue;
    for (const DomainSlot& d : kDomains) {
      if (c->*d.domain) TimeDomain_Undeclare(c->*d.domain);
      // Shutdown2 may come here after the shutdown phase; the cleared pointer keeps it from
      // undeclaring twice.
      c->*d.domain = nullptr;
    }
    if (c->dram.domain) TimeDomain_Undeclare(c->dram.domain);
    c->dram.domain = nullptr;
  }
}

void MU_register_callbacks() {
  Callback_Register_Defaults(kPriority, DefaultsCallback, nullptr);
  Callback_Register_SimConfig(kPriority, ReadConfigCallback, nullptr);
  Callback_Register_Fix(kPriority, FixCallback, nullptr);
  Callback_Register_Memory(kPriority, MemoryCallback, nullptr);
  Callback_Register_List2(kPriority, SettingsCallback, nullptr);
  Callback_Register_SwitchMode(kPriority, SwitchModeCallback, nullptr);
  Callback_Register_Shutdown(kPriority, ShutdownCallback, nullptr);
  Callback_Register_Shutdown2(kPriority, Shutdown2Callback, nullptr);
  Callback_Register_List10(kPriority, MU_query, nullptr);
  Callback_Register_Stats(kPriority, StatsCallback, nullptr);
  Callback_Register_List5(kPriority, ResetStatsCallback, nullptr);
  Callback_Register_InternalError(kPriority, MU_dump_all);
  Callback_Register_TclTable(kPriority, MU_CmdTable, "mu");
  Callback_Register_TclTable(kPriority, DRAM_CmdTable, "dram");
}

void MemoryUnit_FillHooks() { Common_Hooks.memory_unit.register_callbacks = MU_register_callbacks; }
