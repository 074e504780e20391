// The load/store unit from issue to the cache: sending an issued operation
// to an LSU, the "lsq" jobs, load and store address resolution with the
// reject check, guarded and serializing operations, splitting with its
// alignment penalty, the forwarding decision and the forwarding of store
// data, the cache access, faults, ERAT misses, reissue, the store-hit-load
// check, store data capture and the finishing of records.
#include <algorithm>
#include <cstring>

#include "common/caches/cache_core_ports.h"
#include "common/fplib/fp_storage.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/lsu/core_lsu.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"

using namespace lsu;

namespace {

// Null when the record has no IOP or the IOP has no thread; callers test the result before they
// count anything.
StatsBucket* Bucket(const MemOP* r) { return r->iop && r->iop->thread ? r->iop->thread->bucket : nullptr; }
IOPDesc* Desc(const MemOP* r) { return r->iop ? r->iop->iop : nullptr; }
ThreadState* Caches(const MemOP* r) { return r->iop && r->iop->thread ? r->iop->thread->thread : nullptr; }
bool HasException(const CoreIOP* op) { return op && op->iop && op->iop->pending_exceptions; }
uint64_t Pc(const CoreIOP* op) { return op && op->iop ? op->iop->pc : 0; }
bool FirstOfGroup(const CoreIOP* op) { return op->group && op->group->first == op; }

// Takes the access from the IOP's descriptor. A negative length becomes 0 and a longer one is cut
// to 16 bytes, the most that the copies in this file move for one record.
void CopyAccess(MemOP* r) {
  const IOPDesc* d = Desc(r);
  r->address = d->data.ra;
  r->total_length = static_cast<uint16_t>(d->data.length > 0 ? d->data.length : 0);
  if (r->total_length > 16) r->total_length = 16;
}

// MMU_split shortens the descriptor's length to the first piece. A record that is sent back must
// have that undone first, because its next pass takes total_length from the descriptor again
// through CopyAccess and would otherwise see only the first piece.
void UndoSplit(MemOP* r) {
  if (r->flags & MEMOP_SPLIT) MMU_split_restore(r);
}

// The bytes of the record's pieces from simulated memory; 0 when an address
// no element holds was met.
int ReadRecord(MemOP* r) {
  ThreadState* t = Caches(r);
  const IOPDesc* d = Desc(r);
  const int length = std::min<int>(r->total_length, 16);
  if (!(r->flags & MEMOP_SPLIT) && r->status != 2) return CacheCore_read_memory(t, r->address, length, r->data);
  // A record with status 2 that was not split has first equal to length, so the read ends after
  // one piece.
  const int first = (r->flags & MEMOP_SPLIT) ? r->first_length : length;
  if (!CacheCore_read_memory(t, r->address, first, r->data)) return 0;
  if (first >= length) return 1;
  // With status 2 the second piece comes from second_page_ra, as the next real page need not
  // follow the first. Otherwise it follows directly: an 8-byte access at 0x7C with first_length 4
  // reads 4 bytes at 0x7C and 4 at 0x80.
  const uint64_t second = r->status == 2 ? d->second_page_ra : r->address + first;
  return CacheCore_read_memory(t, second, length - first, r->data + first);
}

}  // namespace

