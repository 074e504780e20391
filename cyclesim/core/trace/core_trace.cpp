// The cycle-level core's pipeline event trace.
#include "cyclesim/core/trace/core_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/processor.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/utils_hooks.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

namespace {

// Turns pipeline events into text lines on the simulator's output stream. A printer gathers its
// fields from the operation, its IOPDesc and the queue element, opens the line with
// CoreTrace_printf, which writes the prefix, and may finish it with CoreTrace_append, which adds
// none. The pending stamp here is one global shared by the threads and used up by the next line
// opened, so a printer that knows its event's time sets it directly before its own line.
// CoreTrace_complete works differently: it lends an instruction's saved word and record to its
// last operation and calls the functional trace.
uint64_t g_stamp = 0;

// Looked up at each call, so output goes to stdout until Sim_OutputStream is set and follows the
// stream from then on.
FILE* Stream() { return Sim_OutputStream ? Sim_OutputStream : stdout; }

const char* Mnemonic(const InstrInfo* record) { return record ? record->mnemonic : "?"; }

}  // namespace

void CoreTrace_set_stamp(uint64_t cycle) { g_stamp = cycle; }
uint64_t CoreTrace_pending_stamp() { return g_stamp; }

void CoreTrace_printf(const char* format, ...) {
  FILE* out = Stream();
  // A stamp serves one line: it is cleared here, and the next line falls back to the
  // console-format prefix. Since 0 means none pending, a stamp of cycle 0 has no effect.
  if (g_stamp != 0) {
    std::fprintf(out, "%lld: ", static_cast<long long>(g_stamp));
    g_stamp = 0;
  } else if (Sim_Globals.console_format & CONSOLE_FORMAT_CYCLES) {
    // With no current machine the prefix is still printed, as "0: ".
    GenericMachine* machine = Utils_Hooks.machine.current();
    char cycles[32];
    std::snprintf(cycles, sizeof cycles, "%llu",
                  static_cast<unsigned long long>(machine ? Utils_Hooks.machine.cycles(machine) : 0));
    std::fprintf(out, "%s: ", cycles);
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
}

void CoreTrace_append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(Stream(), format, args);
  va_end(args);
}

void CoreTrace_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record) {
  const unsigned long long s = fseq, a = pc;
  CoreTrace_printf("IFETCH: T=%d fseq=%llu PC=0x%016llX %s\n", thread, s, a, Mnemonic(record));
}

void CoreTrace_serializes_ifetch(int thread, uint64_t fseq, uint64_t pc, const InstrInfo* record) {
  CoreTrace_printf("SERIALIZES IFETCH: T=%d fseq=%llu PC=0x%016llX %s\n", thread,
                   static_cast<unsigned long long>(fseq), static_cast<unsigned long long>(pc), Mnemonic(record));
}

void CoreTrace_fetch(int thread, uint64_t pc) {
  CoreTrace_printf("FETCH:  T=%d PC=0x%016llX\n", thread, static_cast<unsigned long long>(pc));
}

void CoreTrace_fetch_event(uint64_t pc, CoreTraceFetchEvent event) {
  // Indexed by the event, so the texts must keep the order of CoreTraceFetchEvent: FETCH_ITLB_MISS
  // is 3 and picks "ITLB miss".
  static const char* const kTexts[] = {"ICACHE return", "ICACHE miss", "IERAT miss", "ITLB miss",
                                       "ITLB done",     "ITLB fault",  "XLATE fault"};
  CoreTrace_printf("FETCH:  PC=0x%016llX %s.\n", static_cast<unsigned long long>(pc), kTexts[event]);
}

void CoreTrace_decode(int thread, uint64_t seq, int iid, uint64_t pc, uint64_t fseq, const InstrInfo* record) {
  CoreTrace_printf("DECODE: T=%d seq=%llu iid=%d PC=0x%016llX fseq=%llu (%s)\n", thread,
                   static_cast<unsigned long long>(seq), iid, static_cast<unsigned long long>(pc),
                   static_cast<unsigned long long>(fseq), Mnemonic(record));
}

