// The load/store unit's queues: the records' pool, insertion at dispatch,
// real slots, the ready queues and LSU queues, the store-queue predicates,
// commit and the flush removals, freeing, the store-queue drain wait, the
// snoop hook, the store-hit-load table and the record's pending operation
// that the storage semantics leave.
#include <cstring>
#include <utility>

#include "common/caches/cache_adapter.h"
#include "common/caches/cache_core_ports.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/lsu/core_lsu.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_support.h"

using namespace lsu;

namespace lsu {

uint64_t Now(const MMU* m) { return m->core && m->core->sim ? tsim_now(m->core->sim) : 0; }
// A missing config or a zero scaling counts as one tick per cycle, so the waits computed from it
// never shrink to zero by scaling.
uint64_t Cycle(const CycleCoreConfig* c) { return c && c->td_scaling ? c->td_scaling : 1; }

// Compares half-open byte ranges, using the total length so that a split access counts whole. A
// zero addr_compare_mask means full addresses. Eight bytes at 0x100 do not overlap an access at
// 0x108; with a mask of 0xFFF, 0x1100 and 0x2100 count as the same address.
bool Overlap(const MMU* m, const MemOP* a, const MemOP* b) {
  const uint64_t mask = m->config && m->config->addr_compare_mask ? m->config->addr_compare_mask : ~0ull;
  const uint64_t x = a->address & mask, y = b->address & mask;
  return x < y + b->total_length && y < x + a->total_length;
}

// The group list is shared by threads, so the op's group need not be the list's head: it must be
// the first one that belongs to the op's own thread.
bool HeadGroup(const CoreIOP* op) {
  const CycleThreadState* t = op ? op->thread : nullptr;
  if (!t || !t->gct || !op->group) return false;
  for (const InstGroup* g = t->gct->head; g; g = g->next)
    if (g->thread == t) return g == op->group;
  return false;
}

// The flag is set before anything else, so a second call for the same record returns at once and
// the element is not scheduled for release twice.
void ReleaseSlot(MMU* m, MemOP* r) {
  if (r->flags & MEMOP_NOT_IN_IQ) return;
  r->flags |= MEMOP_NOT_IN_IQ;
  CoreIOP* op = r->iop;
  // The element went to the load/store unit with its slot and is not
  // needed again once the slot goes: it is freed with it.
  IssueQElm* e = op ? op->element : nullptr;
  // The e->iop test skips an element that no longer belongs to this op.
  if (e && e->allocated && e->iop == op) IssueQueue_releaser_schedule(m->core, e, op->slot_release_time, 1);
}

}  // namespace lsu

namespace {

StatsBucket* Bucket(const MemOP* r) { return r->iop && r->iop->thread ? r->iop->thread->bucket : nullptr; }

void Histogram(const MemOP* r, int which, uint32_t count) {
  StatsBucket* b = Bucket(r);
  if (!b || !b->hist[which] || b->hist_sizes[which] == 0) return;
  // Counts past the end go into the last bucket: with 4 buckets, a count of 7 lands in bucket 3.
  const uint32_t slot = count < b->hist_sizes[which] ? count : b->hist_sizes[which] - 1;
  ++b->hist[which][slot];
}

uint8_t ThreadIndex(const CoreIOP* op) {
  const CycleThreadState* t = op->thread;
  if (!t || !t->core || !t->core->threads) return 0;
  return static_cast<uint8_t>(t - t->core->threads);
}

MemOP* Allocate(MMU* m, CoreIOP* op) {
  MemOP* r = m->free_memops;
  if (!r) return nullptr;
  m->free_memops = r->next;
  // The upper half of flags is a generation number that outlives each use of the record. It is
  // read before the memset would erase it and raised by one: 5 in the upper word becomes 6, with
  // the lower flag bits dropped. AdapterSequence hands it to the caches, so an answer meant for an
  // earlier use can be told apart.
  const uint64_t generation = (r->flags & ~0xFFFFFFFFull) + (1ull << 32);
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->flags = generation | MEMOP_IN_USE;
  r->iop = op;
  r->thread_index = ThreadIndex(op);
  op->memop = r;
  // This back pointer is how CoreRecord gets from a decoded IOP to its core record and so to this
  // MemOP.
  if (op->iop) op->iop->cycle_record = op;
  return r;
}

void Append(MemOP*& head, MemOP*& tail, MemOP* r) {
  r->next = nullptr;
  r->prev = tail;
  if (tail) tail->next = r;
  else head = r;
  tail = r;
}

// Neighbours are patched where they exist, and the head or tail moves only if it is r itself. The
// links are cleared at the end, so callers that need r->next must read it before.
void Unlink(MemOP*& head, MemOP*& tail, MemOP* r) {
  if (r->prev) r->prev->next = r->next;
  else if (head == r) head = r->next;
  if (r->next) r->next->prev = r->prev;
  else if (tail == r) tail = r->prev;
  r->next = r->prev = nullptr;
}

void Error(const MemOP* r, const char* text) {
  CycleCore_internal_error(r && r->iop ? r->iop->iop : nullptr, "%s", text);
}

}  // namespace

