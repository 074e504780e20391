// The cycle-level core's run-time state: one record per core and one per
// hardware thread beside the functional ones, built on a machine's first
// switch into the CYCLE mode and kept until the machine goes; the mode
// switch itself, the thread state changes that start and stop a thread's
// pipeline, and the core's internal-error report.
//
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/machines/record/machine_record.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/core_units.h"

struct BTAC;
struct BranchPredState;
struct CycleCoreConfig;
struct GenericMachine;
struct IOPDesc;
struct InstrInfo;
struct ProcessorState;
struct ThreadState;
struct CycleCoreState;
struct StatsBucket;
struct TlbManager;
struct VorbelInfo;
struct tsim;
struct tsim_job;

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
  // The oldest operation in flight that set the architected XER[SO] when its
  // routine ran (an overflow sets it ahead of commit); 0 when the SO there
  // is what committed instructions left. A flush of that operation clears SO.
  uint64_t so_raised_by;
  uint32_t last_committed_type;
  int16_t last_committed_position;
  uint16_t groups_in_flight;
  uint16_t groups_in_gct;
  uint16_t single_inst_groups;
  uint8_t pending_decode_slots;
  uint32_t fetch_side_flushes;  // flushes of the fetch buffer so far: a fetch that waits checks it
  uint8_t ucode_bubbles, decode_wait;
  uint8_t fetch_stop;
  uint8_t decode_block;  // 0 none, 1, 2, 3
  uint8_t fetch_stall;   // 0: may be fetched, else the pipeline's reason
  uint8_t emask_value;   // the current emask value
  uint64_t iop_bit;      // the committed condition bit of a cracked isel
  uint64_t class12;      // the committed internal register of class 12
  uint64_t ref_tag;      // the last-group mark: producers at or past it are young
  CoreIOP* pending_fusion;
  uint64_t cr_rename_base;  // added to the tags of written CR records  // a bc+8 branch waiting for the IOP it skips
  uint8_t prev_state, state;
  uint64_t awaited_address;
  IOPDesc* stalled_iop;
  uint32_t fetch_buffer_entries;  // instructions in the thread's fetch buffer
  uint64_t halts;                 // guest halts while in the CYCLE mode
  BranchPredState* bpred;         // direction tables, link stack, count cache
  BTAC* btac;
  StatsBucket* buckets;           // "kernel", "user", then the created ones
  StatsBucket* bucket;            // the one counted into
  // Front end. The decode address is the core's own: the architected
  // program counter is what commit writes.
  uint64_t fetch_pc;             // the next address to fetch
  uint64_t decode_pc;            // the next address to decode
  uint8_t fetch_pc_valid, decode_pc_valid;
  uint8_t fetch_stall_reason;    // what the time since the last fetch is charged to
  uint8_t btac_delayed;
  uint64_t last_fetch_time, next_fetch_time;
  uint64_t pending_miss;         // address of a pending instruction miss
  uint64_t last_group_address;   // | 2; | 1 for a taken group with btac_save_dir
  uint32_t fetched_groups, fetched_group_limit;  // limit 0: none
  IOPDesc* fault_descriptor;     // the fetch descriptor that faulted
  uint64_t fault_address;
  VorbelInfo* vorbel;            // the trace ring of a trace-driven thread, or none
  CoreIOP** pending_slots;       // decode slots waiting for a dispatch queue
  CoreIOP* decode_slots[128];    // one decode cycle's operations by slot
  uint32_t decode_slots_end;     // every slot from here on is empty
  // Commit: the actual next PC of the last committed instruction.
  uint64_t committed_pc;
  CoreIOP* bp_branch;             // the branch the predictor learns from at its commit
  uint64_t bp_branch_sequence;
  // The delayed flush: the operation standing for it, its sequence when
  // recorded, and the thread's "flush" job.
  CoreIOP* delayed_flush;
  uint64_t delayed_flush_sequence;
  tsim_job* flush_job;
  uint64_t instructions_flushed;
  // A stop that a semantic routine requested at write-back waits until its
  // operation commits: the stop-word bits held and that operation's
  // sequence number (see CycleThread_release_held_stop).
  uint32_t held_stop;
  uint64_t held_stop_sequence;
  uint64_t bp_branch_time;        // when the branch bp_branch names resolved
  uint64_t correct_predictions, mispredictions;
  // The instruction trace: the word and record of the instruction whose
  // first operation committed last, as fetched (before cracking).
  uint32_t traced_word;
  const InstrInfo* traced_info;
  // A flush under way, and a flush of the thread that one of its own steps
  // asked for meanwhile (the load queue restarting its oldest waiting load
  // without an issue queue): the oldest such start, its address and its
  // reason, taken once the flush under way is done.
  uint8_t flushing;
  uint8_t nested_flush;
  uint32_t nested_flush_reason;
  uint64_t nested_flush_sequence, nested_flush_pc;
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
  uint8_t trace_input;  // the instruction stream comes from trace records
  uint32_t num_threads;
  CycleThreadState* threads;  // the core's first thread
  CoreIOP* free_iops;         // the operation pool, linked through CoreIOP::next
  FetchMemo* fetch_memo;      // the machine's (CycleCoreMachine::fetch)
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

