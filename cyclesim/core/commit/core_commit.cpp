// Completion and commit: operations report their completion into their
// group, complete groups become ready with a commit time, and each GCT's
// "commit" job commits the ready groups in order, counts the architected
// instructions, fires the commit events and takes interrupts at
// instruction boundaries.
#include <cstring>

#include "common/common/runtime/callback.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/run_control.h"
#include "common/processor/core/sem/semantics.h"
#include "common/tcl/core/triggers.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"

namespace {

constexpr int kEmitTagInstructions = 5;

uint64_t Now(const CycleThreadState* c) {
  return c && c->thread ? Machine_CurrentTicks(c->thread->machine) : 0;
}
uint64_t Cycle(const CycleCoreConfig* c) { return c ? CycleCore_ticks_per_cycle(c) : 1; }

[[noreturn]] void Fail(CoreIOP* op, const char* text) { CycleCore_internal_error(op ? op->iop : nullptr, "%s", text); }


bool HasException(const CoreIOP* op) {
  return (op->flags & CORE_IOP_DELAYED_FLUSH) || (op->iop && op->iop->pending_exceptions);
}

void Put64(emit_data* record, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}
void Put32(emit_data* record, int offset, uint32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

void EmitCommit(CycleThreadState* c, IOPDesc* r) {
  emit_data* e = Emit_Next_Record();
  if (!e) return;
  Emit_Record_Header(e, kEmitTagInstructions, c->thread);
  Put64(e, 24, r->fetch.ea);
  Put64(e, 32, r->fetch.erat_word2);
  Put64(e, 40, r->fetch.ra);
  Put32(e, 48, r->word);
  Put32(e, 52, r->info ? r->info->class_bits : 0);
  Emitter_Publish(e);
}

// The instruction limits of the thread and of the machine, inline where an
// instruction commits: it runs for nearly every operation.
[[gnu::always_inline]] inline void CountInstruction(CycleThreadState* c) {
  ThreadState* t = c->thread;
  if (!t) return;
  GenericMachine* m = t->machine;
  ++t->instruction_count;
  if (m) ++m->instruction_count;
  if (t->instruction_count >= t->instruction_limit) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    t->instruction_limit = ~0ull;
    if (DebugFlag_Level[DEBUG_EVENTS] > 0)
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(t->instruction_count));
  }
  if (m && m->instruction_count >= Machine_Instruction_Limit(m)) {
    Sim_Stop(SIM_STOP_INSTRUCTION_COUNT);
    Machine_Set_Instruction_Limit(m, ~0ull);
    if (DebugFlag_Level[DEBUG_EVENTS] > 0)
      DEBUG_MESSAGE("EVENTS", nullptr, t, "** finished running %lld instructions **",
                    static_cast<long long>(m->instruction_count));
  }
}

// Gives a branch's queue entry back to its thread's queue.
void BIQ_release(CycleThreadState* c, CoreIOP* op) {
  BIQEntry* e = op->biq;
  BIQInfo* q = c->biq;
  op->biq = nullptr;
  if (!e || !q) return;
  if (q->used == 0) INTERNAL_ERROR("cyclesim/core/core_frontend", 165, "BIQ_FREE: nothing to free.");
  BIQ_release(q, e);
  if (q->counter) counter_set(q->counter, 0);
}

void InstrIndexCount(const CycleThreadState* c, StatsBucket* b, const CoreIOP* op) {
  const CycleCoreConfig* cfg = c->config;
  if (!op->info || !cfg || !cfg->instr_table) return;
  const ptrdiff_t k = op->info - cfg->instr_table;
  if (k >= 0 && static_cast<uint64_t>(k) < b->instr_count) ++StatsBucket_instr_counts(b)[k];
}

}  // namespace

// ---------------------------------------------------------------------------
// Completion.

