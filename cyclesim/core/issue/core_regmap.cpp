// The register rename map of a thread: pools, rename entries, waiters and
// the XER, CR and emask source routines.
#include "cyclesim/core/issue/core_regmap.h"

#include "common/processor/core/decode/iopdesc.h"

#include <cstring>

#include "common/processor/core/processor.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"

// Sets up and tears down a thread's rename map and resolves reads of XER fields, CR fields and the
// emask value. A field read filters the map entry through RegMap_renamer: with no renamer it
// merges the architected bits, with a finished one the record's value, and otherwise it marks the
// source in reg_status2 and leaves a waiter on the record. Waiters come from one pool shared by
// the maps. The physical-register pools belong to the first thread of a split and the others copy
// its pointers, so that thread's map must be built before theirs.
FastMalloc* RegMap_WaiterPool = nullptr;

// Indexed by field number. The five masks do not overlap and together cover the low 32 bits, so
// fields merged one after another into the same slot keep each other's bits.
const uint64_t RegSB_XerFieldMask[5] = {0x40000000ull, 0x30000000ull, 0x0F000000ull, 0x00700000ull, 0x808FFFFFull};

// ---------------------------------------------------------------------------
// Pools.

void AssetManager_init(AssetManager* p, uint32_t capacity, tsim* sim) {
  p->used = 0;
  p->capacity = capacity;
  counter_init(&p->counter, sim, "assetmanager");
}

AssetManager* AssetManager_new(uint32_t capacity, tsim* sim) {
  auto* p = static_cast<AssetManager*>(
      Tracked_Calloc(sizeof(AssetManager), sizeof(AssetManager), "AssetManager", __FILE__, __LINE__));
  AssetManager_init(p, capacity, sim);
  return p;
}

void AssetManager_cleanup(AssetManager* p) { counter_cleanup_force(&p->counter); }

