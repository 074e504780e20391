// The routines the pipeline's stages call in one another: fetch, decode,
// dispatch, renaming, issue and execution, the load/store unit, translation
// misses, completion, commit and flush. Each section belongs to the stage
// that defines its routines; a stage's own helpers stay in its source file.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/lsu/core_tlb.h"
#include "cyclesim/core/core_units.h"

struct IOPDesc;
struct MemAccess;
struct TlbManager;

// ---------------------------------------------------------------------------
// Instruction fetch (core_fetch_stage.cpp).

// Body of a fetch unit's "IFU" job; never returns.
void VORBEL_ADVANCE(void* unit);
// The words of a fetch access into `words`: 1 when they are there (or need
// not be), 0 on an instruction-cache miss.
int CycleCore_fetch_words(CycleThreadState* thread, MemAccess* access, uint32_t* words);
// The trace-driven word fetch: 1 when words were taken from the ring.
int CycleCore_vorbel_fetch_words(CycleThreadState* thread, MemAccess* access, uint32_t* words);
// Translation of a trace-driven fetch: 0, or 5 when the ERAT misses.
int CycleCore_vorbel_translate(CycleThreadState* thread, IOPDesc* descriptor);
// 0 first-level hit, 1 table hit, -1 miss; the target on a hit.
int CycleCore_btac_lookup(CycleThreadState* thread, uint64_t previous, uint64_t address, uint64_t* target);
int CycleCore_btac_lookup_l1(CycleThreadState* thread, uint64_t address, uint64_t* target);
// A new fetch descriptor whose translation reports into `scratch`.
IOPDesc* CycleCore_new_fetch_iop(CycleThreadState* thread, CoreIOP* scratch);
// Next PC and data access of a new operation from the trace ring.
void CycleCore_vorbel_iop_operands(CycleThreadState* thread, CoreIOP* op);
// The access length of a vector load or store left or right.
int CycleCore_vmx_edge_length(CoreIOP* op);
// Fetch and decode restart at the thread's architected program counter
// (entering the CYCLE mode, or after a command changed the PC).
void CycleThread_front_restart(CycleThreadState* thread);
// Fetch starts again at pc for the thread (after a flush, or when a command
// or the debugger set the thread's program counter while stopped).
void CycleCore_redirect_fetch(CycleThreadState* thread, uint64_t pc);

// ---------------------------------------------------------------------------
// Decode and the front end (core_decode.cpp).

// Body of a fetch unit's "IDU" job; never returns.
void IDU_run(void* unit);
// Where a decode window that starts at word `start` of an entry ends: start
// + width rounded down to a multiple of the alignment (in words).
uint32_t IDU_window_end(uint32_t start, uint32_t width, uint32_t align);
// One decode cycle of `count` instructions from entry E (N: the next one).
void IDU_decode(CycleThreadState* thread, IFBEntry* entry, IFBEntry* next, int count);
// A new operation of the decoded instruction with the position code.
CoreIOP* IOP_create(CycleThreadState* thread, uint32_t word, DecodedInst* decoded, int16_t position_code);
// Microcode: the slots filled from `slot` (0 when a flush called it off).
int IPipeline_udecode(CycleThreadState* thread, DecodedInst* decoded, int slot);
int IDU_udecode_common(CycleThreadState* thread, DecodedInst* decoded, int slot, int count);
int IDU_udecode_fake(CycleThreadState* thread, DecodedInst* decoded, int slot);
// Hands `count` slots to a dispatch queue; 0 when a flush called it off.
int IDU_dispatch(CycleThreadState* thread, CoreIOP** slots, int count, uint32_t flags, CycleCoreConfig* config);
// Retires the buffer's head entry.
void IFB_retire(CycleThreadState* thread, IFBEntry* entry);
// Body of a fetch unit's "ifu_icache" job; never returns.
void IFU_icache_run(void* info);
// Store-hit-load hint: 0 none, else the entry's value + 1.
int SHL_lookup(CycleThreadState* thread, uint64_t pc);
void BTAC_train(CycleThreadState* thread, int kind, uint64_t pc, uint64_t target, int insert);
// The cycle-core record of an operation.
CoreIOP* CoreIOP_of(IOPDesc* record);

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

// The element at the young end of the queue's occupancy list.
void IssueQueue_occupancy_append(InstIssueQ* q, IssueQElm* e);

// Dispatch puts the operation into the queue it chose, after reserving a
// slot of its half.
// Links the element into a list kept by ascending time (after those of an
// equal time); true when it became the head.
bool IssueQElm_insert_by_time(IssueQElm*& head, IssueQElm*& tail, IssueQElm* element, uint64_t t);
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

