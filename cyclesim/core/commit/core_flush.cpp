// Flushes: a thread's operations from a sequence number on leave every
// unit of the pipeline and fetch starts again at a given address, at once
// or, with "flush_start_delay", through the thread's delayed flush; the
// load/store unit's flush requests; and the external interrupts taken at
// commit.
#include "common/common/runtime/callback.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"
#include "cyclesim/traces/vorbel_loader.h"

const char* const CycleCore_FlushReasonText[CORE_FLUSH_REASONS + 1] = {
    "No-flush",        "Branch-misprediction", "PC altering instruction", "Summary-overflow-bit",
    "FPSCR modified",  "Interrupts",           "Issue-order-violation",   "Load-hit-load",
    "Load-hit-store",  "Store-hit-load",       "Serializing",             "Load-store-misalign",
    "Retry",           "Dispatch",             "Translation-fault",       "Translation-miss",
    "Cache-miss",      "Write-after-write",    "Zorva",                   "TM",
};

namespace {

constexpr uint64_t kMsrHV = 1ull << 60;
constexpr uint64_t kMsrEE = 0x8000;
constexpr uint64_t kLpcrLPES = 0x8;

uint64_t Now(const CycleThreadState* c) {
  return c && c->thread ? Machine_CurrentTicks(c->thread->machine) : 0;
}

[[noreturn]] void Fail(const char* format, int a, int b) { CycleCore_internal_error(nullptr, format, a, b); }

bool Trace() { return CoreTrace_on(); }

int ThreadIndex(const CycleThreadState* c) { return c && c->thread ? static_cast<int>(c->thread->index) : 0; }

// The per-reason delay "%s_flush_delay".
uint64_t ReasonDelay(const CycleCoreConfig* cfg, uint32_t r) {
  return r >= 1 && r <= CORE_FLUSH_REASONS ? cfg->flush_delay[r] : 0;
}

// Counts of one flush: the operations and the instructions taken back.
struct FlushCounts {
  uint32_t iops = 0;
  uint32_t instrs = 0;
};

// One operation leaves the pipeline.
void FlushIOP(CycleThreadState* c, CoreIOP* op, FlushCounts& n) {
  IOPDesc* r = op->iop;
  if (Trace()) CoreTrace_flush(op);
  // Fired for every operation flushed: with no listener only the list's
  // head is compared.
  if (Event_Instruction_Flush_Listeners.previous != &Event_Instruction_Flush_Listeners)
    Event_Instruction_Flush_Fire(op->sequence);
  if (op->flags & CORE_IOP_HOLDS_EAT) {
    op->flags &= ~CORE_IOP_HOLDS_EAT;
    CycleThread_release_eat(c);
  }
  if (!(op->flags & CORE_IOP_COMPLETED)) IssueQueue_remove_iop(op);
  CycleCore_release_rename(op);
  if (r && r->pending_exceptions) Exception_DiscardPending(r, 0);
  op->flags &= ~CORE_IOP_DELAYED_FLUSH;
  if (BIQEntry* e = op->biq) {
    if (c->bucket) {
      ++c->bucket->c.br_flushes;
      if (r && e->target != r->next_pc) ++c->bucket->c.taken_flushed;
    }
    if (c->config->flushes_restore_ghv && c->bpred) BranchPred_restore_history(c->bpred, e);
    BIQInfo* q = c->biq;
    if (q) {
      BIQ_release(q, e);
      if (q->counter) counter_set(q->counter, 0);
    }
    op->biq = nullptr;
  }
  if (c->bp_branch == op) c->bp_branch = nullptr;
  ++n.iops;
  if (r && r->crack_position == 0) {
    ++n.instrs;
    ++c->instructions_flushed;
  }
  IOP_free(op);
}

// Removes the operations with sequence >= s of a group, youngest first;
// true when the group is empty afterwards.
bool FlushGroup(CycleThreadState* c, InstGroup* g, uint64_t s, FlushCounts& n) {
  if (!g->first) return true;
  if (g->last && g->last->sequence < s) return false;
  // The group's list, oldest first, into an array so the youngest go first.
  CoreIOP* list[64];
  uint32_t k = 0;
  for (CoreIOP* x = g->first; x && k < 64; x = x->group_next) {
    list[k++] = x;
    if (x == g->last) break;
  }
  while (k > 0 && list[k - 1]->sequence >= s) {
    CoreIOP* x = list[--k];
    if (!(x->flags & CORE_IOP_COMPLETED) && g->remaining) --g->remaining;
    if (g->exception == x) g->exception = nullptr;
    FlushIOP(c, x, n);
    if (g->count) --g->count;
  }
  if (k == 0) {
    g->first = g->last = nullptr;
    return true;
  }
  g->last = list[k - 1];
  g->last->group_next = nullptr;
  return false;
}

// Removes the operations from `from` to `last` of a group not yet
// dispatched, youngest first, and says how many. The whole-group dispatcher
// renames a group's operations one after another and may be flushed half
// way: undoing an older renamer of a register before a younger one would
// leave the register mapped to the younger's freed record, and its next
// reader would wait for it for ever.
uint32_t FlushYoungestFirst(CycleThreadState* c, CoreIOP* from, CoreIOP* last, FlushCounts& n) {
  CoreIOP* list[64];
  uint32_t k = 0;
  for (CoreIOP* x = from; x && k < 64; x = x == last ? nullptr : x->group_next) list[k++] = x;
  const uint32_t count = k;
  while (k > 0) FlushIOP(c, list[--k], n);
  return count;
}

void FreeGroup(CycleCoreState* core, InstGroup* g) {
  g->first = g->last = g->exception = nullptr;
  g->ready = 0;
  g->remaining = 0;
  g->count = 0;
  g->previous = nullptr;
  g->next = core->free_groups;
  core->free_groups = g;
}

// A flushed record leaves its ready queue and its load or store queue with
// the queue's counts (occupancy, real slots, reservations of larxs).
void DropRecord(MMU* m, MemOP* x, bool store) {
  if (x->flags & MEMOP_QUEUED) MMU_RRQ_remove(m, x);
  if (x->iop && x->iop->memop == x) {
    if (store) MMU_SRQ_delete(m, x->iop);
    else MMU_LRQ_delete(m, x->iop);
  }
}

bool Younger(const MemOP* x, const CycleThreadState* c, uint64_t s) {
  return x->iop && x->iop->thread == c && x->iop->sequence >= s;
}

// A store-side record whose operation commit has retired: it stays until
// it drains. A serializing or reservation record is commit-ready (the same
// flag as committed) as soon as its data are in, while its operation is
// still in flight; only once commit has freed the operation does the
// record own it.
bool Retired(const MemOP* x) {
  if (x->flags & MEMOP_OWNS_IOP) return true;
  return (x->flags & MEMOP_COMMITTED) && !(x->flags & (MEMOP_SERIALIZING | MEMOP_RESERVATION));
}

// The load and store queues lose the thread's younger operations.
void FlushMMU(CycleThreadState* c, uint64_t s, bool note) {
  MMU* m = c->mmu;
  if (!m) return;
  bool removed = false;
  for (MemOP* x = m->lrq_head; x;) {
    MemOP* next = x->next;
    if (Younger(x, c, s)) {
      DropRecord(m, x, false);
      removed = true;
    }
    x = next;
  }
  // The thread's oldest load starts again when it waits. Another thread's
  // is not this flush's to touch: without an issue queue its restart
  // flushes that thread, and two threads whose loads wait on each other (a
  // larx held behind the other thread's larx, whose miss is on its way)
  // would flush each other for ever.
  if (removed) {
    MemOP* oldest = m->lrq_head;
    while (oldest && !(oldest->iop && oldest->iop->thread == c)) oldest = oldest->next;
    if (oldest && (oldest->flags & MEMOP_QUEUED)) MMU_reissue(m, oldest, 4);
  }
  if (m->lrq_some_ready) counter_set(m->lrq_some_ready, 0);
  for (MemOP* x = m->srq_head; x;) {
    MemOP* next = x->next;
    if (Younger(x, c, s) && !Retired(x)) DropRecord(m, x, true);
    x = next;
  }
  if (m->srq_some_ready) counter_set(m->srq_some_ready, 0);
  if (m->srq_head && (m->srq_head->flags & MEMOP_COMMITTED) && m->srq_drain_job)
    job_schedule_in(m->srq_drain_job, 0);
  if (note) {
    m->lrq_reserved = 0;
    m->srq_reserved = 0;
  }
}

// The thread's fetch buffer empties. The unit's two counters count over
// all the buffers it serves (full ones, non-empty ones): this one is taken
// out of them alone, so the other threads' buffers keep fetch and decode
// going.
void FlushFetchSide(CycleThreadState* c, uint64_t s, FlushCounts& n) {
  ++c->fetch_side_flushes;
  if (IFetchBuffer* f = c->ifb) {
    if (f->full && f->not_full) counter_decrement(f->not_full);
    if (f->used && f->not_empty) counter_increment(f->not_empty);
    f->used = f->head = f->tail = f->full = 0;
    f->retire_wait = 0;  // a decode step waiting to retire an entry is called off
    f->inst_count = f->inst_head = 0;
    if (c->eat_in_use && c->fetch_buffer_entries) CycleThread_release_eat(c);
  }
  c->fetch_buffer_entries = 0;
  if (c->bpred && c->biq) BIQ_flush(c->bpred, c->biq);
  c->decode_wait = 0;
  c->ucode_bubbles = 0;
  if (c->pending_slots) {
    for (uint32_t k = 0; k < c->pending_decode_slots; ++k) {
      CoreIOP* x = c->pending_slots[k];
      if (x && x->sequence >= s && (x->flags & CORE_IOP_ALLOCATED)) FlushIOP(c, x, n);
    }
  }
  c->pending_decode_slots = 0;
}

void FlushFrontEnd(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r, FlushCounts& n) {
  const CycleCoreConfig* cfg = c->config;
  CycleCoreState* core = c->core;
  FlushFetchSide(c, s, n);  // 1
  if (r != FLUSH_BR && cfg->flushes_reset_ghv && c->bpred) c->bpred->ghv = 0;  // 2
  // 3: the dispatch queues' groups, in decode order; a group's operations
  // are linked through CoreIOP::group_next.
  for (uint32_t q = 0; q < cfg->num_ddqs; ++q) {
    InstDispatchQ* d = &core->ddqs[q];
    uint32_t dropped = 0;
    InstGroup* kept_tail = nullptr;
    for (InstGroup** at = &d->head; *at;) {
      InstGroup* g = *at;
      CoreIOP* first = g->first;
      if (g->thread != c || !first) {
        kept_tail = g;
        at = &g->next;
        continue;
      }
      if (first->sequence >= s) {
        *at = g->next;
        if (g->last_of_cycle) ++dropped;
        if (c->groups_in_flight) --c->groups_in_flight;
        FlushYoungestFirst(c, first, g->last, n);
        FreeGroup(core, g);
        continue;
      }
      // A group older than s keeps its operations before s.
      CoreIOP* keep = first;
      while (keep != g->last && keep->group_next && keep->group_next->sequence < s) keep = keep->group_next;
      if (keep != g->last) {
        const uint32_t flushed = FlushYoungestFirst(c, keep->group_next, g->last, n);
        for (uint32_t k = 0; k < flushed && g->count; ++k) --g->count;
        keep->group_next = nullptr;
        g->last = keep;
      }
      kept_tail = g;
      at = &g->next;
    }
    d->tail = kept_tail;
    if (dropped > d->count) Fail("flushed(%d) > used(%d).", static_cast<int>(dropped), d->count);
    d->count = static_cast<uint16_t>(d->count - dropped);
    if (d->not_full) counter_set(d->not_full, 0);
    if (!d->head && d->not_empty) counter_set(d->not_empty, 1);
  }
  // The GCT, from the youngest group back.
  if (GCT* gct = c->gct) {
    uint32_t dropped = 0;
    for (InstGroup* g = gct->tail; g;) {
      InstGroup* older = g->previous;
      if (g->thread == c && FlushGroup(c, g, s, n)) {
        if (older) older->next = g->next;
        else gct->head = g->next;
        if (g->next) g->next->previous = older;
        else gct->tail = older;
        ++dropped;
        if (c->groups_in_flight) --c->groups_in_flight;
        if (c->groups_in_gct) --c->groups_in_gct;
        FreeGroup(core, g);
      } else if (g->thread == c && g->last && g->last->sequence < s) {
        break;
      }
      g = older;
    }
    if (dropped > gct->groups_in_use) Fail("GCT: flushed (%d) > used (%d).", static_cast<int>(dropped),
                                           static_cast<int>(gct->groups_in_use));
    gct->groups_in_use -= dropped;
    if (gct->pool) {
      gct->pool->used = gct->pool->used > dropped ? gct->pool->used - dropped : 0;
      if (gct->pool->counter) counter_set(gct->pool->counter, 0);
    }
    if (!gct->head && gct->groups_in_use)
      Fail("GCT: flushed (%d) != used (%d).", static_cast<int>(dropped), static_cast<int>(gct->groups_in_use));
    if (gct->head) GCT_mark_ready(gct);
  }
  if (c->bucket && r <= CORE_FLUSH_REASONS) {  // 4
    ++c->bucket->c.flush_times[r];
    c->bucket->c.flush_instrs[r] += n.instrs;
  }
  if (core->tlb) TlbManager_flush(core->tlb, c, s);  // 5
  const uint64_t now = Now(c);
  if (r == FLUSH_BR && c->gct) {  // 6
    c->gct->flush_time = now + cfg->commit_stages;
    c->gct->flush_delay = cfg->brp_flush_cmpl_delay;
  }
  const bool stopped = c->state == CYCLE_STATE_STOPPED;  // 7
  if (!stopped && !(r != FLUSH_BR && c->groups_in_flight && c->state == CYCLE_STATE_FETCH_STOPPED))
    CycleThread_resume(c, 0);
  // 8: the EAT entry of the youngest surviving group.
  if (GCT* gct = c->gct) {
    for (InstGroup* g = gct->tail; g; g = g->previous) {
      if (g->thread != c || !g->last) continue;
      if (!(g->last->flags & CORE_IOP_HOLDS_EAT) && c->eat_in_use < c->eat_size) {
        g->last->flags |= CORE_IOP_HOLDS_EAT;
        ++c->eat_in_use;
        if (c->eat_in_use == c->eat_size && c->state == CYCLE_STATE_RUNNING) c->state = CYCLE_STATE_EAT_FULL;
      }
      break;
    }
  }
  const uint64_t at = now + cfg->icache_latency;  // 9
  if (c->resume_time < at) c->resume_time = at;
  CycleThread_fetch_may_change(c);
  c->resolve_time = at;
  c->bp_branch = nullptr;
  // 10: a trace-driven thread goes back in its ring by the instructions
  // flushed and fetches on from the record there.
  // A thread whose trace is closed has nothing of it in flight.
  if (c->vorbel && c->vorbel->descriptor >= 0 && c->thread)
    pc = Vorbel_rewind(c->thread, static_cast<int>(n.instrs), pc);
  c->fetch_pc = pc;
  c->fetch_pc_valid = 1;
  CycleCore_redirect_fetch(c, pc);
}

void FlushNow(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r);

}  // namespace

