// The register scoreboard: source reads, renames, value delivery, and the
// commit and undo routines of every register class.
#include "cyclesim/core/issue/core_regs_sb.h"

#include <type_traits>

#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/debug_flags.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_units.h"

namespace {

using ull = unsigned long long;

// Merge mask for registers taken whole. CR reads pass the mask of one field instead, so several
// fields can gather in one slot.
constexpr uint64_t kAll = ~0ull;
// The XER bits of field 4 (SO and the string byte count), and the fields'
// bits in an XER record's mask.
constexpr uint64_t kXerField4 = 0x808FFFFFull;
// Fields 0 to 3 use bits 1 << f of a record's reg, so a record with reg 0x13 writes fields 0, 1
// and 4.
constexpr int16_t kXerField4Bit = 0x10;
constexpr uint64_t kXerSummaryOverflow = 0x80000000ull;
// The bits of the FPSCR whose new value replaces the old one (the others
// under the mask are sticky).
constexpr uint32_t kFpscrReplaced = 0x7F800;

ThreadState* Arch(const CoreIOP* op) { return op->thread ? op->thread->thread : nullptr; }
// Uses op->thread without a check, unlike the helpers around it, so each caller needs an operation
// that is bound to a thread.
RegMap& Map(CoreIOP* op) { return op->thread->regmap; }
const CycleCoreConfig* Config(const CoreIOP* op) { return op->thread ? op->thread->config : nullptr; }
tsim* Sim(const CoreIOP* op) { return op->thread && op->thread->core ? op->thread->core->sim : nullptr; }
uint64_t Now(const CoreIOP* op) {
  tsim* s = Sim(op);
  return s ? tsim_now(s) : 0;
}

void Merge(uint64_t* slot, uint64_t mask, uint64_t value) { *slot = (*slot & ~mask) | (value & mask); }

// The bits are gathered per operation and mirrored to its IOPDesc; RegSB_begin_rename clears both
// before the first read.
void MarkRead(CoreIOP* op, uint32_t bit) {
  op->src_mask |= bit;
  if (op->iop) op->iop->src_valid |= bit;
}

// The consumer unit of a source: a dual-issued store's data source is read
// by its data unit.
uint8_t Consumer(const CoreIOP* op, uint32_t bit) {
  if (bit == REGSB_SRC_D && (op->flags & (CORE_IOP_DUAL_STORE | CORE_IOP_ALT_KIND))) return op->alt_unit_kind;
  return op->unit_kind;
}

[[gnu::always_inline]] inline void Timing(CoreIOP* op, const MapReg* r, uint8_t consumer) {
  const CycleCoreConfig* c = Config(op);
  uint32_t d = 0, w = 0;
  // A producer kind outside the unit table adds no delay, and then only the result time counts.
  if (c && r->producer_kind < CORE_UNIT_TYPES) {
    w = c->write2use_delay[r->producer_kind];
    if (consumer < CORE_UNIT_TYPES) d = c->unit_delay[r->producer_kind][consumer];
  }
  op->ready_time = RegSB_operand_ready(op->ready_time, r->avail_time, d, w);
}

// The source-read protocol for a record r (or none: the architected value).
// `arch` is the architected value, or a routine that reads it: most reads
// find a renamer and never need it.
template <typename Arch>
[[gnu::always_inline]] inline void ReadSource(CoreIOP* op, uint64_t* slot, MapReg* r, Arch arch, uint32_t bit,
                                             uint64_t merge, uint8_t consumer) {
  // The source is marked read in every case, even when the value is still to come.
  MarkRead(op, bit);
  r = RegMap_renamer(&Map(op), r);
  if (!r) {
    // A callable is run only here, where the architected value is really needed; a plain value was
    // computed by the caller.
    if constexpr (std::is_invocable_v<Arch>)
      Merge(slot, merge, arch());
    else
      Merge(slot, merge, arch);
    return;
  }
  if (r->pending == 0) {
    Merge(slot, merge, r->value);
    Timing(op, r, consumer);
    return;
  }
  // A known result time lets the ready time be set before the value exists. Without one the source
  // also goes into reg_status1. Either way the reg_status2 bit stays set until RegSB_deliver
  // merges the value.
  if (r->avail_time)
    Timing(op, r, consumer);
  else
    op->reg_status1 |= bit;
  op->reg_status2 |= bit;
  RegSB_add_waiter(op->thread, r, op, slot, kAll, merge, bit);
}

uint64_t ArchGPR(const CoreIOP* op, int reg) {
  const ThreadState* t = Arch(op);
  if (!t) return 0;
  // Numbers 32 and 33 are the two scratch registers beyond the architected 32, at scratch_gpr[0]
  // and [1].
  if (reg >= 32) return t->scratch_gpr[reg & 1];
  return t->GPR[reg & 31].value;
}

void SetArchGPR(CoreIOP* op, int reg, uint64_t value) {
  ThreadState* t = Arch(op);
  if (!t) return;
  if (reg >= 32)
    t->scratch_gpr[reg & 1] = value;
  else
    t->GPR[reg & 31].value = value;
}

// The IOPDesc rename slot that names a record to the semantic routines.
IOPRenameDest* SlotOf(CoreIOP* op, MapReg* rec) {
  IOPDesc* x = op->iop;
  if (!x) return nullptr;
  if (rec == &op->rec_ra) return &x->dst_ra;
  // The slot for rec_rt depends on the register class, so the class must be set before a record is
  // bound.
  if (rec == &op->rec_rt) return rec->reg_class == REGCLASS_FPR ? &x->dst_fpr : &x->dst_rt;
  if (rec == &op->rec_cr) return &x->dst_cr;
  if (rec == &op->rec_xer) return &x->dst_xer;
  if (rec == &op->rec_spr) return &x->spr_dest;
  return nullptr;
}

[[gnu::always_inline]] inline void Bind(CoreIOP* op, MapReg* rec) {
  // A vector result needs two words and takes the dst_vr slot. Other records go through SlotOf,
  // and a record without a slot stays unbound.
  if (rec == &op->rec_rt && rec->reg_class == REGCLASS_VMXR && op->iop) {
    IOPRenameDestVR& v = op->iop->dst_vr;
    v.has = 1;
    v.tag = op->sequence;
    v.scoreboard = rec;
    v.value[0] = v.value[1] = 0;
    return;
  }
  if (IOPRenameDest* s = SlotOf(op, rec)) {
    s->has = 1;
    s->sequence = op->sequence;
    s->scoreboard = rec;
    s->value = 0;
  }
}

// Waits while the full pool stays full, then takes an entry: 0 when the
// operation was recycled meanwhile.
int TakeFullPool(CoreIOP* op, AssetManager* pool, int reg_class) {
  // The operation may be recycled while this job is blocked. The saved sequence reveals that, and
  // the function then returns without touching the pool or the operation.
  const uint64_t sequence = op->sequence;
  const uint64_t start = Now(op);
  // Checked again after each wake-up, since another waiter may have taken the freed entry first.
  while (pool->used >= pool->capacity) {
    // Only a running job can block; elsewhere a full pool would never drain, so it is an internal
    // error.
    if (!tsim_current_job()) {
      CycleCore_internal_error(op->iop, "%s rename pool is full outside a job\n", RegClass_name(reg_class));
    }
    counter_block(&pool->counter);
    if (op->sequence != sequence) return 0;
  }
  if (StatsBucket* b = op->thread->bucket) {
    ++b->c.rename_stall_times[reg_class];
    b->c.rename_stall_ticks[reg_class] += Now(op) - start;
  }
  ++pool->used;
  return 1;
}

// Takes an entry of the pool, waiting while it is full: 0 when the
// operation was recycled meanwhile.
[[gnu::always_inline]] inline int TakePool(CoreIOP* op, AssetManager* pool, int reg_class) {
  // A missing pool means the class is not counted, and the rename goes ahead at once.
  if (!pool) return 1;
  if (pool->used >= pool->capacity) return TakeFullPool(op, pool, reg_class);
  ++pool->used;
  return 1;
}

void FreePool(AssetManager* pool) {
  // The count never drops below zero. After a release, the counter that TakeFullPool blocks on is
  // set, and the woken jobs check the pool again.
  if (!pool || pool->used == 0) return;
  --pool->used;
  if (pool->used < pool->capacity) counter_set(&pool->counter, 0);
}

// Makes rec the newest destination of op and, when an entry is given, the youngest renamer of that
// register. Any pool entry must have been taken already, because nothing here can wait or fail.
[[gnu::always_inline]] inline void FillRecord(CoreIOP* op, MapReg* rec, int reg_class, int reg, MapReg** entry) {
  rec->reg_class = static_cast<uint8_t>(reg_class);
  rec->reg = static_cast<int16_t>(reg);
  rec->producer_tag = op->sequence;
  // The old renamer must be saved before the entry is overwritten. Its tag is kept too, so that
  // later code can tell whether that record still belongs to the same operation.
  rec->previous = entry ? *entry : nullptr;
  rec->previous_sequence = rec->previous ? rec->previous->producer_tag : 0;
  if (entry) *entry = rec;
  rec->next = op->dests;
  op->dests = rec;
  rec->renamed = 1;
  rec->avail_time = 0;
  rec->head = rec->tail = rec->stack = nullptr;
  rec->producer_kind = op->unit_kind;
  // One write is outstanding. CR and XER renames raise this count when they add fields to the same
  // record.
  rec->pending = 1;
  rec->owner = op;
  // Tells RegSB_begin_rename which of the embedded records need clearing next time.
  op->recs_filled |= CoreIOP_record_bit(op, rec);
  rec->value = rec->value_hi = 0;
  // Comes last because Bind reads reg_class to choose the slot.
  Bind(op, rec);
}

[[gnu::always_inline]] inline int RenameInPool(CoreIOP* op, MapReg* rec, int reg_class, int reg, MapReg** entry,
                                               int pool) {
  // The pool comes first: if the operation is recycled during the wait, no record or map entry has
  // been changed.
  if (!TakePool(op, Map(op).pools[pool], reg_class)) return 0;
  FillRecord(op, rec, reg_class, reg, entry);
  return 1;
}

// SPR table entry n: {youngest record, wait counter}.
MapReg*& SprRecord(CoreIOP* op, int n) {
  // Each SPR takes two scoreboard words, so SPR 1 has its record in word 2 and its wait counter in
  // word 3.
  return *reinterpret_cast<MapReg**>(&Map(op).scoreboard[2 * n]);
}
tsim_counter*& SprCounter(CoreIOP* op, int n) {
  return *reinterpret_cast<tsim_counter**>(&Map(op).scoreboard[2 * n + 1]);
}

// Blocks while SPR entry n names a writer: 0 when the operation was recycled
// meanwhile.
int WaitSprWriter(CoreIOP* op, int n, bool is_read) {
  // An SPR has at most one writer in flight, so a second writer waits here instead of being
  // renamed over the first.
  if (!SprRecord(op, n)) return 1;
  const uint64_t sequence = op->sequence;
  const uint64_t start = Now(op);
  while (SprRecord(op, n)) {
    tsim_job* job = tsim_current_job();
    if (!job) CycleCore_internal_error(op->iop, "SPR-%d has a writer in flight outside a job\n", n);
    // The first job to block lends its own internal counter to the entry, and later waiters on the
    // same SPR block on that one. ReleaseSprEntry sets it and takes it out again.
    if (!SprCounter(op, n)) SprCounter(op, n) = &job->internal;
    counter_block(SprCounter(op, n));
    if (op->sequence != sequence) return 0;
  }
  if (StatsBucket* b = op->thread->bucket) {
    ++b->c.rename_stall_times[REGCLASS_SPR];
    b->c.rename_stall_ticks[REGCLASS_SPR] += Now(op) - start;
  }
  (void)is_read;
  return 1;
}

void ReleaseSprEntry(CoreIOP* op, int n, MapReg* rec) {
  // Does nothing when another record holds the entry. The record is removed before the counter is
  // set, so that woken jobs find the SPR free.
  if (SprRecord(op, n) != rec) return;
  SprRecord(op, n) = nullptr;
  if (tsim_counter* c = SprCounter(op, n)) {
    counter_set(c, 0);
    SprCounter(op, n) = nullptr;
  }
}

// A map entry that points to the record goes back to the previous renamer
// while that one is still in flight, else to the architected value.
void UndoEntry(CoreIOP* op, MapReg** entry, MapReg* rec) {
  // With 40 the last committed sequence, a previous record of sequence 45 returns to the entry,
  // while one of 38 gives the resting value. If a younger rename holds the entry nothing changes,
  // so operations must be undone youngest first.
  if (*entry != rec) return;
  const uint64_t committed = op->thread->last_committed_sequence;
  *entry = rec->previous && rec->previous_sequence > committed ? rec->previous : RegMap_resting(&Map(op), entry);
}

// Used at commit: a younger renamer keeps the entry, and otherwise later reads go to the
// architected register.
void ClearEntry(CoreIOP* op, MapReg** entry, MapReg* rec) {
  if (*entry == rec) *entry = RegMap_resting(&Map(op), entry);
}

void CheckWritten(CoreIOP* op, MapReg* rec) {
  if (rec->pending > 0)
    CycleCore_internal_error(op->iop, "committing to un-written %s-%d\n", RegClass_name(rec->reg_class), rec->reg);
}

uint64_t SprRead(CoreIOP* op, int n) {
  // Entries from 1024 up are internal and have no architected register, so they read as 0.
  if (n >= 1024 && n < REGSB_SPR_ENTRIES) return 0;
  if (n < 0 || n >= REGSB_SPR_ENTRIES) CycleCore_internal_error(op->iop, "Unknown spr-%d\n", n);
  IOPDesc* d = op->iop;
  if (!d) return 0;
  // The architected SPR, not the record's own source slot.
  const uint8_t slots = d->rename_slots;
  d->rename_slots = 0;
  const uint64_t value = SPR_Read(d, n);
  d->rename_slots = slots;
  return value;
}

// ---- Commit routines.

void CommitGPR(CoreIOP* op, MapReg* rec) {
  // Like most commit routines: the value must have been written, it goes to the architected
  // register, the map stops naming the record, and the physical register returns to its pool.
  CheckWritten(op, rec);
  SetArchGPR(op, rec->reg, rec->value);
  ClearEntry(op, &Map(op).gpr[rec->reg], rec);
  FreePool(Map(op).pools[REGPOOL_GPR]);
}

void CommitFPR(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  if (ThreadState* t = Arch(op)) t->FPR[rec->reg & 31].value = rec->value;
  ClearEntry(op, &Map(op).fpr[rec->reg & 31], rec);
  FreePool(Map(op).pools[REGPOOL_FPR]);
}

void CommitVMXR(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  if (ThreadState* t = Arch(op)) {
    t->VMX[rec->reg & 31].value[0] = rec->value;
    t->VMX[rec->reg & 31].value[1] = rec->value_hi;
    // Saturation is sticky: this commit sets the VSCR bit and never clears it. Only the rec_rt
    // record does so.
    if (op->saturated && rec == &op->rec_rt) t->VSCR.value |= 1u;
  }
  ClearEntry(op, &Map(op).vr[rec->reg & 31], rec);
  AssetManager* pool = Map(op).pools[REGPOOL_VMX];
  const CycleCoreConfig* c = Config(op);
  // Matches RegSB_rename_VR, which takes a pool entry only with vmx_regs_renamed. Without it there
  // is nothing to give back, and only the counter is set.
  if (c && c->vmx_regs_renamed)
    FreePool(pool);
  else if (pool)
    counter_set(&pool->counter, 0);
}

void CommitCTR(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  // The value is cut to the register's own width. CTR and LR count against the SPR pool, which
  // RegMap_init may have merged with the GPR pool.
  if (ThreadState* t = Arch(op)) t->CTR.value = rec->value & Reg64_Mask(&t->CTR);
  ClearEntry(op, &Map(op).single[REGMAP_CTR], rec);
  FreePool(Map(op).pools[REGPOOL_SPR]);
}

void CommitLR(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  if (ThreadState* t = Arch(op)) t->LR.value = rec->value & Reg64_Mask(&t->LR);
  ClearEntry(op, &Map(op).single[REGMAP_LR], rec);
  FreePool(Map(op).pools[REGPOOL_SPR]);
}

void CommitCR(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  ThreadState* t = Arch(op);
  // One record may cover several fields, each with its own map entry and pool entry. With reg
  // 0x05, fields 0 and 2 are copied and two entries are freed; field 2 has the mask 0x00F00000.
  for (int f = 0; f < 8; ++f) {
    if (!(rec->reg & (1 << f))) continue;
    const uint32_t m = 0xFu << (4 * (7 - f));
    if (t) t->CR.value = (t->CR.value & ~m) | (static_cast<uint32_t>(rec->value) & m);
    ClearEntry(op, &Map(op).cr[f], rec);
    FreePool(Map(op).pools[REGPOOL_CR]);
  }
}

// Whether rec is the OV field of an instruction's overflow (an XO form
// with OE set), which sets SO as well; an mtxer or mcrxr sets SO itself.
bool SetsSummaryOverflow(const CoreIOP* op, const MapReg* rec) {
  // Needs field 0 in the record and its bit set in the value. The word must then have primary
  // opcode 31, the OE bit and one of the listed arithmetic forms: addo, 0x7C000614 without its
  // registers, gives 266.
  if (!(rec->reg & 1) || !(rec->value & RegSB_XerFieldMask[0]) || !op->iop) return false;
  const uint32_t w = op->iop->word;
  if ((w >> 26) != 31 || !(w & 0x400)) return false;
  switch ((w >> 1) & 0x1FF) {
    case 8: case 10: case 40: case 104: case 136: case 138: case 200: case 202: case 232: case 234:
    case 233: case 235: case 266: case 457: case 459: case 489: case 491: case 393: case 395: case 425: case 427:
      return true;
    default: return false;
  }
}

void CommitXER(CoreIOP* op, MapReg* rec) {
  CheckWritten(op, rec);
  ThreadState* t = Arch(op);
  for (int f = 0; f < 4; ++f) {
    if (!(rec->reg & (1 << f))) continue;
    const uint64_t m = RegSB_XerFieldMask[f];
    if (t) t->XER.value = (t->XER.value & ~m) | (rec->value & m);
    ClearEntry(op, &Map(op).xer[f], rec);
    FreePool(Map(op).pools[REGPOOL_XER]);
  }
  // Field 4 has no pool entry or map entry; its writer is held at SPR entry 1, and releasing that
  // lets a waiting writer go on.
  if (rec->reg & kXerField4Bit) {
    if (t) t->XER.value = (t->XER.value & ~kXerField4) | (rec->value & kXerField4);
    ReleaseSprEntry(op, 1, rec);
  }
  // An overflow sets the sticky summary overflow: an older XER write that
  // committed after this record's routine ran may have cleared it.
  const bool sets_so = SetsSummaryOverflow(op, rec);
  if (t && sets_so) t->XER.value |= kXerSummaryOverflow;
  // What SO is now, committed instructions left (in order: the operation
  // that set it ahead has committed, or an older one wrote it since).
  if (CycleThreadState* c = op->thread; c && c->so_raised_by &&
      (op->sequence >= c->so_raised_by || sets_so || (rec->reg & kXerField4Bit)))
    c->so_raised_by = 0;
}

void CommitFPSCR(CoreIOP* op, MapReg* rec) {
  ThreadState* t = Arch(op);
  // A zero mask leaves the architected register alone, but waiters, the map entry and the pool are
  // still dealt with.
  const uint32_t m = op->fpscr_mask;
  if (m && t) {
    const uint32_t v = static_cast<uint32_t>(rec->value);
    // A plain write replaces every bit under the mask. Otherwise old bits outside kFpscrReplaced
    // survive: with a full mask, old 0x20000800 and new 0x1000 give 0x20001000.
    const uint32_t keep = op->plain_fpscr_write ? ~m : ~(m & kFpscrReplaced);
    t->FPSCR.value = (v & m) | (t->FPSCR.value & keep);
  }
  if (rec->head) {
    // Waiters get the register as it stands after the merge, not the record's own bits.
    // RenameRec_wake runs before RegSB_deliver, which reports an error for an unfinished waiter
    // whose reg_status1 bit is still set.
    rec->avail_time = Now(op);
    rec->value = t ? t->FPSCR.value : rec->value;
    rec->pending = 0;
    RenameRec_wake(rec);
    RegSB_deliver(rec);
  }
  ClearEntry(op, &Map(op).single[REGMAP_FPSCR], rec);
  FreePool(Map(op).pools[REGPOOL_FPSCR]);
}

void CommitSPR(CoreIOP* op, MapReg* rec) {
  const int n = rec->reg;
  if (n < 0 || n >= REGSB_SPR_ENTRIES) CycleCore_internal_error(op->iop, "Unknown spr-%d\n", n);
  if (n < 1024 && op->iop) {
    // The committed value reaches the architected SPR: the record writes
    // neither into its rename slot nor as a record run ahead of commit.
    IOPDesc* d = op->iop;
    const uint8_t slots = d->rename_slots;
    const uint8_t replay = d->replay;
    d->rename_slots = 0;
    d->replay = 0;
    SPR_Write(d, n, rec->value);
    d->rename_slots = slots;
    d->replay = replay;
  }
  op->ready_time = Now(op);
  if (rec->head) {
    // Waiters receive the register read back after the write, not the raw value of the record.
    rec->value = SprRead(op, n);
    rec->pending = 0;
    RegSB_deliver(rec);
  }
  // Released last, so that a job waiting for this SPR goes on only once the architected value is
  // in place.
  ReleaseSprEntry(op, n, rec);
}

void CommitIOP_BIT(CoreIOP* op, MapReg* rec) {
  op->thread->iop_bit = rec->value;
  ClearEntry(op, &Map(op).single[REGMAP_IOP_BIT], rec);
}

void CommitClass12(CoreIOP* op, MapReg* rec) {
  op->thread->class12 = rec->value;
  ClearEntry(op, &Map(op).single[REGMAP_CLASS12], rec);
}

// Fills the table places of classes that have nothing to commit or undo, so the callers need no
// null check.
void Nothing(CoreIOP*, MapReg*) {}

// ---- Undo routines.

void UndoGPR(CoreIOP* op, MapReg* rec) {
  // Waiters are dropped without a value; then the map entry goes back and the physical register is
  // returned.
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).gpr[rec->reg], rec);
  FreePool(Map(op).pools[REGPOOL_GPR]);
}

