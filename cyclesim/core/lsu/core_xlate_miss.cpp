// Translation misses of the core: the fetch stage and the load/store unit
// file their ERAT misses with the core's TLB manager, whose "TLB-access" job
// serves one request after another with the ERAT reload latency and hands
// those that miss the TLB too to a bounded number of page-table walks; a
// serviced miss restarts the fetch or lets the memory operation issue
// again. Also the translation hooks through which the storage layer
// reports to the core.
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"

namespace {

// Carries an ERAT miss from its filing to the restart of whatever waited on it. A request fills a
// slot and sets the access counter to 0, which lets the access job pick the slot, wait out the
// reload and translate again. The result goes straight to ERAT_miss_serviced, or first through the
// walk port if the TLB missed as well. The operation can be flushed during a wait, so a slot keeps
// the sequence it was filed with, and a differing sequence marks it stale. The hooks at the end
// let the translation code write its findings into the operation's memory record.
constexpr int kSideLoad = 0, kSideStore = 1, kSideFetch = 2;

uint64_t Now(const CycleThreadState* c) {
  return c && c->thread ? Machine_CurrentTicks(c->thread->machine) : 0;
}
uint64_t Cycle(const CycleCoreConfig* c) { return c ? CycleCore_ticks_per_cycle(c) : 1; }
int ThreadIndex(const CycleThreadState* c) { return c && c->thread ? static_cast<int>(c->thread->index) : 0; }
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// The instruction side is tested first, so store_side matters only for data requests.
int Side(const TlbQElm* s) { return s->instruction_side ? kSideFetch : s->store_side ? kSideStore : kSideLoad; }

// Whether the operation's group is not its thread's oldest in the GCT.
bool Speculative(const CoreIOP* op) {
  const CycleThreadState* c = op->thread;
  // With no issue queue, nothing counts as speculative.
  if (!c || c->config->no_issue_queue) return false;
  const GCT* gct = c->gct;
  const InstGroup* oldest = nullptr;
  // The GCT list holds groups of several threads, oldest first, so the first one belonging to this
  // thread is its oldest.
  for (const InstGroup* g = gct ? gct->head : nullptr; g; g = g->next)
    if (g->thread == c) {
      oldest = g;
      break;
    }
  // Without the second test, an operation with no group in a thread with no groups would compare
  // null with null and pass as oldest.
  return op->group != oldest || !oldest;
}

// The counters of the misses a service meets, by the record's flags: the
// ERAT miss, and the second-level miss the translation reports beside it.
uint64_t* MissCounter(StatsBucket* b, int side, bool tlb) {
  // Null when statistics are off; callers test the pointer before counting.
  if (!b) return nullptr;
  switch (side) {
    case kSideLoad: return tlb ? &b->c.slb_miss_ld : &b->c.erat_miss_ld;
    case kSideStore: return tlb ? &b->c.slb_miss_st : &b->c.erat_miss_st;
    default: return tlb ? &b->c.slb_miss_if : &b->c.erat_miss_if;
  }
}

// Translates the request's access again (the miss flags of its record
// first cleared); the record's status takes the result and the misses met
// are counted.
int Translate(CycleThreadState* c, CoreIOP* op, TlbQElm* slot) {
  IOPDesc* r = op->iop;
  MemOP* m = op->memop;
  // The hooks only OR these bits in, so a bit left from an earlier attempt would be counted again
  // below.
  m->flags &= ~(MEMOP_ERAT_MISS | MEMOP_TLB_MISS);
  ThreadState* t = c->thread;
  int result;
  if (c->vorbel) {
    // The trace's own mapping, installed by a walk.
    if (slot->instruction_side) r->fetch.kind = MEM_ACCESS_FETCH;
    result = CycleCore_vorbel_erat_miss(c, op, slot->instruction_side ? &r->fetch : &r->data);
  } else if (slot->instruction_side) {
    r->fetch.kind = MEM_ACCESS_FETCH;
    result = Address_Translate(t->mcm, XLATE_FLAGS_NONE, t, r, &r->fetch);
  } else {
    if (DebugFlag_Level[DEBUG_XLATE] > 0)
      DEBUG_MESSAGE("XLATE", nullptr, t, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)", U(r->data.ea),
                    static_cast<int>(r->data.length));
    result = Address_Translate(t->mcm, XLATE_FLAGS_NONE, t, r, &r->data);
  }
  // The memory record is looked up afresh, not through m, because the operation may have lost it
  // during the translation.
  if (op->memop) {
    StatsBucket* b = c->bucket;
    if (uint64_t* n = (op->memop->flags & MEMOP_ERAT_MISS) ? MissCounter(b, Side(slot), false) : nullptr) ++*n;
    if (uint64_t* n = (op->memop->flags & MEMOP_TLB_MISS) ? MissCounter(b, Side(slot), true) : nullptr) ++*n;
    op->memop->status = static_cast<uint8_t>(result);
  }
  return result;
}

