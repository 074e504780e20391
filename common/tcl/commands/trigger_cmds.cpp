// The trigger commands. Every error answers its text and changes nothing.
// A procedure name or a console string must fit its 255-character field
// whole: a longer one is refused, since a cut name would call another
// procedure.
#include "common/tcl/commands/trigger_cmds.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/devices/console.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/processor/core/registers/registers.h"
#include "common/processor/core/registers/spr.h"
#include "common/tcl/commands/cmd_helpers.h"
#include "common/tcl/commands/console_cmds.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/machine_triggers.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/translation_cmds.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t kShown = SIMCMD_REVEALED;
constexpr size_t kFieldChars = 255;

// The C library's unsigned conversion in base 0, over the whole word.
bool Parse_Number(const char* text, uint64_t* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (*end != '\0' || errno == ERANGE) return false;
  *value = v;
  return true;
}

bool Procedure_Fits(Tcl_Interp* interp, const char* procedure) {
  if (std::strlen(procedure) <= kFieldChars) return true;
  SimCmd_AppendResult(interp, "trigger: procedure name longer than %d characters", static_cast<int>(kFieldChars));
  return false;
}

Trigger_Action Tcl_Action(const char* procedure) {
  Trigger_Action a{};
  a.kind = TRIGGER_ACTION_TCL;
  std::snprintf(a.procedure, sizeof a.procedure, "%s", procedure);
  return a;
}

GenericMachine* Machine_Of(SimCmdSelection* sel, Tcl_Interp* interp, const char* path) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  if (!m) SimCmd_AppendResult(interp, "%s: no machine selected", path ? path : "");
  return m;
}

// The selected machine and the number in argv[1]; on a word that is no
// number, "<lead>: error reading <what> (<word>) " and no machine.
GenericMachine* Machine_And_Number(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* lead,
                                   const char* what, uint64_t* value) {
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return nullptr;
  if (!Parse_Number(argv[1], value)) {
    SimCmd_AppendResult(interp, "%s: error reading %s (%s) ", lead, what, argv[1]);
    return nullptr;
  }
  return m;
}

void List_Pc(Tcl_Interp* interp, HASH2_Table* table, const char* format) {
  bool first = true;
  for (HASH2_Entry* e = table ? table->first : nullptr; e; e = e->order_next) {
    if (!first) SimCmd_AppendResult(interp, "\n");
    SimCmd_AppendResult(interp, format, static_cast<ull>(e->key1));
    first = false;
  }
}

int Set_Memory(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], uint32_t kinds) {
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  uint64_t start = 0, end = 0;
  uint32_t effective = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &start, "addr1")) return 1;
  if (!SimCmd_ParseU64(interp, argv[2], &end, "addr2")) return 1;
  if (!SimCmd_ParseU32(interp, argv[3], &effective, "effective")) return 1;
  if (effective > 1) {
    SimCmd_AppendResult(interp, "memory trigger: effective mode must be 0 for real mode, 1 for translation enabled.");
    return 1;
  }
  if (!Procedure_Fits(interp, argv[4])) return 1;
  const Trigger_Action action = Tcl_Action(argv[4]);
  Memory_Trigger_Set(m, start, end, effective, kinds, &action);
  return 0;
}

int Clear_Memory(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], uint32_t kinds) {
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  uint64_t start = 0, end = 0;
  if (!SimCmd_ParseU64(interp, argv[1], &start, "addr1")) return 1;
  if (!SimCmd_ParseU64(interp, argv[2], &end, "addr2")) return 1;
  if (Memory_Trigger* removed = Memory_Trigger_Clear_Range(m, start, end, kinds))
    SimCmd_AppendResult(interp, "%s", removed->action.procedure);
  return 0;
}

// The pc and real pc triggers differ only in their table and their error
// lead; argv holds the path, the address and (to set) the procedure.
using Pc_Setter = void (*)(GenericMachine*, uint64_t, const Trigger_Action*);
using Pc_Finder = PC_TriggerEntry* (*)(GenericMachine*, uint64_t);

int Set_Pc(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* lead, Pc_Setter set,
           Pc_Finder find) {
  uint64_t address = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, lead, "address", &address);
  if (!m) return 1;
  if (!Procedure_Fits(interp, argv[2])) return 1;
  const Trigger_Action action = Tcl_Action(argv[2]);
  set(m, address, &action);
  if (PC_TriggerEntry* e = find(m, address)) SimCmd_AppendResult(interp, "%s", e->action.procedure);
  return 0;
}

