// Global settings (warning level, regression and quiet modes, KIPS
// intervals, message output file), what the program was started with, the
// facts of a machine, the time-domain listings and the processor options.
#include "common/tcl/commands/settings_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "common/common/runtime/version.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/sim_options.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/processor/core/run/run_control.h"

namespace {

const char* on_off(int flag) { return flag ? "on" : "off"; }

// "modify regress_mode" and "modify quiet_mode": a Tcl boolean word.
int set_flag(int* flag, Tcl_Interp* interp, const char* path, const char* word) {
  int value = 0;
  if (Tcl_GetBoolean(interp, word, &value) != TCL_OK) {
    Tcl_ResetResult(interp);  // Tcl's own message is replaced by the usage line
    SimCmd_AppendResult(interp, "Usage: %s [on|off]", path);
    return 1;
  }
  *flag = value ? 1 : 0;
  SimCmd_AppendResult(interp, "%s", on_off(*flag));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Global "display" table.

int display_SIM_WARNing_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Warning level is %d", CL_Option_warning_level);
  return 0;
}

int display_Regress_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", on_off(CL_Option_regression));
  return 0;
}

int display_Quiet_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", on_off(CL_Option_quiet));
  return 0;
}

int display_kips_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Default KIPS Interval is %llu", static_cast<unsigned long long>(KIPS_Default_Interval));
  return 0;
}

int display_kips_interval_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "Default KIPS Dump Interval is %llu",
                      static_cast<unsigned long long>(KIPS_Dump_Interval));
  return 0;
}

int display_default_configure_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "%s", Sim_DefaultConfigName);
  return 0;
}

int display_configures_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  ConfigObject__ListNames(interp);
  return 0;
}

int display_objects_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  ObjectList_Print(interp);
  return 0;
}

// ---------------------------------------------------------------------------
// Global "modify" table.

int SIM_WARNing_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint32_t level = 0;
  if (!SimCmd_ParseU32(interp, argv[1], &level, "level")) return 1;
  // Unsigned test: -1 is refused with the rest.
  if (level > 3) {
    SimCmd_AppendResult(interp, "simwarning: level must be 0 (NONE) to 3 (ALL).");
    return 1;
  }
  CL_Option_warning_level = static_cast<int>(level);
  return display_SIM_WARNing_Cmd(sel, interp, argc, argv);
}

int set_Regress_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(&CL_Option_regression, interp, argv[0], argv[1]);
}

int set_Quiet_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  return set_flag(&CL_Option_quiet, interp, argv[0], argv[1]);
}

int kips_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t v = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &v, "interval")) return 1;
  KIPS_Default_Interval = v;
  return display_kips_Cmd(sel, interp, argc, argv);
}

int kips_interval_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  uint64_t v = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &v, "interval")) return 1;
  KIPS_Dump_Interval = v;
  return display_kips_interval_Cmd(sel, interp, argc, argv);
}

int file_name_Cmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  const char* word = argv[1];
  FILE* next = nullptr;
  if (std::strcmp(word, "-") == 0) {
    next = stdout;
  } else {
    next = std::fopen(word, "w");
    if (!next) {
      // Not an error of the command: the old stream simply stays.
      SimCmd_AppendResult(interp, "Cannot open file '%s' for output\n", word);
      SimCmd_AppendResult(interp, "%s", word);
      return 0;
    }
  }
  // The previous stream is left open: the -o output file may still have
  // other writers.
  std::fflush(Sim_OutputStream ? Sim_OutputStream : stdout);
  Sim_OutputStream = next;
  SimCmd_AppendResult(interp, "%s", word);
  return 0;
}

// ---------------------------------------------------------------------------
// Machine facts (machine `Display` and `mcm_display` tables).

namespace {

// Every machine-level handler needs the selection's machine; the tables
// only reach them through a machine's command, so none means misuse.
GenericMachine* need_machine(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) SimCmd_AppendResult(interp, "%s: no machine selected", path);
  return m;
}

// Where the kernel's reports of a machine without a kernel point.
constexpr const char* kMachineSource = "common/machines/machine/generic_machine.h";
constexpr int kMachineSourceLine = 1416;

