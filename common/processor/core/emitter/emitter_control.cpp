// The event stream's settings: the tag table and the enable values, the
// emit control switch, the time domain, the transaction switches, and the
// simemit command tables that set them.
#include "common/processor/core/emitter/emitter_control.h"

#include <strings.h>

#include <cstring>

#include <tcl.h>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/config_parse.h"
#include "common/processor/config/time_domain.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/emitter/emitter_state.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "tools/emit_reader/emit_data.h"

namespace {

// The tag table: the command-level names of the record kinds.
struct TagRow {
  // A null name marks a free row, so the loops over the table test it before they compare or
  // print.
  const char* name;
  // Index into Emitter_Tag_Enables and Emitter.names, so usable values are 0 to 254. It has
  // nothing to do with the row's position: row 5 holds tag 27.
  int tag;
};
// The initialiser names all 100 rows, so a further entry does not compile until this number grows.
constexpr int kTagRows = 100;
// Not const, because TagTable_Add may fill a free row. The order here is the order in which
// simemit list prints, and an exact name search takes the first row that fits.
TagRow g_tags[kTagRows] = {
    {"Header_Record", 1},          {"Footer_Record", 2},         {"Memory_Write", 3},
    {"Memory_Read", 4},            {"Instructions", 5},          {"NMP_L3prefetch", 27},
    {"MU_READ", 28},               {"MU_WRITE", 29},             {"Dram_Write", 30},
    {"Dram_Read", 31},             {"MSR", 10},                  {"Olvex_Load", 12},
    {"Olvex_Unload", 13},          {"Pid_Killed", 14},           {"Pid_Creatd", 15},
    {"Pid_Exited", 16},            {"Pid_Execed", 17},           {"Pid_Resumed", 18},
    {"I-Page_Miss", 19},           {"D-Page_Miss", 20},          {"Config", 21},
    {"Memory_Data_Fault", 22},     {"Tid_Create", 32},           {"Tid_Kill", 33},
    {"ERAT_Init", 36},             {"ERAT_Invalidate", 37},      {"ERAT_Find_Mapping", 38},
    {"ERAT_Add_Mapping", 39},      {"SEGTAB_Lookup", 40},        {"PAGETAB_Lookup", 41},
    {"ITLB_Miss", 42},             {"DTLB_Miss", 43},            {"TLB_Inst_Miss", 44},
    {"TLB_Data_Miss", 45},         {"SLB_Inst_Miss", 46},        {"SLB_Data_Miss", 47},
    {"L1_ICache_Hit", 112},        {"L1_ICache_Miss", 113},      {"L1_DCache_Hit", 114},
    {"L1_DCache_Miss", 115},       {"L2_Cache_Hit", 116},        {"L2_Cache_Miss", 117},
    {"L3_Cache_Hit", 118},         {"L3_Cache_Miss", 119},       {"Data_Cache_Flush", 120},
    {"Inst_Cache_Flush", 121},     {"Cache_Addressed", 122},     {"Local_Cache_Miss", 123},
    {"Change_Flow", 96},           {"Data_Prefix", 97},          {"Enter_Idle", 50},
    {"Exit_Idle", 51},             {"Super_Mode", 52},           {"Problem_Mode", 53},
    {"KThread_Create", 54},        {"FIT_Interrupt", 55},        {"PIT_Interrupt", 56},
    {"Align_Exception", 57},       {"External_Int", 58},         {"Interrupt", 98},
    {"DTLB_Hit", 62},              {"ITLB_Hit", 63},             {"TLB_Inst_Hit", 64},
    {"TLB_Data_Hit", 65},          {"SLB_Hit", 66},              {"Kernel_Load_Done", 67},
    {"Kernel_Thread_Call", 68},    {"Kernel_MMap_Call", 69},     {"Start_Stats", 238},
    {"Stop_Stats", 239},           {"Time_Print", 247},          {"Apu_Inst", 80},
    {"Apu_Mem_Read", 81},          {"Apu_Mem_Write", 82},        {"Apu_DMA_IN", 83},
    {"Apu_Task_Assign", 85},       {"Apu_Task_Start", 86},       {"Apu_Task_Done", 87},
    {"Apu_Annotations", 90},       {"Apu_Ops", 92},              {"Apu_Pipe_Trans", 93},
    {"Apu_Wait", 88},              {"Apu_Perf", 94},             {"Apu_DMA_TG_Status_RQ", 160},
    {"Apu_DMA_TG_Complete", 161},  {"Apu_DMA_TG_Status_Qry", 162}, {"Ppu_DMA_TG_Status_RQ", 163},
    {"Ppu_DMA_TG_Complete", 164},  {"Ppu_DMA_TG_Intr", 165},     {"Ppu_DMA_TG_Status_Qry", 166},
    {"SPU_Load", 167},             {"SPU_Store", 168},           {"Dump_Stats", 240},
    {"Real_Mem_Write", 241},       {"Real_Mem_Read", 242},       {"Bus_Wait", 243},
    {"LPIDR", 244},                {"Annotations", 245},         {"Mtrace", 248},
    {"Transaction", 246},
};

constexpr uint32_t kShown = SIMCMD_REVEALED;

// Replaces a stored Tcl object and returns the new one, which the caller must put back in the same
// field, since the old reference is released here. Tcl copies the text, so argv need not outlive
// the command. The new object starts with no references; the increment makes the field its owner.
Tcl_Obj* Keep(Tcl_Obj* old, const char* text) {
  if (old) Tcl_DecrRefCount(old);
  Tcl_Obj* obj = Tcl_NewStringObj(text, -1);
  Tcl_IncrRefCount(obj);
  return obj;
}

// The text belongs to the object and is good only while the field still holds it; an unset field
// reads as an empty text.
const char* Text_Of(Tcl_Obj* obj) { return obj ? Tcl_GetString(obj) : ""; }

const char* On_Off(int on) { return on ? "on" : "off"; }

// The emit control switch, and the stream with it. Switching it on lets a
// stream whose writer gave up start again once its readers are ready.
void Set_Control(Tcl_Interp* interp, int on) {
  // Both fields must be set before emitter_emit_config, which reads them to decide whether records
  // flow. Switching off goes through the same call: it clears Emitter_Records_On and withdraws the
  // watch on the threads. config_written is left alone, so a stream that is stopped and started
  // again does not repeat its Header and Config records.
  Emitter.control_switch = on;
  if (on) Emitter.gave_up = 0;
  emitter_emit_config();
  SimCmd_AppendResult(interp, "Emit Control is %s", On_Off(on));
}

// ---------------------------------------------------------------------------
// simemit

int emitsetCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  // argv[1] and argv[2] are read without a test of argc; the count of 2 in this command's table
  // row has to agree with that.
  const char* name = argv[1];
  int value = 0;
  // A value that is no number changes nothing (Tcl's message says why).
  if (Tcl_GetInt(interp, argv[2], &value) != TCL_OK) return TCL_ERROR;
  // The word ALL is taken before the table search and sets every tag at once, in any letter case.
  // This path leaves no result text.
  if (strcasecmp(name, "ALL") == 0) {
    // Any nonzero value selects the tag. A negative one is stored as its unsigned pattern and
    // comes back unchanged through the cast in status and list: -1 is kept as 0xFFFFFFFF and
    // printed as -1.
    for (uint32_t& enable : Emitter_Tag_Enables) enable = static_cast<uint32_t>(value);
    Emitter_Update_Watch();
    return TCL_OK;
  }
  // Accepts an unambiguous beginning of a name too: "Trans" finds Transaction, tag 246, and the
  // reply then shows the full name from Emitter.names.
  const int tag = TagTable_Lookup(name);
  if (tag < 0 || tag >= EMITTER_TAGS) {
    SimCmd_AppendResult(interp, "error: emit entry %s not found", name);
    return TCL_ERROR;
  }
  Emitter_Tag_Enables[tag] = static_cast<uint32_t>(value);
  // The fast paths do not look at the enable values, only at the watch words. Without this call a
  // newly selected tag could stay unwritten while the stream is on, and a deselected one would
  // keep the fast paths closed.
  Emitter_Update_Watch();
  SimCmd_AppendResult(interp, "%s = %d", Emitter.names[tag] ? Emitter.names[tag] : name, value);
  return TCL_OK;
}