void UndoFPR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).fpr[rec->reg & 31], rec);
  FreePool(Map(op).pools[REGPOOL_FPR]);
}

void UndoVR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).vr[rec->reg & 31], rec);
  AssetManager* pool = Map(op).pools[REGPOOL_VMX];
  const CycleCoreConfig* c = Config(op);
  if (c && c->vmx_regs_renamed)
    FreePool(pool);
  else if (pool)
    counter_set(&pool->counter, 0);
}

void UndoCTR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).single[REGMAP_CTR], rec);
  FreePool(Map(op).pools[REGPOOL_SPR]);
}

void UndoLR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).single[REGMAP_LR], rec);
  FreePool(Map(op).pools[REGPOOL_SPR]);
}

void UndoCR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  for (int f = 0; f < 8; ++f) {
    if (!(rec->reg & (1 << f))) continue;
    UndoEntry(op, &Map(op).cr[f], rec);
    FreePool(Map(op).pools[REGPOOL_CR]);
  }
  // The mask drives the releases above, so a cleared mask means that a second pass over this
  // record would free nothing.
  rec->reg = 0;
}

void UndoXER(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  for (int f = 0; f < 4; ++f) {
    if (!(rec->reg & (1 << f))) continue;
    UndoEntry(op, &Map(op).xer[f], rec);
    FreePool(Map(op).pools[REGPOOL_XER]);
  }
  // Field 4 is released without restoring an earlier writer, as the rename waited until there was
  // none.
  if (rec->reg & kXerField4Bit) ReleaseSprEntry(op, 1, rec);
  rec->reg = 0;
}