// The trace-driven stand-in of a semantic routine: a memory operation's
// data address translated and its cache kind, and a zero into every
// destination. 0 when the operation was recycled while its ERAT miss was
// reloaded (nothing more may touch it), else 1.
int Vorbel_execute(CoreIOP* iop);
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
// Takes an operation out of its issue queue while it waits there unissued.
void IssueQueue_remove_iop(CoreIOP* op);

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp, core_lsu_resolve.cpp, core_lsu_send.cpp).

// Reorder-queue insertion at dispatch, and the removals.
void MMU_LRQ_insert(MMU* mmu, CoreIOP* iop);
void MMU_SRQ_insert(MMU* mmu, CoreIOP* iop);
void MMU_LRQ_commit(MMU* mmu, CoreIOP* iop);
void MMU_LRQ_delete(MMU* mmu, CoreIOP* iop);
void MMU_SRQ_delete(MMU* mmu, CoreIOP* iop);
void MMU_SRQ_delete_release(MMU* mmu, CoreIOP* iop);
void MMU_SRQ_remove(MMU* mmu, MemOP* record);
void MMU_MOP_free(MMU* mmu, MemOP* record);
// Takes a real LRQ or SRQ slot for an issuing IOP: 1 taken (or held
// already), 0 none free (the IOP then issues only from its thread's oldest
// group, without one).
int MMU_take_real_slot(MMU* mmu, CoreIOP* iop);
// Issue has generated the address of a memory IOP.
void MMU_send_to_lsu(MMU* mmu, IssueQElm* element, uint32_t lsu_index);
// Sends the record's IOP back to its issue queue; the flush status with
// no_issue_queue, else 0.
int MMU_reissue(MMU* mmu, MemOP* record, int reason);
// The store data of a store IOP are available.
void MMU_store_data_ready(MMU* mmu, CoreIOP* iop);
// Waits until the thread's SRQ entries and the shared cache's pending
// stores are gone; 1 done, 0 when the IOP given was recycled meanwhile.
int MMU_SRQ_drain_wait(CycleThreadState* thread, CoreIOP* iop);
void SHL_table_record(CycleThreadState* thread, CoreIOP* iop);
// Store-hit-load table update after a cache-inhibited fetch.
void SHL_notify(CycleThreadState* thread, uint64_t ea);
// The caches' load-return step and snoop hook.
void CycleCore_mop_data_ready(CycleThreadState* thread, MemOP* record, int flag);
void CycleCore_snoop_lrq(CycleThreadState* thread, uint64_t address);
// The ready queues, LSU queues and the store-queue predicates.
void MMU_RRQ_insert(MMU* mmu, MemOP* record);
void MMU_RRQ_remove(MMU* mmu, MemOP* record);
MemOP* MMU_RRQ_pick(MMU* mmu, RRQ* queue, uint64_t now);
void MMU_LSQ_unlink(MMU* mmu, MemOP* record);
int MMU_SRQ_older_reservation(MMU* mmu, MemOP* record);
int MMU_SRQ_head_older(MMU* mmu, MemOP* record);
int MMU_SRQ_older_same_line(MMU* mmu, MemOP* record);
int MMU_WAW_check(MMU* mmu, MemOP* record);
// The older done record of the check, or none.
MemOP* MMU_WAW_older(MMU* mmu, MemOP* record);
void MMU_split_move_second(MemOP* record);
void MMU_split_restore(MemOP* record);
// -1 sent, 10 (BUSY) refused.
int MMU_send_miss(ThreadState* caches, MemOP* record, uint8_t* data, CycleCoreConfig* config);
// The unit's job bodies (the argument: the LSExecuteQ, or the MMU).
void MMU_lsq_job(void* lsq);
void MMU_LRQ_job(void* mmu);
void MMU_LRQ_SF_job(void* mmu);
void MMU_SRQ_commit_job(void* mmu);
void MMU_SRQ_drain_job(void* mmu);
// Installs the unit's hooks: the storage semantics' pending operation and
// the caches' load-return step.
void CycleCore_FillLsuHooks();
// The forwarding ring's slots for a load reorder queue of real size n: a
// power of two not below n; every slot is used, so it holds n entries.
uint32_t MMU_forward_ring_size(uint32_t n);

// ---------------------------------------------------------------------------
// Translation misses (core_xlate_miss.cpp).

