// The translator of guest pages into host code, its instruction-mix and
// profile counters and the memory-trace channel for loadable consumers.
//
// TEMPORARY: until the translator is built nothing is translated: the
// processor's run hook of the translator (common/processor/
// processor_hooks.h) keeps its default, which runs every instruction the
// slow way, and the profile and the trace channel stay off.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();

// Per-thread teardown of the translator: nothing to do.
void turbo_thread_quit(ThreadState* thread);

// Fills the processor's hooks of the translator's modules that are built:
// the crack table, the report and the instruction mix.
void Turbo_FillHooks();

// The trace channel of fast execution: hands an event to the loaded trace
// consumers (event 6: the current guest process changed, with its pid).
void Trace_Channel_Event(int event, uint64_t value);

// Drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