// The cycle-level core's part of one machine (GenericMachine::cycle_core):
// the records read from its configuration, the models built from them, the
// switch out of the CYCLE mode under way and the fetch stage's memo. Made
// by the configuration read, freed at the machine's shutdown.
struct CycleCoreMachine {
  CycleCoreSettings settings;
  CycleCoreModels models;
  // The job that completes a switch out of the CYCLE mode (made on first use).
  tsim_job* switch_out_job;
  // True while a job's switch out of the CYCLE mode waits for the threads to
  // drain: no other job completes the same switch meanwhile.
  bool leaving;
  FetchMemo fetch;
};

// The machine's part, or none (no machine, or before its configuration read).
inline CycleCoreMachine* CycleCore_of(const GenericMachine* machine) {
  return machine ? static_cast<CycleCoreMachine*>(machine->cycle_core) : nullptr;
}
// The machine's part, made empty on first use.
CycleCoreMachine* CycleCore_attach(GenericMachine* machine);
// Frees the machine's part and everything in it (machine shutdown).
void CycleCore_detach(GenericMachine* machine);
// The machine's settings and models, or none.
inline CycleCoreSettings* CycleCore_settings(const GenericMachine* machine) {
  CycleCoreMachine* m = CycleCore_of(machine);
  return m ? &m->settings : nullptr;
}
inline CycleCoreModels* CycleCore_models(const GenericMachine* machine) {
  CycleCoreMachine* m = CycleCore_of(machine);
  return m ? &m->models : nullptr;
}

// Completes every core record and builds the records of the machine once;
// false, with its reason printed and nothing kept, when a record is refused.
bool CycleCore_build_models(GenericMachine* machine);
// Frees the machine's records.
void CycleCore_free_models(GenericMachine* machine);
void CycleThread_init(ThreadState* thread, CycleThreadState* cycle, CycleCoreConfig* config);
void CycleThread_free(CycleThreadState* cycle);

// The cycle-level record of a functional thread, or none.
CycleThreadState* CycleThread_of(const ThreadState* thread);

// Callback of the mode switch (list 9).
void CycleCore_switch_mode(GenericMachine* machine, int new_mode);
// Whether the machine may enter the mode: the CYCLE mode builds the records
// first and is refused when they cannot be built.
int CycleCore_prepare_switch(GenericMachine* machine, int new_mode);
// Run start: completes a pending switch into or out of the CYCLE mode and,
// in the CYCLE mode, restarts every thread from its architected state.
int CycleCore_can_run(GenericMachine* machine);
// 1 while a job's switch out of the CYCLE mode waits for the threads to
// drain: the switch is under way, and no other job completes it.
int CycleCore_leaving(const GenericMachine* machine);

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

// Now, in ticks, of the machine's kernel; a machine without one reports the
// fatal error "tsim in machine is NULL!!!!" and gives 0.
uint64_t Machine_CurrentTicks(GenericMachine* machine);

void CycleCore_FillStateHooks();
// The storage layer's translation and pending-access reports.
void CycleCore_FillXlateHooks();