int Clear_Pc(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* lead, Pc_Finder remove) {
  uint64_t address = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, lead, "address", &address);
  if (!m) return 1;
  while (PC_TriggerEntry* e = remove(m, address)) {
    SimCmd_AppendResult(interp, "%s", e->action.procedure);
    PC_TriggerEntry_Free(e);
  }
  return 0;
}

int Show_Pc(SimCmdSelection* sel, Tcl_Interp* interp, const char* argv[], const char* lead, Pc_Finder find) {
  uint64_t address = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, lead, "address", &address);
  if (!m) return 1;
  if (PC_TriggerEntry* e = find(m, address)) SimCmd_AppendResult(interp, "%s", e->action.procedure);
  return 0;
}

void Machine_Assoc_Listing(SimCmdSelection* sel, Tcl_Interp* interp, int show_inactive) {
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  SimCmd_AppendResult(interp, "\nGlobal Triggers\n");
  Assoc_Trigger_List(interp, show_inactive);
  SimCmd_AppendResult(interp, "\nMachine Triggers for %s\n", m && m->name ? m->name : "");
  Assoc_Trigger_List(interp, show_inactive);
}

// The subcommand words with the command's path in front (the service reads
// the path as the command's name and the words after it as the operation).
int Hand_To_Service(Tcl_Interp* interp, const char* name, Reg_Trigger_Desc** place, int argc, const char* argv[]) {
  std::vector<const char*> words;
  words.push_back(argv[0]);
  for (int i = 2; i < argc; ++i) words.push_back(argv[i]);
  return Reg_Trigger_Subcommand(interp, name, place, static_cast<int>(words.size()), words.data(), 0);
}

// The trigger record of a named register slot of the thread (or of its
// processor), by the slot's description name; none when the register has
// no slot of the two plain layouts.
Reg_Trigger_Desc** Slot_Trigger(Register_File* file, const char* name) {
  if (!file) return nullptr;
  for (int i = 0; i < file->count && i < REGISTER_FILE_CAPACITY; ++i) {
    Register_File_Entry& e = file->entries[i];
    if (!e.desc || !e.desc->name || !e.slot || strcasecmp(e.desc->name, name) != 0) continue;
    if (e.desc->reg_type == 0) return &static_cast<Reg32*>(e.slot)->trigger;
    if (e.desc->reg_type == 1) return &static_cast<Reg64*>(e.slot)->trigger;
    return nullptr;
  }
  return nullptr;
}

