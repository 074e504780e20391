// The trace input's place in the machine's phases: the "vorbel" key, the
// thread-level commands and the release of a machine's trace tables.
#include "cyclesim/traces/vorbel_commands.h"

#include <set>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/common_hooks.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace {

// The machines whose configuration turned the trace input on.
std::set<GenericMachine*> g_vorbel_machines;

constexpr uint32_t kShown = 0;

// The selected thread's record, the machine's table made when needed; null
// outside vorbel mode or without a thread.
VorbelInfo* SelectedInfo(SimCmdSelection* sel, ThreadState** thread_out = nullptr) {
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  if (thread_out) *thread_out = thread;
  if (!thread || !thread->machine) return nullptr;
  Vorbel_alloc_info(thread->machine);
  return Vorbel_info(thread);
}

int Show(SimCmdSelection* sel, Tcl_Interp* interp, uint64_t VorbelInfo::*field) {
  VorbelInfo* info = SelectedInfo(sel);
  if (!info) return TCL_ERROR;
  SimCmd_AppendResult(interp, "0x%016llX", static_cast<unsigned long long>(info->*field));
  return TCL_OK;
}

// A refused number leaves the setting as it was.
int Change(SimCmdSelection* sel, int argc, const char* argv[], uint64_t VorbelInfo::*field) {
  VorbelInfo* info = SelectedInfo(sel);
  if (!info || argc < 2) return TCL_ERROR;
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (!ok) return TCL_ERROR;
  info->*field = value;
  return TCL_OK;
}

int Load_Vorbel_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ThreadState* thread = SimCmdSelection_GetThread(sel);
  if (!thread || argc < 2) return TCL_ERROR;
  // A slip of the user: the command fails and the session goes on.
  if (!Vorbel_mode_on(thread->machine)) {
    SimCmd_AppendResult(interp, "Trying to load vorbel files while VORBEL mode is off");
    return TCL_ERROR;
  }
  Vorbel_alloc_info(thread->machine);
  return Load_Vorbel(thread, argv[1]) ? TCL_OK : TCL_ERROR;
}

int Display_ivsid_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show(sel, interp, &VorbelInfo::ivsid);
}
int Display_dvsid_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show(sel, interp, &VorbelInfo::dvsid);
}
int Display_pcmask_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show(sel, interp, &VorbelInfo::pcmask);
}
int Display_eamask_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  return Show(sel, interp, &VorbelInfo::eamask);
}
int Set_ivsid_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  return Change(sel, argc, argv, &VorbelInfo::ivsid);
}
int Set_dvsid_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  return Change(sel, argc, argv, &VorbelInfo::dvsid);
}
int Set_pcmask_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  return Change(sel, argc, argv, &VorbelInfo::pcmask);
}
int Set_eamask_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  return Change(sel, argc, argv, &VorbelInfo::eamask);
}

// Without sampling a skip makes one sample as long as it can be: the next
// read drops the skip count and every later run is 0xFFFFFFFF records.
int Set_vorbel_skip_Cmd(SimCmdSelection* sel, Tcl_Interp*, int argc, const char* argv[]) {
  VorbelInfo* info = SelectedInfo(sel);
  if (!info || argc < 2) return TCL_ERROR;
  int ok = 0;
  const uint64_t value = Parse_Int(argv[1], &ok);
  if (!ok) return TCL_ERROR;
  info->skip_count = static_cast<uint32_t>(value);
  if (info->sample_size == 0) {
    info->sample_size = 0xFFFFFFFFu;
    info->sample_countdown = 0;
  }
  return TCL_OK;
}

SimCmdTable* SubTable(SimCmdTable* table, const char* word) {
  if (!SimCmdTableLookup(table, word)) Add_SimCmdTableSubTable(table, word, nullptr, "NULL", nullptr, kShown, nullptr);
  return SimCmdTable_GetSubTable(table, word);
}

void AddOnce(SimCmdTable* table, const char* word, SimCmdHandler handler, const char* name, int argc,
             const char* usage) {
  if (!SimCmdTableLookup(table, word)) Add_SimCmdTableCmd(table, word, handler, name, argc, kShown, usage);
}

void ShutdownCallback(GenericMachine* machine, void*) {
  Vorbel_free_info(machine);
  // A machine made after the last trace-driven one has gone backs its RAM.
  if (g_vorbel_machines.erase(machine) && g_vorbel_machines.empty()) MEMORY_SingleChunk = 0;
}

void ReadConfigCallback(GenericMachine* machine, ConfigObject* object, void*) { Vorbel_read_config(machine, object); }
void AddCommandsCallback(SimCmdTable* table, void*) { Vorbel_add_commands(table); }

}  // namespace

int Vorbel_mode_on(const GenericMachine* machine) {
  return g_vorbel_machines.count(const_cast<GenericMachine*>(machine)) ? 1 : 0;
}

void Vorbel_read_config(GenericMachine* machine, ConfigObject* object) {
  if (!machine) return;
  const char* text = object ? ConfigObject__Query(object, "vorbel") : nullptr;
  int ok = 0;
  const bool on = text && Parse_Bool(text, &ok) && ok;
  if (!on) {
    g_vorbel_machines.erase(machine);
    return;
  }
  g_vorbel_machines.insert(machine);
  MEMORY_SingleChunk = 1;
}

void Vorbel_add_commands(SimCmdTable* table) {
  if (!table) return;
  AddOnce(SubTable(table, "load"), "vorbel", Load_Vorbel_Cmd, "Load_Vorbel_Cmd", 1, "{filename}");
  SimCmdTable* display = SubTable(table, "display");
  AddOnce(display, "ivsid ", Display_ivsid_Cmd, "Display_ivsid_Cmd", 0, nullptr);
  AddOnce(display, "dvsid ", Display_dvsid_Cmd, "Display_dvsid_Cmd", 0, nullptr);
  AddOnce(display, "pcmask", Display_pcmask_Cmd, "Display_pcmask_Cmd", 0, nullptr);
  AddOnce(display, "eamask", Display_eamask_Cmd, "Display_eamask_Cmd", 0, nullptr);
  // "modify", where a level has it, is the older name of "set" with the
  // same words.
  SimCmdTable* sets[] = {SubTable(table, "set"),
                         SimCmdTableLookup(table, "modify") ? SimCmdTable_GetSubTable(table, "modify") : nullptr};
  for (SimCmdTable* set : sets) {
    if (!set) continue;
    AddOnce(set, "ivsid", Set_ivsid_Cmd, "Set_ivsid_Cmd", 1, nullptr);
    AddOnce(set, "dvsid", Set_dvsid_Cmd, "Set_dvsid_Cmd", 1, nullptr);
    AddOnce(set, "pcmask", Set_pcmask_Cmd, "Set_pcmask_Cmd", 1, nullptr);
    AddOnce(set, "eamask", Set_eamask_Cmd, "Set_eamask_Cmd", 1, nullptr);
    AddOnce(set, "vorbel_skip", Set_vorbel_skip_Cmd, "Set_vorbel_skip_Cmd", 1, nullptr);
  }
}

void Vorbel_register_callbacks() {
  Callback_Register_SimConfig(14, ReadConfigCallback, nullptr);
  Callback_Register_List13(14, AddCommandsCallback, nullptr);
  // The machine's tables and queued names go with it.
  Callback_Register_Shutdown(14, ShutdownCallback, nullptr);
}

void Vorbel_FillHooks() { Common_Hooks.vorbel.register_callbacks = Vorbel_register_callbacks; }