// ---------------------------------------------------------------------------
// The flush.

void CycleCore_flush_now(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r) {
  if (!c || !c->core) return;
  // A step of this very flush asks for another: done in the middle, it
  // would empty the pipeline from its older start and send fetch there,
  // and the rest of this one would then send fetch on to this flush's
  // younger address, past the instructions the other took away, which
  // would never be fetched again. It waits until this one is done.
  if (c->flushing) {
    if (!c->nested_flush || s < c->nested_flush_sequence) {
      c->nested_flush = 1;
      c->nested_flush_sequence = s;
      c->nested_flush_pc = pc;
      c->nested_flush_reason = r;
    }
    return;
  }
  c->flushing = 1;
  FlushNow(c, s, pc, r);
  c->flushing = 0;
  // Only a request older than this flush's start has anything left to take.
  if (c->nested_flush) {
    c->nested_flush = 0;
    if (c->nested_flush_sequence < s)
      CycleCore_flush_now(c, c->nested_flush_sequence, c->nested_flush_pc, c->nested_flush_reason);
  }
}

namespace {

void FlushNow(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r) {
  CycleCoreState* core = c->core;
  const CycleCoreConfig* cfg = c->config;
  c->instructions_flushed = 0;  // 1
  RegSB_flush_summary_overflow(c, s);
  Event_Pipeline_Flush_Begin_Fire(static_cast<uint64_t>(ThreadIndex(c)), s - 1, r);
  bool note = false;  // 2
  for (uint32_t q = 0; q < cfg->num_ddqs; ++q)
    if (core->ddqs[q].head && core->ddqs[q].head->thread == c) note = true;
  FlushMMU(c, s, note);  // 3
  for (uint32_t k = 0; k < core->num_lsqs; ++k) LSExecuteQueue_flush(&core->lsqs[k], c, s);
  for (uint32_t k = 0; k < core->num_eqs; ++k) ExecuteQueue_flush(&core->eqs[k], c, s);
  for (uint32_t k = 0; k < cfg->num_iqs; ++k) IssueQueue_flush(&core->iqs[k], c, s, note ? 1 : 0);
  FlushCounts n;
  FlushFrontEnd(c, s, pc, r, n);  // 4
}

// The delayed flush; true when it took the request.
bool DelayFlush(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r) {
  if (r == FLUSH_NONE || r == FLUSH_SHL || r == FLUSH_ZORVA || r == FLUSH_TM || r > CORE_FLUSH_REASONS) return false;
  CoreIOP* op = CycleCore_find_iop(c, s);  // 1
  if (!op) return false;
  CoreIOP* pending = c->delayed_flush;  // 2
  if (pending && pending->sequence != c->delayed_flush_sequence) pending = c->delayed_flush = nullptr;
  if (pending && pending != op && pending->sequence < op->sequence) return true;
  c->single_inst_groups = 0;  // 3
  if (pending == op) {
    if (r == FLUSH_BR || r == FLUSH_NPC) {
      op->delayed_reason = r;
      op->delayed_pc = pc;
    }
    return true;
  }
  if (pending) pending->flags &= ~CORE_IOP_DELAYED_FLUSH;  // 4
  if (op->iop && op->iop->pending_exceptions) Exception_DiscardPending(op->iop, 0);
  op->flags |= CORE_IOP_DELAYED_FLUSH;
  op->delayed_reason = r;
  op->delayed_pc = pc;
  if (InstGroup* g = op->group) {
    if (!g->exception || g->exception->sequence > op->sequence) g->exception = op;
    bool done = true;
    for (CoreIOP* x = g->first; x && x != op; x = x->group_next)
      if (!(x->flags & CORE_IOP_COMPLETED)) {
        done = false;
        break;
      }
    if (done && g->remaining) {
      g->remaining = 0;
      if (c->gct) GCT_mark_ready(c->gct);
    }
  }
  c->delayed_flush = op;
  c->delayed_flush_sequence = op->sequence;
  if (c->flush_job) job_schedule_at(c->flush_job, Now(c) + c->config->flush_start_delay);
  return true;
}

}  // namespace

