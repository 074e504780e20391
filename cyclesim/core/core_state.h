// The cycle-level core's run-time state: one record per core and one per
// hardware thread beside the functional ones, built on a machine's first
// switch into the CYCLE mode and kept until the machine goes; the mode
// switch itself, the thread state changes that start and stop a thread's
// pipeline, and the core's internal-error report.
//
// The pipeline stages are not part of the core yet: the records hold what
// the switch and the run-state changes keep, and a run in the CYCLE mode is
// refused before anything runs.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "cyclesim/core/core_regmap.h"
#include "cyclesim/core/core_units.h"

struct BTAC;
struct BranchPredState;
struct CycleCoreConfig;
struct GenericMachine;
struct IOPDesc;
struct ProcessorState;
struct ThreadState;
struct CycleCoreState;
struct StatsBucket;
struct TlbManager;
struct tsim;

// Cycle states of a thread.
enum : uint8_t {
  CYCLE_STATE_RUNNING = 0,
  CYCLE_STATE_STOPPED = 1,     // the functional thread does not run
  CYCLE_STATE_FETCH_FAULT = 2,
  CYCLE_STATE_SW_ERAT_FILL = 3,
  CYCLE_STATE_IERAT_WAIT = 4,
  CYCLE_STATE_CI_FETCH_WAIT = 5,
  CYCLE_STATE_ILLEGAL = 6,
  CYCLE_STATE_FETCH_STOPPED = 7,
  CYCLE_STATE_EAT_FULL = 9,
  CYCLE_STATE_REDIRECT_WAIT = 11,
  CYCLE_STATE_BARRIER = 13,
};

struct CycleThreadState {
  ThreadState* thread;
  CycleCoreState* core;
  CycleCoreConfig* config;
  RegMap regmap;  // the register rename map and scoreboard
  uint16_t eat_in_use;
  uint16_t eat_size;
  GCT* gct;
  IFetchUnit* ifu;
  IFetchBuffer* ifb;
  BIQInfo* biq;
  InstDispatchQ* ddq;
  InstIssueQ* iqs;  // the core's issue queues
  MMU* mmu;
  uint32_t priority;  // SMT priority 0..6
  uint16_t fetch_weight, decode_weight;
  uint32_t step_size, step_count;  // decode turns by priority
  uint64_t cycle_base;
  uint64_t resume_time;
  uint64_t resolve_time;
  uint64_t last_commit_time;
  uint64_t last_committed_sequence;
  uint32_t last_committed_type;
  int16_t last_committed_position;
  uint16_t groups_in_flight;
  uint16_t groups_in_gct;
  uint16_t single_inst_groups;
  uint8_t pending_decode_slots;
  uint8_t ucode_bubbles, decode_wait;
  uint8_t fetch_stop;
  uint8_t decode_block;  // 0 none, 1, 2, 3
  uint8_t fetch_stall;   // 0: may be fetched, else the pipeline's reason
  uint8_t emask_value;   // the current emask value
  uint64_t iop_bit;      // the committed condition bit of a cracked isel
  uint64_t class12;      // the committed internal register of class 12
  uint64_t ref_tag;      // producers at or past it are young
  uint8_t prev_state, state;
  uint64_t awaited_address;
  IOPDesc* stalled_iop;
  uint32_t fetch_buffer_entries;  // instructions in the thread's fetch buffer
  uint64_t halts;                 // guest halts while in the CYCLE mode
  BranchPredState* bpred;         // direction tables, link stack, count cache
  BTAC* btac;
  StatsBucket* buckets;           // "kernel", "user", then the created ones
  StatsBucket* bucket;            // the one counted into
};

struct CycleCoreState {
  ProcessorState* processor;
  CycleCoreConfig* config;
  uint32_t top_priority;
  // The units (core_units.h), built with the core.
  GCT* gcts;
  IFetchUnit* ifus;
  InstDispatchQ* ddqs;
  InstIssueQ* iqs;
  FunctionUnit* fus;
  InstExecuteQ* eqs;  // one per lane
  MMU* mmus;
  TlbManager* tlb;
  IQRelease iq_release;
  InstGroup* free_groups;
  InstGroup* group_pool;
  SHLTable* shl_table;  // none when shl_table_size is 0
  LSExecuteQ* lsqs;     // one per load/store lane
  uint32_t num_fus, num_eqs, num_lsqs, num_groups;
  tsim* sim;
  uint32_t num_threads;
  CycleThreadState* threads;  // the core's first thread
};

// The machine's cycle-level records: one per core, one per thread (in core
// order, within a core in thread order). Empty until built.
struct CycleCoreModels {
  GenericMachine* machine;
  uint32_t num_cores;
  uint32_t num_threads;
  CycleCoreState** cores;      // "CycleCoreState *"
  CycleThreadState** threads;  // "CycleThreadState *"
  CycleCoreState* core_array;
  CycleThreadState* thread_array;
  int saved_bogus_halt;  // the guest-halt switch while the CYCLE mode holds it off
  bool halts_held;
};
extern CycleCoreModels CycleCore_Models;

// Completes every core record and builds the records of the machine once;
// false, with its reason printed and nothing kept, when a record is refused.
bool CycleCore_build_models(GenericMachine* machine);
// Frees the records (machine shutdown).
void CycleCore_free_models();
void CycleThread_init(ThreadState* thread, CycleThreadState* cycle, CycleCoreConfig* config);
void CycleThread_free(CycleThreadState* cycle);

// The cycle-level record of a functional thread, or none.
CycleThreadState* CycleThread_of(const ThreadState* thread);

// Callback of the mode switch (list 9).
void CycleCore_switch_mode(GenericMachine* machine, int new_mode);
// Whether the machine may enter the mode: the CYCLE mode builds the records
// first and is refused when they cannot be built.
int CycleCore_prepare_switch(GenericMachine* machine, int new_mode);
// Whether a run may start: not in the CYCLE mode until the pipeline exists.
int CycleCore_can_run(GenericMachine* machine);

void Thread_changing_state(ThreadState* thread);
void CycleCore_refresh_thread_states(ProcessorState* processor);
void CycleThread_resume(CycleThreadState* cycle, uint64_t delay);
void CycleThread_release_eat(CycleThreadState* cycle);
void CycleCore_wake_waiters(ThreadState* thread, uint64_t address);
void CycleThread_halt_for(ThreadState* thread, int64_t cycles);
void CycleCore_barrier(ThreadState* thread, int a, uint32_t b);
int IPipeline_try_unstall(ThreadState* thread, uint64_t pc, int take_exception);
void CycleThread_set_priority(ThreadState* thread, int priority);
void CycleCore_flush_thread(ThreadState* thread);
// The commit-time checks of an operation whose trigger bits are set: the
// "BRANCH_SELF", "NOOP" and "ATTN" events (their words reach the procedure
// as one list), attn's stop and stall, and the deferred register triggers.
void CycleCore_commit_triggers(IOPDesc* record);
void CycleCore_thread_disable_flush(ThreadState* thread, IOPDesc* record);
// Sets every thread's check-in counter of the processor to 0; how many.
int CycleCore_wake_threads(ProcessorState* processor);
[[noreturn]] void CycleCore_internal_error_v(IOPDesc* record, const char* format, va_list args);

// Now, in ticks, of the machine's kernel (0 without one).
uint64_t Machine_CurrentTicks(GenericMachine* machine);

void CycleCore_FillStateHooks();
