// Callback lists and plug-in event listeners.
#include "common/common/runtime/callback.h"

#include <cstring>

#include "common/common/runtime/common_hooks.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"

Callback_Function* Callback_Lists[CALLBACK_LIST_COUNT];

namespace {

// Set while list 14 runs, so an internal error raised by one of its
// functions does not start the walk again.
bool internal_error_running = false;

template <typename Fn>
Callback_AnyFn erase(Fn fn) {
  return reinterpret_cast<Callback_AnyFn>(fn);
}

template <typename Fn>
Fn restore(Callback_AnyFn fn) {
  return reinterpret_cast<Fn>(fn);
}

Callback_Function* add_to(int list, uint32_t priority, Callback_AnyFn function, void* argument) {
  return Callback_Add(&Callback_Lists[list], priority, function, argument);
}

}  // namespace

Callback_Function* Callback_Add(Callback_Function** head, uint32_t priority, Callback_AnyFn function,
                                void* argument) {
  auto* entry = static_cast<Callback_Function*>(
      Tracked_Malloc(sizeof(Callback_Function), sizeof(Callback_Function), "Callback_Function",
                     __FILE__, __LINE__));
  entry->next = nullptr;
  entry->priority = priority;
  entry->function = function;
  entry->argument = argument;
  if (*head == nullptr || (*head)->priority > priority) {
    entry->next = *head;
    *head = entry;
    return entry;
  }
  // After every entry of equal or lower priority: registration order holds
  // among equals.
  Callback_Function* at = *head;
  while (at->next != nullptr && at->next->priority <= priority) at = at->next;
  entry->next = at->next;
  at->next = entry;
  return entry;
}

Callback_Function* Callback_Register_Defaults(uint32_t priority, Callback_DefaultsFn function, void* argument) {
  return add_to(CALLBACK_LIST_DEFAULTS, priority, erase(function), argument);
}
Callback_Function* Callback_Register_SimConfig(uint32_t priority, Callback_SimConfigFn function, void* argument) {
  return add_to(CALLBACK_LIST_SIMCONFIG, priority, erase(function), argument);
}
Callback_Function* Callback_Register_List2(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_2, priority, erase(function), argument);
}
Callback_Function* Callback_Register_Memory(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_MEMORY, priority, erase(function), argument);
}
Callback_Function* Callback_Register_Shutdown(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_SHUTDOWN, priority, erase(function), argument);
}
Callback_Function* Callback_Register_List5(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_5, priority, erase(function), argument);
}
Callback_Function* Callback_Register_Stats(uint32_t priority, Callback_StatsFn function, void* argument) {
  return add_to(CALLBACK_LIST_STATS, priority, erase(function), argument);
}
Callback_Function* Callback_Register_Fix(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_FIX, priority, erase(function), argument);
}
Callback_Function* Callback_Register_Shutdown2(uint32_t priority, Callback_MachineFn function, void* argument) {
  return add_to(CALLBACK_LIST_SHUTDOWN2, priority, erase(function), argument);
}
Callback_Function* Callback_Register_SwitchMode(uint32_t priority, Callback_SwitchModeFn function,
                                                void* argument) {
  return add_to(CALLBACK_LIST_SWITCHMODE, priority, erase(function), argument);
}
Callback_Function* Callback_Register_List10(uint32_t priority, Callback_ClaimFn function, void* argument) {
  return add_to(CALLBACK_LIST_10, priority, erase(function), argument);
}
Callback_Function* Callback_Register_TclTable(uint32_t priority, Callback_TableBuilderFn builder,
                                              const char* word) {
  return add_to(CALLBACK_LIST_TCLTABLE, priority, erase(builder), Tracked_Strdup(word, __FILE__, __LINE__));
}
Callback_Function* Callback_Register_Named12(uint32_t priority, Callback_AnyFn function, const char* name) {
  return add_to(CALLBACK_LIST_NAMED12, priority, function, Tracked_Strdup(name, __FILE__, __LINE__));
}
Callback_Function* Callback_Register_List13(uint32_t priority, Callback_CmdTableFn function, void* argument) {
  return add_to(CALLBACK_LIST_13, priority, erase(function), argument);
}
Callback_Function* Callback_Register_InternalError(uint32_t priority, Callback_InternalErrorFn function) {
  return add_to(CALLBACK_LIST_INTERNALERROR, priority, erase(function), nullptr);
}

