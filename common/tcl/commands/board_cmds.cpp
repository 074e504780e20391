// The board commands: the machine's real-time clock, the names of its
// levels and the PCI bus of an MCM.
#include "common/tcl/commands/board_cmds.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "common/common/runtime/version.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/pci.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Where the clock stands at simulated time 0 after "set RTC fixed".
constexpr uint64_t kFixedRtcSeconds = 1024007219;

#define NEED_MACHINE(m)                                                \
  GenericMachine* m = SimCmdSelection_GetMachine(sel);                 \
  if (!m) {                                                            \
    SimCmd_AppendResult(interp, "%s: no machine selected", argv[0]); \
    return 1;                                                          \
  }

// The machine's base-domain cycles so far in whole seconds of its base clock.
uint64_t SimulatedSeconds(GenericMachine* m) {
  uint64_t ticks = 0;
  if (!m->sim)
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  else
    ticks = tsim_now(m->sim);
  const uint64_t cycles = m->base_domain ? TimeDomain_TicksToCycles(ticks, m->base_domain) : ticks;
  const uint64_t hz = Clock_FrequencyHz(&m->base_clock);
  return hz ? cycles / hz : 0;
}

}  // namespace

int set_RTC_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  const char* word = argv[1];
  if (Str_CaseEqual(word, "FIXED")) {
    m->rtc_seconds_base = kFixedRtcSeconds;
  } else if (Str_CaseEqual(word, "CURRENT")) {
    m->rtc_seconds_base = static_cast<uint64_t>(std::time(nullptr)) - SimulatedSeconds(m);
  } else {
    const long long value = std::strtoll(word, nullptr, 0);
    if (value < 1) {
      SimCmd_AppendResult(interp, "Can not understand RTC setting%s\n", word);
      return 1;
    }
    m->rtc_seconds_base = static_cast<uint64_t>(value) - SimulatedSeconds(m);
  }
  return display_setRTCCmd(sel, interp, argc, argv);
}

int display_setRTCCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  const time_t seconds = static_cast<time_t>(m->rtc_seconds_base + SimulatedSeconds(m));
  char text[64] = "";
  struct tm local {};
  if (!localtime_r(&seconds, &local) || !asctime_r(&local, text)) text[0] = '\0';
  SimCmd_AppendResult(interp, "%d (%s)", static_cast<int32_t>(seconds), text);
  return 0;
}

// The clock device ticks every base frequency / factor cycles, so only a
// factor of 1 or more is stored.
int set_RTC_Speedup_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  const long long value = std::strtoll(argv[1], nullptr, 0);
  if (value < 1 || value > INT32_MAX) {
    SimCmd_AppendResult(interp, "RTC speedup factor must be 1 or more; is %s, kept %d", argv[1],
                        static_cast<int32_t>(m->rtc_divisor));
    return 1;
  }
  m->rtc_divisor = static_cast<uint64_t>(value);
  return display_RTC_Speedup_Cmd(sel, interp, argc, argv);
}

int display_RTC_Speedup_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  SimCmd_AppendResult(interp, "%d", static_cast<int32_t>(m->rtc_divisor));
  return 0;
}

// ---------------------------------------------------------------------------
// Names. The registry row keeps its own copy of the name, renewed with it.

namespace {

void Rename(char** name, int32_t registry_index, const char* text) {
  char* renamed = Tracked_Strdup(text, __FILE__, __LINE__);
  Tracked_Free(*name, __FILE__, __LINE__);
  *name = renamed;
  if (registry_index >= 0) ObjectList_Rename(registry_index, text);
}

}  // namespace

int confignameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  NEED_MACHINE(m);
  switch (SimCmdSelection_Level(sel)) {
    case 1:
      if (MCM* mcm = SimCmdSelection_GetMcm(sel)) Rename(&mcm->name, -1, argv[1]);
      break;
    case 2:
      if (ProcessorState* p = SimCmdSelection_GetCpu(sel))
        Rename(&p->name, static_cast<int32_t>(p->registry_number), argv[1]);
      break;
    case 3:
      if (ThreadState* t = SimCmdSelection_GetThread(sel)) Rename(&t->name, t->registry_number, argv[1]);
      break;
    default:
      break;
  }
  return display_confignameCmd(sel, interp, argc, argv);
}