void CycleCore_flush_fetch_side(CycleThreadState* c) {
  if (!c) return;
  FlushCounts n;
  FlushFetchSide(c, 0, n);
  CycleThread_fetch_may_change(c);  // a buffer that was full has room again
}

namespace {

void Flush(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r, bool may_delay) {
  if (!c || !c->config) return;
  const CycleCoreConfig* cfg = c->config;
  const uint64_t at = Now(c) + cfg->flush_start_delay + ReasonDelay(cfg, r);  // 1
  if (c->resume_time < at) c->resume_time = at;
  CycleThread_fetch_may_change(c);
  if (may_delay && cfg->flush_start_delay && DelayFlush(c, s, pc, r)) return;  // 2
  CycleCore_flush_now(c, s, pc, r);  // 3
  c->single_inst_groups = 0;
}

}  // namespace

void CycleCore_flush(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r) { Flush(c, s, pc, r, true); }

void CycleCore_flush_at_once(CycleThreadState* c, uint64_t s, uint64_t pc, uint32_t r) { Flush(c, s, pc, r, false); }

void MMU_flush_from(MMU*, CoreIOP* op, uint32_t r) {
  CycleThreadState* c = op->thread;
  InstGroup* g = op->group;
  if (!c || !g || !g->first) {
    if (c) CycleCore_flush(c, op->sequence, op->iop ? op->iop->pc : 0, r);
    return;
  }
  uint16_t count = 0;
  for (CoreIOP* x = g->first; x; x = x->group_next) {
    if (x->iop && x->iop->crack_position == 0) ++count;
    if (x == g->last) break;
  }
  if (count == 1)
    for (InstGroup* h = g->next; h && h->thread == c && h->first && h->first->iop && h->last && h->last->iop &&
                                 h->first->iop->pc == h->last->iop->pc;
         h = h->next)
      ++count;
  if (c->config->partial_group_flush) {
    CycleCore_flush(c, op->sequence, op->iop ? op->iop->pc : 0, r);
    return;
  }
  CoreIOP* first = g->first;
  CycleCore_flush(c, first->sequence, first->iop ? first->iop->pc : 0, r);
  if (c->config->flush_start_delay == 0 || c->delayed_flush == first) c->single_inst_groups = count;
}

