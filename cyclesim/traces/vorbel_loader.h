// Trace-driven input: each hardware thread of a machine in vorbel mode is
// driven by vorbel trace files. The records are read ahead into a ring of
// 256 per thread. The fetch stage takes words and addresses from the ring at
// F, decode and completion read it at D, and a pipeline flush rewinds it.
// At the end of its last trace a thread stalls; when no processor is left
// active, the run stops with "End of trace file".
#pragma once

#include <cstdint>

#include "vorbel/src/vorbel.h"

struct ThreadState;
struct GenericMachine;

constexpr int VORBEL_RING = 256;

struct VorbelNextTrace {
  VorbelNextTrace* next;
  char* name;
};

struct VorbelInfo {
  VorbelNextTrace* queue;      // trace files still to load, in order
  uint64_t expected_address;   // the last accepted record's address + 4
  uint64_t ivsid;
  uint64_t dvsid;
  uint64_t pcmask;             // stored and shown only
  uint64_t eamask;
  // Ring positions, all modulo 256: F fetch, D decode, W write; C records
  // read but not yet fetched, so F = W - C.
  uint16_t F, D, W;
  int16_t C;
  uint32_t sample_size;
  uint32_t skip_count;
  uint32_t sample_countdown;
  int32_t descriptor;          // -1 when no trace is open
  // The descriptor's counts already added to the thread's statistics.
  uint32_t collected_records;
  uint32_t collected_bytes;
  VorbelRecord ring[VORBEL_RING];
};

// What the trace input needs of the cycle-level core. Stand-ins until the
// core is built: nothing in flight, no cycle model, nothing to block.
struct VorbelCoreHooks {
  // The core keys "vorbel_sample_size", "vorbel_skip_count" and
  // "vorbel_ignore_spec" of the machine.
  void (*settings)(GenericMachine* machine, uint32_t* sample_size, uint32_t* skip_count, int* ignore_spec);
  // 1 while the thread's cycle model has instructions in flight or its
  // fetch buffers are not empty.
  int (*thread_busy)(ThreadState* thread);
  // Adds trace counts to the thread's cycle statistics; 0 when the thread
  // has no cycle model.
  int (*add_stats)(ThreadState* thread, uint64_t records, uint64_t bytes);
  // The thread's fetch address in the core.
  void (*set_fetch_address)(ThreadState* thread, uint64_t address);
  // Blocks the calling fetch job on "ifu-not-all-stalled".
  void (*block_fetch)(ThreadState* thread);
};
extern VorbelCoreHooks Vorbel_CoreHooks;
// What the record holds before the core fills it: the stand-ins.
extern const VorbelCoreHooks Vorbel_CoreHooks_Standins;

// The table of the thread's machine, made on first use.
VorbelInfo* Vorbel_alloc_info(GenericMachine* machine);
// This thread's record (the table is made when needed).
VorbelInfo* Vorbel_info(ThreadState* thread);
// Frees the machine's table, its queues, and closes its traces.
void Vorbel_free_info(GenericMachine* machine);
void Vorbel_close_trace(ThreadState* thread);

// 1 when the trace was loaded or queued, 0 when loading failed.
int Load_Vorbel(ThreadState* thread, const char* name);
// How many sequential instructions are available from F, at most n (> 0).
int Vorbel_Read_Records(ThreadState* thread, int n);
// A flush of `count` instructions: the address fetch resumes at.
uint64_t Vorbel_rewind(ThreadState* thread, int count, uint64_t expected_address);
void Vorbel_collect_stats(ThreadState* thread);
void Vorbel_end_of_trace(ThreadState* thread);

// Program-wide warnings shown once (bit 0 speculative, bit 1 processor)
// and the last processor number a record carried.
extern uint32_t Vorbel_warnings;
extern uint8_t Vorbel_last_processor;