void AssetManager_delete(AssetManager* p) {
  // Null is accepted. The counter is cleaned up while the memory that holds it still exists.
  if (!p) return;
  AssetManager_cleanup(p);
  Tracked_Free(p, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Maps.

namespace {

// The index is the distance from the start of the core's thread array. A thread without a core
// counts as index 0, which makes it the owner of its pools in RegMap_init.
uint32_t ThreadIndex(const CycleThreadState* t) {
  return t->core && t->core->threads ? static_cast<uint32_t>(t - t->core->threads) : 0;
}

// Threads per register split.
uint32_t PerSplit(const CycleCoreConfig* c) {
  // Zero settings count as 1, and the result is never below 1, since RegMap_init divides by it. 8
  // threads in 2 splits give 4; 2 threads in 4 splits would give 0 and become 1.
  const uint32_t threads = c->num_threads ? c->num_threads : 1;
  const uint32_t s = c->phy_regs_splits ? c->phy_regs_splits : 1;
  return threads / s ? threads / s : 1;
}

}  // namespace

void RegMap_init(CycleThreadState* t, RegMap* map) {
  const CycleCoreConfig* c = t->config;
  tsim* sim = t->core ? t->core->sim : nullptr;
  // Only the first map makes the waiter pool. It is sized by the thread count of the whole model
  // when that is known, else by this core's.
  if (!RegMap_WaiterPool) {
    const CycleCoreModels* models = CycleCore_models(t->thread ? t->thread->machine : nullptr);
    const uint32_t total = models && models->num_threads ? models->num_threads : (c->num_threads ? c->num_threads : 1);
    RegMap_WaiterPool = FastMalloc_New("regmapper", sizeof(RegWaiter), 128, static_cast<int>(8 * total));
  }
  *map = RegMap{};
  map->scoreboard = static_cast<uint64_t*>(
      Tracked_Calloc(sizeof(uint64_t) * REGSB_WORDS, sizeof(uint64_t), "RegScoreboard", __FILE__, __LINE__));
  // These three point into the map itself, so vr[n] is fpr_vr[32 + n], and a RegMap copied by
  // plain assignment would still refer to the old map's arrays.
  map->vr = &map->fpr_vr[32];
  map->fpr = map->fpr2 = &map->fpr_vr[0];
  if (c->do_reg_dependence) {
    map->entries = static_cast<MapReg*>(
        Tracked_Calloc(sizeof(MapReg) * REGMAP_ENTRIES, sizeof(MapReg), "MapReg", __FILE__, __LINE__));
    // An all-ones tag compares younger than any committed sequence, so undoing a rename whose
    // previous record is a permanent one puts that permanent record back.
    for (int k = 0; k < REGMAP_ENTRIES; ++k) map->entries[k].producer_tag = ~0ull;
    // The order GPR, CR, XER, FPR/VR, single fixes the index of each permanent record: 0, 34, 42,
    // 46 and 110 are the first ones. RegMap_resting computes the same offsets, so both must change
    // together.
    int k = 0;
    for (int i = 0; i < REGMAP_GPRS; ++i, ++k) map->gpr[i] = &map->entries[k], map->entries[k].group_index = static_cast<uint16_t>(i);
    for (int i = 0; i < REGMAP_CRS; ++i, ++k) map->cr[i] = &map->entries[k], map->entries[k].group_index = static_cast<uint16_t>(i);
    for (int i = 0; i < REGMAP_XERS; ++i, ++k) map->xer[i] = &map->entries[k], map->entries[k].group_index = static_cast<uint16_t>(i);
    for (int i = 0; i < REGMAP_FPR_VRS; ++i, ++k) map->fpr_vr[i] = &map->entries[k], map->entries[k].group_index = static_cast<uint16_t>(i);
    for (int i = 0; i < REGMAP_SINGLES; ++i, ++k) map->single[i] = &map->entries[k];
  }
  const uint32_t per = PerSplit(c);
  const uint32_t index = ThreadIndex(t);
  // The first thread of a split makes the pools. With 4 threads in 2 splits, per is 2: threads 0
  // and 2 own pools, while threads 1 and 3 take the branch below.
  if ((index & (per - 1)) == 0) {
    const uint32_t s = c->phy_regs_splits ? c->phy_regs_splits : 1;
    map->owns_pools = true;
    AssetManager* gpr = AssetManager_new(c->num_gpr_phy_regs / s, sim);
    map->pools[REGPOOL_GPR] = gpr;
    // A shared pool is one object under two indexes with the capacities added. With 120 GPRs, 40
    // SPRs and 2 splits, it holds 60 + 20 = 80 entries.
    if (c->spr_gpr_share_phy_regs) {
      gpr->capacity += c->num_spr_phy_regs / s;
      map->pools[REGPOOL_SPR] = gpr;
    } else {
      map->pools[REGPOOL_SPR] = AssetManager_new(c->num_spr_phy_regs / s, sim);
    }
    AssetManager* vmx = AssetManager_new(c->num_vmr_phy_regs / s, sim);
    map->pools[REGPOOL_VMX] = map->pools[REGPOOL_VMX2] = vmx;
    // Here the FPR references use the vector pool as it is; no FPR capacity is added to it.
    if (c->vsxr_shadow_fpr) {
      map->pools[REGPOOL_FPR] = vmx;
    } else if (c->fpr_gpr_share_phy_regs) {
      gpr->capacity += c->num_fpr_phy_regs / s;
      map->pools[REGPOOL_FPR] = gpr;
    } else {
      map->pools[REGPOOL_FPR] = AssetManager_new(c->num_fpr_phy_regs / s, sim);
    }
    map->pools[REGPOOL_FPR2] = map->pools[REGPOOL_FPR];
    map->pools[REGPOOL_CR] = AssetManager_new(c->num_cr_phy_regs / s, sim);
    map->pools[REGPOOL_XER] = AssetManager_new(c->num_xer_phy_regs / s, sim);
    map->pools[REGPOOL_FPSCR] = AssetManager_new(c->num_fpscr_phy_regs / s, sim);
  } else if (t->core && t->core->threads) {
    // Rounds the index down to the split's first thread, so thread 3 with per 2 uses thread 2.
    // Only pointers are copied and owns_pools stays false, so RegMap_destroy leaves the pools to
    // their owner.
    const CycleThreadState* first = &t->core->threads[(index / per) * per];
    std::memcpy(map->pools, first->regmap.pools, sizeof map->pools);
  }
}

void RegMap_destroy(CycleThreadState*, RegMap* map) {
  if (map->owns_pools) {
    AssetManager** p = map->pools;
    // Several indexes may name one pool, so SPR and FPR are deleted only when they differ from the
    // pools they can share. VMX2 and FPR2 are plain aliases and are not deleted separately.
    AssetManager* gpr = p[REGPOOL_GPR];
    if (p[REGPOOL_SPR] != gpr) AssetManager_delete(p[REGPOOL_SPR]);
    if (p[REGPOOL_FPR] != gpr && p[REGPOOL_FPR] != p[REGPOOL_VMX]) AssetManager_delete(p[REGPOOL_FPR]);
    AssetManager_delete(p[REGPOOL_VMX]);
    AssetManager_delete(gpr);
    AssetManager_delete(p[REGPOOL_CR]);
    AssetManager_delete(p[REGPOOL_XER]);
    AssetManager_delete(p[REGPOOL_FPSCR]);
  }
  if (map->entries) Tracked_Free(map->entries, __FILE__, __LINE__);
  if (map->scoreboard) Tracked_Free(map->scoreboard, __FILE__, __LINE__);
  *map = RegMap{};
  if (RegMap_WaiterPool) {
    FastMalloc_Delete(RegMap_WaiterPool);
    RegMap_WaiterPool = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Waiters.

namespace {

[[gnu::always_inline]] inline RegWaiter* NewWaiter(CoreIOP* op, uint64_t* slot, uint64_t mask, uint64_t argument,
                                                  uint32_t bit) {
  // Makes the pool on demand when no map has made it.
  if (!RegMap_WaiterPool) RegMap_WaiterPool = FastMalloc_New("regmapper", sizeof(RegWaiter), 128, 8);
  auto* w = static_cast<RegWaiter*>(FastMalloc_Alloc(RegMap_WaiterPool));
  w->next = nullptr;
  w->op = op;
  // The sequence taken here lets RegSB_deliver recognize an operation that was recycled for other
  // work before the value arrived.
  w->sequence = op->sequence;
  w->slot = slot;
  w->mask = mask;
  w->argument = argument;
  w->src_bit = bit;
  w->forward = nullptr;
  return w;
}

}  // namespace

// Adds at the tail, so RegSB_deliver serves waiters in the order they subscribed. The operation is
// also flagged when the producer's tag is at or beyond the thread's ref_tag.
RegWaiter* RegSB_append_waiter(MapReg* e, CoreIOP* op, uint64_t* slot, uint64_t mask, uint64_t argument,
                               uint32_t bit) {
  RegWaiter* w = NewWaiter(op, slot, mask, argument, bit);
  if (e->tail) e->tail->next = w;
  else e->head = w;
  e->tail = w;
  if (op->thread && e->producer_tag >= op->thread->ref_tag) op->flags |= CORE_IOP_YOUNG_PRODUCER;
  return w;
}

// Adds to the separate last-in, first-out stack, which RegSB_deliver does not walk.
// RegSB_test_emask waits this way because it has no slot to fill.
RegWaiter* RegSB_push_waiter(MapReg* e, CoreIOP* op, uint64_t* slot, uint64_t mask, uint64_t argument,
                             uint32_t bit) {
  RegWaiter* w = NewWaiter(op, slot, mask, argument, bit);
  w->next = e->stack;
  e->stack = w;
  return w;
}

// ---------------------------------------------------------------------------
// Sources.

namespace {

// Bits outside the mask are left alone, which lets one slot collect several fields.
void Merge(uint64_t* slot, uint64_t mask, uint64_t value) { *slot = (*slot & ~mask) | (value & mask); }

uint64_t ArchXer(const CoreIOP* op) {
  return op->thread && op->thread->thread ? op->thread->thread->XER.value : 0;
}
uint64_t ArchCr(const CoreIOP* op) {
  return op->thread && op->thread->thread ? op->thread->thread->CR.value : 0;
}
RegMap* MapOf(CoreIOP* op) { return op->thread ? &op->thread->regmap : nullptr; }

}  // namespace

MapReg* RegMap_renamer(const RegMap* map, MapReg* e) {
  // A pointer into the entries array is a permanent record and gives null, so callers fall back to
  // the architected value. Without that array, any entry that is set is a renamer.
  if (e && map && map->entries && e >= map->entries && e < map->entries + REGMAP_ENTRIES) return nullptr;
  return e;
}

// Takes the address of a map slot, not its contents, and finds the array it lies in. The address
// of vr[3] is that of fpr_vr[35], which gives entry 46 + 35 = 81; single[REGMAP_CTR] gives 111.
MapReg* RegMap_resting(RegMap* map, MapReg* const* entry) {
  if (!map || !map->entries) return nullptr;
  const auto in = [entry](MapReg* const* first, int count) { return entry >= first && entry < first + count; };
  int k = 0;
  if (in(map->gpr, REGMAP_GPRS)) return &map->entries[entry - map->gpr];
  k += REGMAP_GPRS;
  if (in(map->cr, REGMAP_CRS)) return &map->entries[k + (entry - map->cr)];
  k += REGMAP_CRS;
  if (in(map->xer, REGMAP_XERS)) return &map->entries[k + (entry - map->xer)];
  k += REGMAP_XERS;
  if (in(map->fpr_vr, REGMAP_FPR_VRS)) return &map->entries[k + (entry - map->fpr_vr)];
  k += REGMAP_FPR_VRS;
  if (in(map->single, REGMAP_SINGLES)) return &map->entries[k + (entry - map->single)];
  return nullptr;
}

void RegSB_read_xer_field(CoreIOP* op, uint64_t* slot, int field, MapReg* e) {
  const uint64_t m = RegSB_XerFieldMask[field];
  const uint32_t b = RegSB_xer_bit(field);
  op->src_mask |= b;
  if (op->iop) op->iop->src_valid |= b;  // the semantic routine may read it
  e = RegMap_renamer(MapOf(op), e);
  if (!e) {
    Merge(slot, m, ArchXer(op));
    return;
  }
  if (!e->pending) {
    Merge(slot, m, e->value);
    if (e->avail_time > op->ready_time) op->ready_time = e->avail_time;
    return;
  }
  // The value is still to come. With no known time either, the source is also marked in
  // reg_status1; with a known time it only pushes ready_time back.
  if (e->avail_time == 0) op->reg_status1 |= b;
  else if (e->avail_time > op->ready_time) op->ready_time = e->avail_time;
  op->reg_status2 |= b;
  RegSB_append_waiter(e, op, slot, m, 0, b);
}

void RegSB_read_field(CoreIOP* op, uint64_t* slot, int field) {
  RegMap* map = MapOf(op);
  RegSB_read_xer_field(op, slot, field, map ? map->xer[field] : nullptr);
}
void RegSB_read_field0(CoreIOP* op, uint64_t* slot) { RegSB_read_field(op, slot, 0); }
void RegSB_read_field1(CoreIOP* op, uint64_t* slot) { RegSB_read_field(op, slot, 1); }
void RegSB_read_field2(CoreIOP* op, uint64_t* slot) { RegSB_read_field(op, slot, 2); }
void RegSB_read_field3(CoreIOP* op, uint64_t* slot) { RegSB_read_field(op, slot, 3); }
void RegSB_read_field4(CoreIOP* op, uint64_t* slot) {
  RegMap* map = MapOf(op);
  // Field 4 has no slot in map->xer. Its writer is in word 2 of the scoreboard, the record word of
  // SPR 1, which is the XER.
  MapReg* e = map && map->scoreboard ? reinterpret_cast<MapReg*>(static_cast<uintptr_t>(map->scoreboard[2])) : nullptr;
  RegSB_read_xer_field(op, slot, 4, e);
}

void RegSB_read_cr_source(CoreIOP* op, uint64_t* slot, int field, uint32_t b) {
  const uint64_t m = RegSB_cr_mask(field);
  op->src_mask |= b;
  if (op->iop) op->iop->src_valid |= b;
  RegMap* map = MapOf(op);
  MapReg* e = map ? RegMap_renamer(map, map->cr[field]) : nullptr;
  if (!e) {
    Merge(slot, m, ArchCr(op));
    return;
  }
  const CycleCoreConfig* c = op->thread ? op->thread->config : nullptr;
  // Raises ready_time to the producer's time plus the unit-to-unit delay, or past the write-to-use
  // gap when the operation would start inside it. An unknown producer kind adds no delay.
  const auto raise = [&] {
    if (!c || e->producer_kind >= CORE_UNIT_TYPES) {
      if (e->avail_time > op->ready_time) op->ready_time = e->avail_time;
      return;
    }
    // Source bit 8 of an operation with an alternate unit is timed for that unit, the other
    // sources for its main one.
    const uint8_t consumer = (op->flags & CORE_IOP_ALT_KIND) && b == 8 ? op->alt_unit_kind : op->unit_kind;
    const uint32_t delay = consumer < CORE_UNIT_TYPES ? c->unit_delay[e->producer_kind][consumer] : 0;
    const uint64_t r = e->avail_time + delay;
    if (op->ready_time < r) op->ready_time = r;
    else if (op->ready_time < r + c->write2use_delay[e->producer_kind]) op->ready_time = r + c->write2use_delay[e->producer_kind];
  };
  if (!e->pending) {
    Merge(slot, m, e->value);
    raise();
    return;
  }
  if (e->avail_time == 0) op->reg_status1 |= b;
  else raise();
  op->reg_status2 |= b;
  RegSB_append_waiter(e, op, slot, m, 0, b);
}

void RegSB_read_cr_bi(CoreIOP* op, uint32_t operand) {
  // Operand 14 gives field 3: source bit 0x80000, and bits 0xF0000 of the CR merged into
  // cr_source.
  const int f = static_cast<int>((operand >> 2) & 7);
  RegSB_read_cr_source(op, &op->cr_source, f, RegSB_cr_bit(f));
}
void RegSB_read_cr_bf(CoreIOP* op, uint32_t operand) {
  const int f = static_cast<int>((operand >> 8) & 7);
  RegSB_read_cr_source(op, &op->cr_source, f, RegSB_cr_bit(f));
}

// While the value is pending, the result is 1 and a waiter goes on the stack, so the comparison
// with emask_expected is not made here. Otherwise the current value, cut to 8 bits, decides.
int RegSB_test_emask(CoreIOP* op, uint32_t b, MapReg* e) {
  op->src_mask |= b;
  const CycleCoreConfig* c = op->thread ? op->thread->config : nullptr;
  e = RegMap_renamer(MapOf(op), e);
  if (e && e->pending) {
    // With emask_stall_at_commit set, an operation without CORE_IOP_EMASK_STALL gets no status
    // bits, so this source does not show as outstanding in them.
    if (!(c && c->emask_stall_at_commit && !(op->flags & CORE_IOP_EMASK_STALL))) {
      op->reg_status1 |= b;
      op->reg_status2 |= b;
    }
    RegSB_push_waiter(e, op, nullptr, 0, 0, b);
    return 1;
  }
  op->emask_current = e ? static_cast<uint8_t>(e->value) : (op->thread ? op->thread->emask_value : 0);
  return op->emask_current == op->emask_expected ? 1 : 0;
}
