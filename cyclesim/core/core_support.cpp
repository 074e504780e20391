// Small operations the core's stages share.
#include "cyclesim/core/core_support.h"

#include <cmath>
#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_units.h"

// Gives the core's stages their shared primitives, which mostly update queues, lists and
// operations in place. Removals and insertions also set the counters tied to a list, so list and
// counter must change together. The load queue functions keep one ready list per thread, linked
// through the operations in sequence order, while the store queue searches only read. Issue queue
// choice reads the queues' occupancy and, when toggling, changes the caller's choice state.
// Nothing here allocates or takes a lock.
int bit_count(uint32_t x) { return __builtin_popcount(x); }

// Zero is tested first because __builtin_ctz is undefined for it.
int lowest_set_bit(uint32_t x) { return x ? __builtin_ctz(x) : -1; }

void ResPool_add_capacity(ResPool* pool, uint32_t n) { pool->capacity += n; }

// ---------------------------------------------------------------------------
// Latency.

namespace {

double AsDouble(uint64_t bits) {
  // Copying the bytes reinterprets the register bits as a double without breaking the aliasing
  // rules.
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Negative zero compares equal to 0.0, so it counts as zero here.
bool ZeroInfNaN(double d) { return d == 0.0 || std::isinf(d) || std::isnan(d); }

}  // namespace

// Returns the table's finish time unless the operand values allow an early one. Only the early
// case marks the operation and writes the lane's busy_until; on the normal path both stay
// untouched.
uint64_t CycleCore_value_latency(InstExecuteQ* lane, CoreIOP* op, const InstrInfo* info, uint64_t start) {
  const CycleCoreConfig* c = lane ? lane->config : nullptr;
  const uint64_t normal = start + (info ? info->throughput : 0);
  if (!c || !c->value_dependent_latency || !op || !op->iop || !info) return normal;
  // Only divides and square roots finish early: every other operation
  // leaves here.
  const uint32_t type = info->optype;
  if (type != OPT_DIV && type != OPT_FDIV && type != OPT_FSQRT) return normal;
  // One core cycle in simulator time units. With a scaling of 2 and a start of 100, a divide by
  // zero finishes at 108 and a floating divide with a zero operand at 102.
  const uint64_t cycle = c->td_scaling ? c->td_scaling : 1;
  StatsCounters* s = op->thread && op->thread->bucket ? &op->thread->bucket->c : nullptr;
  uint64_t finish = 0;
  const IOPDesc* r = op->iop;
  switch (type) {
    case OPT_DIV:
      if (r->src_rb == 0) {
        if (s) ++s->vdl_div_zero;
        finish = start + 4 * cycle;
      }
      break;
    case OPT_FDIV:
      if (ZeroInfNaN(AsDouble(r->src_ra)) || ZeroInfNaN(AsDouble(r->src_rb))) {
        if (s) ++s->vdl_fdiv;
        finish = start + cycle;
      }
      break;
    case OPT_FSQRT: {
      const double d = AsDouble(r->src_rb);
      // This test comes before the sign test, so negative zero and negative infinity are counted
      // under vdl_fsqrt, and vdl_fsqrt_neg gets only finite negative operands.
      if (ZeroInfNaN(d)) {
        if (s) ++s->vdl_fsqrt;
        finish = start + cycle;
      } else if (d < 0) {
        if (s) ++s->vdl_fsqrt_neg;
        finish = start + cycle;
      }
      break;
    }
    default:
      break;
  }
  // Zero means that no early case matched.
  if (!finish) return normal;
  op->flags |= CORE_IOP_EARLY_FINISH;
  lane->busy_until = finish;
  return finish;
}

// ---------------------------------------------------------------------------
// Execute queues.

CoreIOP* ExecQ_pop_completion(InstExecuteQ* q) {
  CoreIOP* op = q->head;
  if (!op) return nullptr;
  q->head = op->next;
  op->next = nullptr;
  // Taking the last operation must clear the tail too, or a later append would link behind an
  // operation that has left the list.
  if (!q->head) {
    q->tail = nullptr;
    if (q->not_empty) counter_set(q->not_empty, 1);
  }
  op->complete_time = 0;
  return op;
}

void ExecQ_release_unit(InstExecuteQ* q) {
  if (q->ring_used) counter_set(q->ring_used, 0);
  --q->in_flight;
}

void ExecQ_release_slot(InstExecuteQ* q) {
  if (q->ring_used) counter_set(q->ring_used, 0);
  --q->in_flight_slots;
}

// ---------------------------------------------------------------------------
// The load reorder queue's ready lists.

namespace {

// An operation without a CoreIOP gets sequence 0 and so sorts as the oldest.
uint64_t Seq(const MemOP* op) { return op->iop ? op->iop->sequence : 0; }

void SomeReady(MMU* m) {
  if (m->lrq_some_ready) counter_set(m->lrq_some_ready, 0);
}

// Unlinks the op from its list, given its predecessor.
void Unlink(RRQ* list, MemOP* op, MemOP* previous) {
  if (previous) previous->ready_next = op->ready_next;
  else list->head = op->ready_next;
  // When the only entry leaves, previous is null, so head and tail both become null.
  if (list->tail == op) list->tail = previous;
  op->ready_next = nullptr;
  op->flags &= ~MEMOP_QUEUED;
}

}  // namespace

void LRQ_mark_idle(MMU* m) {
  bool empty = true;
  for (uint32_t t = 0; t < m->threads && empty; ++t) empty = m->ready[t].head == nullptr;
  // With fewer than two threads the lists are not consulted: the callers here have just found
  // their list empty. With more, one thread's empty list is not enough, as another may still hold
  // ready loads.
  if ((m->threads < 2 || empty) && m->lrq_some_ready) counter_set(m->lrq_some_ready, 1);
}

void LRQ_insert_by_seq(MMU* m, MemOP* op) {
  if (op->flags & MEMOP_NOT_INSERTABLE) return;
  // An operation already in its list keeps its place; only the counter is set again.
  if (op->flags & MEMOP_QUEUED) {
    SomeReady(m);
    return;
  }
  op->flags = (op->flags | MEMOP_QUEUED) & ~MEMOP_SENT;
  // Adds one to the count held from bit 32 of the flags upwards, once per actual insertion,
  // leaving the flag bits below alone.
  op->flags += 1ull << 32;
  // An index out of range falls back to list 0. Removal and flush map it the same way, so they
  // search the list the operation was put in.
  RRQ* list = &m->ready[op->thread_index < m->threads ? op->thread_index : 0];
  MemOP* previous = nullptr;
  // The walk passes equal sequences, so a newcomer goes behind them: inserting 7 into 5, 7, 9
  // gives 5, 7, 7, 9.
  MemOP* at = list->head;
  while (at && Seq(at) <= Seq(op)) previous = at, at = at->ready_next;
  op->ready_next = at;
  if (previous) previous->ready_next = op;
  else list->head = op;
  if (!at) list->tail = op;
  SomeReady(m);
}

void LRQ_remove(MMU* m, MemOP* op) {
  RRQ* list = &m->ready[op->thread_index < m->threads ? op->thread_index : 0];
  MemOP* previous = nullptr;
  MemOP* at = list->head;
  while (at && at != op) previous = at, at = at->ready_next;
  // Not in the list: a stale queued flag is cleared, and the counter is left alone.
  if (!at) {
    op->flags &= ~MEMOP_QUEUED;
    return;
  }
  const bool was_head = previous == nullptr;
  Unlink(list, op, previous);
  // The counter is set only when the list empties or gets a new head; removal from the middle
  // leaves the first candidate as it was.
  if (!list->head) LRQ_mark_idle(m);
  else if (was_head) SomeReady(m);
}

void LRQ_flush_from_seq(MMU* m, uint32_t thread_index, uint64_t seq) {
  RRQ* list = &m->ready[thread_index < m->threads ? thread_index : 0];
  MemOP* previous = nullptr;
  for (MemOP* at = list->head; at;) {
    // The successor is read before Unlink clears the link. The bound is inclusive: flushing from 5
    // in 3, 5, 8 leaves only 3.
    MemOP* next = at->ready_next;
    if (Seq(at) >= seq) Unlink(list, at, previous);
    else previous = at;
    at = next;
  }
  if (!list->head) LRQ_mark_idle(m);
  else SomeReady(m);
}

// ---------------------------------------------------------------------------
// Store reorder queue searches.

namespace {

// Walks from the queue's head and returns 1 at the first older entry of the same thread that
// passes the test. Stopping early relies on the queue being in sequence order, since an entry of
// another thread can also end the walk.
template <typename Test>
int OlderOfThread(const MMU* m, const MemOP* op, Test test) {
  const uint64_t seq = Seq(op);
  for (const MemOP* e = m->srq_head; e; e = e->next) {
    if (e == op || Seq(e) >= seq) break;
    if (e->thread_index == op->thread_index && test(e)) return 1;
  }
  return 0;
}

}  // namespace

int SRQ_older_flagged(const MMU* m, const MemOP* op) {
  return OlderOfThread(m, op, [](const MemOP* e) { return (e->flags & MEMOP_RESERVATION) != 0; });
}

int SRQ_older_same_line(const MMU* m, const MemOP* op) {
  // Without a configured line size, 128 bytes are assumed. Addresses 0x1000 and 0x107F then both
  // divide to 32 and match, while 0x1080 gives 33.
  const uint64_t line = m->config && m->config->l1d_line_size ? m->config->l1d_line_size : 128;
  return OlderOfThread(m, op, [&](const MemOP* e) { return e->address / line == op->address / line; });
}

int SRQ_older_masked_match(const MMU* m, const MemOP* op) {
  return OlderOfThread(m, op, [&](const MemOP* e) {
    // The XOR leaves the differing bits, and the mask drops those that do not matter.
    return (e->flags & MEMOP_MATCHABLE) && ((e->match ^ op->match) & MEMOP_MATCH_MASK) == 0;
  });
}

// Unlike the searches above, this ignores which thread the head belongs to.
int SRQ_head_older(const MMU* m, const MemOP* op) { return m->srq_head && Seq(m->srq_head) < Seq(op) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Split accesses.

int MemOp_second_part(MemOP* op) {
  const int first = op->first_length;
  op->length = static_cast<int16_t>(op->total_length - first);
  op->ea += static_cast<uint64_t>(first);
  // With status 2 the second part has its own real address in ra2. Swapping keeps the first one
  // there, so MemOp_first_part can swap back; status and first_length must not change in between.
  if (op->status == 2) {
    const uint64_t ra = op->ra;
    op->ra = op->ra2;
    op->ra2 = ra;
    CoreIOP* iop = op->iop;
    if (iop && iop->thread && iop->thread->bucket) ++iop->thread->bucket->w.cross_pages;
  } else {
    op->ra += static_cast<uint64_t>(first);
  }
  return first;
}

void MemOp_first_part(MemOP* op) {
  const int first = op->first_length;
  op->length = static_cast<int16_t>(op->total_length);
  op->ea -= static_cast<uint64_t>(first);
  if (op->status == 2) {
    const uint64_t ra = op->ra;
    op->ra = op->ra2;
    op->ra2 = ra;
  } else {
    op->ra -= static_cast<uint64_t>(first);
  }
  op->flags &= ~MEMOP_SECOND_PART;
}

// ---------------------------------------------------------------------------
// Issue queues.

namespace {

// Counts reserved places as well as used ones, so entries on their way to a queue already weigh
// against it.
uint32_t Load(const InstIssueQ& q) {
  return static_cast<uint32_t>(q.used[0]) + q.used[1] + q.reserved[0] + q.reserved[1];
}

}  // namespace

int IssueQueue_choose(const CycleCoreConfig* c, const InstIssueQ* iqs, uint32_t word, const CoreIOP* op,
                      uint8_t unit_class, IssueQChoice* choice) {
  if (c->per_thread_issueq) {
    // The thread's index is its position in the core's thread array; an operation without a thread
    // or core counts as thread 0.
    const int t = op && op->thread && op->thread->core ? static_cast<int>(op->thread - op->thread->core->threads) : 0;
    return t < c->num_iqs ? t : -1;
  }
  // The top two bits select the form of the word. Word 0x80010002 has kind 2, first queue 1 and
  // second queue 2; kind 3 is handled like kind 2.
  const uint32_t kind = word >> 30;
  if (kind == 0) {
    const uint32_t mask = word & 0xFFFFu;
    int best = -1;
    // The strict comparison gives ties to the lowest queue number. Mask 0x5 considers queues 0 and
    // 2, and an empty mask yields -1.
    for (int q = 0; q < c->num_iqs && q < 16; ++q)
      if ((mask & (1u << q)) && (best < 0 || Load(iqs[q]) < Load(iqs[best]))) best = q;
    return best;
  }
  const int first = static_cast<int>((word >> 16) & 0x3FFF);
  if (kind == 1) return first < c->num_iqs ? first : -1;
  const int second = static_cast<int>(word & 0xFFFF);
  if (first >= c->num_iqs || second >= c->num_iqs) return -1;
  if (!c->iq_toggle || !choice) return Load(iqs[second]) < Load(iqs[first]) ? second : first;
  // Unit classes from 8 up share slot 5. Each call flips the slot, so asking for a queue uses up a
  // turn even if the operation is not placed afterwards.
  uint8_t& t = choice->toggle[unit_class < 8 ? unit_class : 5];
  const int chosen = t ? second : first;
  t ^= 1;
  return chosen;
}

int IssueQueue_may_bypass(const InstIssueQ* q, const CycleCoreConfig* c, uint64_t now) {
  // With a scaling of 2 at time 100, a wake head ready at 102 prevents the bypass, and one ready
  // at 103 allows it.
  const uint64_t cycle = c->td_scaling ? c->td_scaling : 1;
  if (!q->wake_head || q->wake_head->ready_time > now + cycle) return c->d1_issue_bypass ? 1 : 0;
  return 0;
}

int ExecQ_ring_remove(InstExecuteQ* q, CoreIOP* op) {
  if (!q->ring || !q->ring_count) return 0;
  // Positions wrap by masking, which needs a ring whose size is a power of two.
  const uint32_t mask = q->ring_mask;
  for (uint32_t k = 0; k < q->ring_count; ++k) {
    const uint32_t at = (q->ring_head + k) & mask;
    IssueQElm* e = q->ring[at];
    if (!e || e->iop != op) continue;
    if (q->ring_count == 1) {
      q->ring_head = q->ring_tail = 0;
      q->ring_count = 0;
      if (q->ring_used) counter_set(q->ring_used, 1);
    } else if (k == 0) {
      q->ring_head = static_cast<uint8_t>((q->ring_head + 1) & mask);
      --q->ring_count;
    } else {
      // Closes the gap by moving each later element one place towards the head, which keeps their
      // order: A, B, C, D without B becomes A, C, D.
      for (uint32_t j = k; j + 1 < q->ring_count; ++j)
        q->ring[(q->ring_head + j) & mask] = q->ring[(q->ring_head + j + 1) & mask];
      q->ring_tail = static_cast<uint8_t>((q->ring_tail - 1) & mask);
      --q->ring_count;
    }
    op->exec_queue = nullptr;
    return 1;
  }
  return 0;
}

uint32_t ThreadStats_histogram_words(const CycleCoreConfig* c) {
  uint32_t n = static_cast<uint32_t>(c->gct_size) + c->dispatch_buffers + c->lrq_vsize + c->srq_vsize + c->max_tlb_walks;
  // Each issue queue adds its own size; without a queue table only the fixed structures count.
  for (int q = 0; q < c->num_iqs && c->iqs; ++q) n += c->iqs[q].size;
  return n;
}
