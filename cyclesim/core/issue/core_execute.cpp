// The execute lanes: the register-file, execute and write-back stage jobs
// of each lane, rejection and retry, the write-back list, running the
// semantic routine at write-back, branch resolution, the removal of a
// thread's work from the lanes at a flush, and the thread's delayed-flush
// job.
#include <cstring>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/sem/sem_float.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/vmx_access.h"
#include "common/utils/guest_endian.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_support.h"
#include "cyclesim/core/trace/core_trace.h"
#include "cyclesim/core/core_units.h"

namespace {

uint64_t Cycle(const CycleCoreConfig* c) { return c && c->td_scaling ? c->td_scaling : 1; }
uint64_t NowOf(const InstExecuteQ* l) { return l->core && l->core->sim ? tsim_now(l->core->sim) : 0; }
// The lane's kernel, which a job body looks up once (the core's kernel is
// set when the core is built, before any of its jobs runs).
const tsim* SimOf(const InstExecuteQ* l) { return l->core ? l->core->sim : nullptr; }
uint64_t NowIn(const tsim* sim) { return sim ? tsim_now(sim) : 0; }
uint32_t Attr(const CoreIOP* x) { return x && x->info ? x->info->attributes : 0; }
uint64_t ITime(const CoreIOP* x) { return x && x->info ? x->info->throughput : 0; }
int16_t Position(const CoreIOP* x) { return x && x->iop ? x->iop->crack_position : 0; }
bool UsesRename(const CoreIOP* x) { return x && x->iop && x->iop->rename_slots; }

bool IsSrq(const MemOP* m) { return m && (m->flags & MEMOP_SRQ_OP); }

// Sources whose values are still missing; the address element of a split
// store does not wait for its data.
uint32_t Missing(const CoreIOP* x, const IssueQElm* e) {
  uint32_t m = x->reg_status2;
  if ((x->flags & CORE_IOP_SPLIT_STORE) && !e->store_data) m &= ~REGSB_SRC_D;
  return m;
}

// The loaded value into the load's destination, from the MemOP's bytes;
// a partial access reads zeros beyond its length.
void LoadDataWriteback(CoreIOP* x) {
  MemOP* m = x->memop;
  IOPDesc* r = x->iop;
  if (!m || !r) return;
  const int size = r->data.length;
  if (size <= 0 || size > static_cast<int>(sizeof m->data)) return;
  uint8_t bytes[sizeof m->data];
  std::memcpy(bytes, m->data, sizeof bytes);
  if (m->flags & MEMOP_PARTIAL)
    for (int i = m->length < 0 ? 0 : m->length; i < size; ++i) bytes[i] = 0;
  const uint32_t cls = x->info ? x->info->class_bits : 0;
  if (cls & INSTR_CLASS_VECTOR) {
    VMX_Load_Data_To_Reg(r, bytes, size);
  } else if (size == 1 || size == 2 || size == 4 || size == 8) {
    const uint64_t value = guest::ld(bytes, static_cast<unsigned>(size));
    if (x->load_result && x->load_result->reg_class == REGCLASS_FPR)
      FP_Load_Data_To_Reg(r, static_cast<int>((r->word >> 21) & 31), value);
    else
      Load_Value_Writeback(r, value);
  }
}

[[gnu::always_inline]] inline void Fire(CoreIOP* x) {
  if (x->iop && x->reg_status2 == 0) Event_Instruction_PreExecution_Fire(x->iop);
}

}  // namespace

// ---------------------------------------------------------------------------
// The write-back list.

void ExecuteQueue_wb_insert(InstExecuteQ* l, IssueQElm* e) {
  const CycleCoreConfig* c = l->config;
  uint64_t t = e->ready_time;
  if (c->in_order_complete && l->wb_tail && t <= l->wb_tail->ready_time) t = l->wb_tail->ready_time + Cycle(c);
  e->ready_time = t;
  e->lane = l;
  const bool first = IssueQElm_insert_by_time(l->wb_head, l->wb_tail, e, t);
  if (first && l->complete_job && l->complete_job != tsim_current_job()) job_schedule_at(l->complete_job, t);
  counter_set(l->not_empty, 0);
}

IssueQElm* ExecuteQueue_wb_pop(InstExecuteQ* l) {
  IssueQElm* e = l->wb_head;
  if (!e) return nullptr;
  l->wb_head = e->link;
  if (!l->wb_head) {
    l->wb_tail = nullptr;
    counter_set(l->not_empty, 1);
  }
  e->link = nullptr;
  return e;
}