namespace {

inline void MakeReady(GCT* gct, InstGroup* g, uint64_t next_earliest, uint64_t now) {
  const CycleCoreConfig* c = gct->config;
  uint64_t t = g->earliest_commit;
  StatsBucket* b = g->thread ? g->thread->bucket : nullptr;
  for (CoreIOP* x = g->first; x; x = x->group_next) {
    if (x->complete_time > t) {
      if (b && x->op_type < 25) b->c.commit_lost[x->op_type] += x->complete_time - t;
      t = x->complete_time;
    }
    if (x == g->last) break;
  }
  g->ready = 1;
  g->commit_time += c->commit_stages;
  if (g->commit_time < now) g->commit_time = now;
  if (g->next) g->next->earliest_commit = next_earliest;
  counter_clear_at(gct->head_completed, g->commit_time);
}

// The body of GCT_mark_ready, inline where an operation completes.
[[gnu::always_inline]] inline void MarkReady(GCT* gct) {
  InstGroup* head = gct->head;
  // Groups become ready from the head on: nothing is ready while the head
  // still waits for an operation.
  if (!head || head->remaining != 0) return;
  const uint64_t now = head->thread ? Now(head->thread) : 0;
  const uint32_t G = gct->config->groups_per_cycle;
  InstGroup* at = head;
  if (G > 1) {  // 1
    uint32_t n = 1;
    for (InstGroup* g = head; g; g = g->next) {
      at = g;
      if (g->remaining != 0) break;
      if (g->ready) {
        if (g->exception) break;
      } else {
        MakeReady(gct, g, now, now);
      }
      if (++n > G || !g->next) break;
    }
  }
  if (at && at->remaining == 0 && !at->ready) MakeReady(gct, at, now + Cycle(gct->config), now);  // 2
}

}  // namespace

void GCT_mark_ready(GCT* gct) { MarkReady(gct); }

void IOP_complete(CoreIOP* op, CycleCoreConfig*, uint64_t t) {
  if (op->flags & CORE_IOP_COMPLETED) Fail(op, "IOP_complete: already done.");  // 1
  op->flags |= CORE_IOP_COMPLETED;
  if (CoreTrace_on()) CoreTrace_completion(op);
  op->complete_time = t;
  InstGroup* g = op->group;
  if (!g || g->remaining == 0) return;  // 2
  --g->remaining;
  if (t > g->commit_time) g->commit_time = t;
  if (HasException(op) && (!g->exception || g->exception->sequence > op->sequence)) g->exception = op;  // 3
  if (g->exception) {  // 4
    bool done = true;
    for (CoreIOP* x = g->first; x; x = x->group_next) {
      if (!(x->flags & CORE_IOP_COMPLETED)) {
        done = false;
        break;
      }
      if (x == g->exception) break;
    }
    if (done) g->remaining = 0;
  }
  if (g->remaining == 0 && op->thread && op->thread->gct) MarkReady(op->thread->gct);  // 5
}

// ---------------------------------------------------------------------------
// Commit.

namespace {

// The body of IOP_free, inline where an operation commits.
[[gnu::always_inline]] inline void FreeIOP(CoreIOP* op) {
  if (MemOP* m = op->memop) {  // 1
    if (m->flags & MEMOP_COMMITTED) {
      m->flags |= MEMOP_OWNS_IOP;
      return;
    }
    m->iop = nullptr;
    op->memop = nullptr;
  }
  if (!(op->flags & CORE_IOP_ALLOCATED)) Fail(op, "IOP_free: already free'd");  // 2
  op->flags &= ~(CORE_IOP_EXEC_FLAGS | CORE_IOP_ALLOCATED);
  ++op->sequence;
  if (op->iop) ++op->iop->sequence;
  op->group = nullptr;
  op->group_next = nullptr;
  op->biq = nullptr;
  if (op->flags & CORE_IOP_NOT_POOLED) return;
  CycleCoreState* core = op->thread ? op->thread->core : nullptr;
  if (!core) return;
  op->next = core->free_iops;
  core->free_iops = op;
}

}  // namespace

