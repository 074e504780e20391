// Dispatch: the "inst-dq" job takes the groups of its dispatch queue in
// order, chooses each IOP's issue queue, reserves its load- or store-queue
// entry and its issue-queue slot, renames its registers, enters the group
// into the thread's completion table and hands the IOP to its issue queue
// and the load/store unit. Also the fusion of a bc+8 branch with the
// instruction it skips, and the same-cycle hazard check.
#include <algorithm>
#include <cstring>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"

namespace {

using ull = unsigned long long;

// Class bits: floating point or vector; a store's data kinds.
constexpr uint32_t kFpOrVector = 0x48040;
constexpr uint32_t kStoreDataKinds = 0x8048040;
// Attribute bits: "SD" group, serialising for the instruction time, fusable.
constexpr uint8_t kGroupSD = 2;
constexpr uint32_t kAttrTimedSerialize = 0x40;
constexpr uint32_t kAttrFusable = 0x80;
// Source bits of a fused IOP: the link to its branch, the old values.
constexpr uint32_t kFuseLink = 0x4000;
constexpr uint32_t kFuseOld = 0x8000;
constexpr int kReasonDispatch = 13;

uint64_t OneCycle(const CycleCoreConfig* c) { return c && c->td_scaling ? c->td_scaling : 1; }

tsim* SimOf(const CoreIOP* x) {
  if (x && x->thread && x->thread->core && x->thread->core->sim) return x->thread->core->sim;
  tsim_job* job = tsim_current_job();
  return job ? job->sim : nullptr;
}
uint64_t NowOf(const CoreIOP* x) {
  tsim* s = SimOf(x);
  return s ? tsim_now(s) : 0;
}
uint64_t JobNow() {
  tsim_job* job = tsim_current_job();
  return job ? tsim_now(job->sim) : 0;
}

uint32_t OpType(const CoreIOP* x) { return x->info ? x->info->optype : 0; }
uint32_t ClassBits(const CoreIOP* x) { return x->info ? x->info->class_bits : 0; }
bool FpOrVector(const CoreIOP* x) { return (ClassBits(x) & kFpOrVector) != 0; }
// A record form's mnemonic ends in ".".
bool RecordForm(const InstrInfo* info) {
  const size_t n = info ? strnlen(info->name, sizeof info->name) : 0;
  return n > 0 && info->name[n - 1] == '.';
}

// The first lane that takes the IOP's operation type.
const ConfigLaneInfo* LaneOf(const CycleCoreConfig* c, uint32_t type) {
  if (!c || !c->lanes || type >= CORE_OP_TYPES) return nullptr;
  const uint32_t lane = c->first_lane_of[type];
  return lane < c->num_lanes ? &c->lanes[lane] : nullptr;
}

const InstrInfo* NopRecord() { return IOP_Globals.nop_instr; }
bool OnNopRecord(const CoreIOP* x) {
  if (!x->info) return false;
  if (NopRecord()) return x->info == NopRecord();
  return std::strcmp(x->info->mnemonic, "nop") == 0;
}


// The IOPs of a group, oldest first.
template <typename F>
void ForEachIOP(InstGroup* g, F f) {
  for (CoreIOP* x = g->first; x; x = x == g->last ? nullptr : x->group_next) f(x);
}

// Enters the group into its thread's completion table.
[[gnu::always_inline]] inline void GCT_enter(CycleThreadState* C, InstGroup* g) {
  GCT* G = C->gct;
  ResPool* P = G->pool;
  g->gct = G;
  g->previous = G->tail;
  g->next = nullptr;
  if (G->tail)
    G->tail->next = g;
  else
    G->head = g;
  G->tail = g;
  ++G->groups_in_use;
  ++P->used;
  if (P->used >= P->capacity && P->counter) counter_set(P->counter, 1);
  if (P->used > P->capacity) CycleCore_internal_error(nullptr, "GCT overflows.");
  ++C->groups_in_gct;
}

bool PoolFull(const ResPool* P) { return P->used >= P->capacity; }

// Next-to-complete and earliest-commit times of a group dispatched now.
void StampGroup(const CycleCoreConfig* c, InstGroup* g, const CoreIOP* x, uint64_t t) {
  g->ntc_time = t + c->dispatch2NTC_delay;
  const ConfigLaneInfo* lane = LaneOf(c, OpType(x));
  g->earliest_commit = t + (lane ? lane->total_stages : 0);
}

[[gnu::always_inline]] inline void InsertMemory(CycleThreadState* C, CoreIOP* x) {
  if (CoreIOP_is_load(x))
    MMU_LRQ_insert(C->mmu, x);
  else if (CoreIOP_is_store_side(x))
    MMU_SRQ_insert(C->mmu, x);
}

// The load- or store-queue reservation of an IOP: 0 when it was flushed
// while it waited.
[[gnu::always_inline]] inline int ReserveMemory(CycleThreadState* C, CoreIOP* x) {
  if (!C->mmu) return 1;
  int reserved = -1;
  if (CoreIOP_is_load(x))
    reserved = MMU_LRQ_reserve(C->mmu, x);
  else if (CoreIOP_is_store_side(x))
    reserved = MMU_SRQ_reserve(C->mmu, x);
  if (reserved == 1) x->iq_bits |= CORE_LSQ_RESERVED;
  return reserved != 0;
}

// Waits one cycle: false when the IOP was flushed meanwhile.
bool DelayCycle(const CycleCoreConfig* c, const CoreIOP* x, uint64_t sequence) {
  current_delay_ticks(OneCycle(c));
  return x->sequence == sequence;
}

// The position of mfxer's record: every table is a copy of the static one,
// so it is the same in each; 0 when there is none.
uint32_t MfxerIndex() {
  static const uint32_t index = InstrTable_index(InstrInfo_Static.records, "mfxer");
  return index;
}

// The semantic routine of mfxer, which the XER hazard leaves alone. It is
// read from the table each time: cracking changes it.
Semantic_Fn MfxerRoutine(const CycleCoreConfig* c) {
  const uint32_t k = MfxerIndex();
  if (!k) return nullptr;
  const InstrInfo* table = c && c->instr_table ? c->instr_table : InstrInfo_Static.records;
  return table[k].semantic;
}

bool HasDest(const CoreIOP* x, int reg_class) {
  for (const MapReg* r = x->dests; r; r = r->next)
    if (r->reg_class == reg_class) return true;
  return false;
}
constexpr uint32_t kXerSourceBits = 0x1F00;   // XER fields 0 to 4
constexpr uint32_t kCrSourceBits = 0xFF0000;  // CR fields 0 to 7
bool TouchesXer(const CoreIOP* x) { return (x->src_mask & kXerSourceBits) || HasDest(x, REGCLASS_XER); }
bool TouchesCr(const CoreIOP* x) { return (x->src_mask & kCrSourceBits) || HasDest(x, REGCLASS_CR); }
bool ReadsLr(const CoreIOP* x) { return (x->src_mask & REGSB_SRC_LR) != 0; }

// ---- The dispatcher of one-IOP groups.

// Steps of each IOP, inline in the pass below; the public routines of the
// same names (after the passes) run the same bodies.
[[gnu::always_inline]] inline void ChooseIq(InstDispatchQ* D, CoreIOP* x);
[[gnu::always_inline]] inline int ReserveIq(InstIssueQ* q, CoreIOP* x, const tsim* sim);
[[gnu::always_inline]] inline void RemoveGroup(InstDispatchQ* D, InstGroup* g);
[[gnu::always_inline]] inline int Rename(CoreIOP* x, CycleCoreConfig* c, const tsim* sim);

struct PassState {
  bool drained = false;    // step l ran
  uint64_t drain_end = 0;  // when its last run ended
};

// `sim` is the dispatcher's kernel, which is also the kernel of every IOP's
// core: its time is read directly.
void DispatchPass(InstDispatchQ* D, PassState& ps, const tsim* sim) {
  CycleCoreConfig* c = D->config;
  const uint64_t cycle = OneCycle(c);
  if (c->groups_per_cycle == 0) return;
  InstGroup* g = D->head;
  if (!g) {
    counter_set(D->not_empty, 1);
    return;
  }
  CoreIOP* x = g->first;
  CycleThreadState* C = x->thread;
  ResPool* P = C->gct->pool;
  if (PoolFull(P)) {
    counter_wait(P->counter);
    return;
  }
  for (uint32_t n = 0;;) {
    // a.
    if ((g->flags & kGroupSD) && C->groups_in_gct > 0) return;
    // b.
    x->slot_release_time = 0;
    x->iq_bits = 0;
    ChooseIq(D, x);
    // c.
    if (!ReserveMemory(C, x)) return;
    // d.
    if (!ReserveIq(x->issue_queue, x, sim)) return;
    if (!Rename(x, c, sim)) return;
    // e.
    CoreIOP* previous = D->last_iop && D->last_iop->sequence == D->last_sequence ? D->last_iop : nullptr;
    const uint64_t sequence = x->sequence;
    if (DispatchQueue_hazard_delay(D, previous, x) && x->sequence != sequence) return;
    // f.
    if (CoreTrace_on()) CoreTrace_dispatch(g);
    const bool last_of_cycle = g->last_of_cycle != 0;
    RemoveGroup(D, g);
    // g, h.
    StampGroup(c, g, x, sim->now);
    GCT_enter(C, g);
    // i.
    InsertMemory(C, x);
    // j.
    const bool fp_without_memop = FpOrVector(x) && !x->memop;
    if (fp_without_memop) {
      const ConfigLaneInfo* lane = LaneOf(c, OpType(x));
      x->ready_time = std::max<uint64_t>(
          x->ready_time, sim->now + cycle + c->fixed_delay_8 + (lane ? lane->is_stages : 0));
    }
    // k.
    IssueQueue_insert(x);
    // l.
    if (!fp_without_memop && x->issue_queue) {
      const InstIssueQ* q = x->issue_queue;
      while (q->used[0] > 0 && x->sequence == sequence) current_delay_ticks(cycle);
      ps.drained = true;
      ps.drain_end = sim->now;
    }
    // m.
    D->last_dispatch = sim->now;
    D->last_iop = x;
    D->last_sequence = x->sequence;
    // n.
    if (!FpOrVector(x) && x->info && (x->info->attr_bits & kAttrTimedSerialize)) {
      current_delay_ticks(x->info->cycles);
      return;
    }
    // o.
    if (last_of_cycle) return;
    if (++n >= c->groups_per_cycle) return;
    g = D->head;
    if (!g) {
      counter_set(D->not_empty, 1);
      return;
    }
    x = g->first;
    C = x->thread;
    P = C->gct->pool;
    if (PoolFull(P)) {
      counter_wait(P->counter);
      return;
    }
  }
}

// ---- The whole-group dispatcher.

// The third unit count's operation types (floating point and vector).
bool ThirdUnitType(uint32_t type) {
  switch (type) {
    case OPT_FP: case OPT_FMUL: case OPT_FMADD: case OPT_FDIV: case OPT_FSQRT: case OPT_VMF: case OPT_VPM:
    case OPT_VSP: case OPT_SDF: case OPT_SDV: case OPT_LDF: case OPT_LDV:
      return true;
    default:
      return false;
  }
}

// The reservations of the whole group at once: waits for room in the
// load and store queues and in every issue queue the group may use; false
// when the group was flushed meanwhile.
bool HovantReserve(InstDispatchQ* D, InstGroup* g, CoreIOP* x0, uint64_t sequence, uint64_t start) {
  CycleCoreConfig* c = D->config;
  CycleThreadState* C = x0->thread;
  if (C->mmu) {
    if (!MMU_LRQ_wait_room(C->mmu, x0) || x0->sequence != sequence) return false;
    if (!MMU_SRQ_wait_room(C->mmu, x0) || x0->sequence != sequence) return false;
  }
  CycleCoreState* core = C->core;
  for (uint32_t q = 0; core && q < c->num_iqs; ++q) {
    InstIssueQ* iq = &core->iqs[q];
    if (!(c->iqs[q].op_mask & g->type_mask)) continue;
    const uint32_t k = c->num_iqs == 4 && q < 2 ? c->nonbrs_per_group : 2;
    while (iq->used[0] + k > iq->capacity[0] || iq->used[1] + k > iq->capacity[1])
      if (!DelayCycle(c, x0, sequence)) return false;
  }
  if (core && c->num_iqs == 6 && (c->iqs[4].op_mask & g->type_mask)) {
    InstIssueQ* iq = &core->iqs[4];
    while (iq->capacity[0] < iq->used[0] + 2u)
      if (!DelayCycle(c, x0, sequence)) return false;
  }
  const uint64_t passed = JobNow() - start;
  if (passed && c->iq_full_retry_delay) {
    current_delay_ticks(c->iq_full_retry_delay - passed % c->iq_full_retry_delay);
    if (x0->sequence != sequence) return false;
  }
  // The room is there: take it per IOP.
  bool ok = true;
  ForEachIOP(g, [&](CoreIOP* x) {
    if (!ok || OnNopRecord(x)) return;
    if (x->issue_queue) {
      ++x->issue_queue->reserved[x->slot & x->issue_queue->eo_split & 1];
      x->iq_bits |= CORE_IQ_RESERVED;
    }
    if (C->mmu && CoreIOP_is_load(x)) {
      ++C->mmu->lrq_reserved;
      x->iq_bits |= CORE_LSQ_RESERVED;
    } else if (C->mmu && CoreIOP_is_store_side(x)) {
      ++C->mmu->srq_reserved;
      x->iq_bits |= CORE_LSQ_RESERVED;
    }
  });
  return ok;
}

// One group: false ends the pass.
bool DispatchWholeGroup(InstDispatchQ* D, InstGroup* g, uint64_t start) {
  CycleCoreConfig* c = D->config;
  CoreIOP* x0 = g->first;
  CycleThreadState* C = x0->thread;
  GCT* G = C->gct;
  ResPool* P = G->pool;
  const uint64_t sequence = x0->sequence;
  // 2.
  if (PoolFull(P)) {
    if (c->gct_full_trigger_flush && x0->iop && x0->iop->crack_step == 0)
      CycleCore_flush(C, x0->sequence, x0->iop->pc, kReasonDispatch);
    else
      counter_set(D->gcts_not_full, 1);
    return false;
  }
  // 3.
  if (g->flags & kGroupSD) {
    while (C->groups_in_gct > 0)
      if (!DelayCycle(c, x0, sequence)) return false;
    if (!DelayCycle(c, x0, sequence)) return false;
  }
  // 4.
  ForEachIOP(g, [&](CoreIOP* x) {
    if (OnNopRecord(x)) return;
    x->slot_release_time = 0;
    x->iq_bits = 0;
    DispatchQueue_choose_iq(D, g, x);
  });
  bool ok = true;
  if (c->hovant_style_reserve) {
    ok = HovantReserve(D, g, x0, sequence, start);
  } else {
    ForEachIOP(g, [&](CoreIOP* x) {
      if (!ok || OnNopRecord(x)) return;
      ok = IssueQueue_reserve(x->issue_queue, x) && ReserveMemory(C, x);
    });
  }
  ForEachIOP(g, [&](CoreIOP* x) {
    if (!ok || OnNopRecord(x)) return;
    ok = IOP_rename(x, c) != 0;
  });
  if (!ok) return false;
  // 5.
  if (CoreTrace_on()) CoreTrace_dispatch(g);
  DispatchQueue_remove(D, g);
  if (StatsBucket* b = C->bucket) {
    const uint32_t o = P->used + 1;
    if (b->hist[HIST_GCT] && o >= 1 && o <= b->hist_sizes[HIST_GCT]) ++b->hist[HIST_GCT][o - 1];
  }
  const uint64_t now = JobNow();
  StampGroup(c, g, x0, now);
  const uint64_t mark = G->tail && G->tail->first ? G->tail->first->sequence : x0->sequence;
  GCT_enter(C, g);
  C->ref_tag = mark;
  // 6.
  ForEachIOP(g, [&](CoreIOP* x) {
    if (OnNopRecord(x)) {
      if (!(x->flags & CORE_IOP_COMPLETED)) IOP_complete(x, 0, now);
      return;
    }
    InsertMemory(C, x);
    IssueQueue_insert(x);
  });
  return true;
}

void WholeGroupPass(InstDispatchQ* D) {
  CycleCoreConfig* c = D->config;
  if (c->groups_per_cycle == 0) return;
  uint64_t start = JobNow();
  for (uint32_t n = 0; n < c->groups_per_cycle;) {
    InstGroup* g = D->head;
    if (!g) {
      counter_set(D->not_empty, 1);
      return;
    }
    // 1: a head group not ready yet is waited for.
    if (g->commit_time > JobNow()) {
      if (n > 0) return;
      current_wait_until(g->commit_time);
      start = JobNow();
      if (D->head != g) return;
    }
    const bool last_of_cycle = g->last_of_cycle != 0;
    int fp_count = 0;
    ForEachIOP(g, [&](CoreIOP* x) { fp_count += ThirdUnitType(OpType(x)) ? 1 : 0; });
    if (!DispatchWholeGroup(D, g, start)) return;
    ++n;
    // 7.
    if (c->two_cycles_fop_dispatch && fp_count > 2) current_delay_ticks(OneCycle(c));
    const uint64_t now = JobNow();
    if (now > start) {
      const uint64_t passed = now - start;
      if (c->adjust_decode_stall) {
        for (InstGroup* w = D->head; w; w = w->next) {
          if (w == D->head && w->commit_time <= start + OneCycle(c)) continue;
          w->commit_time += passed;
        }
      }
      start = now;
      n = 0;
    }
    // 8.
    if (c->decode_binds_dispatch && last_of_cycle) return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool CoreIOP_is_load(const CoreIOP* x) { return OpType(x) == OPT_LOAD; }

bool CoreIOP_is_store_side(const CoreIOP* x) {
  // Stores, cache operations and barriers.
  const uint32_t type = OpType(x);
  return type == OPT_STORE || type == OPT_STORE_SP || (ClassBits(x) & (0x1000u | 0x4u | 0x2000u)) != 0;
}

bool DispatchQueue_whole_groups(const CycleCoreConfig* c) {
  return c->insts_per_group > 1 || c->fx_st_take_iq_slot || c->fp_st_take_iq_slot;
}

void DispatchQueue_job(void* argument) {
  auto* D = static_cast<InstDispatchQ*>(argument);
  const uint64_t cycle = OneCycle(D->config);
  const tsim* sim = tsim_current_job()->sim;
  uint64_t last = 0;
  bool first = true;  // the first pass has no earlier one to keep a cycle from
  for (;;) {
    counter_wait(D->not_empty);
    if (!first && last >= sim->now) current_wait_until(last + cycle);
    first = false;
    const uint64_t start = sim->now;
    PassState ps;
    DispatchPass(D, ps, sim);
    // End of the pass.
    if (D->head && D->head->commit_time > sim->now)
      current_wait_until(D->head->commit_time);
    else if (!(ps.drained && ps.drain_end > start))
      current_delay_ticks(cycle);
    last = start;
  }
}

void DispatchQueue_group_job(void* argument) {
  auto* D = static_cast<InstDispatchQ*>(argument);
  const uint64_t cycle = OneCycle(D->config);
  uint64_t last = 0;
  bool first = true;
  for (;;) {
    counter_wait(D->not_empty);
    counter_wait(D->gcts_not_full);
    if (!first && last >= JobNow()) current_wait_until(last + cycle);
    first = false;
    const uint64_t start = JobNow();
    WholeGroupPass(D);
    last = start;
  }
}

namespace {

// The time of the IOP's kernel: `sim` when given, else found from the IOP.
uint64_t TimeOf(const tsim* sim, const CoreIOP* x) { return sim ? sim->now : NowOf(x); }

inline int ReserveIq(InstIssueQ* q, CoreIOP* x, const tsim* sim) {
  if (!q) return 1;
  const int h = x->slot & q->eo_split & 1;
  const uint64_t sequence = x->sequence;
  const uint64_t begin = TimeOf(sim, x);
  uint64_t t = q->full2use_time;
  if (q->used[h] + q->reserved[h] >= q->capacity[h]) {
    tsim_counter* not_full = h && q->not_full_odd ? q->not_full_odd : q->not_full;
    while (q->used[h] + q->reserved[h] >= q->capacity[h]) {
      if (CoreTrace_on()) CoreTrace_disp_hold_iq_full(x);
      counter_block(not_full);
      if (x->sequence != sequence) return 0;
    }
    t = std::max(TimeOf(sim, x), q->full2use_time);
  }
  if (t > begin) {
    const uint32_t retry = q->config ? q->config->iq_full_retry_delay : 0;
    if (retry) t = begin + (t - begin + retry - 1) / retry * retry;
    current_wait_until(t);
    if (x->sequence != sequence) return 0;
  }
  q->bypass_count = 0;
  ++q->reserved[h];
  x->iq_bits |= CORE_IQ_RESERVED;
  return 1;
}

}  // namespace

int IssueQueue_reserve(InstIssueQ* q, CoreIOP* x) { return ReserveIq(q, x, nullptr); }

namespace {

inline int Rename(CoreIOP* x, CycleCoreConfig* c, const tsim* sim) {
  CycleThreadState* C = x->thread;
  // 1, 3.
  RegSB_begin_rename(x);
  x->load_result = nullptr;
  x->load_result_time = 0;
  // 2.
  if (!x->info || !x->info->cycle_operands || !x->iop) {
    IOP_unmap(x);
    return 1;
  }
  // 4.
  if ((x->iop && x->iop->crack_position >= 1) || OnNopRecord(x)) return 1;
  // 5.
  const ThreadState* t = C ? C->thread : nullptr;
  if (x->iop) x->iop->so_bit = t && (t->XER.value & 0x80000000ull) ? 1 : 0;
  const InstrInfo* info = x->info;  // present: see 2
  const ConfigLaneInfo* lane = LaneOf(c, info->optype);
  uint64_t ready = TimeOf(sim, x) + (lane ? lane->issue_offset : 0);
  if (const InstIssueQ* q = x->issue_queue; q && q->stages) ready += q->stages - OneCycle(c);
  x->ready_time = ready;
  // 6.
  const uint32_t bits = info->class_bits;
  // The record forms of the floating moves copy FPSCR bits into CR field 1.
  // A record form is known by its record, not by bit 0 of the word: that bit
  // is part of the displacement of a store whose data part is a move.
  const bool move_record = (bits & 0x10000000) && RecordForm(x->info);
  if ((bits & 0x40) && (!(bits & 0x10000000) || move_record)) RegSB_read_FPSCR(x, &x->fpscr_source, REGSB_SRC_FPSCR);
  // 7.
  const uint64_t sequence = x->sequence;
  x->info->cycle_operands(x->iop);
  if (x->sequence != sequence) return 0;
  // 8.
  if (x->iop && x->iop->pending_exceptions) {
    if (const InstrInfo* nop = NopRecord()) {
      x->info = nop;
      x->iop->info = nop;
    }
    x->flags &= ~CORE_IOP_PAIR_CODE;
    IOP_unmap(x);
    if (InstIssueQ* q = x->issue_queue; q && (x->iq_bits & CORE_IQ_RESERVED)) {
      const int h = x->slot & q->eo_split & 1;
      if (q->reserved[h]) --q->reserved[h];
      x->iq_bits &= static_cast<uint8_t>(~CORE_IQ_RESERVED);
    }
    return 1;
  }
  // The summary-overflow bit taken above is what a CR result or an XER
  // read of this IOP saw; commit checks it. A CR result takes it even when
  // the IOP writes XER too (addic. writes CA); an XER read alone does not
  // when the IOP writes XER.
  bool cr_result = false, xer_result = false;
  for (const MapReg* r = x->dests; r; r = r->next) {
    cr_result |= r->reg_class == REGCLASS_CR;
    xer_result |= r->reg_class == REGCLASS_XER;
  }
  if (cr_result || (x->src_mask & kXerSourceBits && !xer_result)) x->flags |= CORE_IOP_USES_SO;
  const uint32_t type = OpType(x);
  // A load's own result record: the target its operand routine renamed,
  // whose result time is the load's data time (its consumers wake by it).
  if ((ClassBits(x) & INSTR_CLASS_LOAD) && type == OPT_LOAD && x->rec_rt.renamed && x->rec_rt.reg_class == REGCLASS_GPR)
    x->load_result = &x->rec_rt;
  // 9.
  if (type >= OPT_FP && type <= OPT_FSQRT) {
    x->fpscr_mask = 0;
    x->plain_fpscr_write = 0;
    if (!x->rec_fpscr.renamed && !RegSB_rename_FPSCR(x, &x->rec_fpscr)) return 0;
  }
  // 10.
  if (x->flags & CORE_IOP_FUSE_BRANCH) {
    if (C) C->pending_fusion = x;
    RenameRec_free_waiters(&x->fusion);
    x->fusion.producer_tag = x->sequence;
    x->fusion.owner = x;
  } else if (C && C->pending_fusion) {
    IFusion_fuse(C, x);
  }
  return 1;
}

}  // namespace

int IOP_rename(CoreIOP* x, CycleCoreConfig* c) { return Rename(x, c, nullptr); }

void IFusion_fuse(CycleThreadState* C, CoreIOP* x) {
  CoreIOP* B = C->pending_fusion;
  // 1.
  if (!x->info || !(x->info->attr_bits & kAttrFusable))
    CycleCore_internal_error(x->iop, "IFusion_fuse: iop is unfusable");
  // 2.
  RegSB_add_waiter(C, &B->fusion, x, nullptr, 0, 0, kFuseLink);
  x->reg_status1 |= kFuseLink;
  x->reg_status2 |= kFuseLink;
  // 3.
  int k = 0;
  for (MapReg* d = x->dests; d; d = d->next, ++k) RegSB_read_old_value(x, d, kFuseOld << k);
  // 4.
  C->pending_fusion = nullptr;
}

void FuseQ_release(MapReg* r, CycleCoreConfig* c) {
  const uint64_t t = JobNow() + (c ? c->unit_delay[UNIT_BRU][UNIT_FXU] : 0);
  const uint8_t direction = static_cast<uint8_t>(r->value & 0xFF);
  RegWaiter* list = r->head;
  r->head = r->tail = nullptr;
  for (RegWaiter* w = list; w; w = w->next) {
    CoreIOP* y = w->op;
    if (!y || y->sequence != w->sequence) continue;
    y->reg_status2 &= ~w->src_bit;
    if (!(y->iq_bits & CORE_IQ_HELD)) CycleCore_internal_error(y->iop, "FuseQ_release: fused not in IQ yet.");
    y->element_kind = static_cast<uint8_t>(2 * direction);
    y->reg_status1 &= ~w->src_bit;
    IOP_source_ready(y, w->src_bit, t, c);
  }
  // Every waiter goes back to the pool.
  MapReg taken{};
  taken.head = list;
  RenameRec_free_waiters(&taken);
}

namespace {

inline void RemoveGroup(InstDispatchQ* D, InstGroup* g) {
  if (D->head != g) CycleCore_internal_error(nullptr, "DispatchQueue_remove: out of order.");
  D->head = g->next;
  if (!D->head) D->tail = nullptr;
  g->next = nullptr;
  if (g->last_of_cycle) {
    if (D->count) --D->count;
    counter_set(D->not_full, 0);
    if (D->count == 0) counter_set(D->not_empty, 1);
  }
}

inline void ChooseIq(InstDispatchQ* D, CoreIOP* x) {
  const CycleCoreConfig* c = D->config;
  const uint32_t type = OpType(x);
  const uint32_t* map = D->iq_map;
  if (c->issueq_map_use_slot_id && c->slot_iq_maps && x->slot < c->insts_per_group)
    map = c->slot_iq_maps[x->slot].entry;
  CycleCoreState* core = x->thread ? x->thread->core : nullptr;
  InstIssueQ* q = D->first_iq;
  if (map && core && core->iqs && type < CORE_OP_TYPES) {
    const int chosen = IssueQueue_choose(c, core->iqs, map[type], x, x->unit_kind, &D->iq_choice);
    if (chosen >= 0) q = &core->iqs[chosen];
  }
  x->issue_queue = q;
  // Its lane, the first of its operation type: the lane's issue offset
  // times its insertion and its wake-ups.
  const uint32_t first = type < CORE_OP_TYPES ? c->first_lane_of[type] : 0;
  x->lane = core && core->eqs && first < core->num_eqs ? &core->eqs[first] : nullptr;
  if (!(x->flags & CORE_IOP_DUAL_STORE)) return;
  // A split store's data lane and unit type.
  const uint32_t bits = ClassBits(x) & kStoreDataKinds;
  int sd_type;
  uint8_t unit;
  if (!bits) {
    sd_type = OPT_SDI;
    unit = UNIT_FXU;
  } else if (c->my_special) {
    sd_type = OPT_SDF;
    unit = UNIT_VMU;
  } else if (bits == 0x40) {
    sd_type = OPT_SDF;
    unit = UNIT_FPU;
  } else {
    sd_type = OPT_SDV;
    unit = UNIT_VMU;
  }
  // Its address and data issue apart: the issue queue gives it a
  // store-data element of the data's unit type.
  x->flags |= CORE_IOP_SPLIT_STORE;
  x->sd_lane = c->first_lane_of[sd_type];
  x->alt_unit_kind = unit;
  x->sd_unit_type = unit;
  x->data_element = nullptr;
}

}  // namespace

void DispatchQueue_remove(InstDispatchQ* D, InstGroup* g) { RemoveGroup(D, g); }

void DispatchQueue_choose_iq(InstDispatchQ* D, InstGroup*, CoreIOP* x) { ChooseIq(D, x); }

int DispatchQueue_hazard_delay(InstDispatchQ* D, CoreIOP* previous, CoreIOP* x) {
  if (!previous || previous->thread != x->thread) return 0;
  const CycleCoreConfig* c = D->config;
  const uint64_t now = JobNow();
  if (TouchesXer(previous) && TouchesXer(x) && !(x->info && x->info->semantic == MfxerRoutine(c))) {
    const uint64_t until = D->last_dispatch + 2 * OneCycle(c);
    if (until <= now) return 0;
    current_wait_until(until);
    return 1;
  }
  if (now != D->last_dispatch) return 0;
  if ((TouchesCr(previous) && TouchesCr(x)) || (ReadsLr(previous) && ReadsLr(x)) ||
      (previous->memop && FpOrVector(x))) {
    current_delay_ticks(OneCycle(c));
    return 1;
  }
  return 0;
}
