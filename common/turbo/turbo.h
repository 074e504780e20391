// The translator of guest pages into host code, its instruction-mix and
// profile counters and the memory-trace channel for loadable consumers.
//
// TEMPORARY: until the translator is built these are stand-ins: nothing is
// translated (turbo_run completes no instruction, so the execution loop runs
// every instruction the slow way), instruction mix, profile and the trace
// channel are off. The names and arguments are the translator's own.
//
// Each of them watches what the fast paths skip, so the real ones tell the
// watch words (common/utils/watch.h) when they start and stop: the
// instruction mix and profile while they count (WATCH_INSTRUCTION_COUNTS),
// the trace channel while consumers are attached (WATCH_MEMREF_TRACE). The
// translator's own interest (WATCH_TRANSLATOR, for the stores that
// overwrite translated code) is the machine's while it is in a translated
// mode (Machine_CompleteModeSwitch).
#pragma once

#include <cstdint>

struct ThreadState;
struct MCM;

// Initialises the translator (crack table, trampoline, statistics).
void turbo_init();
// Runs up to n instructions of the thread as translated code (modes 1, 3
// and 9); the count completed, possibly fewer than n.
int32_t turbo_run(ThreadState* thread, int32_t n);
// Prints the translator's statistics for the thread.
void turbo_report(ThreadState* thread);
// The translator's per-thread teardown hook.
void turbo_thread_quit(ThreadState* thread);
// Text of a translator exit reason code.
const char* jit_exit_reason_name(uint32_t code);
// Drops every translated frame of the MCM whose flag word is non-zero.
void xframe_drop_flagged(MCM* mcm);

// The crack number of an instruction word: its index in the instruction-mix
// tables.
uint32_t crack_lookup(uint32_t word);
int imix_is_on();
int prof_is_on();
// One profile entry per instruction slot of a real page.
struct Prof_Entry {
  uint64_t count;
  uint64_t address;  // the effective address last counted
};
// The entry of slot `slot` (the word offset in the page) of the real page;
// never none.
Prof_Entry* prof_record(uint32_t word, uint32_t slot, uint64_t real_page);

// The memory-trace channel: whether consumers are attached, and what the
// execution loop hands to them.
int memtrc_is_active();
void memtrc_switch_thread(ThreadState* thread);
void memtrc_trace_mem(uint64_t data_address);
void memtrc_trace_ins(uint32_t word, uint64_t address);