namespace lsu {

// Ends a load, or another record of the load side. It leaves the ready queue before it is marked
// done. Completion is the later of now and the data's arrival, plus the write-back stages: now 90,
// ready_time 100 and 5 stages give 105.
void FinishLoad(MMU* m, MemOP* r) {
  if (r->flags & MEMOP_QUEUED) MMU_RRQ_remove(m, r);
  r->flags |= MEMOP_DONE;
  ReleaseSlot(m, r);
  if (CoreTrace_on()) CoreTrace_cadone(r->iop, r->iop->element);
  const uint64_t wb = r->lsu ? r->lsu->wb_stages : 0;
  IOP_complete(r->iop, m->config, std::max(Now(m), r->ready_time) + wb);
}

void FinishStore(MMU* m, MemOP* r) {
  r->flags |= MEMOP_DONE;
  if (CoreTrace_on()) CoreTrace_cadone(r->iop, r->iop->element);
  const uint64_t wb = r->lsu ? r->lsu->wb_stages : 0;
  // The write-back stages are added to the record's own ready time only; the IOP's ready time and
  // the present tick act as lower bounds, so a store whose data came late is not completed in the
  // past.
  IOP_complete(r->iop, m->config, std::max({r->ready_time + wb, r->iop->ready_time, Now(m)}));
}

// Publishes the load's timing first, then puts the bytes held in the record into the target
// register. The timing is set even for the vector loads and descriptor-less records that return
// early below.
void WriteBackLoad(MMU* m, MemOP* r) {
  CoreIOP* op = r->iop;
  IOPDesc* d = Desc(r);
  op->ready_time = r->ready_time;
  IOP_load_data_time(op, r->ready_time, m->config);
  if (!d || !op->info) return;
  const uint32_t cls = op->info->class_bits;
  if ((cls & 0x48000u) == 0x48000u) return;  // vector loads: the vector path writes them
  int length = r->total_length;
  if ((r->flags & MEMOP_PARTIAL) && !(op->rec_rt.renamed && op->rec_rt.reg_class == 1)) {
    // A short last piece of a string: the register takes the whole access
    // size, zero beyond the bytes read.
    const int size = std::min<int>(op->info->data_size, 16);
    for (int k = length; k < size; ++k) r->data[k] = 0;
    if (size > length) length = size;
  }
  // Only 1, 2, 4 and 8 bytes can be read as one value. For another length a renamed target of
  // register class 1 is left alone, while other targets go on with length 0 and value 0.
  if (length != 1 && length != 2 && length != 4 && length != 8) {
    if (op->rec_rt.renamed && op->rec_rt.reg_class == 1) return;
    length = 0;
  }
  const uint64_t value = length ? guest::ld(r->data, static_cast<unsigned>(length)) : 0;
  if (op->rec_rt.renamed && op->rec_rt.reg_class == 1) {
    FP_Load_Data_To_Reg(d, static_cast<int>((d->word >> 21) & 31), value);
    return;
  }
  // Load_Value_Writeback is handed only the descriptor and the value, so the length to write is
  // placed in the descriptor for the call. It is put back afterwards because the widened size of a
  // partial piece is not the size of the access.
  const int16_t saved = d->data.length;
  d->data.length = static_cast<int16_t>(length);
  Load_Value_Writeback(d, value);
  d->data.length = saved;
}

// Gives a load its bytes from an older store. The load must lie wholly inside the store, which
// MMU_forward_check establishes before it calls here or sets MEMOP_FORWARDABLE for
// CaptureStoreData.
void ForwardNow(MMU* m, MemOP* s, MemOP* l) {
  if (CoreTrace_on()) CoreTrace_lsu(l->iop, LSU_STORE_FORWARD_DONE);
  // The load-hit-load check in MMU_LRQ_addr_resolved flushes only done loads that still carry this
  // flag, so clearing it exempts a load that took its data from a store.
  l->flags &= ~MEMOP_SNOOPED;
  // The store supplies the whole access, so the division into two cache pieces no longer applies.
  UndoSplit(l);
  const uint64_t cycle = Cycle(m->config);
  // The comparison keeps the subtraction from going below zero.
  if (l->iop->slot_release_time >= cycle) l->iop->slot_release_time -= cycle;
  ReleaseSlot(m, l);
  // A load of 4 bytes at 0x104 from a store of 8 bytes at 0x100 has offset 4 and copies bytes 4 to
  // 7 of the store's data.
  const uint64_t offset = l->address - s->address;
  const uint64_t n = std::min<uint64_t>(l->total_length, 16);
  if (offset + n <= 16) std::memcpy(l->data, s->data + offset, n);
  const uint64_t now = Now(m);
  l->ready_time = now;
  // With forwarding through the pipe the data arrive one trip through the unit later, so the load
  // is neither written back nor finished here. It is handed to MMU_LRQ_add_store_forwarding, and
  // MEMOP_FWD_PIPE marks it as served but not done.
  if (m->config->store_forward_thru_pipe && l->lsu) {
    l->flags |= MEMOP_FWD_PIPE;
    l->ready_time = now + l->lsu->ex_stages + l->lsu->issue_offset;
    // Claims that tick of the LSU for the forwarded data: MMU_send_to_lsu reissues an operation
    // that would come due in the same LSU at exactly this time.
    l->lsu->reject_tick = l->ready_time;
    l->lsu->reject_reason = LSU_REJECT_FRWRD;
    IOP_load_data_time(l->iop, l->ready_time, m->config);
    MMU_LRQ_add_store_forwarding(m, l);
    s->ready_time = std::max(s->ready_time, l->ready_time);
    return;
  }
  WriteBackLoad(m, l);
  FinishLoad(m, l);
}

// Runs once both the address is resolved and the data are ready. Whichever of
// MMU_SRQ_addr_resolved and MMU_store_data_ready comes second makes the call, so the two halves of
// a store may arrive in either order.
void CaptureStoreData(MMU* m, MemOP* r) {
  ReleaseSlot(m, r);
  CoreIOP* op = r->iop;
  IOPDesc* d = Desc(r);
  if (r->kind == MEMOP_KIND_STORE && d && op->info) {
    const uint32_t cls = op->info->class_bits;
    int length = r->total_length;
    // The short last piece of a string has its bytes at the high end of the register's low word.
    // The whole word is captured, since taking only the low total_length bytes would pick the
    // wrong ones.
    if (r->flags & MEMOP_PARTIAL) length = 4;
    const int reg = static_cast<int>((d->word >> 21) & 31);
    const bool fp = (cls & INSTR_CLASS_FP) != 0;
    // The address part of a split store reads no data: its data IOP (the
    // pair's tail) read RS into its own data source slot.
    const IOPDesc* source = d;
    if ((op->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_HIGH && op->partner && op->partner->iop)
      source = op->partner->iop;
    uint64_t value;
    // The value comes from one of three places: the descriptor's data_value for paired and
    // store-data classes, the renamed source operand, or the architected register when there is no
    // renaming.
    if (d->paired || (cls & INSTR_CLASS_STORE_DATA)) {
      value = guest::ld64(d->data_value);
    } else if (source->rename_slots) {
      // A renamed source must have been read before this point; its slot holds no usable value
      // until the valid bit is set, so a clear bit stops the simulation.
      if (!(source->src_valid & IOP_SRC_RS))
        CycleCore_internal_error(d, "reading to un-read %s-%d\n", fp ? "FRS" : "GRS", reg);
      value = source->src_rs;
    } else {
      value = fp ? d->thread->FPR[reg].value : d->thread->GPR[reg].value;
    }
    // A 4-byte floating-point store writes the single, except the store of
    // the low word (its name and terminator compared in place).
    if (fp && length == 4 && std::memcmp(op->info->name, "stfiwx", 7) != 0)
      value = store_single_float(&d->fp, value);
    if (!fp && DebugFlag_Level[DEBUG_GPR] > 0)
      DEBUG_MESSAGE("GPR", nullptr, d->thread, "gpr[%d] -> 0x%016llX", reg, static_cast<unsigned long long>(value));
    if (d->byte_reverse && length > 1) {
      if (length == 2 || length == 4 || length == 8) value = Reverse_RegValue(value, length);
      else FATAL_ERROR("common/processor/memory_ops", 335, "Reverse_RegValue: Unknown length: %d\n", length);
    }
    // The register's low bytes, at most eight of them, in guest order.
    const int n = std::min(length, 8);
    if (n == 1 || n == 2 || n == 4 || n == 8) guest::st(r->data, static_cast<unsigned>(n), value);
    else if (n > 0) guest::st_bytes(r->data, n, value);
  }
  // Serializing and reservation stores are not finished here. They are only marked ready to
  // commit, and setting the counter to 0 lets whoever waits on the store queue go on.
  if (r->flags & (MEMOP_SERIALIZING | MEMOP_RESERVATION)) {
    r->flags |= MEMOP_COMMIT_READY;
    counter_set(m->srq_some_ready, 0);
  } else {
    FinishStore(m, r);
  }
  // A linked load this store covers takes its data now. One it does not
  // cover reads memory, which holds the store's bytes only once the store
  // has left the queue: it stays linked until then (MMU_SRQ_remove).
  if (IsStoreKind(r->kind) && r->linked_loads) {
    // Ends as soon as no linked load remains. The link and the count are dropped before
    // ForwardNow, which may finish the load at once.
    for (MemOP* l = m->lrq_head; l && r->linked_loads; l = l->next) {
      if (l->fwd_link != r || !(l->flags & MEMOP_FORWARDABLE)) continue;
      l->fwd_link = nullptr;
      --r->linked_loads;
      ForwardNow(m, r, l);
    }
    if (!r->linked_loads) r->fwd_link = nullptr;
  }
}

}  // namespace lsu

// ---------------------------------------------------------------------------
// Flush requests.

void MMU_flush_after(CoreIOP* op, int reason, uint64_t extra) {
  // Flushing from sequence + 1 keeps the operation itself and removes what is younger, and fetch
  // restarts at its next_pc. The extra ticks then push back the time at which the thread resumes.
  CycleThreadState* t = op->thread;
  CycleCore_flush(t, op->sequence + 1, op->iop ? op->iop->next_pc : 0, reason);
  if (t) t->resume_time += extra;
  CycleThread_fetch_may_change(t);
}

void MMU_flush_next_instruction(MMU* m, CoreIOP* op, int reason) {
  // One instruction may have been cracked into several IOPs with the same pc, and the flush must
  // not cut between them. With pcs 0x40, 0x40, 0x44 and op the first of them, the flush starts at
  // the third.
  const uint64_t pc = Pc(op);
  CoreIOP* last = op;
  for (CoreIOP* x = op; x; x = (x == op->group->last) ? nullptr : x->next) {
    if (!op->group) break;
    if (Pc(x) != pc) {
      MMU_flush_from(m, x, reason);
      return;
    }
    last = x;
  }
  // The rest of the group belonged to the same instruction, so the flush starts with the first IOP
  // of the thread's next group that has one.
  if (op->group && op->thread && op->thread->gct) {
    for (InstGroup* g = op->group->next; g; g = g->next)
      if (g->thread == op->thread && g->first) {
        MMU_flush_from(m, g->first, reason);
        return;
      }
  }
  // Nothing younger was found in the groups; the flush then only redirects fetch to the
  // instruction after the last IOP seen.
  CycleCore_flush(op->thread, last->sequence + 1, last->iop ? last->iop->next_pc : 0, reason);
}

// ---------------------------------------------------------------------------
// Sending an issued operation to an LSU.

void MMU_send_to_lsu(MMU* m, IssueQElm* e, uint32_t index) {
  const CycleCoreConfig* c = m->config;
  const uint64_t now = Now(m);
  const uint64_t cycle = Cycle(c);
  CoreIOP* op = e->iop;
  MemOP* r = op ? op->memop : nullptr;
  const uint32_t lanes = c->num_ls_lanes ? c->num_ls_lanes : 1;
  LSExecuteQ* q;
  uint64_t due;
  // With address generation ahead of the unit the caller's index picks the lane and no occupancy
  // is charged. Otherwise the lanes are taken in turn and each accepts one operation per cycle.
  if (c->lsu_has_agen) {
    q = &m->lsqs[index % lanes];
    due = now + q->ex_stages;
  } else {
    uint32_t k;
    if (c->lsu_shared_ldst) {
      k = m->rr_shared;
      // The mask works as a wrap only when the lane count is a power of two: with 4 lanes, 3 is
      // followed by 0.
      m->rr_shared = static_cast<uint8_t>((k + 1) & (lanes - 1));
    } else if (r && (r->flags & MEMOP_SRQ_OP)) {
      k = c->first_store_lane + m->rr_store;
      // The lane span is used as a mask too, so a span of 1 alternates between two lanes and a
      // span of 0 stays on the first.
      m->rr_store = static_cast<uint8_t>((m->rr_store + 1) & c->store_lane_span);
    } else {
      k = c->first_load_lane + m->rr_load;
      m->rr_load = static_cast<uint8_t>((m->rr_load + 1) & c->load_lane_span);
    }
    q = &m->lsqs[k % lanes];
    // An operation starts when the lane is next free. With now 100, busy_until 101, 4 stages and a
    // cycle of 1 tick, it is due at 105 and the lane is busy until 102.
    const uint64_t busy = std::max(q->busy_until, now);
    due = busy + q->ex_stages;
    q->busy_until = busy + cycle;
  }
  e->ready_time = due;
  if (r) {
    r->lsu = q;
    r->ready_time = due;
    // The due tick is already claimed by a forwarded result (see ForwardNow), so the operation
    // goes back instead of entering the list. When its translation succeeded, the address is
    // recorded anyway, so that the overlap checks can already see this record.
    if (q->reject_tick == due && q->reject_reason >= 0) {
      IOP_unwake_load(op);
      if (r->status == 0) {
        r->flags |= MEMOP_ADDR_KNOWN;
        CopyAccess(r);
      }
      MMU_reissue(m, r, q->reject_reason);
      return;
    }
  }
  e->link = nullptr;
  if (q->list_tail) q->list_tail->link = e;
  else q->list_head = e;
  q->list_tail = e;
  // A nonzero counter means that the job found the list empty and waits. It is released at the due
  // time of this entry, not now.
  if (q->not_empty) counter_clear_at(q->not_empty, due);
}

void MMU_lsq_job(void* argument) {
  LSExecuteQ* q = static_cast<LSExecuteQ*>(argument);
  MMU* m = q->mmu;
  for (;;) {
    counter_wait(q->not_empty);
    for (;;) {
      IssueQElm* e = q->list_head;
      if (!e) {
        counter_set(q->not_empty, 1);
        break;
      }
      const uint64_t now = Now(m);
      // Entries are appended at the tail, so the head is the one to wait for. After the wait the
      // loop reads the head and the clock afresh.
      if (e->ready_time > now) {
        current_wait_until(e->ready_time);
        continue;
      }
      q->list_head = e->link;
      if (!q->list_head) {
        q->list_tail = nullptr;
        counter_set(q->not_empty, 1);
      }
      e->link = nullptr;
      CoreIOP* op = e->iop;
      MemOP* r = op ? op->memop : nullptr;
      // An operation without a memory record has nothing to resolve; it only passes through the
      // write-back stages and completes.
      if (!r) {
        if (op) op->ready_time = now + q->wb_stages;
        IOP_complete_in_lsu(e, op, m->config);
      } else {
        IOPDesc* d = op->iop;
        // With a perfect ERAT a pending miss is translated on the spot. The asynchronous mark is
        // lifted for the duration of the call and then restored, and the new status decides how
        // the resolution below proceeds.
        if (m->config->perfect_erat && r->status == 5 && !HasException(op) && (op->flags & CORE_IOP_ASYNC)) {
          op->flags &= ~CORE_IOP_ASYNC;
          if (DebugFlag_Level[DEBUG_XLATE] > 0)
            DEBUG_MESSAGE("XLATE", nullptr, d->thread, "ADDRESS_TRANSLATE_DATA(ea=0x%016llX length=%d)",
                          static_cast<unsigned long long>(d->data.ea), d->data.length);
          r->status = static_cast<uint16_t>(Address_Translate(d->thread->mcm, 0, d->thread, d, &d->data));
          op->flags |= CORE_IOP_ASYNC;
        }
        if (r->flags & MEMOP_SRQ_OP) {
          MMU_SRQ_addr_resolved(m, op);
          // A whole store (pair code 11) carries its data with its address.
          if (op->memop == r && (op->flags & CORE_IOP_ALLOCATED) &&
              (op->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_CODE && !(op->flags & CORE_IOP_DUAL_STORE))
            MMU_store_data_ready(m, op);
        } else {
          MMU_LRQ_addr_resolved(m, op);
          // Resolution may have flushed the operation, hence the tests that it is still allocated
          // and still owns this record. A load with neither its data nor a forward in the pipe
          // then has its early wake-up withdrawn.
          if ((op->flags & CORE_IOP_ALLOCATED) && op->memop == r && !(r->flags & (MEMOP_DONE | MEMOP_FWD_PIPE)))
            IOP_unwake_load(op);
        }
      }
      if (!q->list_head) {
        counter_set(q->not_empty, 1);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Load address resolution.

int MMU_LRQ_reject_check(MMU* m, MemOP* r) {
  // Returns -1 when the load may go on, otherwise the reason to reissue it. Records other than
  // loads are not checked.
  if (r->kind != MEMOP_KIND_LOAD) return -1;
  // The ready queue is walked from its oldest record and the walk stops at the first one not older
  // than r. An unfinished guarded load met on the way holds back this load.
  const RRQ& q = m->ready[r->thread_index < m->threads ? r->thread_index : 0];
  if (q.head && Older(q.head, r))
    for (MemOP* e = q.head; e && Older(e, r); e = e->ready_next)
      if ((e->flags & MEMOP_GUARDED) && !(e->flags & MEMOP_DONE)) return LSU_REJECT_ORDER;
  // A guarded load must not be performed speculatively: it waits until its group is the thread's
  // oldest and the head of the store queue is not older than it.
  if ((r->flags & MEMOP_GUARDED) && (!HeadGroup(r->iop) || MMU_SRQ_head_older(m, r))) return LSU_REJECT_ORDER;
  if (r->flags & MEMOP_RESERVATION) {
    if (r->flags & MEMOP_HOLD) return LSU_REJECT_ATOMIC;
    if (MMU_SRQ_older_reservation(m, r) || MMU_SRQ_older_same_line(m, r)) return LSU_REJECT_ATOMIC;
  }
  return -1;
}

// Puts the record in the ready queue and flushes younger operations that have already finished
// ahead of it. Returns 0 when that flush took the record as well, in which case the caller must
// not use it again.
int MMU_make_nonspeculative(MMU* m, MemOP* r) {
  if (StatsBucket* b = Bucket(r)) ++b->c.serializing_mops;
  MMU_RRQ_insert(m, r);
  MemOP* from;
  // A load starts at its own successor in the load queue. A store is not in that queue, so the
  // first younger record of its thread is searched for.
  if (r->flags & MEMOP_SRQ_OP) {
    from = m->lrq_head;
    while (from && !(SameThread(from, r) && Older(r, from))) from = from->next;
  } else {
    from = r->next;
  }
  for (MemOP* e = from; e; e = e->next)
    if (SameThread(e, r) && (e->flags & MEMOP_DONE)) {
      MMU_flush_from(m, e->iop, LSU_FLUSH_ORDER);
      return (r->flags & MEMOP_IN_USE) ? 1 : 0;
    }
  return 1;
}

// Divides an access that crosses an alignment boundary and charges the penalty for it. Returns 1
// to go on, 0 when the operation itself was flushed.
int MMU_split(MMU* m, MemOP* r, uint32_t alignment) {
  const uint64_t a = std::max<uint64_t>(alignment ? alignment : 1, r->total_length);
  const uint64_t address = r->address;
  const uint64_t length = r->total_length;
  // The access fits if its first and last byte agree in all bits above the boundary. With a =
  // 0x80, 8 bytes at 0x7C end at 0x83; the two differ in bit 0x80, so the access is split.
  if ((((address - 1 + length) ^ address) & ~(a - 1)) == 0) return 1;
  CoreIOP* op = r->iop;
  IOPDesc* d = op->iop;
  if (r->flags & MEMOP_RESERVATION) CycleCore_internal_error(d, "Atomic ld/st crosses boundary");
  if ((r->flags & MEMOP_SPLIT) || d->data.length != static_cast<int16_t>(r->total_length))
    INTERNAL_ERROR("cyclesim/core/core_mmu", __LINE__, "MMU_split: already split");
  if (StatsBucket* b = Bucket(r)) ++b->w.cross_lines;
  // For the same access the next boundary is 0x80 and first_length is 4. The descriptor now
  // describes the first piece only, while total_length in the record keeps the full 8.
  const uint64_t next = (address + a) & ~(a - 1);
  r->first_length = static_cast<uint16_t>(next - address);
  d->data.length = static_cast<int16_t>(r->first_length);
  r->flags |= MEMOP_SPLIT;
  // Stores pay no penalty here, nor do loads at a multiple of 8 or the later parts of a cracked
  // instruction.
  if (r->flags & MEMOP_SRQ_OP) return 1;
  if (d->crack_position != 0 || (address & 7) == 0) return 1;
  const CycleCoreConfig* c = m->config;
  const uint64_t depth = c->pipeline_depth, cycle = Cycle(c);
  uint64_t penalty;
  const bool one = op->group && op->group->first && op->group->last && Pc(op->group->first) == Pc(op->group->last);
  // When the group holds a single instruction, only what follows has to be flushed. With a cycle
  // of 1 and a depth of 10 the penalty is 12, or 22 with partial group flushes.
  if (one) {
    penalty = 2 * cycle + (c->partial_group_flush ? 2 * depth : depth);
  } else if (!c->partial_group_flush) {
    // The group holds other instructions and cannot be flushed in part, so the load itself goes
    // too and the caller must stop.
    MMU_flush_from(m, op, LSU_FLUSH_ALIGN);
    return 0;
  } else {
    penalty = 2 * cycle + 2 * depth;
  }
  r->ready_time += penalty;
  MMU_flush_after(op, LSU_FLUSH_ALIGN, penalty);
  return 1;
}

// Decides between a load and an older overlapping store: 1 means forwarded or linked to wait, 2
// reissue the load, 3 flush it. The load is covered only if the store has all its bytes, is at
// most 8 bytes long, and neither is serializing or reserving.
int MMU_forward_check(MMU* m, CycleThreadState*, MemOP* s, MemOP* l) {
  const CycleCoreConfig* c = m->config;
  const uint64_t barred = MEMOP_SERIALIZING | MEMOP_RESERVATION;
  const bool covers = c->do_store_forwarding && !(s->flags & barred) && !(l->flags & barred) &&
                      s->kind != MEMOP_KIND_DCBZ && s->total_length <= 8 && s->address <= l->address &&
                      s->address + s->total_length >= l->address + l->total_length;
  if (StatsBucket* b = Bucket(l)) {
    if (covers) ++b->w.ls_forwards;
    else ++b->w.ls_conflicts;
  }
  if (s->iop->group && s->iop->group == l->iop->group && (!covers || !c->same_group_forward)) return 3;
  // A load waiting in the ready queue would read the cache there, so it is taken out before it
  // turns to the store. A guarded one stays for its ordering.
  if ((l->flags & MEMOP_QUEUED) && !(l->flags & MEMOP_GUARDED)) MMU_RRQ_remove(m, l);
  Bump(l);
  // When both have the same ready time the load is neither served nor linked, and goes on to the
  // reissue or flush below.
  if (l->ready_time != s->ready_time) {
    const uint64_t ready = MEMOP_DATA_READY | MEMOP_RESOLVED;
    if (covers && (s->flags & ready) == ready && s->forward_ready_time <= Now(m)) {
      if (!c->reissue_conflict_ld) {
        ++s->linked_loads;
        l->flags |= MEMOP_FORWARDABLE;
      }
      ForwardNow(m, s, l);
      return 1;
    }
    // The store cannot serve the load yet, or does not cover it, so the load waits on a link
    // instead of being reissued. CaptureStoreData serves the covered ones; the others stay linked
    // until the store leaves its queue.
    if (!c->reissue_conflict_ld) {
      l->fwd_link = s;
      ++s->linked_loads;
      if (covers) l->flags |= MEMOP_FORWARDABLE;
      else l->flags &= ~MEMOP_FORWARDABLE;
      s->fwd_link = l;
      return 1;
    }
  }
  // MMU_reissue refuses a load that has left the issue queue, so such a load has to be flushed.
  return (l->flags & MEMOP_NOT_IN_IQ) ? 3 : 2;
}

namespace {

// The forwarding search of a resolved load: 0 none, 1 handled, 2 reject, 3 flush.
int ForwardSearch(MMU* m, MemOP* r) {
  const CycleCoreConfig* c = m->config;
  // Starts at the youngest store older than the load and moves towards older ones, so the first
  // overlap is the latest write to those bytes. The walk stops at a store the load is already
  // linked to.
  MemOP* s = m->srq_tail;
  while (s && !(SameThread(s, r) && Older(s, r))) s = s->prev;
  for (; s && s != r->fwd_link; s = s->prev) {
    // Stores whose address is still unknown are passed over. If one turns out to overlap, the
    // store-hit-load check in MMU_SRQ_addr_resolved catches the load later.
    if (!SameThread(s, r) || !(s->flags & MEMOP_ADDR_KNOWN) || !IsStoreKind(s->kind) || !Overlap(m, s, r)) continue;
    const uint64_t ready = MEMOP_DATA_READY | MEMOP_RESOLVED;
    if ((c->reissue_conflict_ld && ((s->flags & ready) != ready)) || Now(m) < s->forward_ready_time) {
      if (CoreTrace_on()) CoreTrace_lsu(r->iop, LSU_STORE_FORWARD_WAIT);
      return 2;
    }
    return MMU_forward_check(m, r->iop->thread, s, r);
  }
  return r->fwd_link ? 1 : 0;
}

}  // namespace

// Takes a load-side record from its translated address to the cache or a forwarding store. Returns
// 0 when the operation was flushed on the way, 1 when it was handled, which includes being
// reissued.
int MMU_LRQ_addr_resolved(MMU* m, CoreIOP* op) {
  MemOP* r = op->memop;
  IOPDesc* d = op->iop;
  if (HasException(op) || r->status == 1) {
    MMU_addr_fault(m, op, r);
    return 1;
  }
  if (r->status == 5) return MMU_erat_miss(m, op, r);
  if ((d->data.wimg & MEM_WIMG_G) && d->crack_step == 0 && r->kind == MEMOP_KIND_LOAD && !(r->flags & MEMOP_GUARDED)) {
    // A guarded load has to lead its group, as its group must become the oldest before it may run.
    // Otherwise it is flushed from here.
    if (!FirstOfGroup(op)) {
      MMU_flush_from(m, op, LSU_FLUSH_SRZ);
      return 0;
    }
    r->flags |= MEMOP_GUARDED;
    if (!MMU_make_nonspeculative(m, r)) return 0;
  }
  const int reason = MMU_LRQ_reject_check(m, r);
  if (reason >= 0) {
    MMU_reissue(m, r, reason);
    return 1;
  }
  if (r->kind == 0) CycleCore_internal_error(d, "MMU_LRQ_addr_resolved: unknown cache opcode.");
  if (r->flags & MEMOP_DONE) CycleCore_internal_error(d, "MMU_LRQ_addr_resolved: done already?.");
  if (r->flags & MEMOP_RESOLVED) CycleCore_internal_error(d, "MMU_LRQ_addr_resolved: address already resolved.");
  if (d->data.wimg & MEM_WIMG_I) r->flags |= MEMOP_INHIBITED;
  else r->flags &= ~MEMOP_INHIBITED;
  r->flags &= ~MEMOP_SPLIT;
  r->flags |= MEMOP_RESOLVED | MEMOP_ADDR_KNOWN;
  CopyAccess(r);
  // The larx's routine ran at write-back without performing the load and
  // left its access an ordinary one: the cache model tells a reserving load
  // by its reservation class.
  if ((r->flags & MEMOP_RESERVATION) && r->kind == MEMOP_KIND_LOAD) d->data.resv_class = 2;
  if (r->flags & MEMOP_HOLD) return 1;
  if (r->kind == MEMOP_KIND_LOAD) {
    if (!MMU_split(m, r, m->config->read_alignment)) return 0;
    const int result = ForwardSearch(m, r);
    if (result == 1) return 1;
    if (result == 3) {
      MMU_flush_from(m, op, LSU_FLUSH_LHS);
      return 0;
    }
    if (result == 2) {
      r->fwd_link = nullptr;
      // The resolved flag must go before the reissue, since the next pass treats a record that
      // still has it as an internal error.
      r->flags &= ~MEMOP_RESOLVED;
      UndoSplit(r);
      MMU_reissue(m, r, LSU_REJECT_LHS);
      return 1;
    }
  }
  const int access = MMU_L1_access(m, r);
  if (access != -1) {
    r->flags &= ~MEMOP_RESOLVED;
    UndoSplit(r);
    // An older done load of the same target in the load's own group commits
    // only with the load: sent back to its issue queue, the load would be
    // refused again for ever. It is flushed and comes back in a later group.
    if (access == LSU_REJECT_FLUSH && !m->config->no_issue_queue) {
      const MemOP* w = MMU_WAW_older(m, r);
      if (w && w->iop && w->iop->group && w->iop->group == op->group) {
        MMU_flush_from(m, op, LSU_FLUSH_WAW);
        return 0;
      }
    }
    MMU_reissue(m, r, access);
    return 1;
  }
  ReleaseSlot(m, r);
  if (r->kind != MEMOP_KIND_LOAD) return 1;
  // A younger load that finished first and was snooped may hold older data than this load now
  // gets. It is flushed so that loads of the same bytes stay in order.
  for (MemOP* e = r->next; e; e = e->next) {
    if (!SameThread(e, r) || e->kind != MEMOP_KIND_LOAD) continue;
    const uint64_t want = MEMOP_RESOLVED | MEMOP_DONE | MEMOP_SNOOPED;
    if ((e->flags & want) == want && Overlap(m, e, r)) {
      MMU_flush_from(m, e->iop, LSU_FLUSH_LHL);
      return (r->flags & MEMOP_IN_USE) ? 1 : 0;
    }
  }
  return 1;
}

// Returns -1 when the record has been dealt with, which covers a hit, a miss sent out, a wait in
// the ready queue and a fault. Another value is the reason to reissue it.
int MMU_L1_access(MMU* m, MemOP* r) {
  IOPDesc* d = Desc(r);
  ThreadState* t = Caches(r);
  d->data.owner = d;
  const bool load = r->kind == MEMOP_KIND_LOAD;
  if (m->config->perfect_caches) {
    // A reserving load reads through the ideal adapter, which takes the
    // reservation.
    const bool reserving = load && d->data.resv_class == 2 && !(r->flags & MEMOP_SPLIT);
    if (!load || (reserving ? CacheCore_Ideal_Ports.l1_do_load(t, &d->data, r->data, r->kind) > 0 : ReadRecord(r) != 0)) {
      r->status = 0;
      if (load) WriteBackLoad(m, r);
      FinishLoad(m, r);
    } else {
      interrupt_MachineCheck(t, d);
      MMU_addr_fault(m, r->iop, r);
    }
    return -1;
  }
  // Cache-inhibited and split accesses skip this lookup. A positive result is a hit, a negative
  // one asks for a retry, and 0 falls through to the miss path.
  if (!(r->flags & (MEMOP_INHIBITED | MEMOP_SPLIT))) {
    const int x = L1Cache_do_load(t, &d->data, r->data, r->kind);
    if (x > 0) {
      r->status = 0;
      if (load) WriteBackLoad(m, r);
      FinishLoad(m, r);
      return -1;
    }
    if (x < 0) return LSU_REJECT_SETP;
  }
  if (r->status == 0) r->status = 6;
  if (!CacheCore_in_memory(t, r->address)) {
    interrupt_MachineCheck(t, d);
    MMU_addr_fault(m, r->iop, r);
    return -1;
  }
  // A queued record is not sent from here; clearing the counter wakes the load queue's waiter to
  // deal with it.
  if (r->flags & MEMOP_QUEUED) {
    counter_set(m->lrq_some_ready, 0);
    return -1;
  }
  if (r->flags & MEMOP_SPLIT) {
    MMU_RRQ_insert(m, r);
    return -1;
  }
  if (MMU_WAW_check(m, r)) return LSU_REJECT_FLUSH;
  // One piece is noted as outstanding before the miss is sent, and the note is taken back if the
  // request is refused.
  r->flags = (r->flags & ~MEMOP_PIECES) | 1;
  if (CoreTrace_on()) CoreTrace_lsu(r->iop, LSU_DMISS_START);
  if (MMU_send_miss(t, r, r->data, m->config) != -1) {
    r->flags &= ~MEMOP_PIECES;
    return LSU_REJECT_BUSY;
  }
  if (CoreTrace_on() && r->iop) CoreTrace_lsu(r->iop, LSU_DMISS_OUT);
  // An operation that is not a load waits for no data, so it finishes as soon as its miss is on
  // its way.
  if (!load && (r->flags & MEMOP_IN_USE) && !(r->flags & MEMOP_DONE)) FinishLoad(m, r);
  return -1;
}

void MMU_addr_fault(MMU* m, CoreIOP* op, MemOP* r) {
  r->status = 1;
  if (r->flags & MEMOP_SRQ_OP) {
    const bool ready = (r->flags & MEMOP_DATA_READY) != 0;
    // The store's data are still to come, so it is not finished yet. MMU_store_data_ready finishes
    // it later, since it finds the resolved flag and status 1 set here.
    if (!ready && !m->config->no_issue_queue) {
      if ((op->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_HIGH) ReleaseSlot(m, r);
    } else {
      r->flags |= MEMOP_DATA_READY;
      ReleaseSlot(m, r);
      FinishStore(m, r);
    }
    r->flags |= MEMOP_RESOLVED;
  } else {
    // The cache touch instructions are hints and raise no storage exception, so the pending one is
    // detached and freed and the operation finishes normally.
    if ((r->kind == MEMOP_KIND_DCBT || r->kind == MEMOP_KIND_DCBTST) && HasException(op)) {
      PowerPCException* x = op->iop->pending_exceptions;
      op->iop->pending_exceptions = nullptr;
      Exception_Free(x);
    }
    FinishLoad(m, r);
  }
  if (m->config->no_issue_queue && HasException(op)) MMU_flush_after(op, LSU_FLUSH_XFAULT, 0);
}

int MMU_erat_miss(MMU* m, CoreIOP* op, MemOP* r) {
  TlbManager_request_derat(m->tlb, op, r->lsu ? r->lsu->ls_index : 0);
  const bool pending = (r->flags & MEMOP_ERAT_PENDING) != 0;
  // With an issue queue the operation simply tries again. Without one, a miss marked pending keeps
  // the operation and flushes what follows it; otherwise the operation itself is flushed and 0 is
  // returned.
  if (!m->config->no_issue_queue) {
    MMU_reissue(m, r, LSU_REJECT_XMISS);
    return 1;
  }
  if (pending) {
    MMU_flush_after(op, LSU_FLUSH_XMISS, 0);
    return 1;
  }
  MMU_flush_from(m, op, LSU_FLUSH_XMISS);
  return 0;
}

int MMU_reissue(MMU* m, MemOP* r, int reason) {
  r->flags |= MEMOP_REISSUED;
  if (StatsBucket* b = Bucket(r))
    if (reason >= 0 && reason < STATS_REJECT_REASONS) ++b->w.rejects[reason];
  // Without an issue queue there is nowhere to send the operation back to, so it is flushed and
  // comes through fetch again.
  if (m->config->no_issue_queue) {
    ReleaseSlot(m, r);
    MMU_flush_from(m, r->iop, LSU_FLUSH_RETRY);
    return 0;
  }
  if (r->flags & MEMOP_NOT_IN_IQ) CycleCore_internal_error(Desc(r), "MMU_reissue: not_in_issueq should never be true.");
  const uint64_t now = Now(m);
  // The delay counts from now and includes what remains until the record's ready time: ready at
  // 108, now 105 and a reject delay of 7 give 10.
  const uint64_t delay = (r->ready_time > now ? r->ready_time - now : 0) + m->config->ls_reject_delay;
  IssueQueue_reissue(r->iop, delay, reason == LSU_REJECT_XMISS ? 0 : 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Store-side address resolution and store data.

int MMU_SRQ_addr_resolved(MMU* m, CoreIOP* op) {
  // Store-side counterpart of MMU_LRQ_addr_resolved, with the same return values. It also looks
  // for younger loads that went ahead of this store.
  MemOP* r = op->memop;
  IOPDesc* d = op->iop;
  if (HasException(op) || r->status == 1) {
    MMU_addr_fault(m, op, r);
    return 1;
  }
  if (r->status == 5) return MMU_erat_miss(m, op, r);
  r->flags |= MEMOP_ADDR_KNOWN;
  CopyAccess(r);
  if (r->kind == MEMOP_KIND_STORE && !MMU_split(m, r, m->config->write_alignment)) return 0;
  if (r->kind == 0) CycleCore_internal_error(d, "Unknown copcode.");
  if (d->data.wimg & MEM_WIMG_I) r->flags |= MEMOP_INHIBITED;
  r->flags |= MEMOP_RESOLVED;
  if ((d->data.wimg & MEM_WIMG_G) && d->crack_step == 0 && !(r->flags & MEMOP_SERIALIZING)) {
    r->flags |= MEMOP_SERIALIZING;
    if (!MMU_make_nonspeculative(m, r)) return 0;
  }
  // A serializing store must belong to the first instruction of its group; a later IOP cracked
  // from that instruction has the same pc and is accepted.
  if ((r->flags & MEMOP_SERIALIZING) && !FirstOfGroup(op) &&
      !(op->group && op->group->first && Pc(op->group->first) == Pc(op))) {
    MMU_flush_from(m, op, LSU_FLUSH_SRZ);
    return 0;
  }
  // Only the address part of a split store (pair code 10) gives its slot
  // back here; a whole store keeps it until its data is captured.
  if ((op->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_HIGH && !(op->flags & CORE_IOP_DUAL_STORE)) ReleaseSlot(m, r);
  if (r->flags & MEMOP_DATA_READY) CaptureStoreData(m, r);
  if (!IsStoreKind(r->kind)) return 1;
  // The store-hit-load check.
  uint64_t limit = m->lrq_tail ? Seq(m->lrq_tail) + 1 : 0;
  // A younger store that covers all of this one hides it from the loads behind it. With this store
  // at sequence 10 and such a store at 20, a load at 25 is not examined.
  for (MemOP* s = r->next; s; s = s->next)
    if (SameThread(s, r) && (s->flags & MEMOP_ADDR_KNOWN) && IsStoreKind(s->kind) && s->address <= r->address &&
        s->address + s->total_length >= r->address + r->total_length) {
      limit = Seq(s);
      break;
    }
  MemOP* victim = nullptr;
  // The walk goes from the youngest load to older ones, so the last victim noted is the oldest,
  // and flushing from it removes the others too.
  for (MemOP* l = m->lrq_tail; l && Older(r, l); l = l->prev) {
    if (!SameThread(l, r) || Seq(l) > limit || !(l->flags & MEMOP_RESOLVED) || l->kind != MEMOP_KIND_LOAD ||
        !Overlap(m, l, r))
      continue;
    // The load already waits on this store or a younger one, which is the right source for it.
    if (l->fwd_link && !Older(l->fwd_link, r)) continue;
    // The load already took its data without this store's bytes, so it has to be run again.
    if (l->flags & (MEMOP_DONE | MEMOP_FWD_PIPE)) {
      victim = l;
      continue;
    }
    const int v = MMU_forward_check(m, op->thread, r, l);
    if (v == 2 || v == 3) victim = l;
  }
  if (victim) {
    if (m->config->shl_table_size) SHL_table_record(op->thread, victim->iop);
    if (!m->config->shl_flush_next_iop) MMU_flush_from(m, victim->iop, LSU_FLUSH_SHL);
    else MMU_flush_next_instruction(m, op, LSU_FLUSH_SHL);
  }
  return (r->flags & MEMOP_IN_USE) ? 1 : 0;
}

void MMU_store_data_ready(MMU* m, CoreIOP* op) {
  MemOP* r = op->memop;
  if (!r) return;
  // A dropped record has nothing left to store: it is released and only the IOP completes.
  if (r->flags & MEMOP_DROPPED) {
    MMU_SRQ_delete_release(m, op);
    IOP_complete(op, m->config, Now(m));
    return;
  }
  if (r->flags & MEMOP_DATA_READY) return;
  r->flags |= MEMOP_DATA_READY;
  // ForwardSearch turns loads away until this time, even though the data are already present.
  r->forward_ready_time = Now(m) + m->config->store_forward_wait;
  if (!HasException(op) && r->status != 1) {
    if (r->flags & MEMOP_RESOLVED) CaptureStoreData(m, r);
  } else if (r->flags & MEMOP_RESOLVED) {
    ReleaseSlot(m, r);
    FinishStore(m, r);
  }
}