int Spr_Error(GenericMachine* m) { return m && m->strict ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Associations.

TRIGGER_HANDLER(GlobalTriggerSetAssocCmd) {
  (void)sel;
  (void)argc;
  if (!Procedure_Fits(interp, argv[2])) return 1;
  if (!Assoc_Trigger_Set(argv[1], argv[2])) {
    SimCmd_AppendResult(interp, "assoc trigger not found (%s) ", argv[1]);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s", argv[1]);
  return 0;
}

TRIGGER_HANDLER(GlobalTriggerClearAssocCmd) {
  (void)sel;
  (void)argc;
  const char* procedure = Assoc_Trigger_Clear(argv[1]);
  if (!procedure) {
    SimCmd_AppendResult(interp, "assoc trigger not found (%s) ", argv[1]);
    return 1;
  }
  SimCmd_AppendResult(interp, "%s", procedure);
  return 0;
}

TRIGGER_HANDLER(GlobalTriggerDisplayAssocListCmd) {
  (void)sel;
  (void)argc;
  (void)argv;
  Assoc_Trigger_List(interp, 0);
  return 0;
}

TRIGGER_HANDLER(GlobalTriggerDisplayAssocAvailCmd) {
  (void)sel;
  (void)argc;
  (void)argv;
  Assoc_Trigger_List(interp, 1);
  return 0;
}

TRIGGER_HANDLER(TriggerSetAssocCmd) { return GlobalTriggerSetAssocCmd(sel, interp, argc, argv); }
TRIGGER_HANDLER(TriggerClearAssocCmd) { return GlobalTriggerClearAssocCmd(sel, interp, argc, argv); }

TRIGGER_HANDLER(TriggerDisplayAssocListCmd) {
  (void)argc;
  (void)argv;
  Machine_Assoc_Listing(sel, interp, 0);
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayAssocAvailCmd) {
  (void)argc;
  (void)argv;
  Machine_Assoc_Listing(sel, interp, 1);
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayAssocProcCmd) {
  (void)sel;
  (void)argc;
  if (Assoc_TriggerEntry* e = Assoc_Trigger_Lookup(argv[1])) SimCmd_AppendResult(interp, "%d %s", 1, e->procedure);
  return 0;
}

// ---------------------------------------------------------------------------
// Console triggers.

TRIGGER_HANDLER(TriggerSetConsoleCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  if (!console) {
    WARNING(2, "TriggerSetConsoleCmd: Console is not found!!");
    SimCmd_AppendResult(interp, "Console is not found (NULL)");
    return 1;
  }
  if (std::strlen(argv[1]) > kFieldChars) {
    SimCmd_AppendResult(interp, "console trigger: string longer than %d characters", static_cast<int>(kFieldChars));
    return 1;
  }
  if (!Procedure_Fits(interp, argv[2])) return 1;
  auto* e = static_cast<Console_TriggerEntry*>(Tracked_Calloc(sizeof(Console_TriggerEntry),
                                                              sizeof(Console_TriggerEntry), "Console_TriggerEntry",
                                                              __FILE__, __LINE__));
  if (!e) return 1;
  std::snprintf(e->string, sizeof e->string, "%s", argv[1]);
  e->length = static_cast<uint32_t>(std::strlen(e->string));
  std::snprintf(e->procedure, sizeof e->procedure, "%s", argv[2]);
  e->next = console->triggers;
  console->triggers = e;
  if (console->trigger_count == 0) Console_SetBuffered(console, 1);
  ++console->trigger_count;
  if (SimCmd_DebugOn(DEBUG_TRIGGER))
    DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Set Console Trigger: \"%s\" <=> %s", e->string, e->procedure);
  SimCmd_AppendResult(interp, "%s", e->string);
  return 0;
}

TRIGGER_HANDLER(TriggerClearConsoleCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  ConsoleDevice* console = SimCmd_SelectedConsole(sel);
  Console_TriggerEntry* found = console ? Console_Trigger_Find(console->triggers, argv[1]) : nullptr;
  if (!found) {
    SimCmd_AppendResult(interp, "console trigger not found (%s) ", argv[1]);
    return 1;
  }
  for (Console_TriggerEntry** at = &console->triggers; *at; at = &(*at)->next) {
    if (*at == found) {
      *at = found->next;
      break;
    }
  }
  if (console->trigger_count) --console->trigger_count;
  SimCmd_AppendResult(interp, "%s", found->procedure);
  Tracked_Free(found, __FILE__, __LINE__);
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayConsoleListCmd) {
  (void)argc;
  (void)argv;
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  ConsoleDevice* console = mcm ? mcm->console : nullptr;
  for (Console_TriggerEntry* e = console ? console->triggers : nullptr; e; e = e->next)
    SimCmd_AppendResult(interp, "\"%s\" -> {%s}\n", e->string, e->procedure);
  return 0;
}

// ---------------------------------------------------------------------------
// PID tracking.

TRIGGER_HANDLER(TriggerTrackPIDCmd) {
  (void)argc;
  uint64_t pid = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, "pid track", "pid", &pid);
  if (!m) return 1;
  if (!Procedure_Fits(interp, argv[2])) return 1;
  auto* e = static_cast<PID_TrackEntry*>(
      Tracked_Calloc(sizeof(PID_TrackEntry), sizeof(PID_TrackEntry), "PID_TrackEntry", __FILE__, __LINE__));
  if (!e) {
    SimCmd_AppendResult(interp, "internal error: pid track: failed to allocate PID track hash entry");
    return 1;
  }
  e->link.key1 = pid;
  std::snprintf(e->procedure, sizeof e->procedure, "%s", argv[2]);
  PID_Track_Add(m, e);
  if (PID_TrackEntry* found = PID_Track_Find(m, pid)) SimCmd_AppendResult(interp, "%s", found->procedure);
  return 0;
}

