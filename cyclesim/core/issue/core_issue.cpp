// The issue queues: putting operations in at dispatch, making elements
// selectable at their time (the wake list, the ready list kept oldest
// first, the bypass list), the select job, the handling of a picked element
// (issue and write-back times, the write-back ring, early wake-ups of
// dependents and the hand-over to a lane), the timing side of operand
// readiness, store-data elements, reissue, slot release with the releaser's
// job, and the removal of a thread's work from the queues at a flush.
#include <atomic>
#include <cstring>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"
#include "cyclesim/core/core_units.h"
#include "cyclesim/core/issue/core_select_hooks.h"

namespace {

uint64_t Cycle(const CycleCoreConfig* c) { return c && c->td_scaling ? c->td_scaling : 1; }
tsim* SimOf(const InstIssueQ* q) { return q->core ? q->core->sim : nullptr; }
uint64_t NowOf(const InstIssueQ* q) {
  tsim* s = SimOf(q);
  return s ? tsim_now(s) : 0;
}
uint64_t Now(const CoreIOP* x) {
  return x && x->thread && x->thread->core && x->thread->core->sim ? tsim_now(x->thread->core->sim) : 0;
}
const CycleCoreConfig* ConfigOf(const CoreIOP* x) { return x && x->thread ? x->thread->config : nullptr; }
StatsCounters* Bucket(const CoreIOP* x) {
  return x && x->thread && x->thread->bucket ? &x->thread->bucket->c : nullptr;
}
uint32_t Attr(const CoreIOP* x) { return x && x->info ? x->info->attributes : 0; }
uint64_t ITime(const CoreIOP* x) { return x && x->info ? x->info->throughput : 0; }
int16_t Position(const CoreIOP* x) { return x && x->iop ? x->iop->crack_position : 0; }
bool HasException(const CoreIOP* x) { return x && x->iop && x->iop->pending_exceptions; }
bool UsesRename(const CoreIOP* x) { return x && x->iop && x->iop->rename_slots; }

// A job is woken only by another job (the kernel refuses a self-schedule).
void WakeAt(tsim_job* job, uint64_t t) {
  if (job && job != tsim_current_job()) job_schedule_at(job, t);
}
void WakeBy(tsim_job* job, uint64_t t) {
  if (job && job != tsim_current_job()) job_schedule_by(job, t);
}

void SetNotFull(InstIssueQ* q, int half, int32_t value) {
  tsim_counter* c = half && q->not_full_odd ? q->not_full_odd : q->not_full;
  if (c) counter_set(c, value);
}


void OccupancyUnlink(InstIssueQ* q, IssueQElm* e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    q->occ_head = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    q->occ_tail = e->prev;
  e->next = e->prev = nullptr;
}

[[gnu::always_inline]] inline IssueQElm* TakeFree(InstIssueQ* q, CoreIOP* x) {
  IssueQElm* e = q->free_list;
  if (!e) CycleCore_internal_error(x ? x->iop : nullptr, "IssueQueue-%d overflows.", q->index);
  q->free_list = e->next;
  // Every field starts cleared but those set here.
  static_assert(sizeof(IssueQElm) == 88, "every field of IssueQElm is set below");
  e->next = e->prev = e->link = nullptr;
  e->queue = q;
  e->iop = x;
  e->ready_time = 0;
  e->ready = e->in_iq = e->in_readyq = e->has_eq_time = 0;
  e->lane = nullptr;
  e->op_mask = 0;
  e->kind = 0;
  e->half = 0;
  e->early_finish = 0;
  e->allocated = 1;
  e->in_wakeq = e->release_pending = e->free_at_release = e->free_requested = 0;
  e->store_data = e->issued = 0;
  e->woken_early_time = 0;
  return e;
}

void CountHistogram(CoreIOP* x, InstIssueQ* q) {
  StatsBucket* b = x && x->thread ? x->thread->bucket : nullptr;
  const int h = HIST_IQ0 + q->index;
  const uint32_t used = q->used[0] + (q->eo_split ? q->used[1] : 0);
  if (b && q->index < HIST_LRQ - HIST_IQ0 && b->hist[h] && used < b->hist_sizes[h]) ++b->hist[h][used];
}

// The operation mask of a store-data element: SDF for floating-point data,
// SDV for vector data, else SDI.
uint32_t StoreDataMask(uint8_t unit_type) {
  if (unit_type == UNIT_FPU) return 1u << OPT_SDF;
  if (unit_type == UNIT_VMU) return 1u << OPT_SDV;
  return 1u << OPT_SDI;
}

// A lane is available to an element picked now.
bool LaneAvailable(const InstExecuteQ* l, uint64_t now) {
  if (l->release_ring) {
    if (l->rf_count >= l->rf_depth) return false;
  } else if (l->ring_count >= l->ring_length) {
    return false;
  }
  return l->busy_until <= now + l->issue_offset;
}

InstExecuteQ* FirstLane(const IssueQPort& p, uint32_t mask) {
  for (uint32_t i = 0; i < p.num_lanes; ++i)
    if (p.lanes[i]->op_mask & mask) return p.lanes[i];
  return nullptr;
}

// Older groups that hold only earlier parts of the operation's own
// instruction (a cracked instruction laid over several groups, as one
// instruction a group gives) do not count: those parts may wait for this
// one, as a store's address part waits for its data part.
bool EarlierPartsOnly(const InstGroup* g, const CoreIOP* x) {
  for (const CoreIOP* y = g->first; y; y = y == g->last ? nullptr : y->group_next)
    if (y->pc != x->pc || Position(y) >= 0 || Position(y) >= Position(x)) return false;
  return true;
}
// Oldest group of the operation's thread in its completion table.
bool OldestOfThread(const CoreIOP* x) {
  if (!x->group || !x->thread || !x->thread->gct) return false;
  for (InstGroup* g = x->thread->gct->head; g; g = g->next) {
    if (g->thread != x->thread) continue;
    if (g == x->group) return true;
    if (!EarlierPartsOnly(g, x)) return false;
  }
  return false;
}
bool GctHeadGroup(const CoreIOP* x) {
  return x->group && x->thread && x->thread->gct && x->thread->gct->head == x->group;
}

}  // namespace

