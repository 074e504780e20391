// Callback lists and plug-in event listeners: optional modules hook into the
// fixed phases of the machine framework (defaults, configuration, memory
// set-up, fix, mode switch, statistics, quit) without the framework knowing
// them, and plug-ins listen to instruction-level events.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ConfigObject;
struct ThreadState;
struct SimCmdTable;
struct IOPDesc;

// Any callback function, stored type-erased; each list's registration and
// walk convert to and from the list's own call shape.
typedef void (*Callback_AnyFn)();

struct Callback_Function {
  Callback_Function* next;
  uint32_t priority;
  Callback_AnyFn function;
  void* argument;
};

// The fifteen list numbers.
enum : int {
  CALLBACK_LIST_DEFAULTS = 0,
  CALLBACK_LIST_SIMCONFIG = 1,
  CALLBACK_LIST_2 = 2,
  CALLBACK_LIST_MEMORY = 3,
  CALLBACK_LIST_SHUTDOWN = 4,
  CALLBACK_LIST_5 = 5,
  CALLBACK_LIST_STATS = 6,
  CALLBACK_LIST_FIX = 7,
  CALLBACK_LIST_SHUTDOWN2 = 8,
  CALLBACK_LIST_SWITCHMODE = 9,
  CALLBACK_LIST_10 = 10,
  CALLBACK_LIST_TCLTABLE = 11,
  CALLBACK_LIST_NAMED12 = 12,
  CALLBACK_LIST_13 = 13,
  CALLBACK_LIST_INTERNALERROR = 14,
  CALLBACK_LIST_COUNT = 15,
};

// Call shapes of the lists (the stored argument comes last).
typedef void (*Callback_DefaultsFn)(ConfigObject* config, void* argument);                 // 0
typedef void (*Callback_SimConfigFn)(GenericMachine* machine, ConfigObject* config,
                                     void* argument);                                      // 1
typedef void (*Callback_MachineFn)(GenericMachine* machine, void* argument);               // 2,3,4,5,7,8
typedef void (*Callback_StatsFn)(GenericMachine* machine, int zero, int verbose,
                                 void* argument);                                          // 6
typedef void (*Callback_SwitchModeFn)(GenericMachine* machine, int pending_mode,
                                      void* argument);                                     // 9
typedef int (*Callback_ClaimFn)(ThreadState* thread, int code);                            // 10
typedef SimCmdTable* (*Callback_TableBuilderFn)(const char* word);                         // 11
typedef void (*Callback_CmdTableFn)(SimCmdTable* table, void* argument);                   // 13
typedef void (*Callback_InternalErrorFn)();                                                // 14

// The list heads, by list number (walkers of other modules take them from here).
extern Callback_Function* Callback_Lists[CALLBACK_LIST_COUNT];

// Inserts in ascending priority; equal priorities keep registration order.
Callback_Function* Callback_Add(Callback_Function** head, uint32_t priority, Callback_AnyFn function,
                                void* argument);

