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
// Dispatch (core_dispatch.cpp) and register renaming (core_regs_sb.cpp).

// Releases the operations fused behind a bc+8 branch whose direction the
// record's value holds.
void FuseQ_release(MapReg* record, CycleCoreConfig* config);

// ---------------------------------------------------------------------------
// Issue queues, select and execute (core_issue.cpp, core_execute.cpp).

// Dispatch puts the operation into the queue it chose, after reserving a
// slot of its half.
void IssueQueue_insert(CoreIOP* iop);
// The store-data element of a split store, selectable at t.
void IssueQueue_issue_data(CoreIOP* iop, uint64_t t);
// Makes an element selectable at t (the wake list when t lies ahead).
void IssueQueue_schedule(InstIssueQ* queue, IssueQElm* element, uint64_t t);
void IssueQueue_readyq_insert(InstIssueQ* queue, IssueQElm* element);
void IssueQueue_readyq_remove(InstIssueQ* queue, IssueQElm* element, IssueQElm* predecessor);
void IssueQueue_wakeq_remove(InstIssueQ* queue, IssueQElm* element);
int IssueQueue_bypass_allowed(const InstIssueQ* queue, const CycleCoreConfig* config, uint64_t now);
void IssueQueue_unreserve(InstIssueQ* queue, CoreIOP* iop);
// The load/store unit sends a memory operation back, selectable after delay.
void IssueQueue_reissue(CoreIOP* iop, uint64_t delay, int kind);
void IssueQueue_remove(InstIssueQ* queue, IssueQElm* element, int free);
void IssueQueueElms_free(InstIssueQ* queue, IssueQElm* element);
void IssueQueueElms_free_deferred(InstIssueQ* queue, IssueQElm* element);
// Releases the element's slot at t (at once when t is not after now).
void IssueQueue_releaser_schedule(CycleCoreState* core, IssueQElm* element, uint64_t t, int free);
void IssueQueue_retry(CoreIOP* iop, IssueQElm* element, uint64_t delay);
// A real load/store-queue slot for a memory operation; 1 when it holds
// one (or, with head_exception, when its group is the completion table's
// head), else 0.
int IssueQueue_real_slot(CoreIOP* iop, int head_exception);
// Issues a picked element onto the lane at ti: the write-back time, the
// write-back ring, the early wake-ups and the hand-over to the lane's
// register-file queue (or, with to_ex, its execute queue). 0 when a
// write-back conflict sent it back to the ready list.
int IssueQueue_issue_picked(InstIssueQ* queue, IssueQElm* element, InstExecuteQ* lane, uint64_t ti, int to_ex);
void ExecuteQueue_push_rf(InstExecuteQ* lane, IssueQElm* element, uint64_t due);
void ExecuteQueue_push_ex(InstExecuteQ* lane, IssueQElm* element, uint64_t due);
// The unit's write-back ring: whether t is reserved; reserving t.
int FunctionUnit_wb_reserved(const FunctionUnit* unit, uint64_t t);
void FunctionUnit_wb_insert(FunctionUnit* unit, uint64_t t);
void ExecuteQueue_wb_insert(InstExecuteQ* lane, IssueQElm* element);
IssueQElm* ExecuteQueue_wb_pop(InstExecuteQ* lane);

// When results exist (the timing side of operand readiness).
void IOP_wake_dependents(CoreIOP* iop, uint64_t t, const CycleCoreConfig* config);
void IOP_wake_load_dependents(CoreIOP* iop, uint64_t t, const CycleCoreConfig* config);
void IOP_load_data_time(CoreIOP* iop, uint64_t t, const CycleCoreConfig* config);
void IOP_source_ready(CoreIOP* iop, uint32_t source_bit, uint64_t t, const CycleCoreConfig* config);
void IOP_source_unready(CoreIOP* iop, uint32_t source_bit);
void IOP_unwake_dests(CoreIOP* iop);
void IOP_unwake_load(CoreIOP* iop);
void RenameRec_wake(MapReg* record);
void RenameRec_wake_load(MapReg* record);

// The trace-driven stand-in of a semantic routine: the cache kind of a
// memory operation, and a zero into every destination.
void Vorbel_execute(CoreIOP* iop);
// Runs the operation's semantic routine at write-back on the lane.
void ExecuteQueue_run_semantic(InstExecuteQ* lane, CoreIOP* iop);
void IOP_complete_in_lsu(IssueQElm* element, CoreIOP* iop, CycleCoreConfig* config);
int IOP_wait_srq_drain(CoreIOP* iop);
CoreIOP* IOP_next_instruction(CoreIOP* iop);
void IOP_branch_resolve(CycleThreadState* thread, CoreIOP* iop, CycleCoreConfig* config);

// Removing a thread's work with sequence >= s (CycleCore_flush_now).
void IssueQueue_flush(InstIssueQ* queue, CycleThreadState* thread, uint64_t s, int note);
void ExecuteQueue_flush(InstExecuteQ* lane, CycleThreadState* thread, uint64_t s);
void LSExecuteQueue_flush(LSExecuteQ* queue, CycleThreadState* thread, uint64_t s);

// A stop requested while a semantic routine runs is held on the thread
// (held_stop, held_stop_sequence) until that operation commits: the commit
// calls CycleThread_release_held_stop with the sequence it committed and
// flushed 0; the issue-queue flush calls it with flushed 1, so that a stop
// is never lost. `before` is the stop word before the routine.
void CycleThread_hold_stop(CycleThreadState* thread, CoreIOP* iop, uint32_t before);
void CycleThread_release_held_stop(CycleThreadState* thread, uint64_t sequence, int flushed);

// Job bodies.
void IssueQueue_wake_job(void* queue);
void IssueQueue_select_job(void* queue);
void ExecuteQueue_rf_job(void* lane);
void ExecuteQueue_ex_job(void* lane);
void ExecuteQueue_wb_job(void* lane);
void IQRelease_job(void* release);
void CycleThread_flush_job(void* thread);
// Fills the hooks through which the PPU vector issue queue's job reaches
// the core's queues.
void IssueQueue_fill_ppu_hooks();

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp).

// The address element of a memory operation after write-back.
void MMU_send_to_lsu(MMU* mmu, IssueQElm* element, int ls_index);
void MMU_store_data_ready(MMU* mmu, CoreIOP* iop);
// Waits until the store queue has drained of the operation's older stores.
void MMU_SRQ_drain_wait(MMU* mmu, CoreIOP* iop);
void MMU_LRQ_delete(MMU* mmu, MemOP* memop);
void MMU_SRQ_delete_release(MMU* mmu, MemOP* memop);

// ---------------------------------------------------------------------------
// Translation misses (core_xlate_miss.cpp).

// ---------------------------------------------------------------------------
// Completion, commit and flush (core_commit.cpp, core_flush.cpp).

// Execution reports that the operation finished at t.
void IOP_complete(CoreIOP* iop, CycleCoreConfig* config, uint64_t t);
// Removes the thread's operations with sequence >= s and restarts fetch at pc.
void CycleCore_flush(CycleThreadState* thread, uint64_t sequence, uint64_t pc, int reason);
void CycleCore_flush_now(CycleThreadState* thread, uint64_t sequence, uint64_t pc, int reason);
