// The "bus" command table of a machine.
#include <cerrno>
#include <cstdlib>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/time_domain.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/str_utils.h"
#include "cyclesim/bus/bus_config.h"
#include "cyclesim/bus/bus_model.h"
#include "cyclesim/bus/bus_report.h"

namespace {

// Builds the "bus" command table with its "set" and "display" subtables and implements their
// commands. The handlers take the machine from the selection or the buses and configurations from
// Bus_Globals, so they act on whatever exists when the command is typed. Each one returns 0, and a
// missing machine, configuration or bus just leads to less being done.
constexpr uint32_t kShown = SIMCMD_REVEALED;

GenericMachine* Machine(SimCmdSelection* sel) { return sel ? sel->machine : nullptr; }

int Bus_tcl_cmd_on(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }
int Bus_tcl_cmd_off(SimCmdSelection*, Tcl_Interp*, int, const char*[]) { return 0; }

// Words are matched without regard to case; with no word or an unknown one nothing happens.
int Bus_tcl_cmd_stats(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  const char* word = argc > 1 ? argv[1] : "";
  if (Str_CaseEqual(word, "print") || Str_CaseEqual(word, "dump"))
    Bus_stats_print(Machine(sel), 0, 0);
  else if (Str_CaseEqual(word, "verbose_print") || Str_CaseEqual(word, "verbose_dump"))
    Bus_stats_print(Machine(sel), 0, 1);
  else if (Str_CaseEqual(word, "reset"))
    Bus_stats_reset_all();
  return 0;
}

// A bus id: a whole non-negative decimal number.
bool ReadBusId(const char* text, long* id) {
  if (!text || !*text) return false;
  // strtol reports overflow only through errno and does not clear it on success, so an old value
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The whole text must be consumed: "3" gives 3, while "3x", "-1" and an overflowing number are
  // refused and leave *id unchanged.
  if (errno || end == text || *end || v < 0) return false;
  *id = v;
  return true;
}

// An argument that is not a bus id counts as none and dumps every bus, but a valid number without
// a bus dumps nothing: with two buses, "5" prints only the closing marker.
int Bus_tcl_cmd_dump(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  BusGlobals& g = Bus_Globals;
  long id = -1;
  if (argc > 1 && ReadBusId(argv[1], &id)) {
    // Only a bus that exists.
    if (g.checked && g.models && id < g.buses) Bus_dump(g.models[id]);
  } else {
    Bus_dump_all();
  }
  SimCmd_AppendResult(interp, ":::BUS DUMP DONE!:::");
  return 0;
}

int Bus_tcl_cmd_frequency(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  BusGlobals& g = Bus_Globals;
  GenericMachine* m = Machine(sel);
  // Changes configuration 0 only, and does nothing before the configurations exist.
  if (!g.configs || !g.configs[0] || !m) return 0;
  BusConfig* c = g.configs[0];
  // The time domain is reevaluated only when the clock was accepted (result 0), so that it follows
  // the new frequency.
  if (Clock_SetFromString(interp, "bus", &c->clock, argc > 1 ? argv[1] : nullptr, &m->base_clock) == 0 && c->domain)
    TimeDomain_Reevaluate(c->domain);
  return 0;
}

// The answer comes from the machine's mode, not from the "on" and "off" commands: mode 7 reads
// "on", mode 6 or no machine "off".
int Bus_tcl_cmd_status(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  const GenericMachine* m = Machine(sel);
  SimCmd_AppendResult(interp, "Bus %s", m && m->mode > 6 ? "on" : "off");
  return 0;
}

int Bus_tcl_cmd_setting(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  Bus_print_config(Machine(sel));
  return 0;
}

// Called by the command table code to build the subtable; a null name falls back to "set".
SimCmdTable* SetTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "set");
  Add_SimCmdTableCmd(table, "frequency", Bus_tcl_cmd_frequency, "Bus_tcl_cmd_frequency", 1, kShown,
                     "{bus-frequency}");
  return table;
}

SimCmdTable* DisplayTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "display");
  Add_SimCmdTableCmd(table, "status", Bus_tcl_cmd_status, "Bus_tcl_cmd_status", 0, kShown, nullptr);
  Add_SimCmdTableCmd(table, "setting", Bus_tcl_cmd_setting, "Bus_tcl_cmd_setting", 0, kShown,
                     "(Show the setting of the bus)");
  return table;
}

}  // namespace

SimCmdTable* Bus_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "bus");
  Add_SimCmdTableCmd(table, "on", Bus_tcl_cmd_on, "Bus_tcl_cmd_on", 0, kShown, nullptr);
  Add_SimCmdTableCmd(table, "off", Bus_tcl_cmd_off, "Bus_tcl_cmd_off", 0, kShown, nullptr);
  Add_SimCmdTableCmd(table, "stats", Bus_tcl_cmd_stats, "Bus_tcl_cmd_stats", 1, kShown,
                     "{on|off|print|reset|verbose_print}");
  Add_SimCmdTableCmd(table, "dump", Bus_tcl_cmd_dump, "Bus_tcl_cmd_dump", 1, kShown, "{bus-id}");
  // Subtables are given as builder functions, so SetTable and DisplayTable are not called directly
  // here.
  Add_SimCmdTableSubTable(table, "set", nullptr, "NULL", SetTable, kShown, "NULL");
  Add_SimCmdTableSubTable(table, "display", nullptr, "NULL", DisplayTable, kShown, "NULL");
  return table;
}