void UndoFPSCR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).single[REGMAP_FPSCR], rec);
  FreePool(Map(op).pools[REGPOOL_FPSCR]);
}

void UndoSPR(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  if (rec->reg >= 0 && rec->reg < REGSB_SPR_ENTRIES) ReleaseSprEntry(op, rec->reg, rec);
}

void UndoIOP_BIT(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  // The entry goes to its resting value even if an older bit record is still in flight, unlike in
  // UndoEntry.
  ClearEntry(op, &Map(op).single[REGMAP_IOP_BIT], rec);
}

void UndoClass12(CoreIOP* op, MapReg* rec) {
  RenameRec_free_waiters(rec);
  UndoEntry(op, &Map(op).single[REGMAP_CLASS12], rec);
}

}  // namespace

const char* RegClass_name(int c) {
  // Indexed by class in the same order as the commit and undo tables; a new class needs a place in
  // all three.
  static const char* const kNames[REGCLASS_COUNT] = {"GPR", "FPR", "VMXR", "VSR", "CTR", "LR", "CR",
                                                     "XER", "FPSCR", "SPR", "IOP_BIT", "CLASS11", "CLASS12"};
  return c >= 0 && c < REGCLASS_COUNT ? kNames[c] : "?";
}

// With a result at 100, a unit delay of 2 and a write-to-use delay of 3, an operation ready at 90
// moves to 102, one ready at 102 to 104 moves to 105, and one ready at 105 or later stays.
uint64_t RegSB_operand_ready(uint64_t ready, uint64_t result, uint32_t unit_delay, uint32_t write2use) {
  const uint64_t t = result + unit_delay;
  if (t > ready) return t;
  if (ready < t + write2use) return t + write2use;
  return ready;
}