// ---------------------------------------------------------------------------
// Rejection and retry.

CoreIOP* IOP_next_instruction(CoreIOP* x) {
  if (Position(x) >= 0) return x;
  for (CoreIOP* y = x->group_next; y; y = y->group_next)
    if (Position(y) == 0) return y;
  for (InstGroup* g = x->group ? x->group->next : nullptr; g; g = g->next)
    for (CoreIOP* y = g->first; y; y = y == g->last ? nullptr : y->group_next)
      if (Position(y) == 0) return y;
  InstDispatchQ* dq = x->thread ? x->thread->ddq : nullptr;
  for (InstGroup* g = dq ? dq->head : nullptr; g; g = g->next)
    if (g->thread == x->thread)
      for (CoreIOP* y = g->first; y; y = y == g->last ? nullptr : y->group_next)
        if (Position(y) == 0) return y;
  CycleCore_internal_error(x->iop, "Couldn't find next instruction.");
}

void IssueQueue_retry(CoreIOP* x, IssueQElm* e, uint64_t delay) {
  InstIssueQ* q = e->queue;
  const CycleCoreConfig* c = q->config;
  const uint64_t pc = x->iop ? x->iop->fetch.ea : 0;
  // A split store's data element holds no slot and takes none: it goes
  // back to its queue's wait lists as a data element (its mask, the data
  // type that queue's ports take, and its kind kept), as a rejection does
  // without "no_issue_queue"; waiting on a source, it is freed and issued
  // again when the source is ready. Made an element of the store's own type
  // it would wait for ever in a queue without a store lane.
  if (e->store_data) {
    if (x->reg_status1 == 0) {
      e->ready = 1;
      const uint64_t now = x->thread && x->thread->core && x->thread->core->sim ? tsim_now(x->thread->core->sim) : 0;
      IssueQueue_schedule(q, e, now + delay);
    } else {
      if (x->data_element == e) x->data_element = nullptr;
      IssueQueueElms_free(q, e);
    }
    return;
  }
  if (!e->in_iq) {
    const int h = e->half;
    if (!c->no_issue_queue) {
      if (q->used[h] >= q->capacity[h]) CycleCore_flush(x->thread, x->sequence, pc, 12);
    } else if (q->used[h] + q->reserved[h] >= q->capacity[h] && x->thread && x->thread->core) {
      CycleCoreState* core = x->thread->core;
      for (uint32_t d = 0; core->ddqs && d < c->num_ddqs; ++d) {
        CoreIOP* first = core->ddqs[d].head ? core->ddqs[d].head->first : nullptr;
        if (first && first->thread) CycleCore_flush(first->thread, first->sequence, first->iop ? first->iop->fetch.ea : 0, 12);
      }
    }
    e->in_iq = 1;
    e->iop = x;
    x->flags = (x->flags & ~CORE_IOP_IQ_MASK) | (q == x->issue_queue ? CORE_IOP_IN_IQ : CORE_IOP_IN_OTHER_IQ);
    e->op_mask = x->op_type < 32 ? 1u << x->op_type : 0;
    // A rejected element never reached write-back, so its semantic routine
    // has not run: it runs on the retry as on the first issue, also for an
    // earlier part of a cracked instruction (the address part of a split
    // store sets its memory operation's kind there).
    if (e->kind != IQE_NULLIFIED)
      e->kind = Position(x) >= 1 || (x->iop && x->iop->pending_exceptions) ? IQE_SKIP_SEMANTIC : IQE_RUN_SEMANTIC;
    IssueQueue_occupancy_append(q, e);
    ++q->used[h];
    if (q->used[h] >= q->capacity[h]) {
      tsim_counter* nf = h && q->not_full_odd ? q->not_full_odd : q->not_full;
      if (nf) counter_set(nf, 1);
    }
  }
  if (x->reg_status1 == 0) {
    e->ready = 1;
    const uint64_t now = x->thread && x->thread->core && x->thread->core->sim ? tsim_now(x->thread->core->sim) : 0;
    IssueQueue_schedule(q, e, now + delay);
  }
}

