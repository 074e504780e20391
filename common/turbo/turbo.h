// The translator of guest pages into host code: start-up, the run entry of
// the translated modes, its per-thread teardown and the hooks it fills.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();

// Runs at most count instructions of the thread as host code and returns
// how many completed. The thread's PC then names the next instruction,
// which the caller executes the slow way; its map-miss kind
// (emat_fill_request) says why translated code stopped (1 a load, 2 a
// store, 3 a fetch) and its exit reason (translator_exit_reason) which
// exit it took.
uint32_t turbo_run(ThreadState* thread, uint32_t count);

// Per-thread teardown of the translator: nothing to do.
void turbo_thread_quit(ThreadState* thread);

// Fills the processor's hooks of the translator (the run, the crack table,
// the report, the instruction mix, the trace channel and the profile) and
// the effective-address map's frame hooks.
void Turbo_FillHooks();

struct IPT;
struct MemoryMap;

// Drops the translations of the physical page that holds the address (a
// page never translated: nothing, silently); without an IPT only a warning.
void xframe_flush_pa(uint64_t physical_address, IPT* table, MemoryMap* map);
// Drops the frames of every MCM of the machine whose flag says they run
// MSR writes inline (a register trigger was enabled).
void xframe_drop_flagged(GenericMachine* machine);
// Drops every translated frame of every MCM of the machine.
void xframe_drop_all(GenericMachine* machine);
// Fills the flush hooks of the memory map and the processor.
void Turbo_Flush_FillHooks();