int CycleCore_check_interrupts(CycleThreadState* c, CoreIOP* op, uint64_t next_pc) {
  ThreadState* t = c ? c->thread : nullptr;
  if (!t) return 0;
  ProcessorChipHooks& chip = Processor_Hooks.chip;
  IIC_Controller* iic = chip.iic_thread_controller ? chip.iic_thread_controller(t) : nullptr;
  if (!iic) return 0;
  int32_t pending = 256, current = 0;
  const int top = chip.iic_thread_entry_state(iic, t, &pending, &current);
  if (!(pending < 256 && current > pending && top)) return 0;
  bool deliverable = (t->MSR.value & kMsrEE) != 0;
  if (!(t->MSR.value & kMsrHV)) {
    if (DebugFlag_Level[DEBUG_SPR] > 0)
      DEBUG_MESSAGE("SPR", nullptr, t, "LPCR -> 0x%016llX", static_cast<unsigned long long>(t->LPCR.value));
    const int lpes = (t->LPCR.value & kLpcrLPES) ? 1 : 0;
    if (DebugFlag_Level[DEBUG_SPR] > 0) DEBUG_MESSAGE("SPR", nullptr, t, "LPES(%d) -> %d", 0, lpes);
    if (lpes == 0) deliverable = true;
  }
  if (!deliverable) return 0;
  CycleCore_flush(c, c->last_committed_sequence + 1, next_pc, FLUSH_INTR);
  IOPDesc scratch{};
  IOPDesc* record = op && op->iop ? op->iop : &scratch;
  if (record == &scratch) IOPDesc_Init(&scratch, t);
  record->pc = next_pc;
  chip.iic_deliver_external(iic, record);
  return 1;
}