TRIGGER_HANDLER(TriggerClearPIDTrackCmd) {
  (void)argc;
  uint64_t pid = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, "PID track clear", "pid", &pid);
  if (!m) return 1;
  while (PID_TrackEntry* e = PID_Track_Remove(m, pid)) {
    SimCmd_AppendResult(interp, "%s", e->procedure);
    Tracked_Free(e, __FILE__, __LINE__);
  }
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayPIDTrackCmd) {
  (void)argc;
  uint64_t pid = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, "pid track display", "pid", &pid);
  if (!m) return 1;
  if (PID_TrackEntry* e = PID_Track_Find(m, pid)) SimCmd_AppendResult(interp, "%s", e->procedure);
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayPIDTrackListCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  bool first = true;
  HASH2_Table* table = m->triggers ? m->triggers->pid_table : nullptr;
  for (HASH2_Entry* e = table ? table->first : nullptr; e; e = e->order_next) {
    if (!first) SimCmd_AppendResult(interp, "\n");
    SimCmd_AppendResult(interp, "%lld -> %s", static_cast<long long>(e->key1),
                        reinterpret_cast<PID_TrackEntry*>(e)->procedure);
    first = false;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PC and real-address PC triggers.

TRIGGER_HANDLER(TriggerSetPcCmd) {
  (void)argc;
  return Set_Pc(sel, interp, argv, "pc trigger", PC_Trigger_Set, Trigger_Find_PC);
}

TRIGGER_HANDLER(TriggerSetRealPCCmd) {
  (void)argc;
  return Set_Pc(sel, interp, argv, "RealPC trigger", RealPC_Trigger_Set, Trigger_Find_RealPC);
}

TRIGGER_HANDLER(TriggerClearPcCmd) {
  (void)argc;
  return Clear_Pc(sel, interp, argv, "pc trigger", PC_Trigger_Remove);
}

TRIGGER_HANDLER(TriggerClearRealPCCmd) {
  (void)argc;
  return Clear_Pc(sel, interp, argv, "real pc trigger", RealPC_Trigger_Remove);
}

TRIGGER_HANDLER(TriggerDisplayPcAddrCmd) {
  (void)argc;
  return Show_Pc(sel, interp, argv, "pc trigger", Trigger_Find_PC);
}

TRIGGER_HANDLER(TriggerDisplayRealPCAddrCmd) {
  (void)argc;
  return Show_Pc(sel, interp, argv, "pc trigger", Trigger_Find_RealPC);
}

TRIGGER_HANDLER(TriggerDisplayPcListCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  List_Pc(interp, m->triggers ? m->triggers->pc_table : nullptr, "0x%016llX");
  return 0;
}

TRIGGER_HANDLER(TriggerDisplayRealPCListCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  List_Pc(interp, m->triggers ? m->triggers->real_pc_table : nullptr, "0x%016llX ");
  return 0;
}

// ---------------------------------------------------------------------------
// Cycle triggers.

TRIGGER_HANDLER(TriggerSetCycleCmd) {
  (void)argc;
  uint64_t target = 0;
  GenericMachine* m = Machine_And_Number(sel, interp, argv, "cycle trigger", "cycles", &target);
  if (!m) return 1;
  auto* info = static_cast<CycleInfo_s*>(
      Tracked_Calloc(sizeof(CycleInfo_s), sizeof(CycleInfo_s), "CycleInfo_s", __FILE__, __LINE__));
  if (!info) {
    SimCmd_AppendResult(interp, "cycle trigger: error allocating CycleInfo_s structure");
    return 1;
  }
  MCM* mcm = SimCmdSelection_GetMcm(sel);
  if (!mcm && m->mcm_count > 0 && m->mcms) mcm = m->mcms[0];
  uint64_t now = 0;
  if (!m->sim)
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  else
    now = Machine_Current_Cycles(m);
  // A target already passed waits nothing: the job fires at its first
  // dispatch.
  info->mcm = mcm;
  info->cycles_to_wait = target > now ? static_cast<int64_t>(target - now > INT64_MAX ? INT64_MAX : target - now) : 0;
  info->procedure = Tracked_Strdup(argv[2], __FILE__, __LINE__);
  if (!Trigger_Delay_Job_New(mcm, info)) {
    Tracked_Free(info->procedure, __FILE__, __LINE__);
    Tracked_Free(info, __FILE__, __LINE__);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Memory triggers.

TRIGGER_HANDLER(TriggerSetMemorySystemReadCmd) {
  (void)argc;
  return Set_Memory(sel, interp, argv, MEMTRIG_READ);
}
TRIGGER_HANDLER(TriggerSetMemorySystemWriteCmd) {
  (void)argc;
  return Set_Memory(sel, interp, argv, MEMTRIG_WRITE);
}
TRIGGER_HANDLER(TriggerSetMemorySystemRWCmd) {
  (void)argc;
  return Set_Memory(sel, interp, argv, MEMTRIG_READ | MEMTRIG_WRITE);
}
TRIGGER_HANDLER(TriggerClearMemorySystemReadCmd) {
  (void)argc;
  return Clear_Memory(sel, interp, argv, MEMTRIG_READ);
}
TRIGGER_HANDLER(TriggerClearMemorySystemWriteCmd) {
  (void)argc;
  return Clear_Memory(sel, interp, argv, MEMTRIG_WRITE);
}
TRIGGER_HANDLER(TriggerClearMemorySystemRWCmd) {
  (void)argc;
  return Clear_Memory(sel, interp, argv, MEMTRIG_READ | MEMTRIG_WRITE);
}

TRIGGER_HANDLER(TriggerDisplayMemorySystemListCmd) {
  (void)argc;
  GenericMachine* m = Machine_Of(sel, interp, argv[0]);
  if (!m) return 1;
  bool first = true;
  for (Memory_Trigger* t = MemTrigger_FirstEnabled(m->triggers); t; t = MemTrigger_NextEnabled(t)) {
    if (!first) SimCmd_AppendResult(interp, "\n");
    SimCmd_AppendResult(interp, "{ %s addr1 0x%016llX addr2 0x%016llX translate %d proc \"%s\" }",
                        MemTrigger_KindText(static_cast<int>(t->kind)), static_cast<ull>(t->start),
                        static_cast<ull>(t->end), static_cast<int>(t->translate), t->action.procedure);
    first = false;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Register triggers.

TRIGGER_HANDLER(PPC_TriggerGPRCmd) {
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t) {
    SimCmd_AppendResult(interp, "%s: Need to define a thread", argv[0]);
    return 1;
  }
  int n = 0;
  if (Reg_Trigger_Parse_Number(interp, "gpr", 32, argc, argv, &n) != 0) return 1;
  char name[REG_TRIGGER_NAME_LEN];
  std::snprintf(name, sizeof name, "gpr:%d", n);
  return Hand_To_Service(interp, name, &t->GPR[n].trigger, argc, argv);
}

TRIGGER_HANDLER(PPC_TriggerSPRCmd) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "?%s: need spr name?", argv[0]);
    return 1;
  }
  ThreadState* t = SimCmdSelection_GetThread(sel);
  if (!t || !t->processor) {
    SimCmd_AppendResult(interp, "%s: Need to define a thread", argv[0]);
    return 1;
  }
  GenericMachine* m = SimCmdSelection_GetMachine(sel);
  ProcessorState* p = t->processor;
  const char* typed = argv[1];
  const char* name = typed;
  if (strcasecmp(name, "dma_u") == 0)
    name = "dmau";
  else if (strcasecmp(name, "dma_l") == 0)
    name = "dmal";
  else if (strcasecmp(name, "hid_g") == 0)
    name = "HID2";
  const int number = SPR_Number_By_Name(p, name);
  if (number == SPR_NONE) {
    const int position = Register_Find_By_Name(p, name);
    Reg_Trigger_Desc** place = position != REGISTER_NOT_FOUND ? Register_Lookup_For_Trigger(t, position) : nullptr;
    if (place) {
      Hand_To_Service(interp, typed, place, argc, argv);
      return 0;
    }
    SimCmd_AppendResult(interp, "Register Trigger Error: Unknown spr name: %s\n", typed);
    SimCmd_AppendResult(interp, "Use 'display spr [list|values]' to see the supported sprs.\n");
    return Spr_Error(m);
  }
  if (!SPR_Is_Defined(p, number)) {
    SimCmd_AppendResult(interp, "Error: Invalid spr: %s\n", typed);
    SimCmd_AppendResult(interp, "Use 'display spr [list|values]' to see the supported sprs.\n");
    return Spr_Error(m);
  }
  // The SPR's own slot carries its trigger record, as a GPR's does.
  const char* spr_name = SPR_Get_Name(p, number);
  Reg_Trigger_Desc** place = Slot_Trigger(t->register_file, spr_name ? spr_name : name);
  if (!place) place = Slot_Trigger(p->register_file, spr_name ? spr_name : name);
  if (!place) {
    SimCmd_AppendResult(interp, "Register Trigger Error: spr %s has no register of its own to watch\n", typed);
    return 1;
  }
  return Hand_To_Service(interp, spr_name ? spr_name : name, place, argc, argv);
}

SimCmdTable* PpcTrig_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("gpr", PPC_TriggerGPRCmd, -1, kShown, nullptr),
      SIMCMD_CMD("spr", PPC_TriggerSPRCmd, -1, kShown, nullptr),
      SIMCMD_SUB("erat", ERAT_Trigger_Table_Build, kShown),
      SIMCMD_SUB("tlb", TLB_Trigger_Table_Build, kShown),
  };
  return SimCmd_BuildTable("ppc_trig", rows);
}