void Callbacks_Init() {
  // Emptied without freeing: at start the heads hold nothing worth keeping.
  for (auto& head : Callback_Lists) head = nullptr;
  Common_Hooks.cycle_core.register_callbacks();
  Common_Hooks.bus.register_callbacks();
  Common_Hooks.memory_unit.register_callbacks();
  Common_Hooks.io_bridge.register_callbacks();
  Common_Hooks.vorbel.register_callbacks();
}

void Callback_FreeList(Callback_Function** head) {
  // Lists 11 and 12 own the copies of their words.
  const bool owns_words = head == &Callback_Lists[CALLBACK_LIST_TCLTABLE] || head == &Callback_Lists[CALLBACK_LIST_NAMED12];
  Callback_Function* at = *head;
  *head = nullptr;
  while (at != nullptr) {
    Callback_Function* next = at->next;
    if (owns_words) Tracked_Free(at->argument, __FILE__, __LINE__);
    Tracked_Free(at, __FILE__, __LINE__);
    at = next;
  }
}

void Callback_Init_All() {
  for (auto& head : Callback_Lists) Callback_FreeList(&head);
}

void Callback_Run_Defaults(ConfigObject* config) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_DEFAULTS]; at; at = at->next)
    restore<Callback_DefaultsFn>(at->function)(config, at->argument);
}

void Callback_Run_SimConfig(GenericMachine* machine, ConfigObject* config) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_SIMCONFIG]; at; at = at->next)
    restore<Callback_SimConfigFn>(at->function)(machine, config, at->argument);
}

void Callback_Run_Machine(int list, GenericMachine* machine) {
  switch (list) {
    case CALLBACK_LIST_2:
    case CALLBACK_LIST_MEMORY:
    case CALLBACK_LIST_SHUTDOWN:
    case CALLBACK_LIST_5:
    case CALLBACK_LIST_FIX:
    case CALLBACK_LIST_SHUTDOWN2:
      break;
    default:
      return;  // not a list of the (machine, argument) shape
  }
  for (Callback_Function* at = Callback_Lists[list]; at; at = at->next)
    restore<Callback_MachineFn>(at->function)(machine, at->argument);
}

void Callback_Run_Stats(GenericMachine* machine, int verbose) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_STATS]; at; at = at->next)
    restore<Callback_StatsFn>(at->function)(machine, 0, verbose, at->argument);
}

void Callback_Run_SwitchMode(GenericMachine* machine, int pending_mode) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_SWITCHMODE]; at; at = at->next)
    restore<Callback_SwitchModeFn>(at->function)(machine, pending_mode, at->argument);
}

void Tcl_Register_Callbacks(SimCmdTable* table) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_TCLTABLE]; at; at = at->next) {
    const char* word = static_cast<const char*>(at->argument);
    if (SimCmdTableLookup(table, word) == nullptr)
      Add_SimCmdTableSubTable(table, word, nullptr, "NULL", restore<Callback_TableBuilderFn>(at->function), 0,
                              nullptr);
  }
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_13]; at; at = at->next)
    restore<Callback_CmdTableFn>(at->function)(table, at->argument);
}

void Callback_Run_InternalError() {
  if (internal_error_running) return;
  internal_error_running = true;
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_INTERNALERROR]; at; at = at->next)
    restore<Callback_InternalErrorFn>(at->function)();
  internal_error_running = false;
}