// ---------------------------------------------------------------------------
// Operations in flight.

namespace {

using ull = unsigned long long;

// A missing thread state prints as 0, the same as device number 0.
int Thread(const CycleThreadState* c) { return c && c->thread ? static_cast<int>(c->thread->device_number) : 0; }
int Thread(const CoreIOP* op) { return Thread(op->thread); }
ull Seq(const CoreIOP* op) { return static_cast<ull>(op->sequence); }
// An operation without a descriptor prints 0, which is also the code of an instruction's last
// operation.
int Iid(const CoreIOP* op) { return op->iop ? op->iop->crack_position : 0; }
const char* Data(const IssueQElm* e) { return e && e->store_data ? " DATA" : ""; }

// Never returns 0, because the callers divide by it. Without a thread or configuration the divisor
// is 1, so ticks are then printed as cycles.
uint64_t TicksPerCycle(const CoreIOP* op) {
  const uint64_t n = op->thread && op->thread->config ? CycleCore_ticks_per_cycle(op->thread->config) : 1;
  return n ? n : 1;
}

// "T=%d seq=%llu iid=%d" lines with nothing after the fields but the
// element's data flag.
void OpLine(const char* name, const CoreIOP* op, const IssueQElm* e) {
  // The tag brings its own padding: "RF:     " and "WAKEUP: " are both eight characters long,
  // which keeps the fields in line.
  CoreTrace_printf("%sT=%d seq=%llu iid=%d", name, Thread(op), Seq(op), Iid(op));
  CoreTrace_append("%s\n", Data(e));
}

// The exception fields of the access-done and write-back lines.
void ExceptionTail(const CoreIOP* op, const IssueQElm* e) {
  const PowerPCException* x = op->iop ? op->iop->pending_exceptions : nullptr;
  CoreTrace_append(" exception=%s%s", x ? "Yes" : "No", Data(e));
  if (x) CoreTrace_append(" Exception type %d (%s)", static_cast<int>(x->kind), Interrupt_Table_Name(x->kind));
  CoreTrace_append("\n");
}

// Indexed by MapReg's reg_class, so a new class needs its name at the matching place.
const char* const kRegClassNames[] = {"GPR", "FPR", "VMR",  "VSR",    "CTR", "LR", "CR",
                                      "XER", "FPSCR", "SPR", "IBIT", "WIXENR", "ER"};
const char* RegClassName(uint8_t k) {
  // The table has 13 names: class 12 gives "ER", and 13 or more gives "?" instead of reading past
  // the end.
  return k < sizeof kRegClassNames / sizeof kRegClassNames[0] ? kRegClassNames[k] : "?";
}

}  // namespace

void CoreTrace_dispatch(const InstGroup* g) {
  int n = 0;
  // The count is needed before the header can be printed. The walk stops at g->last without
  // following its group_next, so whatever that link holds is not taken for part of the group; a
  // null link ends it too.
  for (const CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next) ++n;
  CoreTrace_printf("DSPTCH: T=%d iops=%d serial_bits=%d\n", Thread(g->thread), n, g->flags);
  for (const CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next) {
    // Each operation opens a line of its own, so a stamp pending on entry goes to the header
    // alone.
    CoreTrace_printf("DSPTCH: T=%d seq=%llu iid=%d status=0x%x/0x%x mop=<%p> mapped=%d\n", Thread(x), Seq(x), Iid(x),
                     x->reg_status1, x->reg_status2, static_cast<const void*>(x->memop),
                     x->iop ? x->iop->rename_slots : 0);
    if (!x->dests) continue;
    CoreTrace_append("        Writes:");
    // A destination of class 0 and register 3 prints as " GPR-3".
    for (const MapReg* r = x->dests; r; r = r->next) CoreTrace_append(" %s-%d", RegClassName(r->reg_class), r->reg);
    CoreTrace_append("\n");
  }
}

