// Trigger events: named simulator events bound to Tcl procedures, and the
// path that calls a procedure from inside the simulation.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <tcl.h>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct GenericMachine;
struct HASH2_Table;
struct ThreadState;

// Bytes of the one shared call buffer, terminating zero included.
constexpr int TRIGGER_CMD_BUFFER_LEN = 4096;

// One association of an event name with a Tcl procedure (or command prefix).
struct Assoc_TriggerEntry {
  Assoc_TriggerEntry* link;  // work link of sorted listings only
  uint32_t enabled;          // 1 when a procedure is associated
  char event[256];
  char procedure[256];       // empty when none
};

// C-function actions of the simulator programming interface: the routine gets
// (argument, thread, address, length, translate flag) and its result is the
// trigger's result.
using trigger_callback_fn = int (*)(void* argument, ThreadState* thread, uint64_t address, uint32_t length,
                                    int flag);
struct trigger_callback {
  trigger_callback_fn function;
  void* argument;
};

// Kinds of a trigger action.
enum : uint32_t {
  TRIGGER_ACTION_CALLBACK = 0,
  TRIGGER_ACTION_TCL = 1,
};

// What an address or memory trigger calls; the triggers keep a copy.
struct Trigger_Action {
  uint32_t kind;               // TRIGGER_ACTION_TCL or TRIGGER_ACTION_CALLBACK
  trigger_callback* callback;  // kind TRIGGER_ACTION_CALLBACK
  char procedure[256];         // kind TRIGGER_ACTION_TCL
};

// Per-thread firing stamps of a trigger, indexed by the object-registry row
// of the thread (or SPE) that fired; grown on demand.
struct Trigger_FiringRecord {
  uint64_t* stamps;
  int32_t count;
};

// One memory trigger of a machine's list.
struct Memory_Trigger {
  Memory_Trigger* next;
  uint64_t start;
  uint64_t end;           // inclusive
  uint64_t last_address;  // access that fired last
  uint32_t last_size;
  uint32_t translate;     // 1: translated accesses; 0: real addresses
  uint32_t enabled;
  uint32_t kind;          // 1 read, 0 write
  Trigger_FiringRecord fired;
  Trigger_Action action;
};

// Range summary of one group of memory triggers.
struct TriggerMemSummary {
  uint32_t count;
  uint64_t lowest_start;
  uint64_t highest_end;
};

// One global table (associations, call buffer) and one per machine.
struct TriggerTable {
  uint32_t assoc_count;             // associations made and not cleared
  Tcl_HashTable* assoc_table;       // event name -> Assoc_TriggerEntry (global table)
  // The three counts below are also watchers of the machine's threads:
  // whatever takes one of them from or to 0 tells the watch words
  // (Watch_Interest(machine, WATCH_PC_TRIGGER, WATCH_REAL_PC_TRIGGER or
  // WATCH_MEMORY_TRIGGER, +1 or -1); common/utils/watch.h).
  uint64_t pc_count;
  HASH2_Table* pc_table;
  uint64_t real_pc_count;
  HASH2_Table* real_pc_table;
  uint32_t mem_enabled_count;
  Memory_Trigger* mem_head;
  Memory_Trigger* mem_tail;
  Memory_Trigger mem_removed;       // copy of the memory trigger removed last
  TriggerMemSummary mem_summary[4]; // index translate + 2 * kind
  uint64_t pid_count;
  HASH2_Table* pid_table;
  char cmd_buffer[TRIGGER_CMD_BUFFER_LEN];
};

// The global table; null before Assoc_Triggers_Init and after Assoc_Triggers_Quit.
extern TriggerTable* Assoc_Trigger_Global;

// The 29 event names, in declaration order.
extern const char* const Trigger_EventNames[29];

void Assoc_Triggers_Init();
void Assoc_Triggers_Quit();
// A machine's own table, all fields zero; the machine keeps it.
TriggerTable* Triggers_Init();
// Frees a table with every trigger it holds but its address triggers, which
// go with the machine's triggers (common/tcl/commands/machine_triggers.h).
void TriggerTable_Free(TriggerTable* table);

void Assoc_Trigger_Declare(const char* event);
void Assoc_Trigger_Define(const char* event, const char* procedure);
// 1 on success; 0 when the event is not one of the declared names.
int Assoc_Trigger_Set(const char* event, const char* procedure);
// The procedure text that was enabled, or null when the event was not enabled.
const char* Assoc_Trigger_Clear(const char* event);
// The enabled association of the event, or null.
Assoc_TriggerEntry* Assoc_Trigger_Lookup(const char* event);
// Appends the associations sorted by event name, "%s -> %s\n" for each
// enabled one and, with show_inactive, "%s -> inactive\n" for the others.
void Assoc_Trigger_List(Tcl_Interp* interp, int show_inactive);

// Firing. The formatted text must carry no outside text (numbers and
// simulator-owned words only): it is split as a Tcl list and each element is
// one argument of the procedure, so "{ sim m1 }" gives one argument.
int Assoc_Trigger_Fire(const char* event, const char* fmt, ...) PELL_PRINTF(2, 3);
int Raise_Assoc_Trigger(const char* event, const char* fmt, ...) PELL_PRINTF(2, 3);
int Raise_Assoc_Trigger_Common(const char* event, const char* fmt, va_list args);
// Safe form for any word that comes from outside (messages, file names, guest
// text): the procedure is called with ONE argument, the Tcl list of the words.
int Raise_Assoc_Trigger_Words(const char* event, std::initializer_list<std::string_view> words);

// Calls a trigger's procedure with the formatted argument text (same rules as
// Assoc_Trigger_Fire). The machine is not used.
int Trigger_Call(GenericMachine* machine, const char* procedure, const char* fmt, ...) PELL_PRINTF(3, 4);
int Trigger_Call_Words(GenericMachine* machine, const char* procedure,
                       std::initializer_list<std::string_view> words);
// Calls the procedure with each word as an argument of its own (the words
// may come from outside: they are never parsed).
int Trigger_Call_Args(GenericMachine* machine, const char* procedure,
                      std::initializer_list<std::string_view> words);
int Triggers_TCL_Call(TriggerTable* table, const char* procedure, const char* fmt, va_list args);

// Evaluates simulator-owned script text from simulation context, keeping the
// interpreter's result; an error becomes a warning.
int Trigger_Tcl_Eval(Tcl_Interp* interp, const char* command);

// Gives the utilities the event path and script evaluation. Start-up calls
// it once.
void Triggers_FillHooks();

// What the trigger core asks of the effective-address map above it: every
// map is dropped when an event's association changes, so that the fast paths
// see it. The map fills the slot at start-up; until then there is none.
struct TriggerEaMapHooks {
  void (*zap)(const char* cause, const char* file, int line);
};
struct TriggerHooks {
  TriggerEaMapHooks ea_map;
};
extern TriggerHooks Trigger_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const TriggerHooks Trigger_Hooks_Standins;
