// The translator of guest pages into host code, its instruction-mix and
// profile counters and the memory-trace channel for loadable consumers.
//
// TEMPORARY: until the translator is built only these stand in: nothing is
// translated, and the processor's turbo hooks (common/processor/
// processor_hooks.h) keep their defaults, which run every instruction the
// slow way with instruction mix, profile and the trace channel off.
#pragma once

#include <cstdint>

struct GenericMachine;

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();

// The trace channel of fast execution: hands an event to the loaded trace
// consumers (event 6: the current guest process changed, with its pid).
void Trace_Channel_Event(int event, uint64_t value);

// Drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