// Must run before an operation's first read or rename, as those only add bits, link records and
// fill slots.
void RegSB_begin_rename(CoreIOP* op) {
  op->src_mask = op->reg_status1 = op->reg_status2 = 0;
  op->dests = nullptr;
  // The six records: those the renamer never filled since their last
  // clearing hold zeros already (the first renaming of an operation finds
  // none filled).
  for (uint32_t filled = op->recs_filled & 0x3Fu; filled; filled &= filled - 1) {
    MapReg& r = CoreIOP_record(op, __builtin_ctz(filled));
    // A leftover renamed mark would make RegSB_rename_CR and RegSB_rename_XER extend a stale
    // record instead of filling a new one.
    r.renamed = 0;
    r.reg = 0;
  }
  IOPDesc* x = op->iop;
  if (!x) return;
  // Every record's rename slot is unbound: the slot SlotOf names for each
  // (the FPSCR record has none), and the vector slot of rT.
  x->dst_ra.has = 0;
  // The rT record uses one of two scalar slots, depending on whether it holds an FPR, so only that
  // one is cleared.
  const bool fpr_rt = CoreIOP_rt_holds_fpr(op);
  (fpr_rt ? x->dst_fpr : x->dst_rt).has = 0;
  x->dst_vr.has = 0;
  x->dst_cr.has = 0;
  x->dst_xer.has = 0;
  x->spr_dest.has = 0;
  x->src_valid = 0;
  x->rename_slots = 1;
}

RegWaiter* RegSB_add_waiter(CycleThreadState*, MapReg* rec, CoreIOP* op, uint64_t* slot, uint64_t, uint64_t merge,
                            uint32_t bit) {
  // The thread and the first mask are not used; merge alone decides which bits of the slot the
  // delivered value replaces.
  return RegSB_append_waiter(rec, op, slot, merge, 0, bit);
}

void RenameRec_free_waiters(MapReg* rec) {
  for (RegWaiter* w = rec->head; w;) {
    // The link is read before the waiter goes back to the pool.
    RegWaiter* next = w->next;
    FastMalloc_Free(RegMap_WaiterPool, w);
    w = next;
  }
  rec->head = rec->tail = nullptr;
}

// ---- Sources.

void RegSB_read_GPR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask) {
  // Scratch registers 32 and 33 are kept; any other number out of range is cut to five bits, so 34
  // becomes 2.
  if (reg < 0 || reg >= REGMAP_GPRS) reg &= 31;
  ReadSource(op, slot, Map(op).gpr[reg], [op, reg] { return ArchGPR(op, reg); }, mask, kAll, Consumer(op, mask));
}

void RegSB_read_FPR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask) {
  const auto arch = [op, reg] {
    const ThreadState* t = Arch(op);
    return t ? t->FPR[reg & 31].value : 0;
  };
  ReadSource(op, slot, Map(op).fpr[reg & 31], arch, mask, kAll, Consumer(op, mask));
}

