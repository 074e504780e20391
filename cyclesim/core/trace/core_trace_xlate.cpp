// Translation in a trace-driven run: the trace gives the real addresses, and
// the core keeps its own ERATs and TLB filled from them, so that a trace's
// fetches and data accesses meet the ERAT and TLB misses their addresses
// would meet.
#include <cstring>

#include "common/processor/core/translation/erat.h"
#include "common/processor/core/translation/hpt.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/translation/tlb.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace {

uint64_t Mask(unsigned shift) { return shift >= 64 ? ~0ull : (1ull << shift) - 1; }

uint64_t Now(const CycleThreadState* c) {
  const CycleCoreState* core = c ? c->core : nullptr;
  return core && core->sim ? tsim_now(core->sim) : 0;
}

}  // namespace

int CycleCore_erat_lookup(CycleThreadState* c, CoreIOP*, MemAccess* a) {
  ThreadState* t = c ? c->thread : nullptr;
  if (!t || !t->processor || !a) return 0;
  ERAT_Struct* erat = ERAT_For_Thread(t, a->kind);
  if (!erat) return 0;
  ERAT_Entry* e = ERAT_Lookup(t, erat, a->ea, a->kind);
  if (!e) return 0;
  const unsigned low = (e->mapping_shift <= 12 || e->page_shift <= 12) ? 12u : e->page_shift;
  a->ra = (e->access.ra & ~Mask(low)) | (a->ea & Mask(low));
  a->ac_attrs = e->access.ac_attrs;
  a->wimg = e->access.wimg;
  a->page_shift = static_cast<uint8_t>(e->page_shift);
  e->last_use = Now(c);
  return 1;
}

int CycleCore_vorbel_erat_miss(CycleThreadState* c, CoreIOP* op, MemAccess* a) {
  MemOP* m = op ? op->memop : nullptr;
  if (CycleCore_erat_lookup(c, op, a)) {
    if (m) m->flags &= ~MEMOP_ERAT_MISS;
    return 0;
  }
  if (m) m->flags |= MEMOP_ERAT_MISS | MEMOP_TLB_MISS;
  ThreadState* t = c->thread;
  ProcessorState* p = t->processor;
  TLB_Struct* tlb = p->tlb;
  const unsigned s = a->page_shift;
  const int large = s >= 13 ? 1 : 0;
  const uint64_t vsid = a->vsid;
  TLB_ENTRY_t* e = tlb ? TLB_FindMapping(tlb, vsid, a->ea, static_cast<int>(s), 0, 28, large, nullptr) : nullptr;
  PTE pte{};
  if (e) {
    pte.upper = e->pte_upper;
    pte.lower = e->pte_lower;
  } else {
    // Only a walk may install the trace's mapping.
    if (!op || !(op->flags & CORE_IOP_NOT_POOLED)) return XLATE_CYCLE_MISS;
    pte.upper = vsid | PTE_UPPER_V | (large ? PTE_UPPER_L : 0);
    pte.lower = a->ra;
    if (tlb) TLB_AddMapping(tlb, vsid, a->ea, static_cast<int>(s), static_cast<int>(s), 0, 28, large, &pte);
  }
  a->ra = (pte.lower & ~Mask(s)) | (a->ea & Mask(s));
  if (ERAT_Struct* erat = ERAT_For_Thread(t, a->kind))
    ERAT_AddMapping(t, erat, a, a->ea, static_cast<int>(s), pte.upper, pte.lower);
  return 0;
}

void CycleCore_vorbel_access_translate(CycleThreadState* c, CoreIOP* op, MemAccess* a, int kind) {
  a->kind = static_cast<uint16_t>(kind);
  MemOP* m = op ? op->memop : nullptr;
  if (c->config && c->config->perfect_erat) {
    if (a->page_shift > 12) a->ra = (a->ra & ~Mask(a->page_shift)) | (a->ea & Mask(a->page_shift));
    return;
  }
  // A data access whose record gave no address: all ones, or the value the
  // trace operands put in its place. Its real address is no address of the
  // trace either, so it goes to 0 too (not past the end of memory).
  const uint64_t none = 0x00FFFFFFFFFFFF00ull ^ (c->vorbel ? c->vorbel->eamask : 0);
  if (kind != MEM_ACCESS_FETCH && (a->ea == ~0ull || a->ea == none)) {
    a->ea = 0;
    a->ra = 0;
    if (m && (m->flags & MEMOP_RESERVATION)) m->status = 1;
    return;
  }
  if (CycleCore_erat_lookup(c, op, a)) return;
  if (m) {
    m->flags |= MEMOP_ERAT_MISS;
    m->status = XLATE_CYCLE_MISS;
  }
}

int CycleCore_vorbel_data_translate(CoreIOP* op, int kind) {
  if (!op) return 0;
  CycleThreadState* c = op->thread;
  if (!c || !c->thread || !c->thread->processor || !op->iop) return 1;  // nothing to translate with
  MemAccess* a = &op->iop->data;
  const uint64_t sequence = op->sequence;
  // A reissued operation translates afresh, as a semantic routine would:
  // what an earlier pass left in its record no longer holds.
  if (MemOP* m = op->memop) {
    m->flags &= ~(MEMOP_ERAT_MISS | MEMOP_TLB_MISS);
    m->status = 0;
  }
  CycleCore_vorbel_access_translate(c, op, a, kind);
  MemOP* m = op->memop;
  if (m && m->status == XLATE_CYCLE_MISS) {
    if (tsim_current_job() && c->config && c->config->erat_reload_cycles)
      current_delay_ticks(c->config->erat_reload_cycles);
    if (op->sequence != sequence) return 0;
    m->status = static_cast<uint16_t>(CycleCore_vorbel_erat_miss(c, op, a));
  }
  return op->sequence == sequence ? 1 : 0;
}
