// The pipeline event trace of the cycle-level core: one line per event,
// written to the simulator's output stream while the debug flag TESSVAR is
// on. The callers test the flag before they call a printer, so a trace that
// is off costs nothing.
//
// A line starts with the pending cycle stamp when a printer set one, else
// with the machine's cycle count when the console format stamps messages
// with it.
#pragma once

#include <cstdint>

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"  // PELL_PRINTF

struct InstrInfo;

// Whether the pipeline trace is on: the one test on the pipeline's path
// while it is off. The printers are marked cold, so that the compiler lays
// the traced steps out apart from the stages' own code.
inline bool CoreTrace_on() { return __builtin_expect(DebugFlag_Level[DEBUG_TESSVAR] > 0, 0); }
// Starts a line (with its stamp), and adds to it.
[[gnu::cold]] void CoreTrace_printf(const char* format, ...) PELL_PRINTF(1, 2);
[[gnu::cold]] void CoreTrace_append(const char* format, ...) PELL_PRINTF(1, 2);
// The stamp the next line starts with (0: none pending).
[[gnu::cold]] void CoreTrace_set_stamp(uint64_t cycle);
[[gnu::cold]] uint64_t CoreTrace_pending_stamp();

// Fetch lines: the thread's global number, the fetch sequence, the address
// and the record of the fetched instruction.
[[gnu::cold]] void CoreTrace_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record);
// After the fetch line of a serialising instruction that is no branch.
[[gnu::cold]] void CoreTrace_serializes_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record);
// A fetch unit fetching for a thread.
[[gnu::cold]] void CoreTrace_fetch(int thread, uint64_t pc);
// What a fetch at the address met.
enum CoreTraceFetchEvent : int {
  FETCH_ICACHE_RETURN, FETCH_ICACHE_MISS, FETCH_IERAT_MISS, FETCH_ITLB_MISS, FETCH_ITLB_DONE, FETCH_ITLB_FAULT,
  FETCH_XLATE_FAULT,
};
[[gnu::cold]] void CoreTrace_fetch_event(uint64_t pc, CoreTraceFetchEvent event);
// An instruction decoded into the operation of that sequence and index.
[[gnu::cold]] void CoreTrace_decode(int thread, uint64_t seq, int iid, uint64_t pc, uint64_t fseq, const InstrInfo* record);

// ---------------------------------------------------------------------------
// Lines of the operations in flight. T is the thread's global number, seq
// the operation's sequence, iid its position code in its instruction (0
// for the instruction's last operation). An element's data flag adds
// " DATA" to the lines that take the element.

struct CoreIOP;
struct InstGroup;
struct IssueQElm;

// A dispatched group: its header, a line per operation and, for an
// operation with register writes, its "Writes:" line.
[[gnu::cold]] void CoreTrace_dispatch(const InstGroup* group);
// Dispatch waits: the operation's issue queue is full.
[[gnu::cold]] void CoreTrace_disp_hold_iq_full(const CoreIOP* op);
// The element becomes selectable at `ticks` (stamped with that cycle).
[[gnu::cold]] void CoreTrace_wakeup(const CoreIOP* op, const IssueQElm* element, uint64_t ticks);
// The element entered its queue's ready list.
[[gnu::cold]] void CoreTrace_select(const CoreIOP* op, const IssueQElm* element);
// Issued onto execute queue `eq` at `now_ticks` (stamped with the next cycle).
[[gnu::cold]] void CoreTrace_issue(const CoreIOP* op, const IssueQElm* element, int eq, uint64_t now_ticks);
[[gnu::cold]] void CoreTrace_reissue(const CoreIOP* op, const IssueQElm* element);
enum CoreTraceIssueRefusal : int { CANNOT_ISSUE_NO_SRQ, CANNOT_ISSUE_UNIT_BUSY, CANNOT_ISSUE_SOURCES };
[[gnu::cold]] void CoreTrace_cannot_issue(const CoreIOP* op, CoreTraceIssueRefusal why);
// The operation's issue-queue slot is released at `ticks` (stamped).
[[gnu::cold]] void CoreTrace_iq_release(const CoreIOP* op, uint64_t ticks);
// The register-file and execute stages, and an execution called off.
[[gnu::cold]] void CoreTrace_rf(const CoreIOP* op, const IssueQElm* element);
[[gnu::cold]] void CoreTrace_execute(const CoreIOP* op, const IssueQElm* element);
[[gnu::cold]] void CoreTrace_cancel(const CoreIOP* op, const IssueQElm* element);
// The load/store unit finished the access; the write-back (the cache
// access start of a memory operation's address element).
[[gnu::cold]] void CoreTrace_cadone(const CoreIOP* op, const IssueQElm* element);
[[gnu::cold]] void CoreTrace_writeback(const CoreIOP* op, const IssueQElm* element);
// The operation's next address is not the one predicted.
[[gnu::cold]] void CoreTrace_new_pc(const CoreIOP* op);
[[gnu::cold]] void CoreTrace_wait_previous_store(const CoreIOP* op);
enum CoreTraceLsuStep : int {
  LSU_STORE_FORWARD_DONE, LSU_STORE_FORWARD_WAIT, LSU_STORE_DONE, LSU_STORE_OUT, LSU_DMISS_START, LSU_DMISS_OUT,
  LSU_DMISS_DONE, LSU_DTLB_MISS, LSU_DTLB_DONE, LSU_DTLB_FAULT, LSU_DERAT_MISS,
};
[[gnu::cold]] void CoreTrace_lsu(const CoreIOP* op, CoreTraceLsuStep step);
// Completion, a commit refused by its check, the commit at `ticks`
// (stamped), and a flushed operation.
[[gnu::cold]] void CoreTrace_completion(const CoreIOP* op);
[[gnu::cold]] void CoreTrace_failed(const CoreIOP* op);
[[gnu::cold]] void CoreTrace_commit(const CoreIOP* op, uint64_t ticks);
[[gnu::cold]] void CoreTrace_flush(const CoreIOP* op);

// The functional instruction trace of a committed operation while the
// debug flag INSTRUCTION is on: the instruction's first operation leaves
// its word and record with the thread, its last prints the line the
// functional modes print for the instruction (a filler nop prints nothing,
// nor does an instruction that raised an exception, a system call aside).
inline bool CoreTrace_instructions_on() { return DebugFlag_Level[DEBUG_INSTRUCTION] > 0; }
[[gnu::cold]] void CoreTrace_complete(CoreIOP* op);