// The current tick count: the running scheduler's while a job runs, else
// the machine kernel's (0 and a fatal error without a kernel).
uint64_t machine_ticks(GenericMachine* m) {
  if (tsim_current_job() && tsim_active()) return tsim_now(tsim_active());
  if (!m->sim) {
    FATAL_ERROR(kMachineSource, kMachineSourceLine, "tsim in machine is NULL!!!!");
    return 0;
  }
  return tsim_now(m->sim);
}

void append_cycles(Tcl_Interp* interp, GenericMachine* m, const time_domain* domain) {
  if (!domain) {
    SimCmd_AppendResult(interp, "0");
    return;
  }
  uint64_t cycles = (tsim_current_job() && tsim_active()) ? TimeDomain_CurrentCycles(domain)
                                                          : TimeDomain_TicksToCycles(machine_ticks(m), domain);
  SimCmd_AppendResult(interp, "%lld", static_cast<long long>(cycles));
}

int device_count(GenericMachine* m, int32_t* cached_major, const char* class_name) {
  if (!m->devices) return 0;
  if (*cached_major < 0) *cached_major = DeviceMgr__GetDeviceMajorNum(m->devices, class_name);
  return *cached_major < 0 ? 0 : DeviceMgr__GetDeviceCount(m->devices, *cached_major);
}

}  // namespace

int Display_features(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "FLOATING_POINT ");
  SimCmd_AppendResult(interp, "VMX ");
  return 0;
}

int display_MCMsConfigCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "%d", m->number_of_MCMs);
  return 0;
}

int Display_ins_count(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "%lld", static_cast<long long>(m->instruction_count));
  return 0;
}

int Display_machine_cycles(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  append_cycles(interp, m, m->selected_domain ? m->selected_domain : m->base_domain);
  return 0;
}

int Display_cycles(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  append_cycles(interp, m, m->base_domain);
  return 0;
}

int Display_ticks(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "%lldt", static_cast<long long>(machine_ticks(m)));
  return 0;
}

int display_memsizeCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(m->total_memory));
  return 0;
}

int display_set_NVRAM_file_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  const char* file = m->global_config && m->global_config->nvram_file ? m->global_config->nvram_file : "";
  SimCmd_AppendResult(interp, "SPI data will be loaded from file %s", file);
  return 0;
}

int display_attach_mode_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  if (m->mcm_attachment == 0)
    SimCmd_AppendResult(interp, "cluster");
  else if (m->mcm_attachment == 1)
    SimCmd_AppendResult(interp, "shared");
  return 0;
}

int display_config(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  ConfigObject__Display(interp, m->config, argc > 1 ? argv[1] : nullptr);
  return 0;
}

int display_config_tcl(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  ConfigObject__PrintValues(interp, m->config, argc > 1 ? argv[1] : nullptr);
  return 0;
}

int display_Machine_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "%d", device_count(m, &m->major_thread, "Thread"));
  return 0;
}

int display_MCM_threadsCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (mcm && mcm->machine) m = mcm->machine;
  SimCmd_AppendResult(interp, "%d", device_count(m, &m->major_thread, "Thread"));
  return 0;
}

int display_machine_cpusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  SimCmd_AppendResult(interp, "%d", device_count(m, &m->major_processor, "Processor"));
  return 0;
}

int display_MCM_cpusCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  return display_machine_cpusCmd(sel, interp, argc, argv);
}

// ---------------------------------------------------------------------------
// Time domains (`tdomain` table).

namespace {

void append_list_entry(Tcl_Interp* interp, const time_domain* d) {
  SimCmd_AppendResult(interp, " \"%s\" {freq %s, scale %lld}", d->name ? d->name : "", Clock_ToString(d->clock),
                      static_cast<long long>(d->scale));
}

void append_display_line(Tcl_Interp* interp, const time_domain* d) {
  // A derived clock shows the frequency its ratios give.
  const char* freq = Format_Frequency(d->clock ? Clock_FrequencyHz(d->clock) : 0);
  SimCmd_AppendResult(interp, "\t%-12s %8s  (%s)", d->name ? d->name : "", freq, Clock_ToString(d->clock));
}

int list_domains(Tcl_Interp* interp, time_domain* head, int argc, const char* argv[]) {
  if (argc <= 1) {
    for (const time_domain* d = head; d; d = d->next) append_list_entry(interp, d);
    return 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) SimCmd_AppendResult(interp, "\n");
    const time_domain* d = TimeDomain_FindByName(&head, argv[i]);
    if (d) {
      append_list_entry(interp, d);
      continue;
    }
    SimCmd_AppendResult(interp, "Unknown time domain: %s\n", argv[i]);
    if (status == 0) SimCmd_AppendResult(interp, "use 'list' for declared time domains");
    status = 1;
  }
  return status;
}