Callback_Function* Callback_Register_Defaults(uint32_t priority, Callback_DefaultsFn function, void* argument);
Callback_Function* Callback_Register_SimConfig(uint32_t priority, Callback_SimConfigFn function, void* argument);
Callback_Function* Callback_Register_List2(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_Memory(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_Shutdown(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_List5(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_Stats(uint32_t priority, Callback_StatsFn function, void* argument);
Callback_Function* Callback_Register_Fix(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_Shutdown2(uint32_t priority, Callback_MachineFn function, void* argument);
Callback_Function* Callback_Register_SwitchMode(uint32_t priority, Callback_SwitchModeFn function, void* argument);
Callback_Function* Callback_Register_List10(uint32_t priority, Callback_ClaimFn function, void* argument);
// The argument of lists 11 and 12 is a tracked copy of the word.
Callback_Function* Callback_Register_TclTable(uint32_t priority, Callback_TableBuilderFn builder, const char* word);
Callback_Function* Callback_Register_Named12(uint32_t priority, Callback_AnyFn function, const char* name);
Callback_Function* Callback_Register_List13(uint32_t priority, Callback_CmdTableFn function, void* argument);
Callback_Function* Callback_Register_InternalError(uint32_t priority, Callback_InternalErrorFn function);

// Empties all fifteen heads (without freeing) and lets the optional modules
// register. Called once at start.
void Callbacks_Init();
void Callback_FreeList(Callback_Function** head);
// Frees and empties all fifteen lists (final clean-up).
void Callback_Init_All();

// Walks of the lists, in list order, for the framework's phases.
void Callback_Run_Defaults(ConfigObject* config);                              // 0
void Callback_Run_SimConfig(GenericMachine* machine, ConfigObject* config);     // 1
void Callback_Run_Machine(int list, GenericMachine* machine);                  // 2,3,4,5,7,8
void Callback_Run_Stats(GenericMachine* machine, int verbose);                 // 6
void Callback_Run_SwitchMode(GenericMachine* machine, int pending_mode);       // 9

// Adds list 11's sub-tables the table lacks, then calls list 13.
void Tcl_Register_Callbacks(SimCmdTable* table);
// Calls list 14 once; a nested call (an internal error inside a callback)
// returns at once.
void Callback_Run_InternalError();
// 1 as soon as a list-10 function claims the code, else 0.
int Callback_Run_Until_Claimed(ThreadState* thread, int code);

// Plug-in event listeners: each event's list is circular and doubly linked
// around a static sentinel whose function is null and whose argument is the
// event's name. New listeners go right after the sentinel; firing walks from
// the other side, so listeners run in registration order.
typedef void (*Listener_AnyFn)();
struct Listener {
  Listener* next;
  Listener* previous;
  Listener_AnyFn function;
  void* argument;  // not passed to the function
};

// Call shapes of the events.
typedef void (*Event_Instruction_PreExecution_Fn)(IOPDesc* record);
typedef void (*Event_Instruction_Commit_Fn)(IOPDesc* record, uint64_t value);
typedef void (*Event_Pipeline_Flush_Begin_Fn)(uint64_t a, uint64_t b, uint64_t c);
typedef void (*Event_Instruction_Flush_Fn)(uint64_t a);
typedef void (*Event_TwoValue_Fn)(uint64_t a, uint64_t b);  // PTE_Access, Attn_Inst, MFSPR, MTSPR

// The event's sentinel, by exact name; null for an unknown name.
Listener* Event_FindListeners(const char* event_name);
// Links a listener right after the sentinel (the registration order rule).
// Listeners of the two events fired for every instruction are watchers
// (common/utils/watch.h).
void Event_Link_Listener(Listener* sentinel, Listener* listener);
// Takes a linked listener off its event's list again (nothing for one that
// is not linked).
void Event_Unlink_Listener(Listener* sentinel, Listener* listener);
// Registers a listener of the event named exactly so (tag "Listener"): the
// new listener, or null after the warning "Attempt to register listener to
// unknown event (%s)" for a name that is no event. The argument is kept,
// not passed to the function.
Listener* Event_Register_Listener(const char* event_name, Listener_AnyFn function, void* argument);

// The sentinels, for the fire operations' one-comparison empty test.
extern Listener Event_Instruction_PreExecution_Listeners;
extern Listener Event_Instruction_Commit_Listeners;
extern Listener Event_Pipeline_Flush_Begin_Listeners;
extern Listener Event_Instruction_Flush_Listeners;
extern Listener Event_PTE_Access_Listeners;
extern Listener Event_Attn_Inst_Listeners;
extern Listener Event_MFSPR_Listeners;
extern Listener Event_MTSPR_Listeners;

void Event_Instruction_PreExecution_Fire_Slow(IOPDesc* record);
// Fired for every instruction: with no listener only the head is compared.
inline void Event_Instruction_PreExecution_Fire(IOPDesc* record) {
  if (Event_Instruction_PreExecution_Listeners.previous != &Event_Instruction_PreExecution_Listeners)
    Event_Instruction_PreExecution_Fire_Slow(record);
}
void Event_Instruction_Commit_Fire_Slow(IOPDesc* record, uint64_t value);
inline void Event_Instruction_Commit_Fire(IOPDesc* record, uint64_t value) {
  if (Event_Instruction_Commit_Listeners.previous != &Event_Instruction_Commit_Listeners)
    Event_Instruction_Commit_Fire_Slow(record, value);
}
void Event_Pipeline_Flush_Begin_Fire(uint64_t a, uint64_t b, uint64_t c);
void Event_Instruction_Flush_Fire(uint64_t a);
void Event_PTE_Access_Fire(uint64_t a, uint64_t b);
void Event_Attn_Inst_Fire(uint64_t a, uint64_t b);
void Event_MFSPR_Fire(uint64_t a, uint64_t b);
void Event_MTSPR_Fire(uint64_t a, uint64_t b);