// The slot must have room for two words. The second is filled here when the value is at hand, and
// by RegSB_deliver when the record is still pending; ReadSource handles the first word and the
// timing.
void RegSB_read_VR(CoreIOP* op, uint64_t* slot, int reg, uint32_t mask) {
  const ThreadState* t = Arch(op);
  MapReg* r = RegMap_renamer(&Map(op), Map(op).vr[reg & 31]);
  if (r && r->pending == 0) slot[1] = r->value_hi;
  else if (!r && t) slot[1] = t->VMX[reg & 31].value[1];
  ReadSource(op, slot, r, t ? t->VMX[reg & 31].value[0] : 0, mask, kAll, Consumer(op, mask));
}

void RegSB_read_LR(CoreIOP* op, uint64_t* slot) {
  const ThreadState* t = Arch(op);
  ReadSource(op, slot, Map(op).single[REGMAP_LR], t ? t->LR.value : 0, REGSB_SRC_LR, kAll, op->unit_kind);
}

void RegSB_read_CTR(CoreIOP* op, uint64_t* slot) {
  const ThreadState* t = Arch(op);
  ReadSource(op, slot, Map(op).single[REGMAP_CTR], t ? t->CTR.value : 0, REGSB_SRC_CTR, kAll, op->unit_kind);
}

// Only the four bits of the field are merged, in their place in the CR, so repeated calls can
// build up several fields in one slot.
void RegSB_read_CR(CoreIOP* op, uint64_t* slot, int field, uint32_t mask) {
  field &= 7;
  const auto arch = [op] {
    const ThreadState* t = Arch(op);
    return t ? t->CR.value : 0;
  };
  ReadSource(op, slot, Map(op).cr[field], arch, mask, RegSB_cr_mask(field), Consumer(op, mask));
}

void RegSB_read_XER(CoreIOP* op, uint64_t* slot, int field) {
  if (field == 4)
    RegSB_read_field4(op, slot);
  else
    RegSB_read_field(op, slot, field & 3);
}

void RegSB_read_IOP_BIT(CoreIOP* op, uint64_t* slot, int, uint32_t mask) {
  MapReg*& entry = Map(op).single[REGMAP_IOP_BIT];
  // The bit passes from one operation to a later one and has no architected value to fall back on,
  // so a missing renamer is an internal error.
  if (!RegMap_renamer(&Map(op), entry)) CycleCore_internal_error(op->iop, "No IOP_BIT to read");
  ReadSource(op, slot, entry, op->thread->iop_bit, mask, kAll, op->unit_kind);
  // Reading uses the bit up: the entry goes to rest, and a second read without a new rename ends
  // in the error above.
  entry = RegMap_resting(&Map(op), &entry);
}

void RegSB_read_FPSCR(CoreIOP* op, uint64_t* slot, uint32_t bit) {
  const ThreadState* t = Arch(op);
  // Only a read into the operation's own FPSCR slot sets the flag, and the flag makes CheckAgainst
  // compare that slot with the architected register at commit.
  if (slot == &op->fpscr_source) op->flags |= CORE_IOP_USES_FPSCR;
  ReadSource(op, slot, Map(op).single[REGMAP_FPSCR], t ? t->FPSCR.value : 0, bit, kAll, op->unit_kind);
}

int RegSB_read_SPR(CoreIOP* op, uint64_t* slot, int n) {
  if (n < 0 || n >= REGSB_SPR_ENTRIES) CycleCore_internal_error(op->iop, "Unknown spr-%d\n", n);
  const CycleCoreConfig* c = Config(op);
  // With sb_wait_at_dispatch the read blocks until the writer is gone. The result 0 means the
  // operation was recycled meanwhile and must not be used further.
  if (c && c->sb_wait_at_dispatch && !WaitSprWriter(op, n, true)) return 0;
  MapReg* r = SprRecord(op, n);
  // With no writer in flight, the architected register is read at once and no waiter is needed.
  if (!r) {
    MarkRead(op, REGSB_SRC_SPR);
    *slot = SprRead(op, n);
    if (op->iop) op->iop->rename_slots = 1;
    return 1;
  }
  ReadSource(op, slot, r, 0, REGSB_SRC_SPR, kAll, op->unit_kind);
  return 1;
}

// Makes the register's value before d a source of x, with d's own value as the slot. A previous
// writer that is still pending therefore delivers straight into d->value.
void RegSB_read_old_value(CoreIOP* x, MapReg* d, uint32_t bit) {
  ThreadState* t = Arch(x);
  RegMap& map = Map(x);
  MapReg** entry = nullptr;
  uint64_t arch = 0, merge = kAll;
  switch (d->reg_class) {
    case REGCLASS_GPR:
      entry = &map.gpr[d->reg];
      arch = ArchGPR(x, d->reg);
      break;
    case REGCLASS_FPR:
      entry = &map.fpr[d->reg & 31];
      arch = t ? t->FPR[d->reg & 31].value : 0;
      break;
    case REGCLASS_CTR:
      entry = &map.single[REGMAP_CTR];
      arch = t ? t->CTR.value : 0;
      break;
    case REGCLASS_LR:
      entry = &map.single[REGMAP_LR];
      arch = t ? t->LR.value : 0;
      break;
    case REGCLASS_CR: {
      const uint32_t fields = static_cast<uint16_t>(d->reg);
      // Exactly one CR field is accepted: 0x20 gives field 5, while 0 or 0x30 ends in an error.
      if (fields == 0 || (fields & (fields - 1)) || fields > 0xFF)
        CycleCore_internal_error(x->iop, "Wrong CR reg %d", d->reg);
      const int f = __builtin_ctz(fields);
      entry = &map.cr[f];
      arch = t ? t->CR.value : 0;
      merge = RegSB_cr_mask(f);
      break;
    }
    case REGCLASS_FPSCR:
      return;
    default:
      CycleCore_internal_error(x->iop, "Intrs writing to %d register cannot be fused", d->reg_class);
  }
  // The map goes back to the previous renamer while it is still live.
  MapReg* p = d->previous;
  // The previous record counts only if it is still renamed, still carries the tag seen at rename,
  // which rules out reuse, and is not yet committed.
  const bool live = p && p->renamed && p->producer_tag == d->previous_sequence &&
                    d->previous_sequence > x->thread->last_committed_sequence;
  *entry = live ? p : RegMap_resting(&map, entry);
  ReadSource(x, &d->value, *entry, arch, bit, merge, x->unit_kind);
  *entry = d;
}

// ---- Destinations.

int RegSB_rename_GPR(CoreIOP* op, MapReg* rec, int reg) {
  if (reg < 0 || reg >= REGMAP_GPRS) reg &= 31;
  return RenameInPool(op, rec, REGCLASS_GPR, reg, &Map(op).gpr[reg], REGPOOL_GPR);
}

int RegSB_rename_FPR(CoreIOP* op, MapReg* rec, int reg) {
  return RenameInPool(op, rec, REGCLASS_FPR, reg & 31, &Map(op).fpr[reg & 31], REGPOOL_FPR);
}

int RegSB_rename_VR(CoreIOP* op, MapReg* rec, int reg) {
  // Without vmx_regs_renamed the VMR pool is not counted.
  const CycleCoreConfig* c = Config(op);
  // A null pool makes TakePool succeed at once.
  AssetManager* pool = c && c->vmx_regs_renamed ? Map(op).pools[REGPOOL_VMX] : nullptr;
  if (!TakePool(op, pool, REGCLASS_VMXR)) return 0;
  FillRecord(op, rec, REGCLASS_VMXR, reg & 31, &Map(op).vr[reg & 31]);
  return 1;
}

