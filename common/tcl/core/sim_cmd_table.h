// Command tables, the word-by-word dispatcher and the selection record that
// every command handler receives.
#pragma once

#include <cstdarg>
#include <cstdint>

#include <tcl.h>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct ConfigObject;
struct GenericMachine;
struct MCM;
struct ProcessorState;
struct ThreadState;

// ---------------------------------------------------------------------------
// Selection record: what a command line acts on. Lives on the stack of the
// Tcl command for one line; handlers of the global commands receive null.
struct SimCmdSelection {
  ConfigObject* config;      // configuration object of the machine, or null
  GenericMachine* machine;   // machine named by the Tcl command, or null
  int32_t mcm_index;         // -1 = not given
  MCM* mcm;                  // resolved on first use
  int32_t cpu_index;         // -1 = not given
  ProcessorState* cpu;       // resolved on first use
  int32_t thread_index;      // -1 = not given
  ThreadState* thread;       // resolved on first use
};

void SimCmdSelection_Init(SimCmdSelection* sel);
ConfigObject* SimCmdSelection_GetConfig(const SimCmdSelection* sel);
GenericMachine* SimCmdSelection_GetMachine(const SimCmdSelection* sel);
int SimCmdSelection_Level(const SimCmdSelection* sel);
void SimCmdSelection_SetMcmNum(SimCmdSelection* sel, int n);
void SimCmdSelection_SetCpuNum(SimCmdSelection* sel, int n);
void SimCmdSelection_SetThreadNum(SimCmdSelection* sel, int n);
// Its resolvers are in common/processor/core/run/sim_cmd_resolve.h.

// ---------------------------------------------------------------------------
// Handlers. argv[0] is the full command path as typed (valid only while the
// handler runs), argv[1..argc-1] the words after the handler's word.
// Return 0 for success, anything else for failure; text goes to the result
// through SimCmd_AppendResult.
using SimCmdHandler = int (*)(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// Form used by entries that carry an extra argument.
using SimCmdArgHandler = int (*)(SimCmdSelection* sel, void* extra, Tcl_Interp* interp, int argc,
                                 const char* argv[]);

struct SimCmdTable;
// A table builder: makes one table named after the word that leads to it.
using SimCmdTableBuilder = SimCmdTable* (*)(const char* name);

// Hide reasons: entries with a reason still run but stay out of listings
// until the reason is revealed.
enum SimCmdHideReason : uint32_t {
  SIMCMD_REVEALED = 0,
  SIMCMD_DEPRECATED = 1,
  SIMCMD_EXPERIMENTAL = 2,
  SIMCMD_GUI_ONLY = 3,
  SIMCMD_PRIVATE = 4,
};

struct SimCmdTableEntry {
  SimCmdTableEntry* next;
  char* name;               // copy of the command word, held in the table's storage
  void* handler;            // SimCmdHandler or SimCmdArgHandler (see takes_extra), or null
  const char* usage;        // borrowed synopsis, or null
  SimCmdTable* sub_table;   // table the word leads to, or null
  void* extra;              // non-null: handed to the handler before the interpreter
  int32_t expected_argc;    // words that must follow; -1 = any
  uint8_t is_sub_table;     // 1 for sub-table entries
  uint8_t hide_mask;        // 0, or 1 << (reason - 1)
  uint8_t mark;             // deletion mark; 0 at rest
  // Which signature `handler` has; kept apart from `extra` so that a
  // with-extra handler whose extra is 0 is never called in the plain form.
  uint8_t takes_extra;
};

// Memory of a table's entries (the table code's own; freed with the table).
struct SimCmdTableStore;

struct SimCmdTable {
  char* name;               // held in the table's own block; used only in messages
  uint32_t visited;         // work mark of listings and deletion; 0 at rest
  SimCmdTableEntry* entries;
  SimCmdTableStore* store;
};

// Word list of one dispatch: the words the Tcl command received, handed down
// every level so each can rebuild the full command path.
struct SimCmdArgs {
  int count;
  const char** words;
};

SimCmdTable* Init_SimCmdTable(const char* name);
void Add_SimCmdTableCmd(SimCmdTable* table, const char* name, SimCmdHandler handler,
                        const char* handler_name, int expected_argc, uint32_t hide_reason,
                        const char* usage);
void Add_SimCmdTableCmdArg(SimCmdTable* table, const char* name, SimCmdArgHandler handler,
                           const char* handler_name, void* extra, int expected_argc,
                           uint32_t hide_reason, const char* usage);
void Add_SimCmdTableSubTable(SimCmdTable* table, const char* name, SimCmdHandler handler,
                             const char* handler_name, SimCmdTableBuilder builder,
                             uint32_t hide_reason, const char* usage);
void Add_SimCmdTableExistingSubTable(SimCmdTable* table, const char* name, SimCmdTable* sub_table,
                                     uint32_t hide_reason, const char* usage);
void Replace_SimCmdTableCmd(SimCmdTable* table, const char* name, SimCmdArgHandler handler,
                            const char* handler_name, void* extra, int expected_argc,
                            uint32_t hide_reason, const char* usage);
void Add_SimCmdTableEntry(SimCmdTable* table, SimCmdTableEntry* entry);
SimCmdTableEntry* SimCmdTableLookup(SimCmdTable* table, const char* word);
SimCmdTable* SimCmdTable_GetSubTable(SimCmdTable* table, const char* word);
void SimCmdTable_ClearMarks(SimCmdTable* table);
void SimCmdTable_Delete(SimCmdTable* table);

// The hidden-reasons mask (one for the process; starts with every reason hidden).
extern uint32_t SimCmd_HiddenMask;
// The `reveal` command, also reached as a word of every table.
int ListHideReasons(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);

// ---------------------------------------------------------------------------
// Dispatch and help.
void SimCmdArgs_Set(SimCmdArgs* args, int argc, const char** argv);
// Status: 0 success or help asked for; 1 error; 2 listing because the word
// was missing or unknown. argv[1] is replaced during the call.
int SimCmdDispatch(SimCmdTable* table, SimCmdArgs* args, SimCmdSelection* sel, Tcl_Interp* interp,
                   int argc, const char* argv[]);

void SimCmd_VAppendResult(Tcl_Interp* interp, const char* fmt, va_list args);
void SimCmd_AppendResult(Tcl_Interp* interp, const char* fmt, ...) PELL_PRINTF(2, 3);

int SimCmd_ParseU64(Tcl_Interp* interp, const char* text, uint64_t* value, const char* what);
int SimCmd_ParseU32(Tcl_Interp* interp, const char* text, uint32_t* value, const char* what);

void SimCmd_ListTable(Tcl_Interp* interp, const char* path, const char* title, SimCmdTable* table);
void SimCmd_ListTableRecursive(Tcl_Interp* interp, SimCmdTable* table);