int display_confignameCmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  switch (SimCmdSelection_Level(sel)) {
    case 1: {
      MCM* mcm = SimCmdSelection_GetMcm(sel);
      SimCmd_AppendResult(interp, "MCM name is %s", mcm && mcm->name ? mcm->name : "<null>");
      return 0;
    }
    case 2: {
      ProcessorState* p = SimCmdSelection_GetCpu(sel);
      SimCmd_AppendResult(interp, "Processor name is %s", p && p->name ? p->name : "<null>");
      return 0;
    }
    case 3: {
      ThreadState* t = SimCmdSelection_GetThread(sel);
      SimCmd_AppendResult(interp, "Thread name is %s", t && t->name ? t->name : "<null>");
      return 0;
    }
    default:
      SimCmd_AppendResult(interp, "machine name is %s", m->name ? m->name : "<null>");
      return 0;
  }
}

// ---------------------------------------------------------------------------
// PCI: the MCM's functions, their configuration headers and the board's
// base addresses of PCI memory and I/O space.

int devices_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (!mcm || !mcm->pci) return 0;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (PCIDeviceEntry_s* f = mcm->pci->devices; f; f = f->next) {
    Tcl_Obj* entry = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(f->name ? f->name : "", -1));
    Tcl_ListObjAppendElement(interp, entry, Tcl_NewIntObj(mcm->pci->bus_number));
    Tcl_ListObjAppendElement(interp, entry, Tcl_NewIntObj(static_cast<int32_t>(f->device)));
    Tcl_ListObjAppendElement(interp, entry, Tcl_NewIntObj(static_cast<int32_t>(f->function)));
    Tcl_ListObjAppendElement(interp, list, entry);
  }
  Tcl_SetObjResult(interp, list);
  return 0;
}

int config_header_cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (!mcm || !mcm->pci) return 0;
  int ok = 0;
  const int32_t bus = static_cast<int32_t>(Parse_Int(argv[2], &ok));
  const uint32_t device = static_cast<uint32_t>(Parse_Int(argv[3], &ok));
  const uint32_t function = static_cast<uint32_t>(Parse_Int(argv[4], &ok));
  if (bus != mcm->pci->bus_number) {
    SimCmd_AppendResult(interp, "Searching for PCI bus %d on PCI bus %d", bus, mcm->pci->bus_number);
    return 1;
  }
  for (PCIDeviceEntry_s* f = mcm->pci->devices; f; f = f->next) {
    if (f->device != device || f->function != function) continue;
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < PCI_CONFIG_SIZE; ++i) Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(f->config[i]));
    Tcl_SetObjResult(interp, list);
    return 0;
  }
  return 0;
}

int display_pci_mem_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  GLOBAL_CONFIG* g = m->global_config;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(g ? g->pci_memory_base : 0));
  return 0;
}

int display_pci_io_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  NEED_MACHINE(m);
  GLOBAL_CONFIG* g = m->global_config;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(g ? g->pci_io_base : 0));
  return 0;
}

namespace {

int SetPciBase(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], bool io) {
  NEED_MACHINE(m);
  GLOBAL_CONFIG* g = m->global_config;
  if (!g) {
    SimCmd_AppendResult(interp, "%s: the machine has no board record", argv[0]);
    return 1;
  }
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  (io ? g->pci_io_base : g->pci_memory_base) = value;
  SimCmd_AppendResult(interp, "%s: 0x%016llX", io ? "Base Address of PCI I/O space" : "Base Address of PCI Memory space",
                      static_cast<unsigned long long>(value));
  return 0;
}

}  // namespace

int set_pci_mem_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetPciBase(sel, interp, argv, false);
}

int set_pci_io_base_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char* argv[]) {
  return SetPciBase(sel, interp, argv, true);
}