int RegSB_rename_LR(CoreIOP* op, MapReg* rec) {
  // 8 is the SPR number of LR, as 9 is that of CTR below. The commit and undo routines go by the
  // class and do not use it.
  return RenameInPool(op, rec, REGCLASS_LR, 8, &Map(op).single[REGMAP_LR], REGPOOL_SPR);
}

int RegSB_rename_CTR(CoreIOP* op, MapReg* rec) {
  return RenameInPool(op, rec, REGCLASS_CTR, 9, &Map(op).single[REGMAP_CTR], REGPOOL_SPR);
}

int RegSB_rename_CR(CoreIOP* op, MapReg* rec, int field) {
  field &= 7;
  if (!TakePool(op, Map(op).pools[REGPOOL_CR], REGCLASS_CR)) return 0;
  MapReg** entry = &Map(op).cr[field];
  // The first field fills the record; later ones only join it, at one more pool entry and one more
  // pending write each. Fields 0 and then 2 leave reg 0x05 and pending 2, so two CR writes must
  // arrive before waiters are served.
  if (!rec->renamed) {
    FillRecord(op, rec, REGCLASS_CR, 1 << field, entry);
    return 1;
  }
  rec->reg = static_cast<int16_t>(rec->reg | (1 << field));
  ++rec->pending;
  *entry = rec;
  return 1;
}

int RegSB_rename_XER(CoreIOP* op, MapReg* rec, int field) {
  field &= 3;
  if (field == 2) {
    const ProcessorState* p = Arch(op) ? Arch(op)->processor : nullptr;
    // Field 2 is renamed only with both options set. Otherwise the call succeeds without taking a
    // pool entry or touching the record.
    if (!p || !p->options[PROC_OPT_FXCC_FIELD_IN_XER] || !p->options[PROC_OPT_FXCC_ALWAYS_SET]) return 1;
  }
  if (!TakePool(op, Map(op).pools[REGPOOL_XER], REGCLASS_XER)) return 0;
  MapReg** entry = &Map(op).xer[field];
  if (!rec->renamed) {
    FillRecord(op, rec, REGCLASS_XER, 1 << field, entry);
    return 1;
  }
  rec->reg = static_cast<int16_t>(rec->reg | (1 << field));
  ++rec->pending;
  *entry = rec;
  return 1;
}

int RegSB_rename_XER_SPR(CoreIOP* op, MapReg* rec) {
  // Field 4 is tracked as SPR 1, so it waits for an earlier writer before the record is changed.
  // It takes no pool entry, and CommitXER and UndoXER free none for it.
  if (!WaitSprWriter(op, 1, false)) return 0;
  if (!rec->renamed) {
    FillRecord(op, rec, REGCLASS_XER, kXerField4Bit, nullptr);
    rec->previous = nullptr;
  } else {
    rec->reg = static_cast<int16_t>(rec->reg | kXerField4Bit);
    ++rec->pending;
  }
  SprRecord(op, 1) = rec;
  return 1;
}

int RegSB_rename_SPR(CoreIOP* op, MapReg* rec, int n) {
  if (n < 0 || n >= REGSB_SPR_ENTRIES) CycleCore_internal_error(op->iop, "Unknown spr-%d\n", n);
  // No pool is involved: waiting for the previous writer is what limits SPR renames, and it is
  // also why there is no previous record to return to.
  if (!WaitSprWriter(op, n, false)) return 0;
  FillRecord(op, rec, REGCLASS_SPR, n, nullptr);
  rec->previous = nullptr;
  SprRecord(op, n) = rec;
  return 1;
}

int RegSB_rename_FPSCR_mapped(CoreIOP* op, MapReg* rec) {
  // The map names this record, so later FPSCR reads find it and wait for it.
  return RenameInPool(op, rec, REGCLASS_FPSCR, 0, &Map(op).single[REGMAP_FPSCR], REGPOOL_FPSCR);
}

int RegSB_rename_FPSCR(CoreIOP* op, MapReg* rec) {
  if (!TakePool(op, Map(op).pools[REGPOOL_FPSCR], REGCLASS_FPSCR)) return 0;
  // Takes a pool entry but no map entry, so later FPSCR reads do not find this record.
  FillRecord(op, rec, REGCLASS_FPSCR, 0, nullptr);
  return 1;
}

int RegSB_rename_IOP_BIT(CoreIOP* op, MapReg* rec) {
  FillRecord(op, rec, REGCLASS_IOP_BIT, 0, &Map(op).single[REGMAP_IOP_BIT]);
  return 1;
}

// ---- Writing and delivering.

void RegSB_deliver(MapReg* rec) {
  RegWaiter* w = rec->head;
  // The list is detached first, so the record is already empty while waiters are served and the
  // call below can recurse.
  rec->head = rec->tail = nullptr;
  while (w) {
    RegWaiter* next = w->next;
    CoreIOP* y = w->op;
    // A waiter whose operation has been recycled is skipped but still goes back to the pool.
    if (y && y->sequence == w->sequence) {
      y->reg_status2 &= ~w->src_bit;
      if (w->slot) Merge(w->slot, w->mask, rec->value);
      if (w->slot && rec->reg_class == REGCLASS_VMXR) w->slot[1] = rec->value_hi;
      // The reg_status1 bit should have been cleared when the result time became known; finding it
      // set on an operation without a completion time is an internal error.
      if ((y->reg_status1 & w->src_bit) && !y->complete_time)
        CycleCore_internal_error(y->iop, "IOP_src_regs_written: ready_status hasn't be cleared");
      // The forward record has just received the value through its own slot. It takes the later of
      // the two times and then serves its own waiters, so a chain of kept values resolves in one
      // call.
      if (MapReg* f = w->forward; f && f->renamed && f->pending > 0) {
        if (rec->avail_time > f->avail_time) f->avail_time = rec->avail_time;
        f->pending = 0;
        RegSB_deliver(f);
      }
    }
    FastMalloc_Free(RegMap_WaiterPool, w);
    w = next;
  }
}

namespace {

void Written(IOPRenameDest* dest, MapReg* rec, bool partial) {
  // The value is replaced, not merged, so for a record of several fields the slot must still hold
  // the fields written earlier.
  rec->value = dest->value;
  if (rec->owner) rec->avail_time = rec->owner->ready_time;
  if (partial) {
    // Each write settles one field, and waiters are served only by the last: with pending 2, the
    // first write returns early and the second delivers.
    if (rec->pending > 0) --rec->pending;
    if (rec->pending > 0) return;
  } else {
    rec->pending = 0;
  }
  RegSB_deliver(rec);
}

}  // namespace

