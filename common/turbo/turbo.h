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

// TEMPORARY least stand-ins until the crack table and the instruction mix
// come: the branch test of the twelve branch forms (b, ba, bl, bla, bc,
// bca, bcl, bcla, bclr, bclrl, bcctr, bcctrl), and the mix's switch, which
// only keeps its flag (nothing is counted or printed).
bool crack_is_branch(uint32_t word);
void imix_on();
void imix_off();
int imix_is_on();

// Drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