int Callback_Run_Until_Claimed(ThreadState* thread, int code) {
  for (Callback_Function* at = Callback_Lists[CALLBACK_LIST_10]; at; at = at->next)
    if (restore<Callback_ClaimFn>(at->function)(thread, code) != 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Event listeners.

#define PELL_EVENT_SENTINEL(name) \
  Listener name##_Listeners = {&name##_Listeners, &name##_Listeners, nullptr, const_cast<char*>(#name)}

PELL_EVENT_SENTINEL(Event_Instruction_PreExecution);
PELL_EVENT_SENTINEL(Event_Instruction_Commit);
PELL_EVENT_SENTINEL(Event_Pipeline_Flush_Begin);
PELL_EVENT_SENTINEL(Event_Instruction_Flush);
PELL_EVENT_SENTINEL(Event_PTE_Access);
PELL_EVENT_SENTINEL(Event_Attn_Inst);
PELL_EVENT_SENTINEL(Event_MFSPR);
PELL_EVENT_SENTINEL(Event_MTSPR);

namespace {

struct EventRow {
  const char* name;
  Listener* sentinel;
};

// The event table, ended by a row without a name.
const EventRow event_table[] = {
    {"Event_Instruction_PreExecution", &Event_Instruction_PreExecution_Listeners},
    {"Event_Instruction_Commit", &Event_Instruction_Commit_Listeners},
    {"Event_Pipeline_Flush_Begin", &Event_Pipeline_Flush_Begin_Listeners},
    {"Event_Instruction_Flush", &Event_Instruction_Flush_Listeners},
    {"Event_PTE_Access", &Event_PTE_Access_Listeners},
    {"Event_Attn_Inst", &Event_Attn_Inst_Listeners},
    {"Event_MFSPR", &Event_MFSPR_Listeners},
    {"Event_MTSPR", &Event_MTSPR_Listeners},
    {nullptr, nullptr},
};

// Walks from the back: the oldest listener sits next to the sentinel's
// previous side.
template <typename Fn, typename... Args>
void fire(Listener* sentinel, Args... args) {
  for (Listener* at = sentinel->previous; at != sentinel; at = at->previous)
    reinterpret_cast<Fn>(at->function)(args...);
}

}  // namespace

Listener* Event_FindListeners(const char* event_name) {
  if (event_name == nullptr) return nullptr;
  for (const EventRow* row = event_table; row->name != nullptr; ++row)
    if (std::strcmp(row->name, event_name) == 0) return row->sentinel;
  return nullptr;
}

namespace {
// The events the instruction loop fires for every instruction: their
// listeners watch each one (the quiet runs skip the fire).
bool Watches_Instructions(const Listener* sentinel) {
  return sentinel == &Event_Instruction_PreExecution_Listeners || sentinel == &Event_Instruction_Commit_Listeners;
}
}  // namespace

void Event_Link_Listener(Listener* sentinel, Listener* listener) {
  listener->previous = sentinel;
  listener->next = sentinel->next;
  sentinel->next->previous = listener;
  sentinel->next = listener;
  if (Watches_Instructions(sentinel)) Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, 1);
}

void Event_Unlink_Listener(Listener* sentinel, Listener* listener) {
  if (!listener->next || !listener->previous) return;
  listener->previous->next = listener->next;
  listener->next->previous = listener->previous;
  listener->next = listener->previous = nullptr;
  if (Watches_Instructions(sentinel)) Watch_Interest(WATCH_EVERY_THREAD, WATCH_LISTENERS, -1);
}

Listener* Event_Register_Listener(const char* event_name, Listener_AnyFn function, void* argument) {
  Listener* sentinel = Event_FindListeners(event_name);
  if (!sentinel) {
    WARNING(2, "Attempt to register listener to unknown event (%s)", event_name ? event_name : "");
    return nullptr;
  }
  auto* listener = static_cast<Listener*>(
      Tracked_Calloc(sizeof(Listener), sizeof(Listener), "Listener", __FILE__, __LINE__));
  if (!listener) {
    FATAL_ERROR(__FILE__, __LINE__, "Failed to allocate space for listener (%s)", event_name);
    return nullptr;
  }
  listener->function = function;
  listener->argument = argument;
  Event_Link_Listener(sentinel, listener);
  return listener;
}

void Event_Instruction_PreExecution_Fire_Slow(IOPDesc* record) {
  fire<Event_Instruction_PreExecution_Fn>(&Event_Instruction_PreExecution_Listeners, record);
}
void Event_Instruction_Commit_Fire_Slow(IOPDesc* record, uint64_t value) {
  fire<Event_Instruction_Commit_Fn>(&Event_Instruction_Commit_Listeners, record, value);
}
void Event_Pipeline_Flush_Begin_Fire(uint64_t a, uint64_t b, uint64_t c) {
  fire<Event_Pipeline_Flush_Begin_Fn>(&Event_Pipeline_Flush_Begin_Listeners, a, b, c);
}
void Event_Instruction_Flush_Fire(uint64_t a) {
  fire<Event_Instruction_Flush_Fn>(&Event_Instruction_Flush_Listeners, a);
}
void Event_PTE_Access_Fire(uint64_t a, uint64_t b) {
  fire<Event_TwoValue_Fn>(&Event_PTE_Access_Listeners, a, b);
}
void Event_Attn_Inst_Fire(uint64_t a, uint64_t b) {
  fire<Event_TwoValue_Fn>(&Event_Attn_Inst_Listeners, a, b);
}
void Event_MFSPR_Fire(uint64_t a, uint64_t b) {
  fire<Event_TwoValue_Fn>(&Event_MFSPR_Listeners, a, b);
}
void Event_MTSPR_Fire(uint64_t a, uint64_t b) {
  fire<Event_TwoValue_Fn>(&Event_MTSPR_Listeners, a, b);
}
