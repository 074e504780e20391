// The load/store unit towards the cache: the "LRQ" job that sends loads,
// the load data return, the "LRQ-SF" forwarding ring, the "SRQ" commit job
// that sends committed stores in order with the special operations, and
// the "SRQ" drain job.
#include <algorithm>
#include <cstring>

#include "common/caches/cache_core_ports.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/lsu/core_lsu.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/trace/core_trace.h"

using namespace lsu;

namespace {

IOPDesc* Desc(const MemOP* r) { return r->iop ? r->iop->iop : nullptr; }
ThreadState* Caches(const MemOP* r) { return r->iop && r->iop->thread ? r->iop->thread->thread : nullptr; }
uint32_t Pieces(const MemOP* r) { return static_cast<uint32_t>(r->flags & MEMOP_PIECES); }
void SetPieces(MemOP* r, uint32_t n) { r->flags = (r->flags & ~MEMOP_PIECES) | (n & MEMOP_PIECES); }

// The first eligible record of every ready queue, the smallest time winning
// (the earlier thread on equal times).
MemOP* Pick(MMU* m, uint64_t now) {
  MemOP* best = nullptr;
  for (uint32_t t = 0; t < m->threads; ++t) {
    MemOP* r = MMU_RRQ_pick(m, &m->ready[t], now);
    if (r && (!best || r->ready_time < best->ready_time)) best = r;
  }
  return best;
}

// Offers one piece of a record to the cache; the second piece of a split
// record moves the access to it and back.
int SendPiece(MMU* m, MemOP* r, bool second) {
  if (!second) return MMU_send_out_l1miss(m, r, r->data, m->config);
  MMU_split_move_second(r);
  const int sent = MMU_send_out_l1miss(m, r, r->data + r->first_length, m->config);
  if ((r->flags & MEMOP_IN_USE) && r->iop && (r->flags & MEMOP_SPLIT)) {
    MoveFirst(r);
    if (r->flags & MEMOP_DONE) r->iop->iop->data.length = static_cast<int16_t>(r->total_length);
  }
  return sent;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sending loads.

int MMU_send_out_l1miss(MMU* m, MemOP* r, uint8_t* data, CycleCoreConfig*) {
  const uint32_t generation = Gen(r);
  if (MMU_WAW_check(m, r)) {
    MMU_flush_from(m, r->iop, LSU_FLUSH_WAW);
    return 0;
  }
  if (!(r->iop->flags & CORE_IOP_ASYNC)) CycleCore_internal_error(Desc(r), "MMU_send_out_l1miss: async_iop == 0");
  if (Gen(r) != generation) return 0;
  ThreadState* caches = Caches(r);
  MemAccess* a = &Desc(r)->data;
  const uint64_t cycle = Cycle(m->config);
  // With perfect caches a load the unit held back (behind a store, a split,
  // a guarded one) reads memory at once too: nothing reaches the caches.
  const CacheCorePorts* perfect = m->config->perfect_caches ? &CacheCore_Ideal_Ports : nullptr;
  for (;;) {
    const int ok = perfect ? ((r->flags & MEMOP_INHIBITED) ? perfect->ncu_recv_load(caches, a, data, r)
                                                           : perfect->l1_handle_miss(caches, a, data, r->kind, r, 0))
                   : (r->flags & MEMOP_INHIBITED) ? NCU_recv_load(caches, a, data, r)
                                                  : L1CacheHandle_Miss(caches, a, data, r->kind, r, 0);
    if (ok) return Gen(r) == generation ? 1 : 0;
    current_delay_ticks(cycle);
    if (Gen(r) != generation) return 0;
  }
}

void MMU_LRQ_job(void* argument) {
  MMU* m = static_cast<MMU*>(argument);
  const uint64_t cycle = Cycle(m->config);
  for (;;) {
    counter_wait(m->lrq_some_ready);
    uint64_t now = Now(m);
    if (m->lrq_pass_tick != ~0ull && now <= m->lrq_pass_tick) {
      current_delay_ticks(cycle);
      now = Now(m);
    }
    const uint32_t limit = m->threads ? m->config->l1misses_per_cycle : 0;
    bool any = false;
    for (uint32_t k = 0; k < limit; ++k) {
      MemOP* r = Pick(m, now);
      if (!r) break;
      any = true;
      const bool guarded = (r->flags & MEMOP_GUARDED) != 0;
      if (!guarded) MMU_RRQ_remove(m, r);
      r->flags |= MEMOP_SENT;
      const bool split = (r->flags & MEMOP_SPLIT) != 0;
      SetPieces(r, split ? 2 : 1);
      if (!SendPiece(m, r, false)) break;
      if (split && !SendPiece(m, r, true)) break;
      if ((r->flags & MEMOP_SENT) && (r->flags & MEMOP_IN_USE)) {
        ReleaseSlot(m, r);
        if (r->kind != MEMOP_KIND_LOAD && !(r->flags & MEMOP_DONE)) FinishLoad(m, r);
      }
      if (guarded) break;
      if (Now(m) != now) break;
    }
    m->lrq_pass_tick = Now(m);
    if (!any) {
      bool empty = true;
      for (uint32_t t = 0; t < m->threads && empty; ++t) empty = m->ready[t].head == nullptr;
      if (empty) counter_set(m->lrq_some_ready, 1);
    }
  }
}

namespace lsu {

void DataReady(CycleThreadState* t, MemOP* r, int flag, uint64_t extra) {
  MMU* m = t ? t->mmu : nullptr;
  if (!m || !r || !(r->flags & MEMOP_IN_USE)) return;
  if (Pieces(r)) SetPieces(r, Pieces(r) - 1);
  if (Pieces(r) || r->fwd_link || (r->flags & MEMOP_DONE)) return;
  if (IOPDesc* d = Desc(r)) d->data.length = static_cast<int16_t>(r->total_length);
  RRQ& q = m->ready[r->thread_index < m->threads ? r->thread_index : 0];
  if (q.head == r) {
    MMU_RRQ_remove(m, r);
  } else {
    for (MemOP* e = q.head; e && Older(e, r); e = e->ready_next)
      if (e->flags & MEMOP_GUARDED) {
        MMU_RRQ_insert(m, r);
        return;
      }
  }
  const uint64_t now = Now(m);
  if (CoreTrace_on() && r->iop) CoreTrace_lsu(r->iop, LSU_DMISS_DONE);
  r->ready_time = now + m->config->load_exec_time + extra;
  if (r->kind == MEMOP_KIND_LOAD) {
    if (flag && t->core && t->core->ddqs) t->core->ddqs[0].last_dispatch = now + Cycle(m->config);
    if (m->config->reload_thru_pipe && r->lsu) r->ready_time += r->lsu->ex_stages + r->lsu->issue_offset;
    WriteBackLoad(m, r);
  }
  FinishLoad(m, r);
  if (t->fetch_stop == 3) t->fetch_stop = 0;
}

}  // namespace lsu

void CycleCore_mop_data_ready(CycleThreadState* t, MemOP* r, int flag) { DataReady(t, r, flag, 0); }

// ---------------------------------------------------------------------------
// The forwarding ring.

void MMU_LRQ_add_store_forwarding(MMU* m, MemOP* l) {
  if (m->tagged_count >= static_cast<uint32_t>(m->tagged_mask) + 1)
    CycleCore_internal_error(Desc(l), "MMU_LRQ_add_store_forwarding: FULL");
  m->tagged[m->tagged_tail] = TaggedMOP{l, Gen(l)};
  m->tagged_tail = static_cast<uint16_t>((m->tagged_tail + 1) & m->tagged_mask);
  ++m->tagged_count;
  if (m->lrq_sf_job) counter_clear_at(job_counter(m->lrq_sf_job), std::max(l->ready_time, Now(m)));
}

void MMU_LRQ_SF_job(void* argument) {
  MMU* m = static_cast<MMU*>(argument);
  for (;;) {
    if (m->tagged_count == 0) {
      job_set_frozen(m->lrq_sf_job, 1);
      job_wait_thawed(m->lrq_sf_job);
      continue;
    }
    const TaggedMOP e = m->tagged[m->tagged_head];
    MemOP* l = e.op;
    if (Gen(l) == e.tag && (l->flags & MEMOP_IN_USE) && l->ready_time > Now(m)) {
      current_wait_until(l->ready_time);
      continue;
    }
    m->tagged_head = static_cast<uint16_t>((m->tagged_head + 1) & m->tagged_mask);
    --m->tagged_count;
    if (Gen(l) == e.tag && (l->flags & MEMOP_IN_USE)) {
      CycleThreadState* t = l->iop ? l->iop->thread : nullptr;
      if (t && t->core && t->core->ddqs) t->core->ddqs[0].last_dispatch = l->ready_time;
      WriteBackLoad(m, l);
      FinishLoad(m, l);
    }
    while (m->tagged_count && Gen(m->tagged[m->tagged_head].op) != m->tagged[m->tagged_head].tag) {
      m->tagged_head = static_cast<uint16_t>((m->tagged_head + 1) & m->tagged_mask);
      --m->tagged_count;
    }
  }
}

// ---------------------------------------------------------------------------
// Sending committed stores.

int MMU_send_out_special_iop(ThreadState* caches, MemOP* r, CycleCoreConfig* c) {
  switch (r->kind) {
    case MEMOP_KIND_DCBF_ALT:
      r->kind = MEMOP_KIND_DCBF;
      return 0;
    case MEMOP_KIND_DCBST:
    case MEMOP_KIND_DCBF:
    case MEMOP_KIND_DCBZ:
      return 0;
    default:
      break;
  }
  if (c->perfect_caches) return 1;
  CoreIOP* op = r->iop;
  IOPDesc* d = Desc(r);
  const uint64_t sequence = op->sequence;
  op->flags &= ~CORE_IOP_ASYNC;
  switch (r->kind) {
    case MEMOP_KIND_ICBI: CacheCore_icbi(caches, &d->data); break;
    case MEMOP_KIND_SYNC:
    case MEMOP_KIND_SYNC_ALT: Cache_sync(caches, d); break;
    case MEMOP_KIND_TLBSYNC: Cache_tlbsync(caches, d); break;
    case MEMOP_KIND_EIEIO: Cache_eieio(caches, d); break;
    default: CycleCore_internal_error(d, "MMU_send_out_special_iop: bad op");
  }
  if (op->sequence == sequence) op->flags |= CORE_IOP_ASYNC;
  return 1;
}

int MMU_send_out_store(MemOP* r, uint8_t* data, CycleCoreConfig* c) {
  const uint32_t generation = Gen(r);
  CoreIOP* op = r->iop;
  IOPDesc* d = Desc(r);
  if (!(op->flags & CORE_IOP_ASYNC)) CycleCore_internal_error(d, "MMU_send_out_store: async_iop == 0");
  ThreadState* caches = Caches(r);
  if (r->kind != MEMOP_KIND_STORE) {
    if (MMU_send_out_special_iop(caches, r, c)) return Gen(r) == generation ? 1 : 0;
  }
  const uint64_t cycle = Cycle(c);
  const int length = d->data.length;
  const uint8_t* bytes = r->kind == MEMOP_KIND_STORE ? data : nullptr;
  // The store conditional's routine ran at write-back without performing
  // the store and left its access an ordinary one: the cache model tells a
  // conditional store by its reservation class.
  const bool conditional = (r->flags & MEMOP_RESERVATION) && r->kind == MEMOP_KIND_STORE;
  if (conditional) d->data.resv_class = 2;
  uint32_t result = 1;
  if (c->perfect_caches) {
    // Committed stores reach simulated memory; a store conditional succeeds
    // by the thread's functional reservation.
    result = CacheCore_Ideal_Ports.l1_do_store(caches, &d->data, bytes, r->kind);
  } else if (r->flags & MEMOP_INHIBITED) {
    if (r->kind != MEMOP_KIND_STORE) CycleCore_internal_error(d, "This OP cannot be uncached.");
    while (!NCU_recv_store(caches, &d->data, bytes)) {
      current_delay_ticks(cycle);
      if (Gen(r) != generation) return 0;
    }
  } else {
    while ((result = L1Cache_do_store(caches, &d->data, bytes, r->kind)) == 0) {
      current_delay_ticks(cycle);
      if (Gen(r) != generation) return 0;
    }
  }
  (void)length;
  if (conditional && !(r->flags & MEMOP_INHIBITED)) {
    // Its results are announced only now (issue held them back, the
    // outcome being unknown until the store is sent): the readers waiting
    // on CR0, a branch back to the larx, are woken before the value comes.
    IOP_wake_dependents(op, r->ready_time, c);
    Store_Conditional_Complete(d, (result & 0x80000000u) ? 0 : 1);
  }
  return 1;
}

void MMU_SRQ_commit_job(void* argument) {
  MMU* m = static_cast<MMU*>(argument);
  const CycleCoreConfig* c = m->config;
  const uint64_t cycle = Cycle(c);
  for (;;) {
    counter_wait(m->srq_some_ready);
    uint64_t now = Now(m);
    if (m->srq_pass_tick != ~0ull && now == m->srq_pass_tick) {
      current_delay_ticks(cycle);
      now = Now(m);
    }
    m->srq_pass_tick = now;
    MemOP* r = m->srq_head;
    while (r && (r->flags & MEMOP_SENT)) r = r->next;
    m->commit_cursor = r;
    if (c->stores_per_cycle == 0) continue;
    bool again = false;
    uint32_t count = 0;
    bool ended = false;  // the pass ended at an entry that cannot go yet
    for (; r && count < c->stores_per_cycle && !again; r = m->commit_cursor) {
      CoreIOP* op = r->iop;
      if (r->flags & (MEMOP_SERIALIZING | MEMOP_RESERVATION)) {
        if (r->ready_time > now) {
          current_wait_until(r->ready_time);
          again = true;
          break;
        }
        const CoreIOP* x = op->group ? op->group->exception : nullptr;
        if (!HeadGroup(op) || (x && x->sequence <= op->sequence)) {
          again = true;
          break;
        }
        // Once sent, a store conditional cannot run again: its summary
        // overflow is mended now, so its commit check cannot refuse it.
        if ((r->flags & MEMOP_RESERVATION) && r->kind == MEMOP_KIND_STORE && !CycleCore_store_conditional_so(op)) {
          current_delay_ticks(cycle);
          again = true;
          break;
        }
      }
      const uint64_t need = MEMOP_COMMIT_READY | MEMOP_DATA_READY | MEMOP_RESOLVED;
      if ((r->flags & need) != need) {
        ended = true;
        break;
      }
      if (r->ready_time > now) {
        current_wait_until(r->ready_time);
        again = true;
        break;
      }
      if (op->iop && op->iop->pending_exceptions) {
        if (r == m->srq_head) {
          m->commit_cursor = r->next;
          MMU_SRQ_remove(m, r);
          again = true;
        }
        break;
      }
      const bool split = (r->flags & MEMOP_SPLIT) != 0;
      SetPieces(r, split ? 2 : 1);
      if (CoreTrace_on()) CoreTrace_lsu(op, LSU_STORE_OUT);
      // Marked as it goes out, not once the caches have answered: a store
      // conditional or a sync waits at the port for its answer, and a flush
      // of the whole thread meanwhile (a run stopping and starting again)
      // must start behind it, not take back an instruction that has acted.
      if (op && (r->flags & (MEMOP_SERIALIZING | MEMOP_RESERVATION))) op->flags |= CORE_IOP_STORE_OUT;
      int sent = MMU_send_out_store(r, r->data, m->config);
      if (sent && split && (r->flags & MEMOP_IN_USE)) {
        MMU_split_move_second(r);
        sent = MMU_send_out_store(r, r->data + r->first_length, m->config);
        if (r->flags & MEMOP_IN_USE) MMU_split_restore(r);
        if (r->flags & MEMOP_IN_USE) r->flags |= MEMOP_SPLIT;
      }
      ++count;
      if (!sent) continue;
      if (m->commit_cursor != r) INTERNAL_ERROR("cyclesim/core/core_mmu", __LINE__, "Committed store flushed");
      r->flags |= MEMOP_SENT;
      if (r->iop) r->iop->flags |= CORE_IOP_STORE_OUT;
      SetPieces(r, 0);
      if (CoreTrace_on() && r->iop) CoreTrace_lsu(r->iop, LSU_STORE_DONE);
      // Leaves the queue min_store_delay after it was sent (the commit time
      // can lie before a send the per-cycle limit held back).
      r->ready_time = std::max(r->ready_time, Now(m)) + c->min_store_delay;
      if (m->srq_drain_job) counter_clear_at(job_counter(m->srq_drain_job), std::max(r->ready_time, Now(m)));
      m->commit_cursor = r->next;
      if (r->flags & (MEMOP_SERIALIZING | MEMOP_RESERVATION)) FinishStore(m, r);
      if (Now(m) != now) {
        again = true;
        break;
      }
    }
    // A pass that used its count with entries left goes on next cycle.
    if (again || (!ended && m->commit_cursor && count >= c->stores_per_cycle)) continue;
    counter_set(m->srq_some_ready, 1);
  }
}

void MMU_SRQ_drain_job(void* argument) {
  MMU* m = static_cast<MMU*>(argument);
  for (;;) {
    MemOP* r = m->srq_head;
    if (!r || !(r->flags & MEMOP_SENT) || Pieces(r)) {
      job_set_frozen(m->srq_drain_job, 1);
      job_wait_thawed(m->srq_drain_job);
      continue;
    }
    if (r->ready_time > Now(m)) {
      const uint32_t generation = Gen(r);
      current_wait_until(r->ready_time);
      if (Gen(r) != generation) continue;
    }
    MMU_SRQ_remove(m, r);
  }
}