void CoreTrace_disp_hold_iq_full(const CoreIOP* op) {
  CoreTrace_printf("DISP_HOLD_FX_IQ_FULL:  T=%d seq=%llu iid=%d\n", Thread(op), Seq(op), Iid(op));
}

void CoreTrace_wakeup(const CoreIOP* op, const IssueQElm* e, uint64_t ticks) {
  // Whole cycles, rounded down: at 4 ticks a cycle, tick 11 is stamped 2. It must precede OpLine,
  // which uses the stamp up.
  CoreTrace_set_stamp(ticks / TicksPerCycle(op));
  OpLine("WAKEUP: ", op, e);
}

void CoreTrace_select(const CoreIOP* op, const IssueQElm* e) { OpLine("SELECT: ", op, e); }

void CoreTrace_issue(const CoreIOP* op, const IssueQElm* e, int eq, uint64_t now_ticks) {
  // The 1 is added after the division: at 4 ticks a cycle, tick 11 gives 11 / 4 + 1 = 3. An issue
  // in cycle 0 is therefore stamped 1 and not lost as "none pending".
  CoreTrace_set_stamp(now_ticks / TicksPerCycle(op) + 1);
  CoreTrace_printf("ISSUE:  T=%d seq=%llu iid=%d eq=%d", Thread(op), Seq(op), Iid(op), eq);
  CoreTrace_append("%s\n", Data(e));
}

void CoreTrace_reissue(const CoreIOP* op, const IssueQElm* e) { OpLine("REISSU: ", op, e); }

void CoreTrace_cannot_issue(const CoreIOP* op, CoreTraceIssueRefusal why) {
  // Same order as CoreTraceIssueRefusal, whose value is the index.
  static const char* const kWhy[] = {"NO SRQ FREE", "UNIT NOT FREE", "SOURCES NOT READY"};
  CoreTrace_printf("CANNOT ISSUE (%s):  T=%d seq=%llu iid=%d\n", kWhy[why], Thread(op), Seq(op), Iid(op));
}

void CoreTrace_iq_release(const CoreIOP* op, uint64_t ticks) {
  CoreTrace_set_stamp(ticks / TicksPerCycle(op));
  CoreTrace_printf("IQ_REL: T=%d seq=%llu iid=%d \n", Thread(op), Seq(op), Iid(op));
}

void CoreTrace_rf(const CoreIOP* op, const IssueQElm* e) { OpLine("RF:     ", op, e); }

void CoreTrace_execute(const CoreIOP* op, const IssueQElm* e) {
  CoreTrace_printf("EXECUT: T=%d seq=%llu iid=%d reg_status=0x%x/0x%x", Thread(op), Seq(op), Iid(op), op->reg_status1,
                   op->reg_status2);
  CoreTrace_append("%s\n", Data(e));
}

void CoreTrace_cancel(const CoreIOP* op, const IssueQElm* e) {
  CoreTrace_printf("CANCEL: T=%d seq=%llu iid=%d reg_status=0x%x/0x%x", Thread(op), Seq(op), Iid(op), op->reg_status1,
                   op->reg_status2);
  CoreTrace_append("%s\n", Data(e));
}

void CoreTrace_cadone(const CoreIOP* op, const IssueQElm* e) {
  CoreTrace_printf("CADONE: T=%d seq=%llu iid=%d", Thread(op), Seq(op), Iid(op));
  ExceptionTail(op, e);
}

void CoreTrace_writeback(const CoreIOP* op, const IssueQElm* e) {
  // Only a memory operation's element without store data is tagged CASTRT; a null element counts
  // as one. The store-data element and operations without a memop are tagged WBACK. The tag opens
  // the line, so the prefix comes before it.
  CoreTrace_printf("%s", op->memop && !(e && e->store_data) ? "CASTRT: " : "WBACK:  ");
  CoreTrace_append("T=%d seq=%llu iid=%d", Thread(op), Seq(op), Iid(op));
  ExceptionTail(op, e);
}