void RegSB_GPR_written(IOPRenameDest* dest, void* rec) {
  if (rec) Written(dest, static_cast<MapReg*>(rec), false);
}
void RegSB_FPR_written(IOPRenameDest* dest, void* rec) {
  if (rec) Written(dest, static_cast<MapReg*>(rec), false);
}
void RegSB_CR_written(IOPRenameDest* dest, void* rec) {
  if (rec) Written(dest, static_cast<MapReg*>(rec), true);
}
void RegSB_SPR_written(IOPRenameDest* dest, void* rec) {
  if (rec) Written(dest, static_cast<MapReg*>(rec), true);
}
void RegSB_VR_written(IOPRenameDestVR* dest, void* p) {
  auto* rec = static_cast<MapReg*>(p);
  if (!rec) return;
  // Both words must be in place before RegSB_deliver copies them to the waiters.
  rec->value = dest->value[0];
  rec->value_hi = dest->value[1];
  if (rec->owner) rec->avail_time = rec->owner->ready_time;
  rec->pending = 0;
  RegSB_deliver(rec);
}

// An FPR destination that x's routine left unwritten (an enabled invalid
// operation or zero divide leaves FRT alone) keeps the register's old value:
// that of the previous renamer while it is in flight, else the architected
// one. A previous renamer that has not written yet hands its value on when it
// does.
void RegSB_keep_old_values(CoreIOP* x) {
  // Memory operations are left out, and so are records whose rename slots are switched off.
  if (!x->iop || !x->iop->rename_slots || x->memop) return;
  ThreadState* t = Arch(x);
  for (MapReg* d = x->dests; d; d = d->next) {
    if (d->reg_class != REGCLASS_FPR || !d->renamed || d->pending == 0) continue;
    MapReg* p = d->previous;
    const bool live = p && p->renamed && p->producer_tag == d->previous_sequence &&
                      d->previous_sequence > x->thread->last_committed_sequence;
    if (live && p->pending > 0) {
      // Source bit 0 touches none of x's status bits. The value lands in d->value, and the forward
      // link then finishes d, which stays pending until that happens.
      RegWaiter* w = RegSB_append_waiter(p, x, &d->value, kAll, 0, 0);
      w->forward = d;
      continue;
    }
    // The previous record is finished or gone, so the old value can be taken now and d's waiters
    // served at once.
    d->value = live ? p->value : (t ? t->FPR[d->reg & 31].value : 0);
    d->avail_time = x->ready_time;
    d->pending = 0;
    RegSB_deliver(d);
  }
}

// ---- The class tables.

const RegSB_Class_Fn RegSB_commit_table[REGCLASS_COUNT] = {
    CommitGPR, CommitFPR, CommitVMXR, Nothing, CommitCTR, CommitLR, CommitCR,
    CommitXER, CommitFPSCR, CommitSPR, CommitIOP_BIT, Nothing, CommitClass12,
};
const RegSB_Class_Fn RegSB_undo_table[REGCLASS_COUNT] = {
    UndoGPR, UndoFPR, UndoVR, Nothing, UndoCTR, UndoLR, UndoCR,
    UndoXER, UndoFPSCR, UndoSPR, UndoIOP_BIT, Nothing, UndoClass12,
};

namespace {

// The check of CycleCore_commit_check against an XER and FPSCR; a register
// not given (none without an architected thread) is not checked.
[[gnu::always_inline]] inline int CheckAgainst(const CoreIOP* op, const uint64_t* xer, const uint32_t* fpscr) {
  // Result 3 means the operation used a summary overflow other than the given one, and 4 means the
  // same for the FPSCR. Operations without the flags always pass.
  if ((op->flags & CORE_IOP_USES_SO) && op->iop && xer) {
    const uint8_t so = (*xer & 0x80000000ull) ? 1 : 0;
    if (so != (op->iop->so_bit ? 1 : 0)) return 3;
  }
  if ((op->flags & CORE_IOP_USES_FPSCR) && fpscr && static_cast<uint32_t>(op->fpscr_source) != *fpscr) return 4;
  return 0;
}

// The XER and FPSCR as op's commit leaves them (CommitXER, CommitFPSCR).
void LayResults(const CoreIOP* op, uint64_t& xer, uint32_t& fpscr) {
  // Applies the operation's XER and FPSCR results to the caller's copies only. The merge rules
  // repeat those of CommitXER and CommitFPSCR and must be changed together with them.
  for (const MapReg* r = op->dests; r; r = r->next) {
    if (r->reg_class == REGCLASS_XER) {
      for (int f = 0; f < 4; ++f)
        if (r->reg & (1 << f)) xer = (xer & ~RegSB_XerFieldMask[f]) | (r->value & RegSB_XerFieldMask[f]);
      if (r->reg & kXerField4Bit) xer = (xer & ~kXerField4) | (r->value & kXerField4);
      if (SetsSummaryOverflow(op, r)) xer |= kXerSummaryOverflow;
    } else if (r->reg_class == REGCLASS_FPSCR && op->fpscr_mask) {
      const uint32_t m = op->fpscr_mask;
      const uint32_t keep = op->plain_fpscr_write ? ~m : ~(m & kFpscrReplaced);
      fpscr = (static_cast<uint32_t>(r->value) & m) | (fpscr & keep);
    }
  }
}

// The operation after x in its thread's program order, when it is in the
// completion table.
CoreIOP* NextInTable(const CoreIOP* x) {
  const InstGroup* g = x->group;
  if (!g) return nullptr;
  if (x != g->last) return x->group_next;
  // Groups of other threads may lie between, so they are skipped until one of x's thread is found.
  for (g = g->next; g; g = g->next)
    if (g->thread == x->thread) return g->first;
  return nullptr;
}

// Whether x, not yet finished, may still change XER[SO]: an overflow
// written at write-back sets it, a write of the whole register replaces it.
bool MayChangeSo(const CoreIOP* x) {
  for (const MapReg* r = x->dests; r; r = r->next)
    if (r->reg_class == REGCLASS_XER && (r->reg & (1 | kXerField4Bit))) return true;
  return false;
}

bool HasFpscrDest(const CoreIOP* x) {
  for (const MapReg* r = x->dests; r; r = r->next)
    if (r->reg_class == REGCLASS_FPSCR) return true;
  return false;
}

// A memory operation with a CR result (a store conditional) takes its
// summary overflow when its store is sent; any other memory operation only
// carries it for the check.
bool SoComesAtSend(const CoreIOP* x) {
  if (!x->memop) return false;
  for (const MapReg* r = x->dests; r; r = r->next)
    if (r->reg_class == REGCLASS_CR) return true;
  return false;
}

}  // namespace

