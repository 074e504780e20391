// The translator of guest pages into host code, its instruction-mix and
// profile counters and the memory-trace channel for loadable consumers.
//
// TEMPORARY: until the translator is built nothing is translated: the
// processor's run hook of the translator (common/processor/
// processor_hooks.h) keeps its default, which runs every instruction the
// slow way.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();

// Per-thread teardown of the translator: nothing to do.
void turbo_thread_quit(ThreadState* thread);

// Fills the processor's hooks of the translator's modules that are built:
// the crack table, the report, the instruction mix, the trace channel and
// the profile.
void Turbo_FillHooks();

// Drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