void CoreTrace_new_pc(const CoreIOP* op) {
  // The mnemonic comes from the operation's own info, so it is printed even when there is no
  // descriptor.
  CoreTrace_printf("NEW-PC: T=%d seq=%llu iid=%d %s PC=0x%016llX NPC=0x%016llX\n", Thread(op), Seq(op), Iid(op),
                   Mnemonic(op->info), static_cast<ull>(op->pc), static_cast<ull>(op->actual_next_pc));
}

void CoreTrace_wait_previous_store(const CoreIOP* op) {
  CoreTrace_printf("WAIT_PREVIOUS_STORE_FINISH:  T=%d seq=%llu iid=%d\n", Thread(op), Seq(op), Iid(op));
}

void CoreTrace_lsu(const CoreIOP* op, CoreTraceLsuStep step) {
  // Same order as CoreTraceLsuStep: LSU_DMISS_START is 4 and picks "DMISS start".
  static const char* const kSteps[] = {"Store Forward done", "Store Forward wait", "STORE done", "STORE out",
                                       "DMISS start",        "DMISS out",          "DMISS done", "DTLB miss",
                                       "DTLB done",          "DTLB fault",         "DERAT miss"};
  CoreTrace_printf("LSU:    T=%d seq=%llu iid=%d %s\n", Thread(op), Seq(op), Iid(op), kSteps[step]);
}

// The null element means that no " DATA" flag can appear on this line.
void CoreTrace_completion(const CoreIOP* op) { OpLine("COMPLT: ", op, nullptr); }
void CoreTrace_failed(const CoreIOP* op) { OpLine("FAILED: ", op, nullptr); }

void CoreTrace_commit(const CoreIOP* op, uint64_t ticks) {
  CoreTrace_set_stamp(ticks / TicksPerCycle(op));
  OpLine("COMMIT: ", op, nullptr);
}

void CoreTrace_flush(const CoreIOP* op) { OpLine("FLUSH:  ", op, nullptr); }

// ---------------------------------------------------------------------------
// The functional instruction trace.

void CoreTrace_complete(CoreIOP* op) {
  IOPDesc* r = op->iop;
  CycleThreadState* c = op->thread;
  if (!r || !c) return;
  const InstrInfo* nop = IOP_Globals.nop_instr;
  // The shared nop record is compared by address when there is one; otherwise the mnemonic
  // decides.
  const bool is_nop = nop ? op->info == nop : op->info && std::strcmp(op->info->mnemonic, "nop") == 0;
  // A filler is told by its next address being its own. A nop whose next address differs goes on
  // to be traced.
  if (is_nop && op->actual_next_pc == op->pc) return;  // a filler
  // This must come before the return for operations that are not the last. An instruction of a
  // single operation passes both tests in one call, so it is saved and printed at once.
  if (r->crack_step == 0) {
    c->traced_word = r->word;
    c->traced_info = r->info;
  }
  if (r->crack_position != 0) return;
  // Only the last operation's pending exception is looked at here, and semantic_sc is the one
  // semantic still printed with one.
  if (r->pending_exceptions && !(r->info && r->info->semantic == semantic_sc)) return;
  // The descriptor is changed only for the length of the print, so its own values are kept for
  // putting back.
  const uint32_t word = r->word;
  const InstrInfo* info = r->info;
  const uint8_t renamed = r->rename_slots;
  // The line must show the instruction as fetched, which the first operation left with the thread;
  // without a saved record the descriptor's own word and info are printed.
  if (c->traced_info) {
    r->word = c->traced_word;
    r->info = c->traced_info;
  }
  r->rename_slots = 0;
  Debug_Trace_Instruction(r);
  // Puts back the word, record and slot count, so that later users of the descriptor find the
  // operation unchanged.
  r->word = word;
  r->info = info;
  r->rename_slots = renamed;
}