int CycleCore_instruction_check(CoreIOP* op, const CoreIOP* stop) {
  const ThreadState* t = Arch(op);
  // Nothing is checked ahead when op is at crack position 0; the walk below also ends after the
  // record at that position.
  if (!t || !op->iop || op->iop->crack_position == 0) return 0;
  uint64_t xer = t->XER.value;
  uint32_t fpscr = t->FPSCR.value;
  // Whether xer's summary overflow, and fpscr, are what the architected
  // registers will be when the next operation commits: they stop being
  // known at an unfinished operation that may still change them.
  bool so_known = true, fpscr_known = true;
  // Walks the parts of one cracked instruction in program order, replaying finished results on
  // copies of the registers. If a finished first part sets SO and a finished second part had read
  // it as 0, the result is 3 before anything has been committed.
  for (CoreIOP* x = op; x && x != stop && x->iop;) {
    const bool done = (x->flags & CORE_IOP_COMPLETED) != 0;
    if (x != op) {
      // A finished part that used an outdated value can only be reported; an unfinished one is
      // corrected in place. A register whose value is no longer known is passed as null and not
      // compared.
      if (done) {
        if (const int reason = CheckAgainst(x, so_known ? &xer : nullptr, fpscr_known ? &fpscr : nullptr))
          return reason;
      } else {
        // Its routine has not run, or ran without reading them (a memory
        // operation's runs at address generation): everything older than
        // its instruction has committed, so what it took at dispatch can
        // only be mended (its own instruction's overflow it reads itself).
        if ((x->flags & CORE_IOP_USES_SO) && !SoComesAtSend(x))
          x->iop->so_bit = ((so_known ? xer : t->XER.value) & 0x80000000ull) ? 1 : 0;
        // An FPSCR still to be delivered comes from an earlier part.
        if ((x->flags & CORE_IOP_USES_FPSCR) && fpscr_known && !(x->reg_status2 & REGSB_SRC_FPSCR))
          x->fpscr_source = fpscr;
      }
    }
    if (x->iop->crack_position == 0) break;
    if (done) {
      LayResults(x, xer, fpscr);
    } else {
      // Once lost, this knowledge is not regained during the walk, because an unfinished part may
      // change the register in a way that cannot be foretold.
      so_known = so_known && !MayChangeSo(x);
      fpscr_known = fpscr_known && !HasFpscrDest(x);
    }
    x = NextInTable(x);
  }
  return 0;
}

// Works out the summary overflow the store conditional must see, by laying the results of the
// earlier operations in its group over the architected XER. Older groups are not walked, so their
// results count only once they have committed.
int CycleCore_store_conditional_so(CoreIOP* op) {
  const ThreadState* t = Arch(op);
  if (!t || !op->iop || !(op->flags & CORE_IOP_USES_SO)) return 1;
  uint64_t xer = t->XER.value;
  uint32_t fpscr = t->FPSCR.value;
  for (CoreIOP* x = op->group ? op->group->first : nullptr; x && x != op; x = x->group_next) {
    // An unfinished earlier operation makes the answer unknown: the result is 0, so_bit is
    // unchanged, and the caller has to ask again.
    if (!(x->flags & CORE_IOP_COMPLETED)) return 0;
    LayResults(x, xer, fpscr);
  }
  op->iop->so_bit = (xer & 0x80000000ull) ? 1 : 0;
  return 1;
}

int CycleCore_commit_check(CoreIOP* op) {
  const ThreadState* t = Arch(op);
  // Checked before any record is committed, so a nonzero result leaves the registers, map and
  // pools as they were.
  if (const int reason = CheckAgainst(op, t ? &t->XER.value : nullptr, t ? &t->FPSCR.value : nullptr)) return reason;
  for (MapReg* r = op->dests; r; r = r->next) {
    if (r->reg_class < REGCLASS_COUNT) RegSB_commit_table[r->reg_class](op, r);
    // Marks the record dead, so that a younger rename of the same register no longer takes it for
    // a live previous writer.
    r->renamed = 0;
  }
  op->dests = nullptr;
  return 0;
}

// Keeps in so_raised_by the oldest uncommitted operation known to have set the summary overflow
// ahead of commit. If 50 raised it and then the older 45 overflows too, 45 takes over, so a flush
// from 48 leaves the bit set.
void RegSB_note_summary_overflow(CoreIOP* op, bool was_set) {
  CycleThreadState* c = op->thread;
  const ThreadState* t = Arch(op);
  if (!c || !t || !(t->XER.value & kXerSummaryOverflow)) return;
  if (!was_set) {
    c->so_raised_by = op->sequence;
    return;
  }
  if (!c->so_raised_by || op->sequence >= c->so_raised_by) return;
  for (const MapReg* r = op->dests; r; r = r->next)
    if (r->reg_class == REGCLASS_XER && (r->reg & 1) && (r->value & RegSB_XerFieldMask[0])) {
      c->so_raised_by = op->sequence;
      return;
    }
}

void RegSB_flush_summary_overflow(CycleThreadState* c, uint64_t s) {
  // Clears the bit only when the operation that raised it is itself flushed, that is, when its
  // sequence is s or later.
  if (!c || !c->so_raised_by || c->so_raised_by < s) return;
  if (c->thread) c->thread->XER.value &= ~kXerSummaryOverflow;
  c->so_raised_by = 0;
}

void CycleCore_release_rename(CoreIOP* op) {
  // Undoes the destinations newest first, the order in which they are linked. The whole operation
  // must in turn be undone before older ones, as UndoEntry relies on that.
  for (MapReg* r = op->dests; r; r = r->next)
    if (r->reg_class < REGCLASS_COUNT) RegSB_undo_table[r->reg_class](op, r);
  for (MapReg* r = op->dests; r; r = r->next) r->renamed = 0;
  op->dests = nullptr;
}

void IOP_unmap(CoreIOP* op) {
  ThreadState* t = Arch(op);
  if (DebugFlag_Level[DEBUG_TESSVAR_UNMAP] > 0 && op->iop) {
    char text[256];
    Disassemble_Instruction(text, op->iop, t && (t->MSR.value & MSR_SF) ? 1 : 0);
    DEBUG_MESSAGE("TESSVAR_UNMAP", nullptr, t, "MSR -> %s", MSR_To_String(nullptr, t ? t->MSR.value : 0));
    DEBUG_MESSAGE("TESSVAR_UNMAP", nullptr, t, "UNMAP: %s\n", text);
  }
  // From here on the record no longer writes through its rename slots.
  if (op->iop) op->iop->rename_slots = 0;
  if (op->thread && op->thread->bucket) ++op->thread->bucket->c.unmapped;
  MMU* m = op->thread ? op->thread->mmu : nullptr;
  if (!m || !op->info) return;
  // The same IOPs as took the reservation at dispatch.
  if (CoreIOP_is_load(op)) {
    // A zero count is left alone. Otherwise one reservation is returned, and the counter for jobs
    // waiting on a full queue is set if there is one; stores do the same below.
    if (!m->lrq_reserved) return;
    op->iq_bits &= static_cast<uint8_t>(~CORE_LSQ_RESERVED);
    --m->lrq_reserved;
    if (m->lrq_not_full) counter_set(m->lrq_not_full, 0);
  } else if (CoreIOP_is_store_side(op) && m->srq_reserved) {
    op->iq_bits &= static_cast<uint8_t>(~CORE_LSQ_RESERVED);
    --m->srq_reserved;
    if (m->srq_not_full) counter_set(m->srq_not_full, 0);
  }
}

uint64_t CycleCore_CR_Rename_Base(ThreadState* thread) {
  const CycleThreadState* c = CycleThread_of(thread);
  // A thread without cycle-level state has the base 0.
  return c ? c->cr_rename_base : 0;
}

void RegSB_install_hooks() {
  // Connects the shared processor code to the write routines above through its hook table. Until
  // this has run, results reach no record through these hooks.
  Processor_Hooks.cycle_core.cr_rename_base = CycleCore_CR_Rename_Base;
  Processor_Hooks.cycle_core.vr_written = RegSB_VR_written;
  Processor_Hooks.cycle_core.gpr_written = RegSB_GPR_written;
  Processor_Hooks.cycle_core.spr_written = RegSB_SPR_written;
  Processor_Hooks.cycle_core.cr_written = RegSB_CR_written;
  Processor_Hooks.cycle_core.fpr_written = RegSB_FPR_written;
}