// Wants the whole name, in any letter case; unlike set, it does not go through TagTable_Lookup and
// takes no shortened names.
int emitstatusCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  for (const TagRow& row : g_tags) {
    if (row.name && strcasecmp(row.name, argv[1]) == 0 && row.tag >= 0 && row.tag < EMITTER_TAGS) {
      SimCmd_AppendResult(interp, "%d", static_cast<int>(Emitter_Tag_Enables[row.tag]));
      return TCL_OK;
    }
  }
  SimCmd_AppendResult(interp, "error: emit entry %s not found", argv[1]);
  return TCL_ERROR;
}

int emitlistCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  for (const TagRow& row : g_tags) {
    if (!row.name) continue;
    // The range test keeps a row with a tag outside the enable array from being read past its end;
    // such a row prints 0.
    const int value = row.tag >= 0 && row.tag < EMITTER_TAGS ? static_cast<int>(Emitter_Tag_Enables[row.tag]) : 0;
    SimCmd_AppendResult(interp, "{%s}  %d\n", row.name, value);
  }
  return TCL_OK;
}

int emitControlCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char* argv[]) {
  int ok = 0;
  const int on = Parse_Bool(argv[1], &ok);
  if (!ok) {
    // (The boolean parser leaves Tcl's own message behind.)
    Tcl_ResetResult(interp);
    SimCmd_AppendResult(interp, "\nUsage: %s [on|off]", argv[0]);
    return TCL_ERROR;
  }
  Set_Control(interp, on);
  return TCL_OK;
}

int emitstartCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Set_Control(interp, 1);
  return TCL_OK;
}

int emitstopCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  Set_Control(interp, 0);
  return TCL_OK;
}

// The first call makes the segments, and since all_ready is then 0 no record is written by the
// loop. Once the stream is on, a repeated call finds the ring in place and only writes one more
// Header for the first MCM of each machine, newest machine first.
int emitinitCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  emitter_shm_init();
  // Emitter_Records_On is tested again at every step because emitter_next_record can wait on a
  // full ring, give up and switch the stream off.
  for (GenericMachine* m = Machine_List; m && Emitter_Records_On; m = m->next) {
    if (m->number_of_MCMs < 1 || !m->mcms || !m->mcms[0]) continue;
    emit_data* header = emitter_next_record();
    if (!header) break;
    emitter_fill_header_mcm(header, TAG_HEADER, m->mcms[0]);
    Emitter_Publish(header);
  }
  return TCL_OK;
}

// Returns TCL_OK whether or not the readers came; a failed wait shows as the warning and the stop
// request made by Emitter_Wait_Ready. With no machine in the list it does not wait at all.
int emitreadyCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  emitter_shm_init();
  // Leaving at the first failure avoids spending the full waiting time again for each further
  // machine.
  for (GenericMachine* m = Machine_List; m; m = m->next)
    if (!Emitter_Wait_Ready()) break;
  return TCL_OK;
}