void display_domains(Tcl_Interp* interp, time_domain* head) {
  // Ascending by name ignoring case; each domain goes before the first one
  // already placed whose name is not smaller, so of equal names the later
  // listed comes first.
  std::vector<const time_domain*> sorted;
  for (const time_domain* d = head; d; d = d->next) {
    const char* name = d->name ? d->name : "";
    auto at = std::find_if(sorted.begin(), sorted.end(), [name](const time_domain* s) {
      return strcasecmp(s->name ? s->name : "", name) >= 0;
    });
    sorted.insert(at, d);
  }
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i) SimCmd_AppendResult(interp, "\n");
    append_display_line(interp, sorted[i]);
  }
}

}  // namespace

int TDomainList_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  return list_domains(interp, m->domains.head, argc, argv);
}

int TDomainDisplay_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  GenericMachine* m = need_machine(sel, interp, argv[0]);
  if (!m) return 1;
  display_domains(interp, m->domains.head);
  return 0;
}

// ---------------------------------------------------------------------------
// Processor options (`processor options` table).

namespace {

ProcessorState* need_processor(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  if (!need_machine(sel, interp, path)) return nullptr;
  ProcessorState* p = SimCmdSelection_GetCpu(sel);
  if (!p) SimCmd_AppendResult(interp, "%s: the machine has no processor", path);
  return p;
}

// The table ends with the row of index PROCESSOR_OPTION_END.
bool option_row(const ProcessorOption* o) { return o->index != PROCESSOR_OPTION_END && o->name; }

uint32_t option_value(const ProcessorState* p, const ProcessorOption* o) {
  return o->index < PROCESSOR_OPTION_SLOTS ? p->options[o->index] : 0;
}

}  // namespace

void PO_AppendOptionLine(Tcl_Interp* interp, const ProcessorOption* option, uint32_t value) {
  const char* state = value ? "TRUE" : "FALSE";
  size_t len = std::strlen(option->name) + 2 + std::strlen(state);
  int pad = len < 40 ? static_cast<int>(40 - len) : 0;
  SimCmd_AppendResult(interp, "%s: %s%*s  (%s)\n", option->name, state, pad, "",
                      option->description ? option->description : "");
}

const ProcessorOption* PO_FindOption(const char* name) {
  for (const ProcessorOption* o = Processor_OptionTable; option_row(o); ++o)
    if (Str_CaseEqual(o->name, name)) return o;
  return nullptr;
}

int PO_list_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ProcessorState* p = need_processor(sel, interp, argv[0]);
  if (!p) return 1;
  for (const ProcessorOption* o = Processor_OptionTable; option_row(o); ++o)
    PO_AppendOptionLine(interp, o, option_value(p, o));
  return 0;
}

int PO_display_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ProcessorState* p = need_processor(sel, interp, argv[0]);
  if (!p) return 1;
  if (const ProcessorOption* exact = PO_FindOption(argv[1])) {
    PO_AppendOptionLine(interp, exact, option_value(p, exact));
    return 0;
  }
  for (const ProcessorOption* o = Processor_OptionTable; option_row(o); ++o)
    if (Str_CaseContains(o->name, argv[1])) PO_AppendOptionLine(interp, o, option_value(p, o));
  return 0;
}

int PO_set_optionCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  ProcessorState* p = need_processor(sel, interp, argv[0]);
  if (!p) return 1;
  const ProcessorOption* o = PO_FindOption(argv[1]);
  if (!o) return 1;
  int32_t value = 0;
  // A bad word warns (naming the option) and leaves the value as it was.
  if (ConfigValue_ToBool(o->name, argv[2], &value) && o->index < PROCESSOR_OPTION_SLOTS)
    p->options[o->index] = value ? 1 : 0;
  PO_AppendOptionLine(interp, o, option_value(p, o));
  return 0;
}