// Takes back what Translate counted for a request that is dropped unserved, because filing it
// again would count the same miss twice. It reads the miss flags, so it must run before they are
// cleared.
void Untake(CycleThreadState* c, CoreIOP* op, TlbQElm* slot) {
  if (!op->memop) return;
  StatsBucket* b = c->bucket;
  if (uint64_t* n = (op->memop->flags & MEMOP_ERAT_MISS) ? MissCounter(b, Side(slot), false) : nullptr) --*n;
  if (uint64_t* n = (op->memop->flags & MEMOP_TLB_MISS) ? MissCounter(b, Side(slot), true) : nullptr) --*n;
}

// The last operation of op's instruction: op itself when its position code
// is not negative, else the next one with position code 0.
CoreIOP* EndOfInstruction(CoreIOP* op) {
  // For an instruction split into position codes -2, -1 and 0, a call with the first skips the
  // second and returns the third.
  if (!op->iop || op->iop->crack_position >= 0) return op;
  for (InstGroup* g = op->group; g; g = g->next) {
    // Its own group is searched from the operation after op, later groups from their first.
    CoreIOP* x = g == op->group ? op->group_next : g->first;
    for (; x; x = x->group_next) {
      if (x->iop && x->iop->crack_position == 0) return x;
      if (x == g->last) break;
    }
  }
  CycleCore_internal_error(op->iop, "Couldn't find next instruction.");
}