// Takes a varying number of words, hence the -1 in its table row and the argc tests here: none
// reports the domain in use, "list" names the machines, a machine with "list" names its domains,
// and a machine with a domain selects it.
int emitdomainCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    const time_domain* domain = Emitter_Domain();
    SimCmd_AppendResult(interp, "%s", domain && domain->name ? domain->name : "none");
    return TCL_OK;
  }
  if (std::strcmp(argv[1], "list") == 0) {
    Machine_ListNames(interp);
    return TCL_OK;
  }
  // Reached only when the word is not "list", which is tested first.
  GenericMachine* m = Machine_FindByName(argv[1]);
  if (!m) {
    SimCmd_AppendResult(interp, "? Unknown machine: %s", argv[1]);
    return TCL_ERROR;
  }
  if (argc < 3) {
    SimCmd_AppendResult(interp, "Usage: %s {machine-name} {domain-name}", argv[0]);
    return TCL_ERROR;
  }
  if (std::strcmp(argv[2], "list") == 0) {
    const char* separator = "";
    for (const time_domain* d = m->domains.head; d; d = d->next) {
      SimCmd_AppendResult(interp, "%s%s", separator, d->name ? d->name : "");
      separator = " ";
    }
    return TCL_OK;
  }
  time_domain* domain = TimeDomain_FindByName(&m->domains.head, argv[2]);
  if (!domain) {
    SimCmd_AppendResult(interp, "? Unknown time domain: %s", argv[2]);
    return TCL_ERROR;
  }
  // One domain serves the time stamps of all machines. The pointer leads into this machine's own
  // list, and emitter_machine_exit drops it when that machine quits, after which the default
  // domain applies again.
  Emitter_Set_Domain(domain);
  SimCmd_AppendResult(interp, "%s", domain->name ? domain->name : "");
  return TCL_OK;
}

// ---------------------------------------------------------------------------
// trans filter and trans action

int transFilterPatCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "%s", Text_Of(Emitter.filter_pattern));
    return TCL_OK;
  }
  // Storing a pattern also switches the filter on, so no separate "on" is needed; asking for the
  // pattern leaves the switch as it was.
  Emitter.filter_pattern = Keep(Emitter.filter_pattern, argv[1]);
  Emitter.filter_on = 1;
  return TCL_OK;
}

int transFilterOnCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  // Takes effect only with a pattern stored: Emitter_Transaction_Wanted ignores a filter that is
  // on but has none.
  Emitter.filter_on = 1;
  return TCL_OK;
}

int transFilterOffCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  // The pattern is kept, so "on" resumes with the same one.
  Emitter.filter_on = 0;
  return TCL_OK;
}

int transFilterStatusCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  // Prints, for a pattern ^L2 in use, {filter on pattern {^L2}}.
  SimCmd_AppendResult(interp, "{filter %s pattern {%s}}", On_Off(Emitter.filter_on), Text_Of(Emitter.filter_pattern));
  return TCL_OK;
}

int transActionProcCmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "%s", Text_Of(Emitter.action_proc));
    return TCL_OK;
  }
  // As with the filter, storing a procedure switches the action on. The text is kept as one word,
  // the command's name: it cannot carry extra arguments.
  Emitter.action_proc = Keep(Emitter.action_proc, argv[1]);
  Emitter.action_on = 1;
  return TCL_OK;
}

int transActionOnCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Emitter.action_on = 1;
  return TCL_OK;
}

int transActionOffCmd(SimCmdSelection*, Tcl_Interp*, int, const char*[]) {
  Emitter.action_on = 0;
  return TCL_OK;
}

int transActionStatusCmd(SimCmdSelection*, Tcl_Interp* interp, int, const char*[]) {
  SimCmd_AppendResult(interp, "{action %sproc { %s}}", On_Off(Emitter.action_on), Text_Of(Emitter.action_proc));
  return TCL_OK;
}

}  // namespace

// Puts the settings back to their defaults: no tag selected, control switch on, both transaction
// switches off. emitter_init forgets the segments without detaching them, so a program that has
// made some must call emitter_exit first, or nothing here can remove them later.
void Emitter_State_Init() {
  emitter_init();
  if (DebugFlag_IsOn(DEBUG_UP)) DEBUG_MESSAGE("UP", nullptr, nullptr, "Initializing emitter state");
  for (int tag = 0; tag < EMITTER_TAGS; ++tag) {
    Emitter_Tag_Enables[tag] = 0;
    Emitter.names[tag] = nullptr;
  }
  // Builds the reverse map from tag to name that the reply of simemit set uses; tags without a row
  // stay null.
  for (const TagRow& row : g_tags)
    if (row.name && row.tag >= 0 && row.tag < EMITTER_TAGS) Emitter.names[row.tag] = row.name;
  // On from the start, so that ready readers are enough to start the stream without a simemit
  // command.
  Emitter.control_switch = 1;
  Emitter.gave_up = 0;
  Emitter.domain = nullptr;
  Emitter.filter_on = 0;
  Emitter.action_on = 0;
  // The objects are released before the fields are cleared; on the first call both are null, as
  // Emitter starts zeroed.
  if (Emitter.filter_pattern) Tcl_DecrRefCount(Emitter.filter_pattern);
  if (Emitter.action_proc) Tcl_DecrRefCount(Emitter.action_proc);
  Emitter.filter_pattern = nullptr;
  Emitter.action_proc = nullptr;
  Emitter.set_up = 0;
  // With no segments this only turns records off and withdraws a watch left from before, so it
  // comes after the tags are cleared.
  emitter_emit_config();
}