void IssueQueue_occupancy_append(InstIssueQ* q, IssueQElm* e) {
  e->next = nullptr;
  e->prev = q->occ_tail;
  if (q->occ_tail)
    q->occ_tail->next = e;
  else
    q->occ_head = e;
  q->occ_tail = e;
}

int IssueQueue_real_slot(CoreIOP* x, int head_exception) {
  MemOP* m = x->memop;
  if (!m || (m->flags & MEMOP_REAL_SLOT)) return 1;
  MMU* mmu = x->thread ? x->thread->mmu : nullptr;
  if (mmu) {
    const bool srq = (m->flags & MEMOP_SRQ_OP) != 0;
    uint16_t& used = srq ? mmu->srq_rused : mmu->lrq_rused;
    const uint16_t size = srq ? mmu->srq_rsize : mmu->lrq_rsize;
    if (used < size) {
      ++used;
      m->flags |= MEMOP_REAL_SLOT;
      return 1;
    }
  }
  return head_exception && GctHeadGroup(x) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Lists.

void IssueQueue_wakeq_remove(InstIssueQ* q, IssueQElm* e) {
  if (!e->in_wakeq) return;
  IssueQElm* prev = nullptr;
  for (IssueQElm* at = q->wake_head; at; prev = at, at = at->link) {
    if (at != e) continue;
    if (prev)
      prev->link = e->link;
    else
      q->wake_head = e->link;
    if (q->wake_tail == e) q->wake_tail = prev;
    break;
  }
  e->link = nullptr;
  e->in_wakeq = 0;
}

namespace {

// The unlinking of an element on the ready list whose predecessor there is
// known (none for the head): the select pass finds both as it walks.
[[gnu::always_inline]] inline void ReadyUnlink(InstIssueQ* q, IssueQElm* e, IssueQElm* pred) {
  if (pred)
    pred->link = e->link;
  else
    q->ready_head = e->link;
  if (q->ready_tail == e) q->ready_tail = pred;
  e->link = nullptr;
  e->in_readyq = 0;
  const uint8_t u = e->iop ? e->iop->unit_type : 0;
  if (u < 8 && q->class_count[u]) --q->class_count[u];
  if (!q->ready_head && q->readyq_free) counter_set(q->readyq_free, 1);
}

// IssueQueue_readyq_remove: a predecessor not given, or no longer the
// element's, is searched for.
[[gnu::always_inline]] inline void ReadyRemove(InstIssueQ* q, IssueQElm* e, IssueQElm* pred) {
  if (!e->in_readyq) return;
  if (!pred || pred->link != e) {
    pred = nullptr;
    for (IssueQElm* at = q->ready_head; at && at != e; at = at->link) pred = at;
  }
  ReadyUnlink(q, e, pred);
}

}  // namespace

void IssueQueue_readyq_remove(InstIssueQ* q, IssueQElm* e, IssueQElm* pred) { ReadyRemove(q, e, pred); }

namespace {

// The body of IssueQueue_readyq_insert, inline where an operation becomes
// ready.
[[gnu::always_inline]] inline void ReadyInsert(InstIssueQ* q, IssueQElm* e) {
  if (e->in_readyq) INTERNAL_ERROR("cyclesim/core/core_pipeline", 2714, "Already in readyq.");
  CoreIOP* x = e->iop;
  e->in_readyq = 1;
  e->link = nullptr;
  const uint8_t u = x ? x->unit_type : 0;
  if (u < 8) ++q->class_count[u];
  const uint64_t seq = x ? x->sequence : 0;
  if (!q->ready_tail || seq >= q->ready_tail->iop->sequence) {
    if (q->ready_tail)
      q->ready_tail->link = e;
    else
      q->ready_head = e;
    q->ready_tail = e;
  } else {
    IssueQElm* prev = nullptr;
    IssueQElm* at = q->ready_head;
    while (at && at->iop->sequence < seq) {
      prev = at;
      at = at->link;
    }
    e->link = at;
    if (prev)
      prev->link = e;
    else
      q->ready_head = e;
  }
  if (CoreTrace_on() && x) CoreTrace_select(x, e);
  if (q->readyq_free) counter_set(q->readyq_free, 0);
}

}  // namespace

void IssueQueue_readyq_insert(InstIssueQ* q, IssueQElm* e) { ReadyInsert(q, e); }

namespace {

// The body of IssueQueue_schedule, inline where an operation enters its
// queue; `now` is the queue's time.
[[gnu::always_inline]] inline void Schedule(InstIssueQ* q, IssueQElm* e, uint64_t t, uint64_t now) {
  if (e->lane) return;
  e->ready_time = t;
  if (e->in_readyq) IssueQueue_readyq_remove(q, e, nullptr);
  if (t > now) {
    if (e->in_wakeq) {
      WakeBy(q->wake_job, t);
      return;
    }
    e->in_wakeq = 1;
    if (CoreTrace_on() && e->iop) CoreTrace_wakeup(e->iop, e, t);
    if (IssueQElm_insert_by_time(q->wake_head, q->wake_tail, e, t)) WakeAt(q->wake_job, t);
    return;
  }
  IssueQueue_wakeq_remove(q, e);
  ReadyInsert(q, e);
}

}  // namespace

void IssueQueue_schedule(InstIssueQ* q, IssueQElm* e, uint64_t t) { Schedule(q, e, t, NowOf(q)); }

int IssueQueue_bypass_allowed(const InstIssueQ* q, const CycleCoreConfig* c, uint64_t now) {
  if (!c->d1_issue_bypass) return 0;
  return !q->wake_head || q->wake_head->ready_time > now + Cycle(c) ? 1 : 0;
}

void IssueQueue_unreserve(InstIssueQ* q, CoreIOP* x) {
  const int h = x->slot & q->eo_split;
  if (q->reserved[h]) --q->reserved[h];
}

// ---------------------------------------------------------------------------
// Insertion, store data, reissue.

bool IssueQElm_insert_by_time(IssueQElm*& head, IssueQElm*& tail, IssueQElm* e, uint64_t t) {
  IssueQElm* prev = nullptr;
  IssueQElm* at = head;
  while (at && at->ready_time <= t) {
    prev = at;
    at = at->link;
  }
  e->link = at;
  if (prev)
    prev->link = e;
  else
    head = e;
  if (!at) tail = e;
  return prev == nullptr;
}

void IssueQueue_insert(CoreIOP* x) {
  InstIssueQ* q = x->issue_queue;
  const CycleCoreConfig* c = q->config;
  const int h = x->slot & q->eo_split;
  IssueQElm* e = TakeFree(q, x);
  x->element = e;
  x->flags = (x->flags & ~CORE_IOP_IQ_MASK) | CORE_IOP_IN_IQ;
  e->in_iq = 1;
  // Decode gives every operation a type below CORE_OP_TYPES.
  static_assert(CORE_OP_TYPES <= 32, "an operation type's mask bit fits the word");
  e->op_mask = 1u << (x->op_type & 31);
  e->half = static_cast<uint8_t>(h);
  e->kind = Position(x) >= 1 || HasException(x) ? IQE_SKIP_SEMANTIC : IQE_RUN_SEMANTIC;
  IssueQueue_occupancy_append(q, e);
  if (q->reserved[h]) --q->reserved[h];
  CountHistogram(x, q);
  ++q->used[h];
  if (q->used[h] >= q->capacity[h]) SetNotFull(q, h, 1);
  if (q->used[h] > q->capacity[h]) CycleCore_internal_error(x->iop, "IssueQueue-%d overflows.", q->index);
  if ((x->flags & CORE_IOP_SPLIT_STORE) && c->st_data_not_tracked) x->reg_status1 &= ~REGSB_SRC_D;
  e->ready = x->reg_status1 == 0;
  const uint64_t now = NowOf(q);
  if (e->ready) {
    uint64_t t = now;
    if (q->stages) t += q->stages - Cycle(c);
    const uint64_t offset = x->lane ? x->lane->issue_offset : 0;
    if (t + offset < x->ready_time) t = x->ready_time - offset;
    if (x->flags & CORE_IOP_SPLIT_STORE) IssueQueue_issue_data(x, t);
    Schedule(q, e, t, now);
  }
  const bool srq_op = x->memop && (x->memop->flags & MEMOP_SRQ_OP);
  if (!(x->flags & CORE_IOP_YOUNG_PRODUCER) && q->index <= 1 && !srq_op && q->bypass) {
    if (q->bypass_count < q->num_elements) q->bypass[q->bypass_count++] = e;
    if (q->readyq_free) counter_set(q->readyq_free, 0);
  }
}

namespace {

// A port of the queue has a lane for the operation mask.
bool QueueServes(const InstIssueQ* q, uint32_t mask) {
  for (uint32_t p = 0; p < q->num_ports; ++p)
    if (FirstLane(q->ports[p], mask)) return true;
  return false;
}

// The queue a store-data element waits in: the store's own when one of its
// ports takes the data, else the first of the core's queues that does (a
// load/store queue without a fixed-point port would hold it for ever).
InstIssueQ* DataQueue(CoreIOP* x, uint32_t mask) {
  InstIssueQ* own = x->issue_queue;
  if (!own || QueueServes(own, mask)) return own;
  CycleCoreState* core = own->core;
  const uint32_t n = core && core->config ? core->config->num_iqs : 0;
  for (uint32_t q = 0; core && core->iqs && q < n; ++q)
    if (QueueServes(&core->iqs[q], mask)) return &core->iqs[q];
  return own;
}

}  // namespace

void IssueQueue_issue_data(CoreIOP* x, uint64_t t) {
  if (x->data_element) CycleCore_internal_error(x->iop, "IssueQueue_issue_data: issued twice.");
  InstIssueQ* q = DataQueue(x, StoreDataMask(x->sd_unit_type));
  IssueQElm* d = TakeFree(q, x);
  x->data_element = d;
  d->in_iq = 0;
  d->kind = IQE_SKIP_SEMANTIC;
  d->op_mask = StoreDataMask(x->sd_unit_type);
  d->ready = 1;
  d->store_data = 1;
  IssueQueue_schedule(q, d, t);
}

void IssueQueue_reissue(CoreIOP* x, uint64_t delay, int kind) {
  IssueQElm* e = x->element;
  if (!e || !e->in_iq || e->iop != x) CycleCore_internal_error(x->iop, "IssueQueue_reissue: no matched entry.");
  if (!e->ready) CycleCore_internal_error(x->iop, "IssueQueue_reissue: not ready yet.");
  e->kind = static_cast<uint8_t>(kind);
  // The load/store unit gives the element back: it has left the lane whose
  // write-back stage sent it there, and must be scheduled again.
  e->lane = nullptr;
  if (CoreTrace_on()) CoreTrace_reissue(x, e);
  IssueQueue_schedule(e->queue, e, Now(x) + delay);
}

// ---------------------------------------------------------------------------
// Slot release.

void IssueQueueElms_free(InstIssueQ* q, IssueQElm* e) {
  if (!e->allocated) CycleCore_internal_error(e->iop ? e->iop->iop : nullptr, "IssueQueueElms_free: already free'd");
  e->allocated = 0;
  e->next = q->free_list;
  q->free_list = e;
}

void IssueQueueElms_free_deferred(InstIssueQ* q, IssueQElm* e) {
  if (e->release_pending)
    e->free_requested = 1;
  else
    IssueQueueElms_free(q, e);
}

namespace {

// The body of IssueQueue_remove, inline in its callers here (the issue of
// each operation gives its slot back through it).
[[gnu::always_inline]] inline void RemoveElement(InstIssueQ* q, IssueQElm* e, int free) {
  if (e->release_pending)
    CycleCore_internal_error(e->iop ? e->iop->iop : nullptr, "IssueQueue_remove: being released already.");
  if (e->in_iq) {
    OccupancyUnlink(q, e);
    e->in_iq = 0;
    const int h = e->half;
    if (q->used[h] >= q->capacity[h]) q->full2use_time = NowOf(q) + q->config->iq_full2use_delay;
    if (q->used[h]) --q->used[h];
    if (q->used[h] < q->capacity[h]) SetNotFull(q, h, 0);
    if (e->iop) e->iop->flags &= ~CORE_IOP_IQ_MASK;
  }
  if (free) IssueQueueElms_free(q, e);
}

}  // namespace

void IssueQueue_remove(InstIssueQ* q, IssueQElm* e, int free) { RemoveElement(q, e, free); }

void IssueQueue_releaser_schedule(CycleCoreState* core, IssueQElm* e, uint64_t t, int free) {
  CoreIOP* x = e->iop;
  if (e->release_pending)
    CycleCore_internal_error(x ? x->iop : nullptr, "IssueQueue_releaser_schedule: already being released.");
  const uint64_t now = core->sim ? tsim_now(core->sim) : 0;
  if (CoreTrace_on() && x) CoreTrace_iq_release(x, t);
  if (t <= now) {
    IssueQueue_remove(e->queue, e, free);
    return;
  }
  e->free_at_release = static_cast<uint8_t>(free ? 1 : 0);
  e->free_requested = 0;
  e->release_pending = 1;
  IQRelease& r = core->iq_release;
  auto* rec = static_cast<IQReleaseEntry*>(FastMalloc_Alloc(r.pool));
  std::memset(rec, 0, sizeof *rec);
  rec->sequence = x ? x->sequence : 0;
  rec->time = t;
  rec->iop = x;
  rec->element = e;
  Releaser_insert(&r, rec);
  WakeBy(r.job, t);
}

void IQRelease_job(void* argument) {
  auto* r = static_cast<IQRelease*>(argument);
  tsim_job* self = tsim_current_job();
  for (;;) {
    IQReleaseEntry* first = r->head;
    if (!first) {
      counter_block(job_counter(self));
      continue;
    }
    const uint64_t now = tsim_now(self->sim);
    if (first->time > now) {
      current_wait_until(first->time);
      continue;
    }
    r->head = first->next;
    if (r->head)
      r->head->prev = nullptr;
    else
      r->tail = nullptr;
    for (IQReleaseEntry* rec = first; rec;) {
      IQReleaseEntry* chain = rec->chain;
      IssueQElm* e = rec->element;
      e->release_pending = 0;
      if (e->free_requested)
        IssueQueueElms_free(e->queue, e);
      else
        IssueQueue_remove(e->queue, e, e->free_at_release);
      FastMalloc_Free(r->pool, rec);
      rec = chain;
    }
  }
}

// ---------------------------------------------------------------------------
// Operand readiness, timing side.

void IOP_source_ready(CoreIOP* y, uint32_t bit, uint64_t t, const CycleCoreConfig* c) {
  const bool split = (y->flags & CORE_IOP_SPLIT_STORE) != 0;
  if (split && c->st_data_not_tracked && bit == REGSB_SRC_D) return;
  bool grew = false;
  if (t > y->ready_time) {
    y->ready_time = t;
    grew = true;
  }
  InstIssueQ* q = y->issue_queue;
  uint64_t s = 0;
  if (q && (y->flags & CORE_IOP_IQ_MASK) && y->element && y->reg_status1 == 0) {
    const uint64_t now = NowOf(q);
    const uint64_t offset = y->lane ? y->lane->issue_offset : 0;
    s = now + q->stages;
    if (y->ready_time > offset && y->ready_time - offset > s) s = y->ready_time - offset;
    IssueQElm* e = y->element;
    if (q->wake_bypass && y->unit_type == UNIT_FXU && grew) {
      s -= Cycle(c);
      e->woken_early_time = s;
      if (StatsCounters* b = Bucket(y)) ++b->b2b_selects;
    }
    e->ready = 1;
    IssueQueue_schedule(q, e, s);
  } else if (q) {
    const uint64_t now = NowOf(q);
    const uint64_t offset = y->lane ? y->lane->issue_offset : 0;
    s = now + q->stages;
    if (y->ready_time > offset && y->ready_time - offset > s) s = y->ready_time - offset;
  }
  if (split && y->memop && !(y->memop->flags & MEMOP_DATA_READY) && q) {
    if (y->data_element) {
      y->data_element->ready = 1;
      IssueQueue_schedule(y->data_element->queue, y->data_element, s);
    } else {
      IssueQueue_issue_data(y, s);
    }
  }
}

namespace {

uint8_t ConsumerUnit(const CoreIOP* y, uint32_t bit) {
  if ((y->flags & CORE_IOP_SPLIT_STORE) && bit == REGSB_SRC_D) return y->sd_unit_type;
  return y->unit_type;
}

[[gnu::always_inline]] inline void Wake(MapReg* r, bool load) {
  CoreIOP* producer = r->owner;
  const CycleCoreConfig* c = ConfigOf(producer);
  if (!c) return;
  for (RegWaiter* w = r->head; w; w = w->next) {
    CoreIOP* y = w->op;
    if (!y || y->sequence != w->sequence) continue;
    y->reg_status1 &= ~w->src_bit;
    uint64_t t = r->avail_time;
    const uint8_t from = producer ? producer->unit_type : r->producer_kind;
    const uint8_t to = ConsumerUnit(y, w->src_bit);
    if ((load || r->reg_class != REGCLASS_XER) && from < CORE_UNIT_TYPES && to < CORE_UNIT_TYPES)
      t += c->unit_delay[from][to];
    if (load) {
      const uint64_t release = r->avail_time + c->iq_reuse_ldd_delay;
      if (release > y->slot_release_time) y->slot_release_time = release;
    }
    IOP_source_ready(y, w->src_bit, t, c);
  }
}

}  // namespace

void RenameRec_wake(MapReg* r) { Wake(r, false); }
void RenameRec_wake_load(MapReg* r) { Wake(r, true); }

namespace {

// The body of IOP_wake_dependents, inline where an operation issues.
[[gnu::always_inline]] inline void WakeDependents(CoreIOP* x, uint64_t t, const CycleCoreConfig* c) {
  for (MapReg* r = x->dests; r; r = r->next) {
    if (r == x->load_result && x->info && (x->info->class_bits & INSTR_CLASS_LOAD)) {
      r->avail_time = t + c->load_exec_time;
      x->load_result_time = r->avail_time;
      Wake(r, true);
    } else if (r->reg_class != REGCLASS_FPSCR) {
      r->avail_time = t;
      Wake(r, false);
    }
  }
}

}  // namespace

void IOP_wake_dependents(CoreIOP* x, uint64_t t, const CycleCoreConfig* c) { WakeDependents(x, t, c); }

void IOP_wake_load_dependents(CoreIOP* x, uint64_t t, const CycleCoreConfig* c) {
  x->load_result_time = t + c->load_exec_time;
  if (x->load_result) {
    x->load_result->avail_time = x->load_result_time;
    RenameRec_wake_load(x->load_result);
  }
}

void IOP_load_data_time(CoreIOP* x, uint64_t t, const CycleCoreConfig*) {
  if (x->load_result_time) return;
  x->load_result_time = t;
  if (x->load_result) {
    x->load_result->avail_time = t;
    RenameRec_wake_load(x->load_result);
  }
}

void IOP_source_unready(CoreIOP* y, uint32_t bit) {
  const CycleCoreConfig* c = ConfigOf(y);
  const bool split = (y->flags & CORE_IOP_SPLIT_STORE) != 0;
  if (split && c && c->st_data_not_tracked && bit == REGSB_SRC_D) {
    y->reg_status1 &= ~REGSB_SRC_D;
    return;
  }
  InstIssueQ* q = y->issue_queue;
  if (!q || !(y->flags & CORE_IOP_IQ_MASK) || !y->element) return;
  IssueQElm* e = y->element;
  e->ready = 0;
  IssueQueue_wakeq_remove(q, e);
  IssueQueue_readyq_remove(q, e, nullptr);
  if (split && y->data_element) {
    IssueQElm* d = y->data_element;
    d->ready = 0;
    if (d->in_wakeq || d->in_readyq) {
      IssueQueue_wakeq_remove(d->queue, d);
      IssueQueue_readyq_remove(d->queue, d, nullptr);
      IssueQueueElms_free(d->queue, d);
      y->data_element = nullptr;
    }
  }
}

namespace {

void Unwake(MapReg* r) {
  r->avail_time = 0;
  for (RegWaiter* w = r->head; w; w = w->next) {
    CoreIOP* y = w->op;
    if (!y || y->sequence != w->sequence) continue;
    y->reg_status1 |= w->src_bit;
    IOP_source_unready(y, w->src_bit);
  }
}

}  // namespace

void IOP_unwake_dests(CoreIOP* x) {
  if (StatsCounters* b = Bucket(x)) ++b->cancels;
  for (MapReg* r = x->dests; r; r = r->next)
    if (r->avail_time) Unwake(r);
}

void IOP_unwake_load(CoreIOP* x) {
  if (StatsCounters* b = Bucket(x)) ++b->ld_cancels;
  x->load_result_time = 0;
  if (x->load_result && x->load_result->avail_time) Unwake(x->load_result);
}

// ---------------------------------------------------------------------------
// Selection.

namespace {

bool PassedOver(InstIssueQ* q, IssueQElm* e, const IssueQPort& p, uint64_t now, InstExecuteQ** lane) {
  // The port's mask first: the cheaper of the two tests, neither of which
  // leaves a trace.
  if (!(e->op_mask & p.op_mask)) return true;
  CoreIOP* x = e->iop;
  if (Attr(x) & INSTR_ATTR_SE) {
    if (!OldestOfThread(x) || x->group->ntc_time > now) return true;
  }
  InstExecuteQ* l = FirstLane(p, e->op_mask);
  if (!l || !LaneAvailable(l, now)) {
    if (CoreTrace_on()) CoreTrace_cannot_issue(x, CANNOT_ISSUE_UNIT_BUSY);
    return true;
  }
  if (!IssueQueue_real_slot(x, 1)) {
    if (CoreTrace_on() && x->memop && (x->memop->flags & MEMOP_SRQ_OP)) CoreTrace_cannot_issue(x, CANNOT_ISSUE_NO_SRQ);
    return true;
  }
  *lane = l;
  (void)q;
  return false;
}

IssueQElm* SelectReady(InstIssueQ* q, const IssueQPort& p, uint64_t now, InstExecuteQ** lane) {
  IssueQElm* prev = nullptr;
  for (IssueQElm* e = q->ready_head; e; prev = e, e = e->link) {
    if (PassedOver(q, e, p, now, lane)) continue;
    ReadyUnlink(q, e, prev);
    return e;
  }
  const CycleCoreConfig* c = q->config;
  if (!c->do_fx_in_lsu || !(p.op_mask & (1u << OPT_LOAD))) return nullptr;
  InstExecuteQ* l = FirstLane(p, 1u << OPT_LOAD);
  if (!l || !LaneAvailable(l, now)) return nullptr;
  IssueQElm* found = nullptr;
  for (IssueQElm* e = q->ready_head; e; e = e->link)
    if ((Attr(e->iop) & 0x10000) && (e->op_mask & (1u << OPT_FX)) && IssueQueue_real_slot(e->iop, 1)) found = e;
  if (!found) return nullptr;
  if (StatsCounters* b = Bucket(found->iop)) ++b->fx_in_lsu;
  IssueQueue_readyq_remove(q, found, nullptr);
  *lane = l;
  return found;
}

IssueQElm* SelectBypass(InstIssueQ* q, const IssueQPort& p, uint64_t now, InstExecuteQ** lane) {
  for (uint16_t i = 0; i < q->bypass_count; ++i) {
    IssueQElm* e = q->bypass[i];
    if (!e || !e->allocated || !e->iop) continue;
    if (Attr(e->iop) & INSTR_ATTR_SE) continue;
    if (!(e->op_mask & p.op_mask)) continue;
    InstExecuteQ* l = FirstLane(p, e->op_mask);
    if (!l || !LaneAvailable(l, now)) continue;
    if (!IssueQueue_real_slot(e->iop, 1)) continue;
    q->bypass[i] = nullptr;
    IssueQueue_wakeq_remove(q, e);
    IssueQueue_readyq_remove(q, e, nullptr);
    if (StatsCounters* b = Bucket(e->iop)) ++b->iq_bypasses;
    *lane = l;
    return e;
  }
  return nullptr;
}

// Inserts t into the unit's write-back ring; false on an equal time
// (a conflict) when checking.
[[gnu::always_inline]] inline bool WbRingReserve(FunctionUnit* fu, uint64_t t, bool check) {
  const uint32_t mask = 15;
  const uint32_t head = fu->word0 & mask;  // the newest entry
  if (check) {
    for (uint32_t k = 0; k < 16; ++k) {
      const uint64_t v = fu->wb_times[(head - k) & mask];
      if (v < t) break;
      if (v == t) return false;
    }
  }
  // Insert in order: the oldest entry drops off.
  uint32_t at = (head + 1) & mask;
  uint32_t k = 0;
  while (k < 15 && fu->wb_times[(head - k) & mask] > t) {
    fu->wb_times[(at - k) & mask] = fu->wb_times[(head - k) & mask];
    ++k;
  }
  fu->wb_times[(at - k) & mask] = t;
  fu->word0 = at;
  return true;
}

}  // namespace

int FunctionUnit_wb_reserved(const FunctionUnit* fu, uint64_t t) {
  for (uint32_t k = 0; k < 16; ++k)
    if (fu->wb_times[k] == t && t) return 1;
  return 0;
}

void FunctionUnit_wb_insert(FunctionUnit* fu, uint64_t t) { WbRingReserve(fu, t, false); }

void ExecuteQueue_push_rf(InstExecuteQ* l, IssueQElm* e, uint64_t due) {
  if (l->rf_count > l->release_mask)
    CycleCore_internal_error(e->iop ? e->iop->iop : nullptr, "ToEXEQueue overflowed");
  e->lane = l;
  e->ready_time = due;
  l->release_ring[(l->rf_head + l->rf_count) & l->release_mask] = e;
  ++l->rf_count;
  const uint64_t at = due > l->rf_stages ? due - l->rf_stages : 0;
  counter_clear_at(l->release_used, at);
}

namespace {

// The body of ExecuteQueue_push_ex, inline where an operation issues.
[[gnu::always_inline]] inline void PushEx(InstExecuteQ* l, IssueQElm* e, uint64_t due) {
  if (l->ring_count > l->ring_mask || l->ring_count >= 255)
    CycleCore_internal_error(e->iop ? e->iop->iop : nullptr, "ToEXEQueue overflowed");
  e->lane = l;
  e->ready_time = due;
  l->ring[l->ring_tail & l->ring_mask] = e;
  l->ring_tail = static_cast<uint8_t>((l->ring_tail + 1) & l->ring_mask);
  ++l->ring_count;
  counter_clear_at(l->ring_used, due);
}

}  // namespace

void ExecuteQueue_push_ex(InstExecuteQ* l, IssueQElm* e, uint64_t due) { PushEx(l, e, due); }

namespace {

// The body of IssueQueue_issue_picked, inline in the select pass; `now` is
// the queue's time and `cyc` its cycle.
[[gnu::always_inline]] inline int IssuePicked(InstIssueQ* q, IssueQElm* e, InstExecuteQ* l, uint64_t ti, int to_ex,
                                              uint64_t now, uint64_t cyc) {
  CoreIOP* x = e->iop;
  const CycleCoreConfig* c = q->config;
  // The record's attributes and time, read once: the byte stores below may
  // alias anything, and would have them read again.
  const uint32_t attr = Attr(x);
  const uint64_t itime = ITime(x);
  e->issued = 1;
  uint64_t tw = ti + l->ex_stages;
  if (attr & 0x4000)
    tw += itime - cyc;
  else if (attr & 0x8000)
    tw += itime + q->stages;
  if (c->resolve_wb_conflicts) {
    if (!WbRingReserve(l->unit, tw, true)) {
      e->issued = 0;
      e->lane = nullptr;
      IssueQueue_schedule(q, e, now);
      return 0;
    }
  }
  if (itime > cyc && x->unit_type < CORE_UNIT_TYPES) tw -= c->unit_delay[x->unit_type][x->unit_type];
  const bool srq = x->memop && (x->memop->flags & MEMOP_SRQ_OP);
  if (e->kind == IQE_RUN_SEMANTIC) {
    const bool reservation_store = x->memop && (x->memop->flags & (MEMOP_SRQ_OP | MEMOP_RESERVATION)) == (MEMOP_SRQ_OP | MEMOP_RESERVATION);
    if (!reservation_store) {
      bool special = false;
      if (c->my_special) {
        if (e->woken_early_time == now) {
          if (StatsCounters* b = Bucket(x)) ++b->b2b_issues;
        } else if (l->unit_kind == UNIT_FXU && itime == cyc &&
                   !(q->class_count[UNIT_LSU] == 0 && q->class_count[UNIT_FXU] != 0)) {
          special = true;
        }
      }
      if (special) q->wake_bypass = 1;
      WakeDependents(x, tw, c);
      q->wake_bypass = 0;
    }
  } else if (x->memop && !srq && Position(x) < 1) {
    IOP_wake_load_dependents(x, tw, c);
  }
  if (c->no_issue_queue) {
    if (UsesRename(x) && e->in_iq) RemoveElement(q, e, 0);
  } else if (c->iq_release_at_is) {
    x->slot_release_time = now;
    uint32_t missing = x->reg_status2;
    const bool address_element = x->memop && !e->store_data;
    if (x->flags & CORE_IOP_SPLIT_STORE) missing &= ~REGSB_SRC_D;
    if (!missing && !address_element && e->in_iq) IssueQueue_remove(q, e, 0);
  }
  if (CoreTrace_on()) CoreTrace_issue(x, e, l->lane, now);
  if (to_ex || c->no_rfq || !l->release_ring)
    PushEx(l, e, ti);
  else
    ExecuteQueue_push_rf(l, e, ti);
  return 1;
}

}  // namespace

int IssueQueue_issue_picked(InstIssueQ* q, IssueQElm* e, InstExecuteQ* l, uint64_t ti, int to_ex) {
  return IssuePicked(q, e, l, ti, to_ex, NowOf(q), Cycle(q->config));
}

void IssueQueue_select_job(void* argument) {
  auto* q = static_cast<InstIssueQ*>(argument);
  tsim_job* self = tsim_current_job();
  const uint64_t cyc = Cycle(q->config);
  q->last_pass = ~0ull;
  counter_wait(q->readyq_free);
  for (;;) {
    uint64_t now = tsim_now(self->sim);
    if (q->last_pass == now) {
      current_delay_ticks(cyc);
      now = tsim_now(self->sim);
    }
    const bool bypass = IssueQueue_bypass_allowed(q, q->config, now) != 0;
    for (uint32_t p = 0; p < q->num_ports; ++p) {
      const IssueQPort& port = q->ports[p];
      InstExecuteQ* lane = nullptr;
      IssueQElm* e = nullptr;
      if (!q->ready_head)
        e = bypass ? SelectBypass(q, port, now, &lane) : nullptr;
      else
        e = SelectReady(q, port, now, &lane);
      if (!e) continue;
      IssuePicked(q, e, lane, now + lane->issue_offset, 0, now, cyc);
    }
    q->bypass_count = 0;
    q->last_pass = now;
    counter_wait(q->readyq_free);
  }
}

void IssueQueue_wake_job(void* argument) {
  auto* q = static_cast<InstIssueQ*>(argument);
  tsim_job* self = tsim_current_job();
  for (;;) {
    IssueQElm* e = q->wake_head;
    if (!e) {
      counter_block(job_counter(self));
      continue;
    }
    const uint64_t now = tsim_now(self->sim);
    if (e->ready_time > now) {
      current_wait_until(e->ready_time);
      continue;
    }
    q->wake_head = e->link;
    if (!q->wake_head) q->wake_tail = nullptr;
    e->link = nullptr;
    e->in_wakeq = 0;
    ReadyInsert(q, e);
  }
}

// ---------------------------------------------------------------------------
// Flush.

void IssueQueue_flush(InstIssueQ* q, CycleThreadState* thread, uint64_t s, int note) {
  const auto matches = [&](const IssueQElm* e) {
    return e->iop && e->iop->thread == thread && e->iop->sequence >= s;
  };
  CycleThread_release_held_stop(thread, s, 1);
  // (1) The wake list.
  IssueQElm* prev = nullptr;
  for (IssueQElm* e = q->wake_head; e;) {
    IssueQElm* next = e->link;
    if (matches(e)) {
      if (prev)
        prev->link = next;
      else
        q->wake_head = next;
      if (q->wake_tail == e) q->wake_tail = prev;
      e->link = nullptr;
      e->in_wakeq = 0;
      if (!e->in_iq) {
        if (e->iop && e->iop->data_element == e) e->iop->data_element = nullptr;
        IssueQueueElms_free_deferred(q, e);
      }
    } else {
      prev = e;
    }
    e = next;
  }
  // (2) The ready list.
  prev = nullptr;
  for (IssueQElm* e = q->ready_head; e;) {
    IssueQElm* next = e->link;
    if (matches(e)) {
      IssueQueue_readyq_remove(q, e, prev);
      if (!e->in_iq) {
        if (e->iop && e->iop->data_element == e) e->iop->data_element = nullptr;
        IssueQueueElms_free_deferred(q, e);
      }
    } else {
      prev = e;
    }
    e = next;
  }
  // (3) The occupancy list, from the youngest.
  for (IssueQElm* e = q->occ_tail; e;) {
    IssueQElm* older = e->prev;
    if (e->iop && e->iop->thread == thread) {
      if (e->iop->sequence < s) break;
      OccupancyUnlink(q, e);
      e->in_iq = 0;
      if (q->used[e->half]) --q->used[e->half];
      e->iop->flags &= ~CORE_IOP_IQ_MASK;
      // The lanes were flushed first; an element that still names a lane
      // has left it (a memory operation handed to the load/store unit).
      e->lane = nullptr;
      IssueQueueElms_free_deferred(q, e);
    }
    e = older;
  }
  // (4)-(6).
  q->bypass_count = 0;
  if (note || q->config->hovant_style_reserve) q->reserved[0] = q->reserved[1] = 0;
  for (int h = 0; h < (q->eo_split ? 2 : 1); ++h)
    if (q->used[h] + q->reserved[h] < q->capacity[h]) SetNotFull(q, h, 0);
}

// An operation that leaves the pipeline gives back the elements it still
// owns: the structure flushes free those they find on their lists, but an
// issued element that gave up its slot early and went on to the load/store
// unit is on none of them.
void IssueQueue_remove_iop(CoreIOP* x) {
  if (!x) return;
  for (IssueQElm* e : {x->element, x->data_element}) {
    if (!e || !e->allocated || e->iop != x || !e->queue) continue;
    InstIssueQ* q = e->queue;
    if (e->in_iq) {
      if (e->in_readyq || e->in_wakeq) continue;  // the lists' own flush owns it
      OccupancyUnlink(q, e);
      e->in_iq = 0;
      if (q->used[e->half]) --q->used[e->half];
      if (q->used[e->half] + q->reserved[e->half] < q->capacity[e->half]) SetNotFull(q, e->half, 0);
    }
    e->lane = nullptr;
    IssueQueueElms_free_deferred(q, e);
  }
  x->element = nullptr;
  x->data_element = nullptr;
  x->flags &= ~CORE_IOP_IQ_MASK;
}

// ---------------------------------------------------------------------------
// A stop raised while a semantic routine runs.

void CycleThread_hold_stop(CycleThreadState* thread, CoreIOP* x, uint32_t before) {
  const uint32_t raised = Sim_StopWord & ~before;
  if (!raised || !thread) return;
  __atomic_and_fetch(&Sim_StopWord, ~raised, __ATOMIC_SEQ_CST);
  if (!thread->held_stop) thread->held_stop_sequence = x->sequence;
  thread->held_stop |= raised;
}

void CycleThread_release_held_stop(CycleThreadState* thread, uint64_t sequence, int flushed) {
  if (!thread || !thread->held_stop) return;
  // Committed: the operation that raised it, or a younger one, is done.
  // Flushed: its operation will not commit; the stop is not lost.
  const bool due = flushed ? sequence <= thread->held_stop_sequence : sequence >= thread->held_stop_sequence;
  if (!due) return;
  __atomic_or_fetch(&Sim_StopWord, thread->held_stop, __ATOMIC_SEQ_CST);
  thread->held_stop = 0;
  thread->held_stop_sequence = 0;
}

// ---------------------------------------------------------------------------
// The PPU vector issue queue's view of a queue.

namespace {

constexpr uint64_t kMopDoneFlag = MEMOP_DONE;

InstIssueQ* Q(void* q) { return static_cast<InstIssueQ*>(q); }
IssueQElm* E(void* e) { return static_cast<IssueQElm*>(e); }

tsim_counter* PpuReadyqFree(void* q) { return Q(q)->readyq_free; }
uint64_t PpuCycle(void* q) { return Cycle(Q(q)->config); }
void* PpuReadyHead(void* q) { return Q(q)->ready_head; }
uint64_t PpuReadyTime(void* e) { return E(e)->ready_time; }

int PpuMayIssue(void* qp, void* ep) {
  InstIssueQ* q = Q(qp);
  IssueQElm* e = E(ep);
  CoreIOP* x = e->iop;
  // A store-data element holds no slot: it is never the occupancy head, and
  // waits behind its own operation's element only while that one is queued.
  // An element that left the occupancy list when it issued and was sent
  // back by its lane (a source not there yet) was the queue's oldest then:
  // everything still in the list is younger, so it stays the one to issue.
  if (e->store_data) {
    if (x->element && x->element->in_iq && q->occ_head != x->element) return 0;
  } else if (e->in_iq && q->occ_head != e) {
    return 0;
  }
  uint32_t not_ready = x->reg_status1;
  if ((x->flags & CORE_IOP_SPLIT_STORE) && !e->store_data) not_ready &= ~REGSB_SRC_D;
  if (e->store_data) not_ready &= REGSB_SRC_D;
  if (not_ready || !e->op_mask) return 0;
  // A serialising operation ("SE") waits, as in the other select job, until
  // its group is its thread's oldest and may complete: it acts outside its
  // registers, which only the oldest work may do.
  if ((Attr(x) & INSTR_ATTR_SE) && !e->store_data &&
      (!OldestOfThread(x) || x->group->ntc_time > NowOf(q)))
    return 0;
  return IssueQueue_real_slot(x, 1);
}

void* PpuLaneOf(void* qp, void* ep);

int PpuLoadGate(void* qp, void* ep) {
  InstIssueQ* q = Q(qp);
  IssueQElm* e = E(ep);
  CoreIOP* x = e->iop;
  if (x->op_type != OPT_LOAD || e->store_data) return 0;
  // A load the queue hands to a load/store lane makes its access there: it
  // does not wait for it to be done.
  const InstExecuteQ* lane = static_cast<const InstExecuteQ*>(PpuLaneOf(qp, ep));
  if (lane && lane->unit_kind == UNIT_LSU) return 0;
  if (x->memop && !(x->memop->flags & kMopDoneFlag)) return 1;
  if (!HasException(x)) return 0;
  IssueQueue_readyq_remove(q, e, nullptr);
  IssueQueue_remove(q, e, 1);
  IOP_complete(x, q->config, NowOf(q));
  return 2;
}

uint32_t PpuOpMask(void* e) { return E(e)->op_mask; }

void* PpuLaneOf(void* qp, void* ep) {
  InstIssueQ* q = Q(qp);
  if (!q->num_ports || !q->ports[0].num_lanes) return nullptr;
  const IssueQPort& p = q->ports[0];
  InstExecuteQ* l = FirstLane(p, E(ep)->op_mask);
  return l ? l : p.lanes[p.num_lanes - 1];
}

uint64_t PpuLaneIs(void* l) { return static_cast<InstExecuteQ*>(l)->is_stages; }
uint64_t PpuLaneFree(void* l) { return static_cast<InstExecuteQ*>(l)->busy_until; }
int PpuLaneFull(void* lp) {
  auto* l = static_cast<InstExecuteQ*>(lp);
  return l->ring_count >= l->ring_length || l->ring_count > l->ring_mask;
}
uint64_t PpuSequence(void* e) { return E(e)->iop ? E(e)->iop->sequence : 0; }

int PpuIssue(void* qp, void* ep, void* lp, uint64_t ti, PpuIssued* out) {
  InstIssueQ* q = Q(qp);
  IssueQElm* e = E(ep);
  CoreIOP* x = e->iop;
  IssueQueue_readyq_remove(q, e, nullptr);
  if (!IssueQueue_issue_picked(q, e, static_cast<InstExecuteQ*>(lp), ti, 1)) return 0;
  if (UsesRename(x) && e->in_iq) IssueQueue_remove(q, e, 0);
  q->last_issued_seq = x->sequence;
  out->attributes = Attr(x);
  out->itime = ITime(x);
  out->sequence = x->sequence;
  const char* n = x->info ? x->info->name : "";
  out->recip_estimate = std::strcmp(n, "vrefp") == 0 || std::strcmp(n, "vrsqrtefp") == 0;
  out->last_group = x->group && x->group->last_of_cycle;
  return 1;
}

// The operation of that sequence is still in flight in the queue's core:
// found in a completion table and not completed.
int PpuInFlight(void* qp, uint64_t seq) {
  InstIssueQ* q = Q(qp);
  CycleCoreState* core = q->core;
  if (!core || !core->gcts) return 0;
  for (uint32_t g = 0; g < q->config->num_gcts; ++g)
    for (InstGroup* grp = core->gcts[g].head; grp; grp = grp->next)
      for (CoreIOP* y = grp->first; y; y = y == grp->last ? nullptr : y->next)
        if (y->sequence == seq) return (y->flags & CORE_IOP_COMPLETED) ? 0 : 1;
  return 0;
}

}  // namespace

PpuCoreHooks PPU_Core_Hooks = {};
CoreSelectHooks Core_Select_Hooks = {};

void IssueQueue_fill_ppu_hooks() {
  PpuCoreHooks& h = PPU_Core_Hooks;
  h.readyq_free = PpuReadyqFree;
  h.cycle = PpuCycle;
  h.ready_head = PpuReadyHead;
  h.ready_time = PpuReadyTime;
  h.may_issue = PpuMayIssue;
  h.load_gate = PpuLoadGate;
  h.op_mask = PpuOpMask;
  h.lane_of = PpuLaneOf;
  h.lane_is_stages = PpuLaneIs;
  h.lane_free_time = PpuLaneFree;
  h.lane_full = PpuLaneFull;
  h.sequence = PpuSequence;
  h.issue = PpuIssue;
  h.in_flight = PpuInFlight;
}