// Takes the next request to serve, or none.
TlbQElm* Choose(TlbManager* m) {
  // Instruction misses go first: a data slot is looked at only when no instruction slot is
  // waiting.
  for (uint32_t n = 0; n < m->num_ierat_slots; ++n) {
    const uint32_t i = m->ierat_cursor;
    // The cursor moves on before the slot is tested, so the next scan starts behind the one chosen
    // here. The mask wraps properly only for a power-of-two count: with 4 slots, 3 goes to 0.
    m->ierat_cursor = static_cast<uint16_t>((i + 1) & (m->num_ierat_slots - 1u));
    TlbQElm* s = &m->ierat_slots[i];
    if (s->in_use && !s->walking) return s;
  }
  for (uint32_t n = 0; n < m->num_derat_slots; ++n) {
    const uint32_t i = m->derat_cursor;
    // Wraps by comparison, so any slot count works here.
    m->derat_cursor = static_cast<uint16_t>(i + 1 == m->num_derat_slots ? 0 : i + 1);
    TlbQElm* s = &m->derat_slots[i];
    if (s->in_use && !s->walking) return s;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filing.

void TlbManager_request_derat(TlbManager* m, CoreIOP* op, uint32_t lane) {
  MemOP* mop = op->memop;
  // An operation has at most one request outstanding, which MEMOP_XLATE_PENDING records, and each
  // lane files only into its own slot.
  if (!m || !mop || (mop->flags & MEMOP_XLATE_PENDING) || lane >= m->num_derat_slots) return;
  const uint16_t speculative = Speculative(op) ? 1 : 0;
  if (speculative && !m->config->spec_tlb_hit) return;
  TlbQElm* s = &m->derat_slots[lane];
  if (s->in_use) {
    if (s->walking) return;
    CoreIOP* old = s->iop;
    if (old && old->sequence == s->sequence && old->memop) {
      // A live request gives way only when it is speculative, the new one is not, and they belong
      // to different groups. In every other case the newcomer is dropped without its pending bit,
      // so it can be filed again later.
      if (s->speculative <= speculative || old->group == op->group) return;
      // The displaced operation must lose its pending bit, or its next request would be turned
      // away above.
      old->memop->flags &= ~MEMOP_XLATE_PENDING;
    }
  }
  mop->flags |= MEMOP_XLATE_PENDING;
  s->iop = op;
  s->sequence = op->sequence;
  s->in_use = 1;
  s->instruction_side = 0;
  s->speculative = speculative;
  s->walking = 0;
  s->store_side = (mop->flags & MEMOP_SRQ_OP) ? 1 : 0;
  if (CoreTrace_on()) CoreTrace_lsu(op, LSU_DERAT_MISS);
  counter_set(m->access, 0);
}

int TlbManager_request_ierat(TlbManager* m, CoreIOP* d, int speculative) {
  if (!m || !d || m->num_ierat_slots == 0) return 0;
  if (speculative && !m->config->spec_tlb_hit) return 0;
  // The thread index picks the slot, so threads share one when there are fewer slots than threads:
  // with 2 slots, threads 0 and 2 both use slot 0.
  const uint32_t index = static_cast<uint32_t>(ThreadIndex(d->thread)) & (m->num_ierat_slots - 1u);
  TlbQElm* s = &m->ierat_slots[index];
  // A waiting speculative request can be replaced by a non-speculative one, never the other way
  // round; 0 tells the caller that nothing was filed.
  if (s->in_use && (s->walking || s->speculative <= speculative)) return 0;
  s->iop = d;
  s->sequence = d->sequence;
  s->in_use = 1;
  s->instruction_side = 1;
  s->speculative = static_cast<uint16_t>(speculative);
  s->store_side = 0;
  s->walking = 0;
  if (CoreTrace_on() && d->iop) CoreTrace_printf("FETCH:  PC=0x%016llX IERAT miss.\n", U(d->iop->fetch.ea));
  counter_set(m->access, 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Service.

void TlbManager_access_job(void* argument) {
  TlbManager* m = static_cast<TlbManager*>(argument);
  const CycleCoreConfig* cfg = m->config;
  for (;;) {
    while (counter_value(m->access) > 0) counter_wait(m->access);  // 1
    TlbQElm* s = Choose(m);                                         // 2
    if (!s) {
      // The counter is closed only after a scan finds nothing, so waiting requests are served back
      // to back.
      counter_set(m->access, 1);
      continue;
    }
    CoreIOP* op = s->iop;
    if (!op || op->sequence != s->sequence || !op->memop) {  // 3
      s->in_use = 0;
      continue;
    }
    // The record no longer shows a miss, so there is nothing to reload; the pending bit goes with
    // the slot.
    if (!s->instruction_side && op->memop->status != XLATE_CYCLE_MISS) {
      s->in_use = 0;
      op->memop->flags &= ~MEMOP_XLATE_PENDING;
      continue;
    }
    CycleThreadState* c = op->thread;
    // From here MissService answers 1, so the translation below looks in the TLB instead of
    // reporting the same ERAT miss again.
    op->flags |= CORE_IOP_ERAT_SERVICE;  // 4
    if (cfg->sw_erat_fill_cycles && !s->instruction_side) {  // 5
      // The flush starts after the whole instruction, so that one split into several operations is
      // not cut in the middle.
      CoreIOP* end = EndOfInstruction(op);
      CycleCore_flush(c, end->sequence + 1, end->iop ? end->iop->next_pc : 0, FLUSH_XFAULT);
      if (c->state == CYCLE_STATE_RUNNING) c->state = CYCLE_STATE_SW_ERAT_FILL;
    }
    current_delay_ticks(cfg->erat_reload_cycles);  // 6
    // During the delay the slot may have been emptied or given to another request. It is then left
    // as it is, because in_use now belongs to the new occupant.
    if (s->iop != op || !s->in_use) continue;       // 7
    if (op->sequence != s->sequence || !op->memop) {
      s->in_use = 0;
      continue;
    }
    const int result = Translate(c, op, s);  // 8
    // Success, a fault and an operation gone stale all end here; only a repeated miss goes on to a
    // walk.
    if (op->sequence != s->sequence || result != XLATE_CYCLE_MISS || !op->memop) {  // 9
      ERAT_miss_serviced(c, op, s, result);
      continue;
    }
    // A speculative store never walks, a speculative load only with spec_tlb_walk set. The request
    // is dropped with its pending and service bits cleared, so the operation can miss and file
    // again.
    if (!s->instruction_side && Speculative(op) && (s->store_side || !cfg->spec_tlb_walk)) {  // 10
      op->memop->flags &= ~MEMOP_XLATE_PENDING;
      op->flags &= ~CORE_IOP_ERAT_SERVICE;
      s->in_use = 0;
      if (c->bucket) ++c->bucket->c.spec_walk_rejects;
      Untake(c, op, s);
      continue;
    }
    auto* msg = static_cast<TlbWalkMsg*>(port_send_msg(m->walk_port, m->walk));  // 11
    if (msg) {
      msg->slot = s;
      msg->iop = op;
    }
    // Keeps Choose, new filings and TlbManager_flush off the slot until ERAT_miss_serviced clears
    // it.
    s->walking = 1;
    if (op->iop) op->iop->cycle_owned = 0;
    // Keeps an operation released during the walk off the free list, since the walk still holds a
    // pointer to it.
    op->flags |= CORE_IOP_NOT_POOLED;
    while (counter_value(m->walk) > 0) counter_wait(m->walk);
  }
}

void* TlbManager_walk(tsim_port*, void* payload) {
  auto* msg = static_cast<TlbWalkMsg*>(payload);
  TlbQElm* s = msg->slot;
  CoreIOP* op = msg->iop;
  CycleThreadState* c = op->thread;
  TlbManager* m = c && c->core ? c->core->tlb : nullptr;
  if (op->sequence == s->sequence && op->memop && m) {  // 1
    StatsBucket* b = c->bucket;
    // The index is the number of walks already under way: a walk that starts beside two others
    // adds to entry 2. Larger counts than the histogram holds are not recorded.
    if (b && b->hist[HIST_TLB_WALK] && m->walks_in_flight < b->hist_sizes[HIST_TLB_WALK])
      ++b->hist[HIST_TLB_WALK][m->walks_in_flight];
    ++m->walks_in_flight;
    if (s->instruction_side) {
      if (CoreTrace_on() && op->iop) CoreTrace_printf("FETCH:  PC=0x%016llX ITLB miss.\n", U(op->iop->fetch.ea));
    } else if (CoreTrace_on()) {
      CoreTrace_lsu(op, LSU_DTLB_MISS);
    }
    if (b) {
      if (s->instruction_side) ++b->c.tlb_miss_if;
      else if (s->store_side) ++b->c.tlb_miss_st;
      else ++b->c.tlb_miss_ld;
    }
    const int result = Translate(c, op, s);
    --m->walks_in_flight;
    if (op->iop) op->iop->cycle_owned = 1;
    // Must be cleared before ERAT_miss_serviced, which returns a released operation to the free
    // list only without this bit.
    op->flags &= ~CORE_IOP_NOT_POOLED;
    ERAT_miss_serviced(c, op, s, result);
    return nullptr;
  }
  if (op->iop) op->iop->cycle_owned = 1;  // 2
  op->flags &= ~CORE_IOP_NOT_POOLED;
  // The slot still has to be freed when the operation is gone; for a stale one the result plays no
  // part.
  ERAT_miss_serviced(c, op, s, 0);
  return nullptr;
}

void ERAT_miss_serviced(CycleThreadState* c, CoreIOP* op, TlbQElm* s, int result) {
  IOPDesc* r = op->iop;
  const bool failed = result != XLATE_OK && result != XLATE_CROSSES;
  // Taken once, before the steps below that can free or resume anything.
  const bool current = op->sequence == s->sequence;
  // A live request that failed must carry a pending exception, as nothing else would report the
  // fault.
  if (failed && current && !(r && r->pending_exceptions)) CycleCore_internal_error(r, "ERAT_miss_serviced: messed up.");
  s->in_use = 0;
  s->walking = 0;
  const CycleCoreConfig* cfg = c->config;
  if (s->instruction_side) {
    const uint64_t ea = r ? r->fetch.ea : 0;
    // The answer counts only if the thread still waits for this very address; after a redirect the
    // descriptor is merely released.
    if (current && c->state == CYCLE_STATE_IERAT_WAIT && c->awaited_address == ea) {
      if (failed) {
        c->state = CYCLE_STATE_FETCH_FAULT;
        // On a fault the descriptor is kept, as the record the stalled fetch reports, whereas
        // success frees it.
        if (!c->stalled_iop) c->stalled_iop = r;
        if (CoreTrace_on()) CoreTrace_printf("FETCH:  PC=0x%016llX ITLB fault.\n", U(ea));
        IPipeline_try_unstall(c->thread, 0, 1);
      } else {
        CycleCore_fetch_erat_done(c, c->awaited_address);
        IOP_free(op);
      }
      return;
    }
    // The thread moved on: only the descriptor goes.
    if (r && r->pending_exceptions) Exception_DiscardPending(r, 0);
    if (op->flags & CORE_IOP_ALLOCATED) IOP_free(op);
    return;
  }
  // Comes before the stale test: the access job stopped the thread for this fill, and it must run
  // again even if the operation has since been flushed.
  if (c->state == CYCLE_STATE_SW_ERAT_FILL) CycleThread_resume(c, cfg->sw_erat_fill_cycles);
  if (!current) {
    // Released while its walk held it: the deferred release.
    if (r && r->pending_exceptions) Exception_DiscardPending(r, 0);
    // An operation still allocated is in use elsewhere and must not enter the free list.
    if (!(op->flags & CORE_IOP_ALLOCATED) && c->core && !(op->flags & CORE_IOP_NOT_POOLED)) {
      op->next = c->core->free_iops;
      c->core->free_iops = op;
    }
    return;
  }
  if (!op->memop) return;
  if (CoreTrace_on()) CoreTrace_lsu(op, (r && r->pending_exceptions) ? LSU_DTLB_FAULT : LSU_DTLB_DONE);
  // With an exception pending, the service bit stays set and issue is not woken.
  if (!(r && r->pending_exceptions)) {
    op->flags &= ~CORE_IOP_ERAT_SERVICE;
    CycleThread_wake_issue(c);
  }
  MMU_resend_after_erat(c, op);
  // Tested again because the resend may have taken the memory record away.
  if (op->memop) op->memop->flags &= ~MEMOP_XLATE_PENDING;
}

void CycleCore_fetch_erat_done(CycleThreadState* c, uint64_t address) {
  if (CoreTrace_on()) CoreTrace_printf("FETCH:  PC=0x%016llX ITLB done.\n", U(address));
  // Skipped if the thread has moved on. The two latencies add up: a fill of 20 and an icache
  // latency of 3 pass 23 to the resume.
  if (c->state == CYCLE_STATE_IERAT_WAIT && c->awaited_address == address)
    CycleThread_resume(c, c->config->sw_erat_fill_cycles + c->config->icache_latency);
}

void CycleThread_wake_issue(CycleThreadState* c) {
  // Issue is not called directly; the first queue's time stamp is moved to one cycle from now.
  if (c->core && c->core->ddqs) c->core->ddqs[0].last_dispatch = Now(c) + Cycle(c->config);
}

void MMU_resend_after_erat(CycleThreadState* c, CoreIOP* op) {
  // Matters only without an issue queue; otherwise the operation is left to issue again by itself.
  if (!c->config->no_issue_queue || !op->memop) return;
  CycleCoreState* core = c->core;
  for (uint32_t t = 0; t < core->num_threads; ++t) {
    // Fetch stops 2 and 3 are lifted on every thread of the core, not just the one that missed.
    CycleThreadState* x = &core->threads[t];
    if (x->fetch_stop == 2 || x->fetch_stop == 3) x->fetch_stop = 0;
  }
  // An operation not yet issued holds no element: issue sends it later.
  if (op->element) MMU_send_to_lsu(c->mmu, op->element, 0);
}

void TlbManager_flush(TlbManager* m, CycleThreadState* c, uint64_t s) {
  if (!m) return;
  for (uint32_t i = 0; i < m->num_ierat_slots; ++i) {
    TlbQElm* q = &m->ierat_slots[i];
    // Drops this thread's requests from sequence s on: with s = 100, 100 and 101 go and 99 stays.
    // Walking slots are left to ERAT_miss_serviced, which still needs them.
    if (!q->in_use || q->walking || !q->iop || q->iop->thread != c || q->sequence < s) continue;
    q->in_use = 0;
    // An instruction slot's descriptor is freed with its request, while data slots below only let
    // go of operations they do not own.
    if (q->iop->sequence == q->sequence && (q->iop->flags & CORE_IOP_ALLOCATED)) IOP_free(q->iop);
  }
  for (uint32_t i = 0; i < m->num_derat_slots; ++i) {
    TlbQElm* q = &m->derat_slots[i];
    if (!q->in_use || q->walking || !q->iop || q->iop->thread != c || q->sequence < s) continue;
    q->in_use = 0;
  }
}

// ---------------------------------------------------------------------------
// The storage layer's reports on an operation the core owns.

namespace {

CoreIOP* Op(void* cycle_record) { return static_cast<CoreIOP*>(cycle_record); }

void SetXlateStatus(void* record, int status) {
  // A report for a record without an operation or memory record is ignored, as in the other
  // setters here.
  if (CoreIOP* op = Op(record); op && op->memop) op->memop->status = static_cast<uint8_t>(status);
}
void SetXlateFlags(void* record, uint64_t bits) {
  if (CoreIOP* op = Op(record); op && op->memop) op->memop->flags |= bits;
}
// 1 while the core services the operation's miss: the translation goes on
// into the TLB instead of reporting the ERAT miss.
int MissService(void* record) {
  CoreIOP* op = Op(record);
  return op && (op->flags & CORE_IOP_ERAT_SERVICE) ? 1 : 0;
}
void SetPending(IOPDesc* record, int operation, int status) {
  // Takes the decoded record rather than the operation, so it goes through cycle_record to find
  // it.
  CoreIOP* op = record ? Op(record->cycle_record) : nullptr;
  if (!op || !op->memop) return;
  op->memop->kind = static_cast<uint16_t>(operation);
  op->memop->status = static_cast<uint8_t>(status);
}
void SetShortLast(IOPDesc* record) {
  CoreIOP* op = record ? Op(record->cycle_record) : nullptr;
  if (op && op->memop) op->memop->flags |= MEMOP_PARTIAL;
}

}  // namespace

void CycleCore_FillXlateHooks() {
  // Fills a global table shared by all cores; the functions keep no state and find their operation
  // through the record passed in.
  ProcessorCycleCoreHooks& h = Processor_Hooks.cycle_core;
  h.set_xlate_status = SetXlateStatus;
  h.set_xlate_flags = SetXlateFlags;
  h.miss_service = MissService;
  h.set_pending = SetPending;
  h.set_short_last = SetShortLast;
}