int TagTable_Add(const char* name) {
  for (int row = 0; row < kTagRows; ++row) {
    if (g_tags[row].name) continue;
    g_tags[row].name = name;
    g_tags[row].tag = row;
    return row;
  }
  return 0;
}

// Finds a tag by name without regard to letter case. A complete name wins at once; otherwise the
// text must begin exactly one row's name. "Header" gives 1, while "DTLB" begins both DTLB_Miss and
// DTLB_Hit and gives -1, the same answer as for an unknown or null name.
int TagTable_Lookup(const char* name) {
  if (!name) return -1;
  for (const TagRow& row : g_tags)
    if (row.name && strcasecmp(row.name, name) == 0) return row.tag;
  const size_t length = std::strlen(name);
  int found = -1;
  for (const TagRow& row : g_tags) {
    if (!row.name || strncasecmp(row.name, name, length) != 0) continue;
    // A second match makes the short form ambiguous, so the search ends here rather than prefer
    // the earlier row.
    if (found >= 0) return -1;
    found = row.tag;
  }
  return found;
}

// Walks the table by position, not by tag: row 0 gives Header_Record with tag 1. Outside 0 to 99
// it returns false and leaves both outputs untouched; a free row returns true with a null name.
bool TagTable_Row(int row, const char** name, int* tag) {
  if (row < 0 || row >= kTagRows) return false;
  *name = g_tags[row].name;
  *tag = g_tags[row].tag;
  return true;
}

namespace {

// The action procedure's answer about one record's pairs (1: wanted).
int Action_Wanted(Tcl_Interp* interp, const char* const* pairs, int count) {
  // The procedure and one list: the transaction's texts are never part
  // of a script.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // The list is held across the call because the evaluation takes and drops references of its own.
  Tcl_IncrRefCount(list);
  for (int i = 0; i < count; ++i) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(pairs[i], -1));
  Tcl_Obj* words[2] = {Emitter.action_proc, list};
  // The procedure may itself store another action procedure, and Keep would then release this
  // object while it is still being run; the extra reference prevents that.
  Tcl_IncrRefCount(words[0]);
  // Both start at 1, so just one outcome refuses the record: the call succeeds and its result is a
  // Tcl boolean that is false, such as 0, no or off. An error, an empty result or any other text
  // lets the record through.
  int value = 1;
  int wanted = 1;
  // Evaluated at global level, so the procedure does not depend on the variables of whatever Tcl
  // procedure is running at the moment.
  if (Tcl_EvalObjv(interp, 2, words, TCL_EVAL_GLOBAL) == TCL_OK &&
      Tcl_GetBooleanFromObj(nullptr, Tcl_GetObjResult(interp), &value) == TCL_OK && !value)
    wanted = 0;
  Tcl_DecrRefCount(words[0]);
  Tcl_DecrRefCount(list);
  return wanted;
}

}  // namespace