namespace {

void Reject(InstExecuteQ* l, IssueQElm* e, uint64_t d) {
  CoreIOP* x = e->iop;
  InstIssueQ* q = e->queue;
  const CycleCoreConfig* c = l->config;
  e->lane = nullptr;
  if (!c->no_issue_queue) {
    if (e->issued) {
      e->issued = 0;
      if (e->kind != IQE_RUN_SEMANTIC) {
        if (x->memop && !IsSrq(x->memop) && Position(x) < 1) IOP_unwake_load(x);
      } else if (!(x->memop && (x->memop->flags & (MEMOP_SRQ_OP | MEMOP_RESERVATION)) == (MEMOP_SRQ_OP | MEMOP_RESERVATION))) {
        IOP_unwake_dests(x);
      }
    }
    if (x->reg_status1 == 0) {
      IssueQueue_schedule(q, e, NowOf(l) + d);
    } else if (e->store_data) {
      if (x->data_element == e) x->data_element = nullptr;
      IssueQueueElms_free(q, e);
    }
    return;
  }
  const uint64_t pc = x->iop ? x->iop->fetch.ea : 0;
  if (!UsesRename(x)) {
    CycleCore_flush(x->thread, x->sequence, pc, 12);
    if (e->allocated) IssueQueue_remove(q, e, 1);
  } else if (!e->in_iq) {
    CoreIOP* y = IOP_next_instruction(x);
    const uint64_t sequence = x->sequence;
    CycleCore_flush(x->thread, y->sequence + 1, y->actual_next_pc, 12);
    // The flush may have taken the operation too (an older flush its steps
    // asked for): its record and element are free, and a retry would put
    // the element back in the queue for an operation that no longer is.
    if (x->sequence != sequence) return;
    IssueQueue_retry(x, e, c->fixed_delay_9 ? c->fixed_delay_9 : 9 * Cycle(c));
  }
}

// Releasing an element after write-back.
[[gnu::always_inline]] inline void Release(InstIssueQ* q, IssueQElm* e) {
  e->lane = nullptr;
  if (e->release_pending) {
    e->free_at_release = 1;
  } else if (e->in_iq) {
    IssueQueue_remove(q, e, 1);
  } else {
    if (e->iop && e->iop->data_element == e) e->iop->data_element = nullptr;
    IssueQueueElms_free(q, e);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The register-file stage.

void ExecuteQueue_rf_job(void* argument) {
  auto* l = static_cast<InstExecuteQ*>(argument);
  const CycleCoreConfig* c = l->config;
  const uint64_t cyc = Cycle(c);
  for (;;) {
    counter_wait(l->release_used);
    while (l->rf_count) {
      if (l->ring_count >= l->ring_length) {
        current_delay_ticks(cyc);
        continue;
      }
      const uint64_t t = NowOf(l) + l->rf_stages;
      IssueQElm* e = l->release_ring[l->rf_head & l->release_mask];
      if (e->ready_time > t) {
        current_delay_ticks(e->ready_time - t);
        continue;
      }
      l->release_ring[l->rf_head & l->release_mask] = nullptr;
      l->rf_head = static_cast<uint8_t>((l->rf_head + 1) & l->release_mask);
      --l->rf_count;
      e->lane = nullptr;
      CoreIOP* x = e->iop;
      if (t < l->busy_until || FunctionUnit_wb_reserved(l->unit, ITime(x) + l->ex_stages + t)) {
        if (CoreTrace_on()) CoreTrace_cancel(x, e);
        Reject(l, e, c->rf_reject_delay);
      } else {
        if (CoreTrace_on()) CoreTrace_rf(x, e);
        ExecuteQueue_push_ex(l, e, t);
      }
      if (!l->rf_count) counter_set(l->release_used, 1);
      current_delay_ticks(cyc);
    }
  }
}

// ---------------------------------------------------------------------------
// The execute stage.

void ExecuteQueue_ex_job(void* argument) {
  auto* l = static_cast<InstExecuteQ*>(argument);
  const CycleCoreConfig* c = l->config;
  const uint64_t cyc = Cycle(c);
  const tsim* sim = SimOf(l);
  for (;;) {
    counter_wait(l->ring_used);
    while (l->ring_count) {
      IssueQElm* e = l->ring[l->ring_head & l->ring_mask];
      const uint64_t now = NowIn(sim);
      if (e->ready_time > now) {
        current_wait_until(e->ready_time);
        continue;
      }
      l->ring[l->ring_head & l->ring_mask] = nullptr;
      l->ring_head = static_cast<uint8_t>((l->ring_head + 1) & l->ring_mask);
      --l->ring_count;
      e->lane = nullptr;
      CoreIOP* x = e->iop;
      if (l->busy_until > now || Missing(x, e)) {
        if (CoreTrace_on()) {
          if (Missing(x, e)) CoreTrace_cannot_issue(x, CANNOT_ISSUE_SOURCES);
          CoreTrace_cancel(x, e);
        }
        Reject(l, e, c->exe_reject_delay);
      } else {
        if (CoreTrace_on()) CoreTrace_execute(x, e);
        // The record's time, read once (the byte stores below may alias it).
        const uint64_t itime = ITime(x);
        l->busy_until = now + ((Attr(x) & 0x2000) ? itime : cyc);
        e->early_finish = 0;
        x->flags &= ~CORE_IOP_EARLY_FINISH;
        const uint64_t tc = CycleCore_value_latency(l, x, x->info, now + l->ex_stages - cyc);
        if (x->flags & CORE_IOP_EARLY_FINISH) e->early_finish = 1;
        e->ready_time = tc;
        if (!c->resolve_wb_conflicts) FunctionUnit_wb_insert(l->unit, tc);
        if (!c->no_issue_queue) {
          if (c->iq_release_at_is) {
            x->slot_release_time = now;
            if (e->in_iq && !x->memop) IssueQueue_remove(e->queue, e, 0);
          } else {
            uint64_t r;
            if (e->early_finish)
              r = l->iq_reuse_delay + l->busy_until;
            else if (l->iq_reuse_at_wb)
              r = l->iq_reuse_delay + tc;
            else if (itime > cyc)
              r = now + itime;
            else
              r = now + l->iq_reuse_delay;
            if (r > x->slot_release_time) x->slot_release_time = r;
            if (e->in_iq && (!x->memop || e->store_data))
              IssueQueue_releaser_schedule(l->core, e, x->slot_release_time, 0);
          }
        }
        ExecuteQueue_wb_insert(l, e);
        if ((x->flags & CORE_IOP_SPLIT_STORE) && x->memop && !(x->memop->flags & MEMOP_DATA_READY) && !x->data_element)
          IssueQueue_issue_data(x, now);
      }
      if (!l->ring_count) {
        counter_set(l->ring_used, 1);
        break;
      }
      const IssueQElm* next = l->ring[l->ring_head & l->ring_mask];
      if (next->ready_time <= NowIn(sim)) current_delay_ticks(cyc);
    }
  }
}

// ---------------------------------------------------------------------------
// The write-back stage.

int IOP_wait_srq_drain(CoreIOP* x) {
  const uint64_t seq = x->sequence;
  if (CoreTrace_on()) CoreTrace_wait_previous_store(x);
  const int drained = x->thread ? MMU_SRQ_drain_wait(x->thread, x) : 1;
  if (!drained || x->sequence != seq) CycleCore_internal_error(x->iop, "IOP flushed when waiting for SRQ to drain");
  return 1;
}

namespace {

// Runs x's semantic routine; a stop it raises waits for x's commit.
[[gnu::always_inline]] inline void RunSemantic(InstExecuteQ* l, CoreIOP* x) {
  if (!x->info || !x->info->semantic || !x->iop) return;
  tsim* sim = l->core ? l->core->sim : nullptr;
  const uint64_t before = sim ? tsim_now(sim) : 0;
  const uint32_t stop_before = Sim_StopWord;
  l->semantic_done = x->iop->rename_slots;
  // The CR fields read at dispatch (and delivered since) are the routine's
  // CR source, and so is the IOP bit read into the same slot (isel_cmov's).
  if (x->iop->src_valid & (0xFF0000u | REGSB_SRC_IOP_BIT)) x->iop->src_cr = static_cast<uint32_t>(x->cr_source);
  // So is the FPSCR read at dispatch; what the routine leaves in its FPSCR
  // result, with the bits it changed, is what its FPSCR record commits.
  FPInstr& fp = x->iop->fp;
  if (x->flags & CORE_IOP_USES_FPSCR) fp.fpscr_operand = fp.fpscr_result = x->fpscr_source;
  // An overflow sets the architected XER[SO] here, ahead of commit.
  const ThreadState* arch = x->thread ? x->thread->thread : nullptr;
  const bool so_before = arch && (arch->XER.value & 0x80000000ull);
  const bool renamed = x->iop->rename_slots != 0;
  x->info->semantic(x->iop);
  l->semantic_done = 1;
  // Only an operation that leaves SO set has anything to note.
  if (renamed && arch && (arch->XER.value & 0x80000000ull)) RegSB_note_summary_overflow(x, so_before);
  // Only an FPR result can be left unwritten, and an FPR is renamed only
  // into rT's record; there is nothing to keep for a memory operation or
  // one without renaming.
  if (CoreIOP_rt_holds_fpr(x) && x->iop->rename_slots && !x->memop) RegSB_keep_old_values(x);
  // (A record the renamer did not fill is not renamed: its line is left alone.)
  if ((x->recs_filled & CORE_IOP_REC_FPSCR) && x->rec_fpscr.renamed && x->iop->rename_slots) {
    x->rec_fpscr.value = static_cast<uint32_t>(fp.fpscr_result);
    x->fpscr_mask = fp.fpscr_modified;
    x->plain_fpscr_write = x->iop->fpscr_written;
  }
  // The instruction's next PC as executed (its last operation's record),
  // and a branch's direction as executed (as traced in a trace-driven run),
  // which resolution gives the predictor.
  const bool traced = x->thread && x->thread->vorbel;
  if (Position(x) == 0 && !traced) x->actual_next_pc = x->iop->next_pc;
  if (x->info->class_bits & 0x2) x->actual_taken = traced ? !x->not_taken : x->iop->taken;
  CycleThread_hold_stop(x->thread, x, stop_before);
  if (sim && tsim_now(sim) != before && UsesRename(x)) WARNING(2, "semantic_routine of %s has delay.", x->info->name);
}

}  // namespace

void ExecuteQueue_run_semantic(InstExecuteQ* l, CoreIOP* x) { RunSemantic(l, x); }

void IOP_complete_in_lsu(IssueQElm* e, CoreIOP* x, CycleCoreConfig* c) {
  InstExecuteQ* l = e->lane;
  // A trace computes nothing (see ExecuteQueue_wb_job).
  if (c->fx_thru_lsu && l) {
    if (l->core && l->core->trace_input)
      Vorbel_execute(x);
    else
      ExecuteQueue_run_semantic(l, x);
  }
  // The data IOP of a split store gives its store the data, as it does when
  // it finishes in its own unit.
  if ((x->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_LOW && x->partner && x->thread && x->thread->mmu)
    MMU_store_data_ready(x->thread->mmu, x->partner);
  Fire(x);
  Release(e->queue, e);
  IOP_complete(x, c, x->complete_time);
}

void ExecuteQueue_wb_job(void* argument) {
  auto* l = static_cast<InstExecuteQ*>(argument);
  CycleCoreConfig* c = l->config;
  const uint64_t cyc = Cycle(c);
  const tsim* sim = SimOf(l);
  bool waited = false;  // the cycle's delay ended in the wait for an element
  for (;;) {
    if (!waited) counter_wait(l->not_empty);
    waited = false;
    IssueQElm* e = l->wb_head;
    if (!e) continue;
    const uint64_t now = NowIn(sim);
    if (e->ready_time > now) {
      current_wait_until(e->ready_time);
      continue;
    }
    ExecuteQueue_wb_pop(l);
    CoreIOP* x = e->iop;
    InstIssueQ* q = e->queue;
    CycleThreadState* thread = x->thread;
    MMU* mmu = thread ? thread->mmu : nullptr;
    x->complete_time = now;
    const bool fx_lsu = l->unit_kind == UNIT_LSU && c->fx_thru_lsu && !x->memop;
    bool to_lsu = false;
    if (e->kind == IQE_NULLIFIED) {
      for (MapReg* r = x->dests; r; r = r->next) {
        r->avail_time = now;
        RenameRec_wake(r);
        r->pending = 0;
        RegSB_deliver(r);
      }
      if (x->memop && !IsSrq(x->memop)) {
        MMU_LRQ_delete(mmu, x);
        if (e->in_iq) IssueQueue_remove(q, e, 0);
        x->memop = nullptr;
      } else if (x->memop) {
        if (x->memop->flags & MEMOP_DATA_READY)
          MMU_SRQ_delete_release(mmu, x);
        else
          x->memop->flags |= MEMOP_DROPPED;
      }
      if (!x->memop) {
        IOP_complete(x, c, x->complete_time);
        Fire(x);
        Release(q, e);
      }
    } else {
      if (e->kind == IQE_RUN_SEMANTIC && !fx_lsu) {
        const bool alone = !UsesRename(x);
        if (alone) {
          IOP_wait_srq_drain(x);
          x->complete_time = NowIn(sim);
        }
        if (l->core && l->core->trace_input) {
          // A trace records the instruction stream, so nothing is computed:
          // a memory operation takes its cache kind and the trace's data
          // address, and every renamed destination gets 0. A memory
          // operation recycled during its ERAT reload is gone.
          if (!Vorbel_execute(x)) continue;
          x->complete_time = NowIn(sim);
        } else if (!(x->flags & CORE_IOP_SKIP_SEMANTIC)) {
          // A serialising operation without renaming is the oldest, with
          // the store queue drained: its routine performs its accesses as
          // the functional mode does instead of recording them.
          const uint8_t probe = x->iop->probe_only;
          const uint64_t async = x->flags & CORE_IOP_ASYNC;
          if (alone && !x->memop) {
            x->iop->probe_only = 0;
            x->flags &= ~CORE_IOP_ASYNC;
          }
          RunSemantic(l, x);
          x->iop->probe_only = probe;
          x->flags |= async;
        }
      }
      const bool branch = e->kind == IQE_RUN_SEMANTIC && x->info && (x->info->class_bits & INSTR_CLASS_BRANCH);
      if (CoreTrace_on()) {
        CoreTrace_writeback(x, e);
        if (e->kind == IQE_RUN_SEMANTIC && x->actual_next_pc != x->predicted_next_pc) CoreTrace_new_pc(x);
      }
      if (branch) {
        IOP_branch_resolve(thread, x, c);
      } else if (e->kind == IQE_RUN_SEMANTIC && x->actual_next_pc != x->predicted_next_pc) {
        CycleCore_flush(thread, x->sequence + 1, x->actual_next_pc, 2);
      }
      x->complete_time += l->wb_stages;
      to_lsu = x->memop || fx_lsu;
      if (!to_lsu) {
        if ((x->flags & CORE_IOP_PAIR_CODE) == CORE_IOP_PAIR_LOW && x->partner) MMU_store_data_ready(mmu, x->partner);
        Fire(x);
        Release(q, e);
        IOP_complete(x, c, x->complete_time);
      } else if (!e->store_data) {
        MMU_send_to_lsu(mmu, e, l->ls_index);
      } else {
        if (IsSrq(x->memop)) {
          MMU_store_data_ready(mmu, x);
        } else {
          IOP_load_data_time(x, NowIn(sim), c);
          LoadDataWriteback(x);
          IOP_complete(x, c, NowIn(sim) + l->wb_stages);
        }
        Fire(x);
        Release(q, e);
      }
    }
    IssueQElm* next = l->wb_head;
    if (next && next->ready_time > NowIn(sim)) continue;
    // An empty queue keeps the job asleep from the next cycle on.
    waited = current_delay_then_wait(cyc, l->not_empty);
  }
}

// ---------------------------------------------------------------------------
// Flush.

namespace {

bool Matches(const IssueQElm* e, const CycleThreadState* thread, uint64_t s) {
  return e && e->iop && e->iop->thread == thread && e->iop->sequence >= s;
}

// A matching element dropped from a lane: it loses its lane, and one that
// holds no slot is freed.
void Drop(IssueQElm* e) {
  e->lane = nullptr;
  if (!e->in_iq) {
    if (e->iop && e->iop->data_element == e) e->iop->data_element = nullptr;
    IssueQueueElms_free_deferred(e->queue, e);
  }
}

// Compacts a ring, keeping the non-matching elements in order.
void CompactRing(IssueQElm** ring, uint32_t mask, uint8_t& head, uint8_t& count, const CycleThreadState* thread,
                 uint64_t s) {
  uint8_t kept = 0;
  for (uint8_t k = 0; k < count; ++k) {
    IssueQElm* e = ring[(head + k) & mask];
    ring[(head + k) & mask] = nullptr;
    if (Matches(e, thread, s))
      Drop(e);
    else
      ring[(head + kept++) & mask] = e;
  }
  count = kept;
}

}  // namespace

void ExecuteQueue_flush(InstExecuteQ* l, CycleThreadState* thread, uint64_t s) {
  const uint64_t now = NowOf(l);
  // Most lanes hold nothing at a flush: their empty rings are not walked.
  if (l->release_ring) {
    if (l->rf_count) CompactRing(l->release_ring, l->release_mask, l->rf_head, l->rf_count, thread, s);
    if (!l->rf_count) counter_set(l->release_used, 1);
  }
  uint8_t count = l->ring_count;
  if (count) CompactRing(l->ring, l->ring_mask, l->ring_head, count, thread, s);
  l->ring_count = count;
  l->ring_tail = static_cast<uint8_t>((l->ring_head + count) & l->ring_mask);
  if (!count) {
    counter_set(l->ring_used, 1);
  } else {
    const uint64_t due = l->ring[l->ring_head & l->ring_mask]->ready_time;
    if (due > now && l->ring_job && l->ring_job != tsim_current_job()) job_schedule_at(l->ring_job, due);
  }
  IssueQElm* prev = nullptr;
  for (IssueQElm* e = l->wb_head; e;) {
    IssueQElm* next = e->link;
    if (Matches(e, thread, s)) {
      if (prev)
        prev->link = next;
      else
        l->wb_head = next;
      if (l->wb_tail == e) l->wb_tail = prev;
      e->link = nullptr;
      Drop(e);
    } else {
      prev = e;
    }
    e = next;
  }
  if (!l->wb_head) {
    counter_set(l->not_empty, 1);
    l->busy_until = now;
  } else {
    counter_set(l->not_empty, 0);
    if (l->wb_head->ready_time > now && l->semantic_done && l->complete_job &&
        l->complete_job != tsim_current_job())
      job_schedule_at(l->complete_job, l->wb_head->ready_time);
  }
}

void LSExecuteQueue_flush(LSExecuteQ* lsq, CycleThreadState* thread, uint64_t s) {
  // The unit's list is linked through the elements' lane links (the
  // load/store unit's sending and its job): an element there may still hold
  // its slot, and with it its place in the occupancy list.
  IssueQElm* prev = nullptr;
  for (IssueQElm* e = lsq->list_head; e;) {
    IssueQElm* next = e->link;
    if (Matches(e, thread, s)) {
      if (prev)
        prev->link = next;
      else
        lsq->list_head = next;
      if (lsq->list_tail == e) lsq->list_tail = prev;
      e->link = nullptr;
      Drop(e);
    } else {
      prev = e;
    }
    e = next;
  }
  if (!lsq->list_head) {
    counter_set(lsq->not_empty, 1);
    return;
  }
  counter_set(lsq->not_empty, 0);
  tsim_job* self = tsim_current_job();
  if (lsq->job && lsq->job != self && lsq->job->sim && lsq->list_head->ready_time > tsim_now(lsq->job->sim))
    job_schedule_at(lsq->job, lsq->list_head->ready_time);
}

// ---------------------------------------------------------------------------
// Branch resolution.

void IOP_branch_resolve(CycleThreadState* thread, CoreIOP* x, CycleCoreConfig* c) {
  if (!c->use_bpred) {
    if (thread->state == CYCLE_STATE_REDIRECT_WAIT) {
      ThreadState* t = thread->thread;
      if (t) {
        t->PC.value = x->actual_next_pc;
        t->PC.valid = 1;
        t->next_pc = x->actual_next_pc;
      }
      CycleThread_resume(thread, c->icache_latency);
    }
    return;
  }
  BIQEntry* entry = x->biq;
  if (entry) entry->actual = x->actual_taken;
  if (entry && thread->core && thread->core->trace_input && c->perfect_bpred) {
    entry->predicted = x->actual_taken;
    x->predicted_next_pc = x->actual_next_pc;
  }
  // Only a bc+8 branch decode marked for fusion skips the flush here: an
  // unfused one (fusion off, or not on the fall-through path) resolves like
  // any other branch.
  if (entry && entry->bc_plus_8 && (x->flags & CORE_IOP_FUSE_BRANCH)) {
    if (thread->pending_fusion != x) {
      if (x->flags & CORE_IOP_FUSE_BRANCH) {
        x->fusion.value = x->actual_taken;
        FuseQ_release(&x->fusion, c);
      }
      return;
    }
    thread->pending_fusion = nullptr;
    entry->bc_plus_8 = 0;
  }
  BranchOutcome outcome{};
  outcome.word = x->iop ? x->iop->word : 0;
  outcome.address = x->iop ? x->iop->fetch.ea : 0;
  outcome.next_address = x->actual_next_pc;
  outcome.taken = x->actual_taken;
  outcome.entry = entry;
  BranchPredState* s = thread->bpred;
  if (s) BranchPred_count_into(s, x->bucket ? &x->bucket->c.bp : nullptr);
  if (x->predicted_next_pc == x->actual_next_pc) {
    if (c->update_bht_on_hit && s && entry) BranchPred_resolve_update(s, &outcome);
    ++thread->correct_predictions;
    return;
  }
  CycleCore_flush(thread, x->sequence + 1, x->actual_next_pc, 1);
  if (s && entry) {
    if (entry->ls_action) LinkStack_repair(s, entry, &outcome);
    BranchPred_restore_history(s, entry);
    if (c->delay_bht_update) {
      thread->bp_branch = x;
      thread->bp_branch_sequence = x->sequence;
      thread->bp_branch_time = thread->core && thread->core->sim ? tsim_now(thread->core->sim) : 0;
    } else {
      BranchPred_resolve_update(s, &outcome);
    }
  }
  ++thread->mispredictions;
}

// ---------------------------------------------------------------------------
// The thread's delayed flush.

void CycleThread_flush_job(void* argument) {
  auto* thread = static_cast<CycleThreadState*>(argument);
  tsim_job* self = tsim_current_job();
  for (;;) {
    while (thread->delayed_flush) {
      CoreIOP* x = thread->delayed_flush;
      const uint64_t seq = thread->delayed_flush_sequence;
      thread->delayed_flush = nullptr;
      if (x->sequence == seq) {
        x->flags &= ~CORE_IOP_DELAYED_FLUSH;
        CycleCore_flush_now(thread, seq, x->delayed_pc, x->delayed_reason);
      }
    }
    counter_block(job_counter(self));
  }
}

// ---------------------------------------------------------------------------
// Trace-driven execution.

namespace {

constexpr uint8_t kCacheKindSync = 17;

bool Named(const CoreIOP* x, const char* name) { return x->info && std::strcmp(x->info->name, name) == 0; }

// The cache kind of a trace-driven memory operation; the trace file is the
// user's input, so an operation the trace cannot carry stops the run.
uint8_t TraceCacheKind(const CoreIOP* x) {
  const uint32_t cls = x->info ? x->info->class_bits : 0;
  if (cls & INSTR_CLASS_LOAD) return 1;
  if (cls & INSTR_CLASS_STORE) return 2;
  if (x->op_type == OPT_LOAD) {
    if (Named(x, "dcbt")) return 3;
    if (Named(x, "dcbtst")) return 5;
    FATAL_ERROR(__FILE__, __LINE__, "Unprocessed0");
    return kCacheKindSync;
  }
  if (x->op_type == OPT_STORE_SP) {
    static const struct {
      const char* name;
      uint8_t kind;
    } kinds[] = {{"dcbz", 9},  {"dcbst", 6},  {"dcbf", 7},  {"dcbi", 8},  {"icbi", 14},    {"isync", 17},
                 {"sync", 17}, {"eieio", 20}, {"tlbia", 16}, {"tlbie", 15}, {"tlbsync", 18}};
    for (const auto& k : kinds)
      if (Named(x, k.name)) return k.kind;
    FATAL_ERROR(__FILE__, __LINE__, "Unprocessed1");
    return kCacheKindSync;
  }
  FATAL_ERROR(__FILE__, __LINE__, "Unprocessed2");
  return kCacheKindSync;
}

// Whether an operation of the cache kind reaches memory at its data
// address (the barriers and the TLB operations carry none).
bool Addressed(uint8_t kind) { return kind != kCacheKindSync && kind != 15 && kind != 16 && kind != 18 && kind != 20; }

}  // namespace

int Vorbel_execute(CoreIOP* x) {
  if (x->memop) {
    const uint8_t kind = TraceCacheKind(x);
    const int access = (x->memop->flags & MEMOP_SRQ_OP) ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD;
    if (Addressed(kind) && !CycleCore_vorbel_data_translate(x, access)) return 0;
    x->memop->kind = kind;
  }
  if (!UsesRename(x)) return 1;
  const uint32_t cls = x->info ? x->info->class_bits : 0;
  if ((cls & INSTR_CLASS_RESERVE) && (cls & INSTR_CLASS_STORE)) return 1;
  for (MapReg* r = x->dests; r; r = r->next) {
    if (r == x->load_result && (!x->memop || x->memop->kind != MEMOP_KIND_LOAD)) continue;
    if (r->reg_class == REGCLASS_FPSCR) continue;  // a renamed FPSCR record is left as it is
    if (r->reg_class == REGCLASS_VSR || r->reg_class > REGCLASS_IOP_BIT)
      CycleCore_internal_error(x->iop, "Unknown reg type: %d", r->reg_class);
    if (!r->renamed) CycleCore_internal_error(x->iop, "writing to un-renamed %s-%d\n", RegClass_name(r->reg_class), r->reg);
    IOPRenameDest zero{};
    switch (r->reg_class) {
      case REGCLASS_CR:
        RegSB_CR_written(&zero, r);
        break;
      case REGCLASS_XER:
        RegSB_SPR_written(&zero, r);
        break;
      case REGCLASS_SPR:
        r->value = 0;
        if (r->pending) --r->pending;
        r->avail_time = x->ready_time;
        break;
      default:  // GPR, FPR, VMXR, CTR, LR, IOP_BIT
        r->value_hi = 0;
        RegSB_GPR_written(&zero, r);
        break;
    }
  }
  return 1;
}
