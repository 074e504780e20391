// Translation in a trace-driven run: the trace gives the real addresses, and
// the core keeps its own ERATs and TLB filled from them, so that a trace's
// fetches meet the ERAT and TLB misses their addresses would meet. (Data
// accesses take the trace's real addresses as they are.)
#include <cstring>

#include "common/processor/erat.h"
#include "common/processor/hpt.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/processor/tlb.h"
#include "common/processor/translate.h"
#include "common/tsim/src/tsim.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"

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
  if (kind != MEM_ACCESS_FETCH && a->ea == ~0ull) {
    // The trace gave no address.
    a->ea = 0;
    if (m && (m->flags & MEMOP_RESERVATION)) m->status = 1;
    return;
  }
  if (CycleCore_erat_lookup(c, op, a)) return;
  if (m) {
    m->flags |= MEMOP_ERAT_MISS;
    m->status = XLATE_CYCLE_MISS;
  }
}
