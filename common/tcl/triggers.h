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
struct Memory_Trigger;

// Bytes of the one shared call buffer, terminating zero included.
constexpr int TRIGGER_CMD_BUFFER_LEN = 4096;

// One association of an event name with a Tcl procedure (or command prefix).
struct Assoc_TriggerEntry {
  Assoc_TriggerEntry* link;  // work link of sorted listings only
  uint32_t enabled;          // 1 when a procedure is associated
  char event[256];
  char procedure[256];       // empty when none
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
  uint64_t pc_count;
  HASH2_Table* pc_table;
  uint64_t real_pc_count;
  HASH2_Table* real_pc_table;
  uint32_t mem_enabled_count;
  Memory_Trigger* mem_head;
  Memory_Trigger* mem_tail;
  TriggerMemSummary mem_summary[4];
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
TriggerTable* Triggers_Init();

void Assoc_Trigger_Declare(const char* event);
void Assoc_Trigger_Define(const char* event, const char* procedure);
// 1 on success; 0 when the event is not one of the declared names.
int Assoc_Trigger_Set(const char* event, const char* procedure);
// The procedure text that was enabled, or null when the event was not enabled.
const char* Assoc_Trigger_Clear(const char* event);
// The enabled association of the event, or null.
Assoc_TriggerEntry* Assoc_Trigger_Lookup(const char* event);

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
int Triggers_TCL_Call(TriggerTable* table, const char* procedure, const char* fmt, va_list args);

// Evaluates simulator-owned script text from simulation context, keeping the
// interpreter's result; an error becomes a warning.
int Trigger_Tcl_Eval(Tcl_Interp* interp, const char* command);
