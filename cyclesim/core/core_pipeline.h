// The routines the pipeline's stages call in one another: fetch, decode,
// dispatch, renaming, issue and execution, the load/store unit, translation
// misses, completion, commit and flush. Each section belongs to the stage
// that defines its routines; a stage's own helpers stay in its source file.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

// ---------------------------------------------------------------------------
// Instruction fetch (core_fetch_stage.cpp).

// ---------------------------------------------------------------------------
// Decode and the front end (core_decode.cpp).

// ---------------------------------------------------------------------------
// Dispatch (core_dispatch.cpp) and register renaming (core_regs_sb.cpp; the
// source reads, renames, written routines and per-class commit and undo
// routines are declared in core_regs_sb.h).

// Bodies of the "inst-dq" job: the dispatcher of one-IOP groups, and the
// whole-group dispatcher the core installs when groups can hold several
// IOPs ("insts_per_group" above 1, or stores split by "fx_st_take_iq_slot"
// or "fp_st_take_iq_slot").
void DispatchQueue_job(void* dispatch_queue);
void DispatchQueue_group_job(void* dispatch_queue);
// Whether the configuration dispatches through the whole-group body.
bool DispatchQueue_whole_groups(const CycleCoreConfig* config);
// 1 when a slot of the IOP's half was reserved, 0 when the IOP was flushed
// while it waited for one.
int IssueQueue_reserve(InstIssueQ* queue, CoreIOP* op);
// 1 when renamed, 0 when the IOP was flushed during its operand routine or
// a rename wait.
int IOP_rename(CoreIOP* op, CycleCoreConfig* config);
void IFusion_fuse(CycleThreadState* thread, CoreIOP* op);
// At the branch's resolution: the record's value holds its direction.
void FuseQ_release(MapReg* fusion, CycleCoreConfig* config);
void DispatchQueue_remove(InstDispatchQ* queue, InstGroup* group);
void DispatchQueue_choose_iq(InstDispatchQ* queue, InstGroup* group, CoreIOP* op);
// 1 when it delayed the current job.
int DispatchQueue_hazard_delay(InstDispatchQ* queue, CoreIOP* previous, CoreIOP* op);
// The IOPs that take a load-queue or a store-queue entry at dispatch.
bool CoreIOP_is_load(const CoreIOP* op);
bool CoreIOP_is_store_side(const CoreIOP* op);

// ---------------------------------------------------------------------------
// Issue queues, select and execute (core_issue.cpp, core_execute.cpp).

void IssueQueue_insert(CoreIOP* op);
void IOP_source_ready(CoreIOP* op, uint32_t source_bit, uint64_t time, CycleCoreConfig* config);
void RenameRec_wake(MapReg* rec);

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp).

void MMU_LRQ_insert(MMU* mmu, CoreIOP* op);
void MMU_SRQ_insert(MMU* mmu, CoreIOP* op);

// ---------------------------------------------------------------------------
// Translation misses (core_xlate_miss.cpp).

// ---------------------------------------------------------------------------
// Completion, commit and flush (core_commit.cpp, core_flush.cpp).

void IOP_complete(CoreIOP* op, int ignored, uint64_t time);
void CycleCore_flush(CycleThreadState* thread, uint64_t sequence, uint64_t pc, int reason);