int IOP_commit(CoreIOP* op) {
  CycleThreadState* c = op->thread;
  IOPDesc* r = op->iop;
  const int reason = CycleCore_commit_check(op);  // 1
  if (reason) {
    if (CoreTrace_on()) CoreTrace_failed(op);
    return reason;
  }
  // A bc+8 nullified operation leaves no trace of an instruction: no
  // listeners, no count, no record, no trigger.
  const bool nullified = (op->flags & CORE_IOP_NULLIFIED) != 0;
  if (!nullified && r) Event_Instruction_Commit_Fire(r, 0);  // 2
  if (CoreTrace_on()) CoreTrace_commit(op, Now(c));
  if (CoreTrace_instructions_on() && !nullified) CoreTrace_complete(op);
  if (op->flags & CORE_IOP_HOLDS_EAT) {  // 3
    op->flags &= ~CORE_IOP_HOLDS_EAT;
    CycleThread_release_eat(c);
  }
  if (MemOP* m = op->memop) {  // 4
    if (m->flags & MEMOP_SRQ_OP) MMU_SRQ_commit(c->mmu, op);
    else MMU_LRQ_commit(c->mmu, op);
  }
  const int16_t position = r ? r->crack_position : 0;  // 5
  c->last_committed_sequence = op->sequence;
  c->last_committed_position = position;
  StatsBucket* b = c->bucket;
  if (b) {
    ++b->c.committed_iops;
    InstrIndexCount(c, b, op);
  }
  if (!op->group || op->group->first == op || position >= 0) c->last_committed_type = op->op_type;
  if (position == 0) {  // 6
    ThreadState* t = c->thread;
    if (!nullified) {
      if (b && c->last_committed_type < 25) ++b->c.committed_by_class[c->last_committed_type];
      if (r) c->committed_pc = r->next_pc;
      if (t) {
        // The architected program counter is the next instruction to commit.
        t->PC.value = c->committed_pc;
        t->PC.valid = 1;
      }
      CountInstruction(c);
    } else if (r) {
      c->committed_pc = r->next_pc;
      if (t) t->PC.value = c->committed_pc;
    }
  }
  if (op->biq) {  // 7
    if (op->biq->bc_plus_8) c->last_committed_position = -1;
    if (c->bp_branch == op && c->bp_branch_sequence == op->sequence) {
      BranchOutcome o{r ? r->word : 0, r ? r->pc : 0, r ? r->next_pc : 0, r ? r->taken : uint8_t{0}, op->biq};
      if (c->bpred) {
        BranchPred_count_into(c->bpred, op->bucket ? &op->bucket->c.bp : nullptr);
        BranchPred_resolve_update(c->bpred, &o);
      }
      c->bp_branch = nullptr;
    }
    BIQ_release(c, op);
  }
  if (!nullified && r) {
    if (Emitter_Tag_Enabled(kEmitTagInstructions)) EmitCommit(c, r);  // 8
    if (r->trigger_flags) CycleCore_commit_triggers(r);               // 9
    GenericMachine* m = c->thread ? c->thread->machine : nullptr;
    if (m && m->triggers && m->triggers->pc_count) Processor_Hooks.triggers.find_pcs(m, r->pc, c->thread, 1);
  }
  // A stop its semantic routine raised (a program's exit, a breakpoint
  // call) takes effect now that the operation is architected.
  CycleThread_release_held_stop(c, op->sequence, 0);
  FreeIOP(op);  // 10
  return 0;
}

void MMU_SRQ_commit(MMU* mmu, CoreIOP* op) {
  MemOP* m = op->memop;
  if (!m || !mmu) return;
  if (m->flags & MEMOP_SENT) return;  // already draining or drained
  m->ready_time = Now(op->thread) + mmu->config->pre_stq_delay;
  m->flags |= MEMOP_COMMITTED;
  if (mmu->srq_some_ready) counter_set(mmu->srq_some_ready, 0);
}

void IOP_free(CoreIOP* op) { FreeIOP(op); }

CoreIOP* CycleCore_find_iop(CycleThreadState* c, uint64_t sequence) {
  if (!c) return nullptr;
  if (c->gct)
    for (InstGroup* g = c->gct->head; g; g = g->next) {
      if (g->thread != c) continue;
      for (CoreIOP* x = g->first; x; x = x->group_next) {
        if (x->sequence == sequence) return x;
        if (x == g->last) break;
      }
    }
  if (c->ddq)
    for (InstGroup* g = c->ddq->head; g; g = g->next) {
      if (g->thread != c) continue;
      for (CoreIOP* x = g->first; x; x = x->group_next) {
        if (x->sequence == sequence) return x;
        if (x == g->last) break;
      }
    }
  return nullptr;
}

