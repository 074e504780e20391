// The routines the pipeline's stages call in one another: fetch, decode,
// dispatch, renaming, issue and execution, the load/store unit, translation
// misses, completion, commit and flush. Each section belongs to the stage
// that defines its routines; a stage's own helpers stay in its source file.
#pragma once

#include <cstdint>

#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_tlb.h"
#include "cyclesim/core/core_units.h"

// ---------------------------------------------------------------------------
// Instruction fetch (core_fetch_stage.cpp).

// Fetch starts again at pc for the thread (after a flush, or when a command
// or the debugger set the thread's program counter while stopped).
void CycleCore_redirect_fetch(CycleThreadState* thread, uint64_t pc);

// ---------------------------------------------------------------------------
// Decode and the front end (core_decode.cpp).

// ---------------------------------------------------------------------------
// Dispatch (core_dispatch.cpp) and register renaming (core_regs_sb.cpp).

// ---------------------------------------------------------------------------
// Issue queues, select and execute (core_issue.cpp, core_execute.cpp).

// Remove the thread's work with sequence >= s from the issue structures;
// the note says a group of the thread stood at the head of a dispatch queue.
void IssueQueue_flush(InstIssueQ* queue, CycleThreadState* thread, uint64_t s, int note);
void ExecuteQueue_flush(InstExecuteQ* lane, CycleThreadState* thread, uint64_t s);
void LSExecuteQueue_flush(LSExecuteQ* queue, CycleThreadState* thread, uint64_t s);
// Takes an operation out of its issue queue while it waits there unissued.
void IssueQueue_remove_iop(CoreIOP* op);
// The thread's "flush" job: performs the delayed flush it is woken for.
void CycleThread_flush_job(void* thread);

// ---------------------------------------------------------------------------
// The load/store unit (core_lsu.cpp).

void MMU_LRQ_commit(MMU* mmu, CoreIOP* op);
void MMU_MOP_free(MMU* mmu, MemOP* mop);
// Restarts a waiting operation after its reject delay.
void MMU_reissue(MMU* mmu, MemOP* mop, int cause);
void MMU_send_to_lsu(MMU* mmu, IssueQElm* element, int flag);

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
void MMU_flush_from(MMU* mmu, CoreIOP* op, uint32_t reason);
int CycleCore_check_interrupts(CycleThreadState* thread, CoreIOP* op, uint64_t next_pc);
// The in-flight operation of the thread with that sequence, or none.
CoreIOP* CycleCore_find_iop(CycleThreadState* thread, uint64_t sequence);
void CycleThread_set_state(CycleThreadState* thread, uint8_t state);