// Asks the filter first and the action only if the filter accepts, so the Tcl procedure is not run
// for records already refused. Without an interpreter, or with neither switch in effect, every
// record is wanted.
int Emitter_Transaction_Wanted(const char* text, const char* const* pairs, int count) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!interp) return 1;
  const bool filter = Emitter.filter_on && Emitter.filter_pattern;
  const bool action = Emitter.action_on && Emitter.action_proc;
  // Returns before the interpreter's state is saved, which keeps the usual case cheap.
  if (!filter && !action) return 1;
  // The simulation may be inside any command: its result stays as it is.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  int wanted = 1;
  if (filter) {
    Tcl_Obj* subject = Tcl_NewStringObj(text ? text : "", -1);
    Tcl_IncrRefCount(subject);
    // Tcl answers 1 for a match, 0 for none and -1 for a pattern that does not compile, so a
    // malformed pattern refuses every record. The match is not anchored: L2 accepts any
    // description that contains it.
    if (Tcl_RegExpMatchObj(interp, subject, Emitter.filter_pattern) != 1) wanted = 0;
    Tcl_DecrRefCount(subject);
  }
  if (wanted && action) wanted = Action_Wanted(interp, pairs, count);
  // The saved state must be given back exactly once, which also frees it; an early return added
  // between the save and this line would leak it and leave the interpreter's result changed.
  Tcl_RestoreInterpState(interp, saved);
  return wanted;
}

// The filter is not consulted here, even when it is on. The interpreter's state is saved and
// restored around the call for the same reason as in Emitter_Transaction_Wanted.
int Emitter_Action_Wanted(const char* const* pairs, int count) {
  Tcl_Interp* interp = Sim_Globals.interp;
  if (!interp || !Emitter.action_on || !Emitter.action_proc) return 1;
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  const int wanted = Action_Wanted(interp, pairs, count);
  Tcl_RestoreInterpState(interp, saved);
  return wanted;
}

// The number in each row is the count of words after the command. It has to cover what the handler
// reads from argv, since set, status and control do not test argc themselves. The rows are static,
// so they outlive this call.
SimCmdTable* Simemit_CmdTable(const char* name) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("set", emitsetCmd, 2, kShown, "{name} {value}"),
      SIMCMD_CMD("status", emitstatusCmd, 1, kShown, "{name}"),
      SIMCMD_CMD("list", emitlistCmd, 0, kShown, nullptr),
      SIMCMD_CMD("control", emitControlCmd, 1, kShown, "{on|off}"),
      SIMCMD_CMD("start", emitstartCmd, 0, kShown, nullptr),
      SIMCMD_CMD("stop", emitstopCmd, 0, kShown, nullptr),
      SIMCMD_CMD("init", emitinitCmd, 0, kShown, nullptr),
      SIMCMD_CMD("ready", emitreadyCmd, 0, kShown, nullptr),
      SIMCMD_CMD("domain", emitdomainCmd, -1, kShown, "{machine-name} {domain-name}"),
      SIMCMD_SUB("trans", TransConfig_CmdTable, kShown),
  };
  return SimCmd_BuildTable(name ? name : "simemit", rows);
}

// The level between simemit and the two transaction switches, giving commands such as simemit
// trans filter pat. The name passed in is ignored, here and in the two tables below.
SimCmdTable* TransConfig_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_SUB("filter", TransFilter_CmdTable, kShown),
      SIMCMD_SUB("action", TransAction_CmdTable, kShown),
  };
  return SimCmd_BuildTable("transConfig", rows);
}

SimCmdTable* TransFilter_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("pat", transFilterPatCmd, 1, kShown, "{pattern}"),
      SIMCMD_CMD("on", transFilterOnCmd, 0, kShown, nullptr),
      SIMCMD_CMD("off", transFilterOffCmd, 0, kShown, nullptr),
      SIMCMD_CMD("status", transFilterStatusCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("transFilter", rows);
}

// Mirrors the filter's table, with proc in the place of pat.
SimCmdTable* TransAction_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("proc", transActionProcCmd, 1, kShown, "{tcl proc}"),
      SIMCMD_CMD("on", transActionOnCmd, 0, kShown, nullptr),
      SIMCMD_CMD("off", transActionOffCmd, 0, kShown, nullptr),
      SIMCMD_CMD("status", transActionStatusCmd, 0, kShown, nullptr),
  };
  return SimCmd_BuildTable("transAction", rows);
}