void CycleThread_set_state(CycleThreadState* c, uint8_t state) {
  if (c) c->state = state;
}

namespace {

// One pass of the commit loop; returns with the GCT's state updated. `last`
// is the time of the previous pass.
void CommitPass(GCT* gct, uint64_t& last) {
  const CycleCoreConfig* cfg = gct->config;
  InstGroup* head = gct->head;
  CycleThreadState* c = head ? head->thread : nullptr;
  const uint64_t T = c ? Now(c) : last;
  uint64_t next_pc = 0;
  bool interrupts = false;
  // An isync committed: what was fetched after it is fetched again, so
  // that it sees the instruction caches as the isync left them.
  bool refetch = false;
  CoreIOP* exception = nullptr;
  if (cfg->groups_per_cycle != 0) {
    if (!head || !head->ready) {  // 5
      counter_set(gct->head_completed, 1);
      last = T;
      return;
    }
    uint32_t n = 0;
    const uint32_t stops_before = Sim_StopWord;
    for (InstGroup* g = gct->head; g;) {  // 6
      c = g->thread;
      if (g->commit_time > T) {  // a
        current_wait_until(g->commit_time);
        last = T;
        return;
      }
      CoreIOP* x = g->exception;
      if (x && !(x->flags & CORE_IOP_DELAYED_FLUSH) && !cfg->partial_group_flush && g->first && g->last &&
          g->first->iop && g->last->iop && g->first->iop->pc != g->last->iop->pc) {  // b
        uint16_t count = 0;
        for (CoreIOP* y = g->first; y; y = y->group_next) {
          if (y->iop && y->iop->crack_position == 0) ++count;
          if (y == g->last) break;
        }
        CoreIOP* first = g->first;
        CycleCore_flush(c, first->sequence, first->iop->pc, FLUSH_INTR);
        c->single_inst_groups = count;
        last = T;
        return;
      }
      if (c->bucket) {  // c
        ++c->bucket->c.committed_groups;
        c->bucket->c.elapsed += T - c->last_commit_time;
      }
      c->last_commit_time = T;
      uint16_t k = 0;  // d
      for (CoreIOP* y = g->first; y && y != x;) {
        CoreIOP* younger = y == g->last ? nullptr : y->group_next;
        const uint64_t seq = y->sequence;
        g->first = y;
        // An instruction a later part of which would be refused comes back
        // before any of it commits.
        const bool isync = y->info && y->info->semantic == semantic_isync;
        int r = CycleCore_instruction_check(y, x);
        if (!r) r = IOP_commit(y);
        if (!r && isync) refetch = true;
        if (r) {
          // Refused, it is still in flight: its record is read only now.
          const uint64_t pc = y->iop ? y->iop->pc : 0;
          g->count = static_cast<uint16_t>(g->count - k);
          CycleCore_flush(c, seq, pc, static_cast<uint32_t>(r));
          last = T;
          return;
        }
        ++k;
        g->first = younger;
        if (!younger) g->last = nullptr;
        y = younger;
      }
      if (x) {  // e
        // A system call is an instruction the functional trace shows.
        if (CoreTrace_instructions_on() && !(x->flags & CORE_IOP_DELAYED_FLUSH)) CoreTrace_complete(x);
        if (!(x->flags & CORE_IOP_DELAYED_FLUSH) && x->iop && x->iop->pending_exceptions) FlushException(x->iop);
        g->first = x;
        g->count = static_cast<uint16_t>(g->count - k);
        c->last_committed_position = 0;
        next_pc = x->iop ? x->iop->pc : 0;
        exception = x;
        interrupts = true;
        break;
      }
      if (g != gct->head) Fail(nullptr, "GCT_remove: messed up.");  // f
      InstGroup* newhead = g->next;
      gct->head = newhead;
      if (!newhead) gct->tail = nullptr;
      if (newhead) {
        newhead->previous = nullptr;
        const CoreIOP* l = newhead->last;
        if (l && l->info && (l->info->attr_bits & INSTR_ATTR_SE)) {
          const uint64_t at = T + cfg->commit2nextNTC_delay;
          if (newhead->ntc_time < at) newhead->ntc_time = at;
        }
      }
      if (gct->groups_in_use) --gct->groups_in_use;
      if (ResPool* pool = gct->pool) {
        if (pool->used) --pool->used;
        if (pool->counter) counter_set(pool->counter, 0);
      }
      if (InstDispatchQ* d = gct->ddq; d && d->gcts_not_full) counter_set(d->gcts_not_full, 0);  // "gcts-not-full"
      if (c->groups_in_flight) --c->groups_in_flight;
      next_pc = c->committed_pc;
      CycleCoreState* core = c->core;
      g->next = core->free_groups;
      g->first = g->last = g->exception = nullptr;
      g->ready = 0;
      core->free_groups = g;
      if (c->groups_in_gct) --c->groups_in_gct;  // g
      interrupts = true;
      if (c->groups_in_gct == 0) {
        if (Sim_StopWord) current_delay_ticks(Cycle(cfg));
        IPipeline_try_unstall(c->thread, next_pc, 0);
        break;
      }
      // A stop asked for by what committed in this pass (the instruction
      // limit reached, an exit call) commits nothing more: a step of N ends
      // after N.
      if (Sim_StopWord & ~stops_before) break;
      if (refetch) break;
      if (++n >= cfg->groups_per_cycle) break;  // h
      g = gct->head;
      if (!g || !g->ready) {
        counter_set(gct->head_completed, 1);
        break;
      }
    }
  }
  if (interrupts && c) {  // 8
    if (c->last_committed_position == 0) {
      ThreadState* t = c->thread;
      if (t && t->pending && c->vorbel) {
        // A trace carries no handler to run: the run stops here.
        FATAL_ERROR(__FILE__, __LINE__, "There is no exeception handler in vorbel mode.");
        Sim_Stop(SIM_STOP_ZORVA_ERROR);
        last = T;
        return;
      }
      if (t && t->pending) {
        // At once: a delayed flush would send fetch back to next_pc after
        // the redirect to the vector below.
        CycleCore_flush_at_once(c, c->last_committed_sequence + 1, next_pc, FLUSH_INTR);
        Take_Pending_Exception(t, exception ? exception->iop : nullptr);
        // The flush sent fetch to the instruction that was next; the
        // interrupt moved the program counter to its vector.
        CycleCore_redirect_fetch(c, t->PC.value);
        // The instruction that raised it counts, as in the functional modes.
        if (exception) CountInstruction(c);
        last = T;
        return;
      }
      if (CycleCore_check_interrupts(c, exception, next_pc)) {
        last = T;
        return;
      }
    }
  }
  if (refetch && c) CycleCore_flush(c, c->last_committed_sequence + 1, c->committed_pc, FLUSH_NPC);
  if (InstGroup* h = gct->head) {  // 9
    const uint64_t one = Cycle(cfg);
    if (T + one > h->earliest_commit + cfg->commit_stages) h->earliest_commit = T + one - cfg->commit_stages;
    MarkReady(gct);
  }
  last = T;
}

}  // namespace

void GCT_remove(void* argument) {
  GCT* gct = static_cast<GCT*>(argument);
  uint64_t last = 0;
  for (;;) {
    while (counter_value(gct->head_completed) > 0) counter_wait(gct->head_completed);  // 1
    tsim* sim = tsim_active();
    const uint64_t one = Cycle(gct->config);
    if (sim && last >= tsim_now(sim)) current_wait_until(last + one);  // 2
    if (gct->flush_time && sim && gct->flush_time <= tsim_now(sim)) {  // 3
      if (gct->flush_time + gct->flush_delay > tsim_now(sim)) current_wait_until(gct->flush_time + gct->flush_delay);
      gct->flush_time = 0;
    }
    CommitPass(gct, last);
  }
}