uint32_t MMU_forward_ring_size(uint32_t n) { return RoundUp_Pow2(n); }

// ---------------------------------------------------------------------------
// Insertion at dispatch.

void MMU_LRQ_insert(MMU* m, CoreIOP* op) {
  MemOP* r = Allocate(m, op);
  if (!r) Error(nullptr, "MMU_LRQ_insert: overflows.");
  r->kind = MEMOP_KIND_LOAD;
  if (op->info && (op->info->class_bits & INSTR_CLASS_RESERVE)) {
    r->flags |= MEMOP_RESERVATION;
    // Only the oldest reserving load may run. A second one raises the count to 2 and is held;
    // MMU_RRQ_insert ignores it until MMU_LRQ_commit lifts the hold.
    if (++m->larx_count > 1) r->flags |= MEMOP_HOLD;
  }
  Append(m->lrq_head, m->lrq_tail, r);
  // Sampled before the increment, so the histogram shows the occupancy that the load found on
  // arrival.
  Histogram(r, HIST_LRQ, m->lrq_vused);
  ++m->lrq_vused;
  if (m->lrq_reserved) --m->lrq_reserved;
  // The counter is 1 while the queue is full; every removal path sets it back to 0.
  if (m->lrq_vused == m->lrq_vsize) counter_set(m->lrq_not_full, 1);
  if (m->lrq_vused > m->lrq_vsize) Error(r, "MMU_LRQ_insert: overflows.");
}

void MMU_SRQ_insert(MMU* m, CoreIOP* op) {
  MemOP* r = Allocate(m, op);
  if (!r) Error(nullptr, "MMU_SRQ_insert: overflows.");
  r->kind = 0;
  r->flags |= MEMOP_SRQ_OP;
  const uint32_t cls = op->info ? op->info->class_bits : 0;
  if (cls & INSTR_CLASS_RESERVE) r->flags |= MEMOP_RESERVATION;
  if (cls & (INSTR_CLASS_BARRIER | INSTR_CLASS_TRANSLATION)) r->flags |= MEMOP_SERIALIZING;
  Append(m->srq_head, m->srq_tail, r);
  Histogram(r, HIST_SRQ, m->srq_vused);
  ++m->srq_vused;
  if (m->srq_reserved) --m->srq_reserved;
  if (m->srq_vused == m->srq_vsize) counter_set(m->srq_not_full, 1);
  if (m->srq_vused > m->srq_vsize) Error(r, "MMU_SRQ_insert: overflows.");
  // The record is linked and counted before this call, because making it nonspeculative can flush
  // work. The check afterwards catches the case where this very record was freed meanwhile.
  if (r->flags & MEMOP_SERIALIZING) {
    MMU_make_nonspeculative(m, r);
    if (!(r->flags & MEMOP_IN_USE)) Error(r, "A serializing MOP is flushed.");
  }
}