// Files a data-ERAT miss of an operation at its LSU lane's slot.
void TlbManager_request_derat(TlbManager* manager, CoreIOP* op, uint32_t lane);
// Files an instruction-ERAT miss of a fetch descriptor: 1 filed, 0 refused.
int TlbManager_request_ierat(TlbManager* manager, CoreIOP* descriptor, int speculative);
void TlbManager_access_job(void* manager);
void* TlbManager_walk(tsim_port* port, void* message);
void ERAT_miss_serviced(CycleThreadState* thread, CoreIOP* op, TlbQElm* slot, int result);
void CycleCore_fetch_erat_done(CycleThreadState* thread, uint64_t address);
void CycleThread_wake_issue(CycleThreadState* thread);
void MMU_resend_after_erat(CycleThreadState* thread, CoreIOP* op);
// Drops the thread's queued requests at or after sequence s (flush).
void TlbManager_flush(TlbManager* manager, CycleThreadState* thread, uint64_t s);
// Translation in a trace-driven run (core_trace_xlate.cpp). The core's ERAT
// of the access's side: 1 hit (the access takes its real address,
// attributes, WIMG and page shift), 0 miss.
int CycleCore_erat_lookup(CycleThreadState* thread, CoreIOP* op, MemAccess* access);
// The service of a trace's ERAT miss: 0 when the ERAT holds the mapping now,
// 5 when the TLB misses too and op may not install the trace's mapping.
int CycleCore_vorbel_erat_miss(CycleThreadState* thread, CoreIOP* op, MemAccess* access);
void CycleCore_vorbel_access_translate(CycleThreadState* thread, CoreIOP* op, MemAccess* access, int kind);
// The data side when a memory operation executes: an ERAT miss holds the
// calling job for the ERAT reload and is then serviced from the TLB (a TLB
// miss leaves status 5 for the load/store unit to file). 1 when op survived
// the reload, 0 when it was recycled meanwhile.
int CycleCore_vorbel_data_translate(CoreIOP* op, int kind);

// ---------------------------------------------------------------------------
// Completion, commit and flush (core_commit.cpp, core_flush.cpp).

// Flush reasons.
enum : uint32_t {
  FLUSH_NONE = 0,
  FLUSH_BR = 1,
  FLUSH_NPC = 2,
  FLUSH_SO = 3,
  FLUSH_FPSCR = 4,
  FLUSH_INTR = 5,
  FLUSH_ORDER = 6,
  FLUSH_LHL = 7,
  FLUSH_LHS = 8,
  FLUSH_SHL = 9,
  FLUSH_SRZ = 10,
  FLUSH_ALIGN = 11,
  FLUSH_RETRY = 12,
  FLUSH_DSPTCH = 13,
  FLUSH_XFAULT = 14,
  FLUSH_XMISS = 15,
  FLUSH_CMISS = 16,
  FLUSH_WAW = 17,
  FLUSH_ZORVA = 18,
  FLUSH_TM = 19,
};
// The reasons' descriptions, by number 0 to 19.
extern const char* const CycleCore_FlushReasonText[CORE_FLUSH_REASONS + 1];

void IOP_complete(CoreIOP* op, CycleCoreConfig* ignored, uint64_t t);
void GCT_mark_ready(GCT* gct);
// The GCT's "commit" job.
void GCT_remove(void* gct);
int IOP_commit(CoreIOP* op);
void MMU_SRQ_commit(MMU* mmu, CoreIOP* op);
void IOP_free(CoreIOP* op);
void CycleCore_flush(CycleThreadState* thread, uint64_t s, uint64_t pc, uint32_t reason);
void CycleCore_flush_now(CycleThreadState* thread, uint64_t s, uint64_t pc, uint32_t reason);
// CycleCore_flush without the delayed flush, for a flush that must be done
// before its caller goes on (an exception taken at commit, which then
// moves fetch to the interrupt's vector).
void CycleCore_flush_at_once(CycleThreadState* thread, uint64_t s, uint64_t pc, uint32_t reason);
void MMU_flush_from(MMU* mmu, CoreIOP* op, uint32_t reason);
int CycleCore_check_interrupts(CycleThreadState* thread, CoreIOP* op, uint64_t next_pc);
// The in-flight operation of the thread with that sequence, or none.
CoreIOP* CycleCore_find_iop(CycleThreadState* thread, uint64_t sequence);
void CycleThread_set_state(CycleThreadState* thread, uint8_t state);
// The fetch side of a front-end flush: the thread's fetch buffer, its
// undecoded branch-queue entries, waiting decode steps and pending slots.
void CycleCore_flush_fetch_side(CycleThreadState* thread);