// The virtual slot was counted at dispatch; this takes the real one, at most once per record.
// MEMOP_REAL_SLOT tells the removal paths to give it back. When the queue is full nothing changes
// and 0 is returned, so the call can be repeated. An op without a record needs no slot and gets 1.
int MMU_take_real_slot(MMU* m, CoreIOP* op) {
  MemOP* r = op->memop;
  if (!r || (r->flags & MEMOP_REAL_SLOT)) return 1;
  const bool store = (r->flags & MEMOP_SRQ_OP) != 0;
  uint16_t& used = store ? m->srq_rused : m->lrq_rused;
  const uint16_t size = store ? m->srq_rsize : m->lrq_rsize;
  if (used < size) {
    ++used;
    r->flags |= MEMOP_REAL_SLOT;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Ready queues, LSU queues, predicates.

void MMU_RRQ_insert(MMU* m, MemOP* r) {
  if (r->flags & MEMOP_HOLD) return;
  // LRQ_insert_by_seq counts the insertion in the generation word.
  LRQ_insert_by_seq(m, r);
}

void MMU_RRQ_remove(MMU* m, MemOP* r) { LRQ_remove(m, r); }

MemOP* MMU_RRQ_pick(MMU* m, RRQ* q, uint64_t now) {
  for (MemOP* r = q->head; r; r = r->ready_next) {
    // This ends the pick rather than skipping the entry, so loads behind it wait as well.
    if (r->flags & (MEMOP_SRQ_OP | MEMOP_DONE | MEMOP_SENT)) return nullptr;
    if ((r->flags & MEMOP_GUARDED) && !(r->flags & MEMOP_SRQ_OP)) {
      MemOP* oldest = m->lrq_head;
      while (oldest && oldest->thread_index != r->thread_index) oldest = oldest->next;
      // A guarded load goes only when nothing before it can still be undone or reordered: its
      // address is resolved, its group is the thread's first, it is the thread's oldest load, it
      // waits on no store, and MMU_SRQ_head_older finds none. Otherwise the whole pick fails, and
      // younger loads do not pass it.
      if ((r->flags & MEMOP_RESOLVED) && HeadGroup(r->iop) && oldest == r && !r->fwd_link &&
          !MMU_SRQ_head_older(m, r))
        return r;
      return nullptr;
    }
    if (r->flags & MEMOP_RESERVATION) {
      // Unlike a guarded load, a blocked reserving load is stepped over, so later entries may
      // still be picked.
      if (MMU_SRQ_older_reservation(m, r) || MMU_SRQ_older_same_line(m, r)) continue;
      if (r->ready_time <= now) return r;
      continue;
    }
    // List order decides, not the earliest time: the first entry whose time has come wins. If the
    // first is ready at 120 and the second at 90, a pick at 100 returns the second.
    if (r->ready_time <= now) return r;
  }
  return nullptr;
}

void MMU_LSQ_unlink(MMU* m, MemOP* r) {
  LSExecuteQ* q = r->lsu;
  if (!q) return;
  IssueQElm* prev = nullptr;
  // The list is singly linked, so prev is carried along to close the gap and to move the tail when
  // the last element goes.
  for (IssueQElm* e = q->list_head; e; prev = e, e = e->link) {
    if (e->iop != r->iop) continue;
    if (prev) prev->link = e->link;
    else q->list_head = e->link;
    if (q->list_tail == e) q->list_tail = prev;
    e->link = nullptr;
    // The counter is set to 1 once the list is empty.
    if (!q->list_head && q->not_empty) counter_set(q->not_empty, 1);
    break;
  }
  (void)m;
}

int MMU_SRQ_older_reservation(MMU* m, MemOP* r) { return SRQ_older_flagged(m, r); }
int MMU_SRQ_head_older(MMU* m, MemOP* r) { return SRQ_head_older(m, r); }
int MMU_SRQ_older_same_line(MMU* m, MemOP* r) { return SRQ_older_same_line(m, r); }

namespace {

// The class and number of the rT-side destination of the record's IOP.
bool Target(const MemOP* r, uint8_t* cls, int16_t* reg) {
  const CoreIOP* op = r->iop;
  if (!op || !op->rec_rt.renamed) return false;
  *cls = op->rec_rt.reg_class;
  *reg = op->rec_rt.reg;
  return true;
}

}  // namespace

int MMU_WAW_check(MMU* m, MemOP* r) { return MMU_WAW_older(m, r) ? 1 : 0; }

// Looks for an older load of the same thread that is already done and has the same destination
// register, by class and number. A record without a renamed destination conflicts with nothing.
MemOP* MMU_WAW_older(MMU* m, MemOP* r) {
  uint8_t cls;
  int16_t reg;
  if (!Target(r, &cls, &reg)) return nullptr;
  for (MemOP* e = m->lrq_head; e; e = e->next) {
    if (e == r || !SameThread(e, r)) continue;
    // The queue runs from old to young, so the first load of this thread that is not older ends
    // the search. Loads of other threads are skipped before this test.
    if (!Older(e, r)) break;
    uint8_t c2;
    int16_t g2;
    if ((e->flags & MEMOP_DONE) && Target(e, &c2, &g2) && c2 == cls && g2 == reg) return e;
  }
  return nullptr;
}

void MMU_split_move_second(MemOP* r) {
  IOPDesc* d = r->iop->iop;
  // Makes a repeated call harmless: the address would otherwise advance twice.
  if (r->flags & MEMOP_AT_SECOND) return;
  r->flags |= MEMOP_AT_SECOND;
  d->data.ea += r->first_length;
  // For 8 bytes with a first piece of 3, the descriptor now covers 5 bytes starting 3 further on.
  d->data.length = static_cast<int16_t>(r->total_length - r->first_length);
  // Status 2 marks pieces on two pages, whose real addresses need not be adjacent. The swap keeps
  // the first page's address in second_page_ra, so that MoveFirst can swap it back.
  if (r->status == 2) {
    std::swap(d->data.ra, d->second_page_ra);
    if (StatsBucket* b = Bucket(r)) ++b->w.cross_pages;
  } else {
    d->data.ra += r->first_length;
  }
}

namespace lsu {

// Undoes MMU_split_move_second when the descriptor is at the second piece. The length is set in
// either case, so a descriptor still at the start simply shrinks to the first piece.
void MoveFirst(MemOP* r) {
  IOPDesc* d = r->iop->iop;
  if (r->flags & MEMOP_AT_SECOND) {
    r->flags &= ~MEMOP_AT_SECOND;
    d->data.ea -= r->first_length;
    if (r->status == 2) std::swap(d->data.ra, d->second_page_ra);
    else d->data.ra -= r->first_length;
  }
  d->data.length = static_cast<int16_t>(r->first_length);
}

}  // namespace lsu

void MMU_split_restore(MemOP* r) {
  IOPDesc* d = r->iop->iop;
  // The address must go back before MEMOP_SPLIT is dropped. MoveFirst leaves the first piece's
  // length, which the next line replaces with the total.
  if (r->flags & MEMOP_SPLIT) MoveFirst(r);
  d->data.length = static_cast<int16_t>(r->total_length);
  r->flags &= ~MEMOP_SPLIT;
}

int MMU_send_miss(ThreadState* caches, MemOP* r, uint8_t* data, CycleCoreConfig*) {
  MemAccess* a = &r->iop->iop->data;
  // The record itself travels with the request and comes back as the mop argument of LoadReturn. A
  // request that was accepted gives -1, a refused one a reject code.
  const int ok = (r->flags & MEMOP_INHIBITED) ? NCU_recv_load(caches, a, data, r)
                                              : L1CacheHandle_Miss(caches, a, data, r->kind, r, 1);
  return ok ? -1 : LSU_REJECT_BUSY;
}

void CycleCore_snoop_lrq(CycleThreadState* t, uint64_t address) {
  MMU* m = t ? t->mmu : nullptr;
  if (!m) return;
  const uint64_t line = m->config && m->config->l1d_line_size ? m->config->l1d_line_size : 128;
  // The mask works because a line size is a power of two: with 128-byte lines, address 0x1234
  // gives base 0x1200.
  const uint64_t base = address & ~(line - 1);
  const uint8_t index = t->core && t->core->threads ? static_cast<uint8_t>(t - t->core->threads) : 0;
  for (MemOP* r = m->lrq_head; r; r = r->next) {
    if (r->thread_index != index) continue;
    // Both flags are required, so only a load that has its address and has finished is marked.
    if ((r->flags & (MEMOP_RESOLVED | MEMOP_DONE)) != (MEMOP_RESOLVED | MEMOP_DONE)) continue;
    // The whole access is tested, not just its start: 8 bytes at 0x11FC reach into the line at
    // 0x1200 and are marked.
    if (r->address < base + line && base < r->address + r->total_length) r->flags |= MEMOP_SNOOPED;
  }
}

// ---------------------------------------------------------------------------
// Removal and freeing.

namespace lsu {

// Ends a record's life and puts it on the free list. Callers that hold it in a queue must unlink
// it first, because next is reused here as the free-list link.
void Release(MMU* m, MemOP* r, bool note_address) {
  CoreIOP* op = r->iop;
  if (note_address && op) {
    if (r->flags & (MEMOP_ADDR_KNOWN | MEMOP_RESOLVED)) op->flags |= CORE_IOP_ADDR_SEEN;
    else op->flags &= ~CORE_IOP_ADDR_SEEN;
  }
  if (!(r->flags & MEMOP_IN_USE)) Error(r, "MMU_MOP_free: already free'd");
  // The generation changes at release too, so an answer that arrives before the record is reused
  // no longer matches.
  Bump(r);
  r->flags &= ~MEMOP_IN_USE;
  // A reserving load's access leaves as an ordinary one again.
  if (op && op->iop && (r->flags & MEMOP_RESERVATION) && r->kind == MEMOP_KIND_LOAD) op->iop->data.resv_class = 0;
  // The op's pointer is cleared before the op itself may be freed below.
  if (op && op->memop == r) op->memop = nullptr;
  if (op && (r->flags & MEMOP_OWNS_IOP)) {
    if (!(op->flags & CORE_IOP_ALLOCATED)) Error(r, "IOP_free: already free'd");
    IOP_free(op);
  }
  r->iop = nullptr;
  r->next = m->free_memops;
  r->prev = nullptr;
  m->free_memops = r;
}

}  // namespace lsu

void MMU_MOP_free(MMU* m, MemOP* r) { Release(m, r, true); }

void MMU_SRQ_remove(MMU* m, MemOP* r) {
  const bool trace_driven = false;
  if (r != m->srq_head && !trace_driven) Error(r, "MMU_SRQ_remove: out of order.");
  if (r->flags & MEMOP_QUEUED) MMU_RRQ_remove(m, r);
  // Loads linked to this store must let go of it before the record is recycled. The count ends the
  // scan early: with 3 linked loads and one reached directly through r->fwd_link, the walk stops
  // after finding two more. Those without MEMOP_FORWARDABLE go back to the ready queue.
  uint32_t n = r->linked_loads;
  MemOP* l = r->fwd_link;
  if (n && l && (l->flags & MEMOP_IN_USE) && l->fwd_link == r) {
    l->fwd_link = nullptr;
    --n;
    if (!(l->flags & MEMOP_FORWARDABLE)) MMU_RRQ_insert(m, l);
  }
  for (MemOP* e = m->lrq_head; e && n > 0; e = e->next) {
    if (e->fwd_link != r) continue;
    e->fwd_link = nullptr;
    --n;
    if (!(e->flags & MEMOP_FORWARDABLE)) MMU_RRQ_insert(m, e);
  }
  // Must come before Unlink, which clears r->next.
  if (m->commit_cursor == r) m->commit_cursor = r->next;
  Unlink(m->srq_head, m->srq_tail, r);
  --m->srq_vused;
  if (r->flags & MEMOP_REAL_SLOT) --m->srq_rused;
  counter_set(m->srq_not_full, 0);
  Release(m, r, false);
}

void MMU_LRQ_commit(MMU* m, CoreIOP* op) {
  MemOP* r = op->memop;
  // Loads commit strictly from the queue's head; a record anywhere else, or none, is an error.
  if (!r || r != m->lrq_head) Error(r, "MMU_LRQ_commit: out of order.");
  if (r->flags & MEMOP_QUEUED) {
    const RRQ& q = m->ready[r->thread_index < m->threads ? r->thread_index : 0];
    if (q.head == r) Error(r, "MMU_LRQ_commit: serializing LD still in the readyq.");
    MMU_RRQ_remove(m, r);
  }
  Unlink(m->lrq_head, m->lrq_tail, r);
  if ((r->flags & MEMOP_RESERVATION) && m->larx_count) {
    --m->larx_count;
    // With one reserving load gone, the oldest of the remaining ones gets its turn.
    if (m->larx_count) {
      MemOP* next = m->lrq_head;
      while (next && !(next->flags & MEMOP_RESERVATION)) next = next->next;
      if (next && (next->flags & MEMOP_HOLD)) {
        // The hold must be lifted before the reissue, as MMU_RRQ_insert drops held records.
        next->flags &= ~MEMOP_HOLD;
        // A load that had resolved its address while held is set back to its unsplit, unresolved
        // state and sent round again. One that had not resolved needs no more than the cleared
        // hold.
        if (next->flags & MEMOP_RESOLVED) {
          next->flags &= ~MEMOP_RESOLVED;
          if (next->flags & MEMOP_SPLIT) MMU_split_restore(next);
          next->fwd_link = nullptr;
          next->ready_time = Now(m) + m->config->pipeline_depth;
          MMU_reissue(m, next, LSU_REJECT_ATOMIC);
        }
      }
    }
  }
  --m->lrq_vused;
  if (r->flags & MEMOP_REAL_SLOT) --m->lrq_rused;
  counter_set(m->lrq_not_full, 0);
  Release(m, r, false);
}

namespace {

// The flush path for both queues. Unlike commit and MMU_SRQ_remove it accepts a record at any
// position, but the record must already be off the ready queue. An op without a record is left
// alone.
void Delete(MMU* m, CoreIOP* op, bool store) {
  MemOP* r = op->memop;
  if (!r) return;
  if (r->flags & MEMOP_QUEUED)
    Error(r, store ? "MMU_SRQ_delete: already in ready queue." : "MMU_LRQ_delete: already in ready queue.");
  MMU_LSQ_unlink(m, r);
  if (store) {
    // Moves the cursor on while r->next is still valid.
    if (m->commit_cursor == r) m->commit_cursor = r->next;
    --m->srq_vused;
    if (r->flags & MEMOP_REAL_SLOT) --m->srq_rused;
    Unlink(m->srq_head, m->srq_tail, r);
    counter_set(m->srq_not_full, 0);
  } else {
    if ((r->flags & MEMOP_RESERVATION) && m->larx_count) --m->larx_count;
    --m->lrq_vused;
    if (r->flags & MEMOP_REAL_SLOT) --m->lrq_rused;
    Unlink(m->lrq_head, m->lrq_tail, r);
    counter_set(m->lrq_not_full, 0);
  }
  Release(m, r, false);
}

}  // namespace

void MMU_LRQ_delete(MMU* m, CoreIOP* op) { Delete(m, op, false); }
void MMU_SRQ_delete(MMU* m, CoreIOP* op) { Delete(m, op, true); }

void MMU_SRQ_delete_release(MMU* m, CoreIOP* op) {
  IssueQElm* e = op->element;
  MemOP* r = op->memop;
  // Marks the slot as gone first, so that ReleaseSlot does not schedule the same element again; it
  // is scheduled here for the current time.
  if (r) r->flags |= MEMOP_NOT_IN_IQ;
  Delete(m, op, true);
  if (e) IssueQueue_releaser_schedule(m->core, e, Now(m), 1);
  op->memop = nullptr;
}

// ---------------------------------------------------------------------------
// Waiting for the store queue to drain.

int MMU_SRQ_drain_wait(CycleThreadState* t, CoreIOP* op) {
  MMU* m = t->mmu;
  if (!m) return 1;
  // The waits below let simulated time pass, in which the op can be flushed and its record reused.
  // A changed sequence at the end shows this and gives 0.
  const uint64_t sequence = op ? op->sequence : 0;
  const uint64_t cycle = Cycle(m->config);
  const uint8_t index = t->core && t->core->threads ? static_cast<uint8_t>(t - t->core->threads) : 0;
  for (uint32_t rounds = 0; m->srq_head; ++rounds) {
    if (rounds > 1000000) Error(m->srq_head, "MMU_SRQ: unable to drain.");
    uint32_t n = 0;
    // Only this thread's stores count, so the wait can end while other threads still have entries
    // queued.
    for (MemOP* e = m->srq_head; e; e = e->next) n += e->thread_index == index;
    if (n == 0) break;
    // Waits one cycle per remaining store before looking again: 3 stores at 4 ticks a cycle give
    // 12 ticks.
    current_delay_ticks(n * cycle);
  }
  if (t->thread) {
    // Stores that have left the queue may still be pending in the common cache, so a second wait
    // of the same kind follows.
    for (uint32_t rounds = 0;; ++rounds) {
      const int32_t k = CacheCore_pending_stores(t->thread);
      if (k <= 0) break;
      if (rounds > 1000000) Error(nullptr, "MMU_SRQ: unable to drain common cache.");
      current_delay_ticks(static_cast<uint64_t>(k) * cycle);
    }
  }
  // The caller reports a recycled IOP ("IOP flushed when waiting for SRQ to drain").
  return op && op->sequence != sequence ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The store-hit-load table.

void SHL_table_record(CycleThreadState* t, CoreIOP* op) {
  CycleCoreState* core = t ? t->core : nullptr;
  if (!core || !core->shl_table || !t->config || t->config->shl_table_size == 0) return;
  SHLTable* table = core->shl_table;
  // Picks the entry with the oldest last_use; on a tie the lowest index wins.
  uint32_t pick = 0;
  for (uint32_t k = 1; k < t->config->shl_table_size; ++k)
    if (table[k].last_use < table[pick].last_use) pick = k;
  const uint64_t start = op->group && op->group->first && op->group->first->iop ? op->group->first->iop->pc : 0;
  const uint32_t number = t->thread ? t->thread->index : 0;
  // The op's position in its group, counted from 0: the third op gets 2.
  uint16_t slot = 0;
  if (op->group)
    for (CoreIOP* x = op->group->first; x && x != op; x = x->group_next) ++slot;
  table[pick].valid = 1;
  // Keeps bits 5 to 16 of the group's start address and puts the thread number in the cleared low
  // bits: 0x12345 with thread 1 gives 0x12341. SHL_notify must build its key the same way, or
  // nothing matches.
  table[pick].key = static_cast<uint32_t>((start & 0x1FFE0) | number);
  table[pick].value = slot;
  table[pick].last_use = core->sim ? tsim_now(core->sim) : 0;
}

// After a cache-inhibited fetch: the entry of the fetch's group start, when
// the table holds it, is renewed.
void SHL_notify(CycleThreadState* t, uint64_t ea) {
  CycleCoreState* core = t ? t->core : nullptr;
  if (!core || !core->shl_table || !t->config) return;
  const uint32_t key = static_cast<uint32_t>((ea & 0x1FFE0) | (t->thread ? t->thread->index : 0));
  // The loop does not stop at a match, since SHL_table_record can enter the same key more than
  // once.
  for (uint32_t k = 0; k < t->config->shl_table_size; ++k) {
    SHLTable& e = core->shl_table[k];
    if (e.valid && e.key == key) e.last_use = core->sim ? tsim_now(core->sim) : 0;
  }
}

// ---------------------------------------------------------------------------
// What the storage semantics leave on the record of a cycle-level access.

namespace {

// The core's record of an IOP the core executes, or none (a functional
// record may carry a stale pointer from an earlier cycle-mode life).
CoreIOP* CoreRecord(IOPDesc* record) {
  if (!record || !(record->cycle_owned || record->probe_only)) return nullptr;
  CoreIOP* op = static_cast<CoreIOP*>(record->cycle_record);
  // The link must hold in both directions; a core record that now serves another IOP is refused.
  return op && op->iop == record ? op : nullptr;
}

void SetPending(IOPDesc* record, int operation, int status) {
  CoreIOP* op = CoreRecord(record);
  MemOP* r = op ? op->memop : nullptr;
  if (!r) return;
  // An operation of 0 keeps the kind set at insertion, while the status is always replaced.
  if (operation) r->kind = static_cast<uint16_t>(operation);
  r->status = static_cast<uint16_t>(status);
}

// The last piece of a string access is shorter than its step.
void SetShortLast(IOPDesc* record) {
  CoreIOP* op = CoreRecord(record);
  if (op && op->memop) op->memop->flags |= MEMOP_PARTIAL;
}

void LoadReturn(ThreadState* thread, void* mop, int flag, uint32_t extra_cycles) {
  CycleThreadState* t = CycleThread_of(thread);
  if (!t || !mop) return;
  // The delay arrives in core cycles and is passed on in ticks: 3 extra cycles at 4 ticks each
  // become 12.
  DataReady(t, static_cast<MemOP*>(mop), flag, extra_cycles * Cycle(t->mmu ? t->mmu->config : nullptr));
}

// The caches' adapter answers a load piece it served, and asks whether the
// record is still the operation it was sent for.
void AdapterDataReady(ThreadState* thread, void* mop, uint64_t) { LoadReturn(thread, mop, 0, 0); }
uint32_t AdapterSequence(const void* mop) { return Gen(static_cast<const MemOP*>(mop)); }

// A load piece the caches could not read: the load takes a machine check,
// as a load outside memory does, and its unread bytes are never written
// back.
void AdapterDataFailed(ThreadState* thread, void* mop, uint64_t) {
  CycleThreadState* t = CycleThread_of(thread);
  MemOP* r = static_cast<MemOP*>(mop);
  // The record may have been freed or finished while the request was out; then there is no load
  // left to fault.
  if (!t || !t->mmu || !r || !(r->flags & MEMOP_IN_USE) || (r->flags & MEMOP_DONE) || !r->iop || !r->iop->iop) return;
  interrupt_MachineCheck(thread, r->iop->iop);
  MMU_addr_fault(t->mmu, r->iop, r);
}

}  // namespace

// Connects this unit to the caches and the storage semantics through global hook tables. Calling
// it again just stores the same pointers.
void CycleCore_FillLsuHooks() {
  CacheAdapter_Hooks.mop_data_ready = AdapterDataReady;
  CacheAdapter_Hooks.mop_sequence = AdapterSequence;
  CacheAdapter_Hooks.wake_waiters = CycleCore_wake_waiters;
  CacheAdapter_Hooks.mop_failed = AdapterDataFailed;
  Processor_Hooks.cycle_core.set_pending = SetPending;
  Processor_Hooks.cycle_core.set_short_last = SetShortLast;
  CacheCore_load_return = LoadReturn;
}
