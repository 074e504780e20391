// The decode side of the front end: the decode job, one decode cycle of a
// thread with the rules that end it, the creation of internal operations
// (IOPs) with the two-IOP crack and the microcoded expansions, the hand-over
// of the decode slots to a dispatch queue as dispatch groups, the retiring of
// consumed fetch-buffer entries, the instruction-cache request job, the
// store-hit-load hint and the BTAC training.
#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "common/processor/core/sem/semantics.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/front/core_fetch.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/issue/core_operands.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_support.h"
#include "cyclesim/core/trace/core_trace.h"
#include "cyclesim/core/trace/core_trace_input.h"
#include "cyclesim/traces/vorbel_loader.h"

namespace {

// The unit type of each operation type.
constexpr uint8_t kUnitOfType[CORE_OP_TYPES] = {
    UNIT_FXU, UNIT_FXU, UNIT_FXU, UNIT_LSU, UNIT_LSU,  // FX MULT DIV LOAD STORE
    UNIT_FPU, UNIT_FPU, UNIT_FPU, UNIT_FPU, UNIT_FPU,  // FP FMUL FMADD FDIV FSQRT
    UNIT_BRU, UNIT_CRU, UNIT_LSU, UNIT_FXU, UNIT_BRU,  // BR CR STORE_SP INT_SPR BR_SPR
    UNIT_VMU, UNIT_VMU, UNIT_VMU, UNIT_VMU, UNIT_VMU,  // VMS VMC VMF VPM VSP
    UNIT_FXU, UNIT_FPU, UNIT_VMU, UNIT_LSU, UNIT_LSU,  // SDI SDF SDV LDF LDV
};

constexpr uint32_t kClassBranch = 0x2;
constexpr uint32_t kClassFloat = 0x40;
constexpr uint32_t kClassFloatStore = (1u << 27) | (1u << 18) | (1u << 15) | (1u << 6);
constexpr uint32_t kClassSpecial = 1u << 27;
constexpr uint32_t kGroupFirst = 0x10;
constexpr uint32_t kGroupLast = 0x20;
constexpr uint32_t kGroupUcodeBubble = 0x20000;
// Bit 30 marks the store-data records (st_data, st_fpdata, ...): a crack
// that ends in one links it to the instruction's first IOP as a pair.
constexpr uint32_t kRecordPairTail = 1u << 30;
static_assert(kRecordPairTail == INSTR_CLASS_STORE_DATA);
constexpr int kMaxSlots = 96;


uint64_t Now(const CycleThreadState* t) { return t->core && t->core->sim ? tsim_now(t->core->sim) : 0; }
uint64_t Cycle(const CycleThreadState* t) { return t->config ? CycleCore_ticks_per_cycle(t->config) : 1; }
void Delay(uint64_t ticks) {
  if (tsim_current_job() && ticks) current_delay_ticks(ticks);
}

uint32_t Width(const CycleCoreConfig* c) {
  const uint32_t w = static_cast<uint32_t>(c->insts_per_group) * c->groups_per_cycle;
  return w ? w : 1;
}

const InstrInfo* TableOf(const InstrInfo* record) { return record ? record - record->index : nullptr; }
const InstrInfo* Record(const InstrInfo* table, uint32_t index) {
  return table && index && index < InstrInfo_Count() ? table + index : nullptr;
}
const InstrInfo* Named(const CycleThreadState* t, const InstrInfo* any, const char* name) {
  InstrInfo* table = t->config && t->config->instr_table ? t->config->instr_table : const_cast<InstrInfo*>(TableOf(any));
  return InstrTable_find(table, name);
}

void SetPair(CoreIOP* op, unsigned code) {
  op->flags &= ~(CORE_IOP_PAIR_HIGH | CORE_IOP_PAIR_LOW);
  if (code & 2) op->flags |= CORE_IOP_PAIR_HIGH;
  if (code & 1) op->flags |= CORE_IOP_PAIR_LOW;
}
void Link(CoreIOP* head, CoreIOP* tail) {
  SetPair(head, 2);
  SetPair(tail, 1);
  head->partner = tail;
  tail->partner = head;
}

bool SlotAllows(const CycleCoreConfig* c, uint32_t type, uint32_t slot) {
  if (slot >= 16 || type >= CORE_OP_TYPES) return false;
  return (c->slot_mask[type] >> slot) & 1u;
}

// A store that carries its data with its address (pair code 11): the
// load/store unit takes its data once its address is known.
void WholeStore(CoreIOP* op, const CycleCoreConfig* c) {
  SetPair(op, 3);
  if (c->stores_dual_issued) op->flags |= CORE_IOP_DUAL_STORE;
}

// An embedded rename record is written by the renamer, which fills every
// field, names the operation its owner and marks the record in the
// operation's recs_filled, and otherwise only through its operation's
// destination list, its waiters or a fused branch's link, all of which
// reach it once it has its owner: one without owner still holds the zeros
// of its last clearing and is left as it is. A record left unmarked is not
// read at all (the records lie on lines of their own); a fused branch's
// record, which dispatch names its owner without the renamer, is read only
// with CORE_IOP_FUSE_BRANCH set, the one way it gets an owner.
static_assert(sizeof(MapReg) == 104, "every field of MapReg is cleared below");
[[gnu::noinline]] void WipeRenameRecord(MapReg& r) {
  r.value = 0;
  r.reg_class = 0;
  r.producer_kind = 0;
  r.pending = 0;
  r.group_index = 0;
  r.producer_tag = 0;
  r.avail_time = 0;
  r.head = r.tail = r.stack = nullptr;
  r.next = nullptr;
  r.value_hi = 0;
  r.previous = nullptr;
  r.previous_sequence = 0;
  r.owner = nullptr;
  r.reg = 0;
  r.renamed = 0;
}
inline void ClearRenameRecord(MapReg& r) {
  if (r.owner) WipeRenameRecord(r);
}

// A record from the core's pool made as a zeroed one for its next
// operation, but for the fields NewOp sets: iop, thread, info, sequence,
// flags, unit_kind, pc, predicted_next_pc, actual_next_pc, fetch_sequence,
// bucket, op_type and unit_type. Most operations fill only one or two of its
// rename records. A field added to CoreIOP is cleared here too.
static_assert(sizeof(CoreIOP) == 1040, "every field of CoreIOP is cleared for reuse below");
void ClearPooled(CoreIOP* op) {
  op->next = nullptr;
  op->exec_queue = nullptr;
  op->group = nullptr;
  op->memop = nullptr;
  op->complete_time = 0;
  op->ready_time = 0;
  op->src_mask = 0;
  op->reg_status1 = 0;
  op->reg_status2 = 0;
  op->alt_unit_kind = 0;
  op->emask_expected = op->emask_current = 0;
  op->cr_source = 0;
  op->xer_source = 0;
  op->dests = nullptr;
  op->fpscr_source = 0;
  op->fpscr_mask = 0;
  op->plain_fpscr_write = 0;
  op->saturated = 0;
  op->issue_queue = nullptr;
  op->slot_release_time = 0;
  op->iq_bits = 0;
  op->slot = 0;
  op->sd_lane = 0;
  op->element_kind = 0;
  op->group_next = nullptr;
  op->element = nullptr;
  op->biq = nullptr;
  op->delayed_reason = 0;
  op->delayed_pc = 0;
  op->partner = nullptr;
  op->string_length = 0;
  op->not_taken = 0;
  op->data_element = nullptr;
  op->sd_unit_type = 0;
  op->lane = nullptr;
  op->load_result_time = 0;
  op->load_result = nullptr;
  op->actual_taken = 0;
  // The records last, after every plain field, so that the stores to
  // neighbouring fields above are merged (a call between them would keep
  // them apart).
  uint32_t filled = op->recs_filled & ((1u << CORE_IOP_RECORDS) - 1);
  op->recs_filled = 0;
  if (op->flags & CORE_IOP_FUSE_BRANCH) filled |= CoreIOP_record_bit(op, &op->fusion);
  for (; filled; filled &= filled - 1) ClearRenameRecord(CoreIOP_record(op, __builtin_ctz(filled)));
}

// A group record from the core's pool made as a zeroed one but for the
// fields IDU_dispatch forms: next, thread, gct, flags, commit_time,
// remaining and last_of_cycle. (Value-initialising the whole record
// compiles to a string store, slow for its size.)
static_assert(sizeof(InstGroup) == 104, "every field of InstGroup is cleared or formed by IDU_dispatch");
void ClearGroup(InstGroup* g) {
  g->previous = nullptr;
  g->first = g->last = g->exception = nullptr;
  g->earliest_commit = g->ntc_time = 0;
  g->count = 0;
  g->ready = 0;
  for (uint8_t& n : g->unit_counts) n = 0;
  g->shl_hint = 0;
  g->type_mask = 0;
}

// An operation from a record of the table for the decoded instruction,
// without the store handling. Built in place in IOP_create, which makes
// nearly every operation, and through NewOp everywhere else.
[[gnu::always_inline]] inline CoreIOP* MakeOp(CycleThreadState* t, uint32_t word, const DecodedInst* d,
                                              const InstrInfo* info, int16_t code, uint8_t step) {
  // The core's pool keeps a freed record with its last descriptor, which
  // serves again for the record's new operation.
  CycleCoreState* core = t->core;
  CoreIOP* op = core ? core->free_iops : nullptr;
  IOPDesc* r = nullptr;
  if (op) {
    core->free_iops = op->next;
    IOPDesc* kept = op->iop;
    ClearPooled(op);
    r = kept ? IOPDesc_Renew(kept, t->thread) : IOPDesc_Alloc(t->thread);
  } else {
    op = static_cast<CoreIOP*>(Tracked_Malloc(sizeof(CoreIOP), sizeof(CoreIOP), "CoreIOP", __FILE__, __LINE__));
    r = IOPDesc_Alloc(t->thread);
    std::memset(static_cast<void*>(op), 0, sizeof *op);
  }
  // What the stores below need of the decoded instruction, its record and
  // the thread, read once: the compiler cannot tell those stores from them.
  const uint64_t pc = d->pc;
  const uint64_t fetch_sequence = d->sequence;
  const uint64_t holds_eat = (d->flags & DECODED_HOLDS_EAT) ? CORE_IOP_HOLDS_EAT : 0;
  StatsBucket* const bucket = d->bucket ? d->bucket : t->bucket;
  const uint8_t op_type = static_cast<uint8_t>(info && info->optype < CORE_OP_TYPES ? info->optype : 0);
  const bool vorbel = t->vorbel;
  r->replay = 1;
  r->rename_slots = 0;
  r->trigger_flags = 0;
  r->pending_exceptions = nullptr;
  r->data.resv_class = 0;  // a reused record may have served a reserving access
  r->word = word;
  r->info = info;
  r->info_kept = info;
  r->pc = pc;
  r->next_pc = pc + 4;  // a taken branch's routine writes its target
  r->fetch.ea = pc;
  r->crack_position = code;
  r->crack_step = step;
  r->cycle_owned = 1;
  // Storage routines record the access for the load/store unit instead
  // of performing it.
  r->probe_only = 1;
  r->cycle_record = op;
  op->iop = r;
  op->thread = t;
  op->info = info;
  op->sequence = r->sequence;
  // Replayed and asynchronous: the translation reports its misses to the
  // load/store unit instead of walking the page table.
  op->flags = CORE_IOP_ALLOCATED | CORE_IOP_POOL_RECORD | CORE_IOP_ASYNC | holds_eat;
  op->bucket = bucket;
  op->op_type = op_type;
  op->unit_type = kUnitOfType[op_type];
  // Its unit as producer of its results and consumer of its sources: the
  // unit-to-unit delays between two operations are those of their units.
  op->unit_kind = op->unit_type;
  op->pc = pc;
  op->predicted_next_pc = op->actual_next_pc = pc + 4;
  op->fetch_sequence = fetch_sequence;
  if (vorbel) CycleCore_vorbel_iop_operands(t, op);
  if (CoreTrace_on()) CoreTrace_decode(t->thread ? static_cast<int>(t->thread->device_number) : 0, op->sequence,
                                       code, d->pc, d->sequence, info);
  return op;
}

CoreIOP* NewOp(CycleThreadState* t, uint32_t word, const DecodedInst* d, const InstrInfo* info, int16_t code,
               uint8_t step) {
  return MakeOp(t, word, d, info, code, step);
}

// Keeps an operation's next PC on its own address (not the last of its
// instruction).
void Stay(CoreIOP* op) { op->predicted_next_pc = op->actual_next_pc = op->pc; }

void Put(CycleThreadState* t, uint32_t slot, CoreIOP* op) {
  if (slot < sizeof t->decode_slots / sizeof t->decode_slots[0]) {
    t->decode_slots[slot] = op;
    if (slot >= t->decode_slots_end) t->decode_slots_end = slot + 1;
  }
}

// The operations of one decode cycle of an expansion: `n` slots filled.
void CountCycleOps(CycleThreadState* t, uint32_t n) {
  if (t->bucket && n) ++t->bucket->c.groups_by_iops[(n > 16 ? 16 : n) - 1];
}

// The branch's queue entry and its prediction.
void TakeBranchEntry(CycleThreadState* t, CoreIOP* op, const DecodedInst* d) {
  BIQInfo* q = t->biq;
  if (!q) return;
  // The oldest entry fetch made that decode has not handed out yet.
  BIQEntry* e = q->head;
  for (uint16_t k = 0; e && k < q->active; ++k) e = e->next;
  if (!e) return;
  ++q->active;
  op->biq = e;
  // A bc+8 branch fetch kept on the fall-through path fuses with the
  // operation after it.
  if (t->config && t->config->bc_plus_8_fusion && e->bc_plus_8 && e->predicted && e->target == d->pc + 4)
    op->flags |= CORE_IOP_FUSE_BRANCH;
  const bool keep = t->vorbel && (d->word >> 26) == 18;
  if (!keep) {
    op->predicted_next_pc = e->predicted ? e->target : d->pc + 4;
    if (!t->vorbel) op->actual_next_pc = op->predicted_next_pc;
  }
  if (t->bucket) ++(e->predicted ? t->bucket->c.t_branches : t->bucket->c.nt_branches);
}

}  // namespace

CoreIOP* CoreIOP_of(IOPDesc* record) { return record ? static_cast<CoreIOP*>(record->cycle_record) : nullptr; }


// ---------------------------------------------------------------------------
// Creating operations.

namespace {

// The address-only parts of a split store (the cracking table installs the
// X-form and floating D-form store routines under both names). An
// instruction of one IOP ("no_cracking") is a whole store whatever its
// routine.
bool AddressOnlyStore(const InstrInfo* info) {
  if (info->iops < 2) return false;
  const CycleOperands_Fn f = info->cycle_operands;
  return f == operands_store_address_x || f == operands_store_address_d || f == operands_xform_store ||
         f == operands_fp_dform_store;
}

}  // namespace

namespace {

// The body of IOP_create, inline where decode makes an instruction's one
// operation (nearly every operation is made there).
[[gnu::always_inline]] inline CoreIOP* CreateOp(CycleThreadState* t, uint32_t word, DecodedInst* d, int16_t code) {
  const InstrInfo* info = d->info;
  const CycleCoreConfig* c = t->config;
  CoreIOP* op = MakeOp(t, word, d, info, code, 0);
  const uint32_t type = op->op_type;
  if (type == OPT_STORE && !AddressOnlyStore(info)) {
    const bool fp = (info->class_bits & kClassFloatStore) != 0;
    const bool split = fp ? c->fp_st_take_iq_slot : c->fx_st_take_iq_slot;
    const InstrInfo* data = split ? Record(TableOf(info), IOP_follow_on(TableOf(info), info->index, info->iops + 1))
                                  : nullptr;
    if (data) {
      Stay(op);
      if (code == 0) op->iop->crack_position = -1;
      CoreIOP* second = NewOp(t, word, d, data, code, 1);
      Link(op, second);
      return op;
    }
    WholeStore(op, c);
  } else if (type == OPT_STORE_SP) {
    SetPair(op, 3);
  }
  return op;
}

}  // namespace

CoreIOP* IOP_create(CycleThreadState* t, uint32_t word, DecodedInst* d, int16_t code) {
  return CreateOp(t, word, d, code);
}

namespace {

// The two-IOP crack at slot s: the slots it filled.
int Crack2(CycleThreadState* t, DecodedInst* d, uint32_t s) {
  const InstrInfo* info = d->info;
  const uint32_t w = d->word;
  if (info->optype == OPT_CR && ((w >> 21) & 31) == ((w >> 11) & 31)) {
    Put(t, s, IOP_create(t, w, d, 0));
    return 1;
  }
  const InstrInfo* table = TableOf(info);
  const InstrInfo* second = Record(table, IOP_follow_on(table, info->index, 2));
  CoreIOP* first;
  CoreIOP* last;
  if (second) {
    if (t->bucket) ++t->bucket->c.cracked;
    first = IOP_create(t, w, d, -1);
    Stay(first);
    last = NewOp(t, w, d, second, 0, 1);
    if (second->class_bits & kRecordPairTail) Link(first, last);
  } else {
    if (t->bucket) ++t->bucket->c.cracked_fakes;
    first = NewOp(t, w, d, info, 1, 0);
    first->op_type = OPT_FX;
    first->unit_type = first->unit_kind = kUnitOfType[OPT_FX];
    Stay(first);
    last = NewOp(t, w, d, info, 0, 1);
  }
  Put(t, s, first);
  Put(t, s + 1, last);
  return 2;
}

// A plain expansion: `n` operations of the record laid `per_cycle` to a
// decode cycle of P slots, starting at slot `start`. Returns the slot after
// the last one filled.
uint32_t LayOwn(CycleThreadState* t, DecodedInst* d, uint32_t start, uint32_t n, uint32_t per_cycle, uint32_t length) {
  const uint32_t P = Width(t->config);
  if (!per_cycle) per_cycle = 1;
  if (per_cycle > P) per_cycle = P;
  uint32_t slot = start;
  for (uint32_t k = 0; k < n; ++k) {
    if (k && k % per_cycle == 0) {
      CountCycleOps(t, per_cycle);
      slot = (slot + P - 1) / P * P;
    }
    CoreIOP* op = NewOp(t, d->word, d, d->info, static_cast<int16_t>(static_cast<int>(k) - static_cast<int>(n - 1)),
                        static_cast<uint8_t>(k));
    op->string_length = length;
    // Each step of a store-multiple or store-string form stores its own
    // register: a whole store, as a store decoded alone.
    if (op->op_type == OPT_STORE) WholeStore(op, t->config);
    if (k + 1 < n) Stay(op);
    Put(t, slot++, op);
  }
  if (n) CountCycleOps(t, n % per_cycle ? n % per_cycle : per_cycle);
  return slot;
}

// The XER byte count of a string form with the length in XER: waits until
// the thread's dispatch queue holds none of its groups and the youngest XER
// producer has its value, then 8 cycles more. -1 when a flush called it off.
// The whole-XER producer in flight, or none.
const MapReg* XerProducer(const CycleThreadState* t) {
  const RegMap& m = t->regmap;
  return m.scoreboard ? reinterpret_cast<const MapReg*>(static_cast<uintptr_t>(m.scoreboard[2])) : nullptr;
}

int StringLength(CycleThreadState* t) {
  // A trace gives the count in the instruction's record.
  if (t->vorbel && t->thread) Trace_set_string_byte_count(t->thread);
  if (t->vorbel || !tsim_current_job()) return static_cast<int>(t->thread ? t->thread->XER.value & 127 : 0);
  t->decode_wait = 1;
  const uint64_t cycle = Cycle(t);
  for (;;) {
    bool queued = false;
    if (InstDispatchQ* q = t->ddq)
      for (InstGroup* g = q->head; g && !queued; g = g->next) queued = g->thread == t;
    const MapReg* producer = XerProducer(t);
    if (!queued && (!producer || !producer->pending)) break;
    Delay(cycle);
    if (!t->decode_wait) return -1;
  }
  const uint64_t began = Now(t);
  while (Now(t) < began + 8 * cycle) {
    Delay(cycle);
    if (!t->decode_wait) return -1;
  }
  t->decode_wait = 0;
  const MapReg* producer = XerProducer(t);
  const uint64_t xer = producer ? producer->value : (t->thread ? t->thread->XER.value : 0);
  return static_cast<int>(xer & 127);
}

}  // namespace

int IDU_udecode_fake(CycleThreadState*, DecodedInst* d, int) {
  CycleCore_internal_error(nullptr, "IDU_udecode_fake: %s being faked", d->info->mnemonic);
  return 0;
}

int IDU_udecode_common(CycleThreadState* t, DecodedInst* d, int slot, int n) {
  const InstrInfo* info = d->info;
  if (n > 4) CycleCore_internal_error(nullptr, "IDU_udecode_common: %s having %d iops", info->mnemonic, n);
  const InstrInfo* table = TableOf(info);
  CoreIOP* first = NewOp(t, d->word, d, info, static_cast<int16_t>(1 - n), 0);
  Stay(first);
  Put(t, static_cast<uint32_t>(slot), first);
  for (int k = 1; k < n; ++k) {
    const InstrInfo* r = Record(table, IOP_follow_on(table, info->index, k + 1));
    if (!r) r = info;
    CoreIOP* op = NewOp(t, d->word, d, r, static_cast<int16_t>(k + 1 - n), static_cast<uint8_t>(k));
    if (k + 1 < n) Stay(op);
    if (r->class_bits & kRecordPairTail) {
      SetPair(first, 2);
      SetPair(op, 1);
      op->partner = first;
      first->partner = op;
    }
    Put(t, static_cast<uint32_t>(slot + k), op);
  }
  CountCycleOps(t, static_cast<uint32_t>(n));
  return n;
}

int IPipeline_udecode(CycleThreadState* t, DecodedInst* d, int slot) {
  if (slot != 0) CycleCore_internal_error(nullptr, "IPipeline_udecode: slot_id != 0");
  const CycleCoreConfig* c = t->config;
  const InstrInfo* info = d->info;
  const InstrInfo* table = TableOf(info);
  const uint16_t second = IOP_follow_on(table, info->index, 2);
  const uint32_t P = Width(c);
  const uint32_t per_cycle = static_cast<uint32_t>(c->groups_per_cycle) * c->nonbrs_per_group;
  const uint32_t w = d->word;
  const Semantic_Fn f = info->semantic;
  int used = 0;
  if (second == 0) return IDU_udecode_fake(t, d, slot);
  if (second != 0xFFFF) {
    used = IDU_udecode_common(t, d, slot, info->iops);
  } else if (f == micro_mfcr_fields) {
    const bool slot2 = SlotAllows(c, info->optype, 2);
    const uint32_t at[4] = {0, 1, slot2 ? 2u : P, slot2 ? 3u : P + 1};
    for (uint32_t k = 0; k < 4; ++k) {
      CoreIOP* op = NewOp(t, w, d, info, static_cast<int16_t>(static_cast<int>(k) - 3), static_cast<uint8_t>(k));
      if (k < 3) Stay(op);
      Put(t, at[k], op);
    }
    if (slot2) CountCycleOps(t, 4);
    else {
      CountCycleOps(t, 2);
      CountCycleOps(t, 2);
    }
    used = static_cast<int>(at[3] + 1);
  } else if (f == micro_mtcrf_field) {
    for (uint32_t k = 0; k < 8; ++k) {
      CoreIOP* op = NewOp(t, w, d, info, static_cast<int16_t>(static_cast<int>(k) - 7), static_cast<uint8_t>(k));
      if (k < 7) Stay(op);
      Put(t, k < 4 ? k : P + k - 4, op);
    }
    CountCycleOps(t, 4);
    CountCycleOps(t, 4);
    used = static_cast<int>(P + 4);
  } else if (f == micro_mfxer_field) {
    const InstrInfo* add = Named(t, info, "mfxer_add");
    static const uint32_t kSlots[7] = {0, 1, 2, 3, 6, 7, 8};
    for (uint32_t k = 0; k < 7; ++k) {
      const InstrInfo* r = (k == 2 || k == 4 || k == 6) && add ? add : info;
      CoreIOP* op = NewOp(t, w, d, r, static_cast<int16_t>(static_cast<int>(k) - 6), static_cast<uint8_t>(k));
      if (k < 6) Stay(op);
      Put(t, kSlots[k], op);
    }
    CountCycleOps(t, 4);
    CountCycleOps(t, 3);
    used = 9;
  } else if (f == micro_lswi_word || f == micro_stswi_word || f == micro_lswi_dword || f == micro_stswi_dword) {
    const uint32_t step_bytes = f == micro_lswi_word || f == micro_stswi_word ? 4 : 8;
    const uint32_t nb0 = (w >> 11) & 31, nb = nb0 ? nb0 : 32;
    const InstrInfo* nop = Named(t, info, "nop");
    DecodedInst filler = *d;
    if (nop) filler.info = nop;
    for (uint32_t k = 0; k < 2 * P; ++k) {
      CoreIOP* op = NewOp(t, w, &filler, filler.info, 1, 0);
      Stay(op);
      Put(t, k, op);
    }
    CountCycleOps(t, P);
    CountCycleOps(t, P);
    used = static_cast<int>(LayOwn(t, d, 2 * P, (nb + step_bytes - 1) / step_bytes, per_cycle, nb));
  } else if (f == micro_lswx_word || f == micro_stswx_word || f == micro_lswx_dword || f == micro_stswx_dword) {
    const uint32_t step_bytes = f == micro_lswx_word || f == micro_stswx_word ? 4 : 8;
    const int length = StringLength(t);
    if (length < 0) return 0;
    if (length == 0) {
      const InstrInfo* nop = Named(t, info, "nop");
      DecodedInst filler = *d;
      if (nop) filler.info = nop;
      CoreIOP* op = NewOp(t, w, &filler, filler.info, 0, 0);
      op->string_length = 0;
      Put(t, 0, op);
      CountCycleOps(t, 1);
      used = 1;
    } else {
      const uint32_t L = static_cast<uint32_t>(length);
      used = static_cast<int>(LayOwn(t, d, 0, (L + step_bytes - 1) / step_bytes, per_cycle, L));
    }
  } else if (f == micro_lmw_word || f == micro_lm_dword || f == micro_stmw_word || f == micro_stm_dword) {
    const uint32_t rt = (w >> 21) & 31;
    used = static_cast<int>(LayOwn(t, d, 0, 32 - rt, per_cycle, 0));
  } else {
    CycleCore_internal_error(nullptr, "Unsupported ucoded instr %s.", info->mnemonic);
  }
  if (used > kMaxSlots) CycleCore_internal_error(nullptr, "Instr %s decoded into too many IOPs = %d", info->mnemonic, used);
  if (t->bucket) ++t->bucket->c.ucoded;
  return used;
}

// ---------------------------------------------------------------------------
// Retiring fetch-buffer entries.

void IFB_retire(CycleThreadState* t, IFBEntry* e) {
  IFetchBuffer* f = t->ifb;
  if (!f || e != &f->ring[f->head]) CycleCore_internal_error(nullptr, "IFB_RETIRE: out of order.");
  const CycleCoreConfig* c = t->config;
  // The words decode did not take leave with the entry.
  const uint32_t left = e->end > e->first ? static_cast<uint32_t>(e->end - e->first) : 0;
  t->fetch_buffer_entries -= t->fetch_buffer_entries >= left ? left : t->fetch_buffer_entries;
  e->valid = 0;
  f->head = static_cast<uint8_t>((f->head + 1) & f->ring_mask);
  if (f->used) --f->used;
  if (f->used < c->ifb_entries && f->full) {
    f->full = 0;
    if (f->not_full) counter_decrement(f->not_full);
    CycleThread_fetch_may_change(t);  // fetch sleeps while the buffer is full
  }
  if (f->used == 0 && f->not_empty) counter_increment(f->not_empty);
}

// ---------------------------------------------------------------------------
// The hand-over to dispatch.

int SHL_lookup(CycleThreadState* t, uint64_t pc) {
  CycleCoreState* core = t->core;
  const uint32_t n = t->config ? t->config->shl_table_size : 0;
  if (!core || !core->shl_table || !n) return 0;
  const uint32_t thread = t->thread ? t->thread->index : 0;
  const uint32_t key = static_cast<uint32_t>((pc & 0x1FFE0) | thread);
  for (uint32_t i = 0; i < n; ++i) {
    SHLTable& e = core->shl_table[i];
    if (e.valid && e.key == key) {
      e.last_use = Now(t);
      return e.value + 1;
    }
  }
  return 0;
}

// Whether an operation holds a decode slot of its own in the thread's
// decode cycle (a pair tail that a crack laid out, perhaps in a later
// hand-over of the cycle; the data IOP of a split store holds none).
static bool InSlots(const CycleThreadState* t, const CoreIOP* op) {
  for (uint32_t i = 0; i < t->decode_slots_end; ++i)
    if (t->decode_slots[i] == op) return true;
  return false;
}

namespace {

// The body of IDU_dispatch, inline at the end of a decode cycle (its one
// hand-over nearly always).
[[gnu::always_inline]] inline int HandOver(CycleThreadState* t, CoreIOP** slots, int count, uint32_t flags,
                                           CycleCoreConfig* c) {
  CycleCoreState* core = t->core;
  const uint64_t ready = Now(t) + c->decode_stages;
  // The queue: the thread's own when it takes the first operation's type.
  InstDispatchQ* q = core && core->ddqs ? &core->ddqs[0] : t->ddq;
  if (c->num_ddqs > 1 && core && core->ddqs) {
    const CoreIOP* first = nullptr;
    for (int k = 0; k < count && !first; ++k) first = slots[k];
    const uint32_t type_bit = first ? 1u << first->op_type : ~0u;
    const uint32_t last = c->last_ddq;
    const uint32_t start = (t->thread ? t->thread->index : 0) & last;
    q = &core->ddqs[start];
    for (uint32_t k = 0; k <= last; ++k) {
      InstDispatchQ* cand = &core->ddqs[(start + k) % (last + 1)];
      if (cand->op_mask & type_bit) {
        q = cand;
        break;
      }
    }
  }
  if (!q) return 0;
  if (q->not_full && counter_value(q->not_full) > 0 && tsim_current_job()) {
    t->pending_decode_slots = static_cast<uint8_t>(count);
    t->pending_slots = slots;
    counter_wait(q->not_full);
    if (!t->pending_decode_slots) return 0;
  }
  t->pending_decode_slots = 0;
  t->pending_slots = nullptr;

  // The settings and records every group reads, taken once: the groups
  // and operations formed below do not change them.
  const uint32_t groups = c->groups_per_cycle;
  const bool shl = c->shl_table_size != 0;
  GCT* const gct = t->gct;
  InstGroup* last_formed = nullptr;
  InstGroup* tail = q->tail;
  // The groups of per_group slots each. Groups of one instruction (the
  // usual setting) pass the constant 1, so that the loops over a group's
  // slots have a fixed single pass; any other size passes the setting.
  const auto form = [&](const uint32_t per_group) __attribute__((always_inline)) {
    for (uint32_t g = 0; g < groups; ++g) {
      if (static_cast<int>(g * per_group) >= count) break;
      CoreIOP** base = slots + g * per_group;
      if (per_group == 1) {
        if (!base[0]) continue;
      } else {
        bool any = false;
        for (uint32_t k = 0; k < per_group && !any; ++k) any = base[k] != nullptr;
        if (!any) continue;
      }
      InstGroup* group = core ? core->free_groups : nullptr;
      if (!group) CycleCore_internal_error(nullptr, "IDU_dispatch: no free group.");
      core->free_groups = group->next;
      ClearGroup(group);
      ++t->groups_in_flight;
      group->thread = t;
      group->gct = gct;
      group->flags = static_cast<uint8_t>(flags);
      auto append = [group](CoreIOP* op, uint8_t slot) {
        op->slot = slot;
        op->group = group;
        op->group_next = nullptr;
        if (group->last) group->last->group_next = op;
        else group->first = op;
        group->last = op;
        ++group->count;
        group->type_mask |= 1u << op->op_type;
        if (op->unit_type < 6) ++group->unit_counts[op->unit_type];
      };
      for (uint32_t k = 0; k < per_group; ++k) {
        CoreIOP* op = base[k];
        if (!op) continue;
        append(op, static_cast<uint8_t>(k));
        if ((op->flags & (CORE_IOP_PAIR_HIGH | CORE_IOP_PAIR_LOW)) == CORE_IOP_PAIR_HIGH && op->partner &&
            op->partner->iop->crack_step > op->iop->crack_step && !InSlots(t, op->partner))
          append(op->partner, static_cast<uint8_t>(k));
      }
      if (shl && group->first) group->shl_hint = static_cast<uint8_t>(SHL_lookup(t, group->first->pc));
      group->commit_time = ready;
      group->remaining = static_cast<uint8_t>(group->count);
      group->last_of_cycle = 0;
      group->next = nullptr;
      if (tail) tail->next = group;
      else q->head = group;
      tail = group;
      last_formed = group;
    }
  };
  if (c->insts_per_group <= 1) form(1);
  else form(c->insts_per_group);
  q->tail = tail;
  if (last_formed) {
    last_formed->last_of_cycle = 1;
    ++q->count;
    if (q->count >= q->capacity && q->not_full) counter_set(q->not_full, 1);
    if (q->not_empty) counter_clear_at(q->not_empty, ready);
  }
  return 1;
}

}  // namespace

int IDU_dispatch(CycleThreadState* t, CoreIOP** slots, int count, uint32_t flags, CycleCoreConfig* c) {
  return HandOver(t, slots, count, flags, c);
}

// ---------------------------------------------------------------------------
// One decode cycle.

void IDU_decode(CycleThreadState* t, IFBEntry* E, IFBEntry* N, int count) {
  CycleCoreConfig* c = t->config;
  const uint32_t w = Width(c);
  uint32_t s = 0, b = 0, d = 0, k = 0, f = 0;
  IFBEntry* cur = E;
  bool crossed = false, stopped_taken = false;
  int p = cur->first;
  uint64_t pc = cur->pc + 4ull * static_cast<uint64_t>(p);
  // Only the slots an earlier cycle filled hold anything, nearly always the
  // first two or fewer: those two are cleared first, the rest up to the
  // end of the last cycle's slots.
  t->decode_slots[0] = t->decode_slots[1] = nullptr;
  for (uint32_t i = 2; i < t->decode_slots_end; ++i) t->decode_slots[i] = nullptr;
  t->decode_slots_end = 0;
  uint32_t filled = 0;  // slots used, microcode included

  for (;;) {
    if (s >= w) break;                                                                   // 1
    DecodedInst* di = &cur->insts[p];
    const InstrInfo* I = di->info;
    const uint32_t A = I ? I->class_bits : 0, G = I ? I->attributes : 0;
    const uint32_t type = I && I->optype < CORE_OP_TYPES ? I->optype : 0;
    const uint32_t n = I ? I->iops : 1;
    if (!(G & kGroupUcodeBubble)) t->ucode_bubbles = 0;                                  // 2
    if (G & kGroupFirst) {                                                               // 3
      if (s > 0) {
        t->ucode_bubbles = (G & kGroupUcodeBubble) ? static_cast<uint8_t>(Cycle(t) > 255 ? 255 : Cycle(t)) : 0;
        break;
      }
    }
    if (!I || !I->semantic) [[unlikely]] {
      // The illegal-instruction path.
      CoreIOP* op = NewOp(t, di->word, di, I ? I : Named(t, nullptr, "nop"), 0, 0);
      t->state = CYCLE_STATE_ILLEGAL;
      if (!t->stalled_iop) t->stalled_iop = op->iop;
      interrupt_IllegalInstruction(t->thread, op->iop);
      CycleCore_flush_fetch_side(t);
      // Taken at once when nothing is in flight: fetch goes on at the
      // interrupt's vector.
      if (IPipeline_try_unstall(t->thread, 0, 1)) CycleThread_front_restart(t);
      return;
    }
    if ((G & kGroupFirst) && (G & kGroupUcodeBubble) && c->ucode_bubbles) [[unlikely]] {
      const int64_t wait = static_cast<int64_t>(c->ucode_bubbles) - static_cast<int64_t>(t->ucode_bubbles);
      if (wait > 0 && tsim_current_job()) {
        t->decode_wait = 1;
        Delay(static_cast<uint64_t>(wait));
        if (!t->decode_wait) return;
        t->decode_wait = 0;
      }
      t->ucode_bubbles = static_cast<uint8_t>(c->ucode_bubbles > 255 ? 255 : c->ucode_bubbles);
    }
    if (A & kClassBranch) {                                                              // 4
      if (b >= c->brs_per_group) break;
    } else if (b > 0) {
      if ((A & kClassFloat) && c->no_fp_after_br) break;
      if (c->my_special && (A & kClassSpecial) && (A & 0x1100)) break;
    }
    if (!(A & kClassBranch)) {
      if (s - b >= c->nonbrs_per_group) break;
      if (n == 2 && s - b + 1 >= c->nonbrs_per_group) break;
    }
    // An instruction of one operation nearly always fits the slot it comes
    // to: the search below would stop there at once.
    const bool fits_here = n <= 1 && s < 16 && ((c->slot_mask[type] >> s) & 1u);
    if (n <= 2 && !fits_here) {                                                          // 5
      const InstrInfo* table = TableOf(I);
      const InstrInfo* second = n == 2 ? Record(table, IOP_follow_on(table, I->index, 2)) : nullptr;
      const uint32_t type2 = second && second->optype < CORE_OP_TYPES ? second->optype : type;
      uint32_t q = s;
      while (q < w && (!SlotAllows(c, type, q) || (n == 2 && !SlotAllows(c, type2, q + 1)))) ++q;
      // From the first slot on the search saw every slot of a decode
      // cycle: the instruction fits in none and every cycle would end here.
      if (q >= w && s == 0) CycleCore_internal_error(nullptr, "Instr %s fits in no slot of a group.", I->mnemonic);
      s = q;
      if (s >= w) break;
    }
    if (n <= 1) {                                                                        // 6
      Put(t, s, CreateOp(t, di->word, di, 0));
      s += 1;
      k += 1;
    } else if (n == 2) {
      const int r = Crack2(t, di, s);
      s += static_cast<uint32_t>(r);
      k += static_cast<uint32_t>(r);
    } else [[unlikely]] {
      const int r = IPipeline_udecode(t, di, static_cast<int>(s));
      if (r == 0) return;
      s += static_cast<uint32_t>(r);
      k += static_cast<uint32_t>(r);
    }
    if (s > filled) filled = s;
    const bool fetch_group_end = (di->flags & DECODED_GROUP_END) != 0;
    if (t->vorbel) t->vorbel->D = static_cast<uint16_t>((t->vorbel->D + 1) & 255);     // 8
    f |= G & 15;                                                                         // 9
    bool end = false;
    uint64_t next_pc = pc + 4;
    if (A & kClassBranch) {
      CoreIOP* br = nullptr;
      for (int x = static_cast<int>(s) - 1; x >= 0 && !br; --x) br = t->decode_slots[x];
      if (br) {
        TakeBranchEntry(t, br, di);
        if (br->biq && br->biq->predicted) {
          next_pc = t->vorbel ? br->actual_next_pc : br->predicted_next_pc;
          stopped_taken = next_pc != pc + 4;
          if (t->bucket) ++t->bucket->c.taken_branches;
        } else if (t->vorbel) {
          next_pc = br->actual_next_pc;
        }
      }
      b += 1;
      if ((c->brs_per_group > 1 && b >= c->brs_per_group) || fetch_group_end) end = true;
    }
    p += 1;                                                                              // 7
    d += 1;
    if (t->fetch_buffer_entries) --t->fetch_buffer_entries;
    if (stopped_taken) {
      pc = next_pc;
      break;
    }
    if (p >= cur->end && d < static_cast<uint32_t>(count) && N && !crossed) {
      cur->first = static_cast<uint16_t>(p);
      IFB_retire(t, cur);
      crossed = true;
      cur = N;
      p = cur->first;
      pc = cur->pc + 4ull * static_cast<uint64_t>(p);
    } else {
      pc = next_pc;
    }
    if (end) break;
    if (G & kGroupLast) break;                                                           // 10
    if (t->single_inst_groups) {
      --t->single_inst_groups;
      break;
    }
    if (d >= static_cast<uint32_t>(count) || p >= cur->end) break;
  }

  // The end of the cycle.
  if (t->bucket) {
    t->bucket->c.decoded_instrs += d;
    if (b < 5) ++t->bucket->c.groups_by_branches[b];
    if (k && filled <= w) ++t->bucket->c.groups_by_iops[(k > 16 ? 16 : k) - 1];
  }
  if (c->resolve_at_decode && t->decode_slots[0] && t->decode_slots[0]->info)
    t->resolve_time = Now(t) + t->decode_slots[0]->info->throughput - Cycle(t);
  const bool retire = (p >= cur->end) || stopped_taken;
  cur->first = static_cast<uint16_t>(p);
  uint32_t handed = 0;
  while (filled > w && filled - handed > w) [[unlikely]] {
    if (!IDU_dispatch(t, t->decode_slots + handed, static_cast<int>(w), f, c)) return;
    handed += w;
    // The slots not yet handed over are pending while the hand-over waits: a
    // flush frees them and calls the rest of this decode step off.
    t->pending_slots = t->decode_slots + handed;
    t->pending_decode_slots = static_cast<uint8_t>(filled - handed);
    Delay(Cycle(t));
    if (c->num_ddqs == 1 && t->ddq && t->ddq->not_full && tsim_current_job() && t->pending_decode_slots)
      counter_wait(t->ddq->not_full);
    const bool called_off = !t->pending_decode_slots;
    t->pending_decode_slots = 0;
    t->pending_slots = nullptr;
    if (called_off) return;
  }
  if (!HandOver(t, t->decode_slots + handed, static_cast<int>(w), f, c)) return;
  t->decode_pc = pc;
  t->decode_pc_valid = 1;
  if (retire) {
    if (c->ifb_retire_rate <= 1 && tsim_current_job()) {
      IFetchBuffer* fb = t->ifb;
      fb->retire_wait = 1;
      Delay(Cycle(t));
      if (!fb->retire_wait) return;
      fb->retire_wait = 0;
    }
    IFB_retire(t, cur);
  }
}

// ---------------------------------------------------------------------------
// The decode job.

namespace {

int InCycleMode(void* machine) { return static_cast<GenericMachine*>(machine)->mode == SIM_MODE_CYCLE; }

// The next steps of the decode job when a cycle's delay comes due with its
// dispatch queue full: the run-mode check and the wait for a fetch-buffer
// entry pass at once, so the job waits for room in the queue.
int EntryAndCycleMode(void* unit) {
  const IFetchUnit* u = static_cast<const IFetchUnit*>(unit);
  const CycleThreadState* first = u->first_thread;
  const GenericMachine* machine = first && first->thread ? first->thread->machine : nullptr;
  return (!machine || machine->mode == SIM_MODE_CYCLE) && counter_value(u->ifbs_not_empty) <= 0;
}

CycleThreadState* PickDecode(IFetchUnit* u, const CycleCoreConfig* c, uint64_t now) {
  if (u->decode.thread_mask == 0) return IDU_pick_only_thread(&u->decode.first_thread, now);
  if (c->decode_round_robin) return IDU_pick_round_robin(&u->decode, now);
  return IDU_pick_by_priority(&u->decode, now);
}

}  // namespace

void IDU_run(void* unit) {
  IFetchUnit* u = static_cast<IFetchUnit*>(unit);
  CycleThreadState* first = u->first_thread;
  if (!first || !first->config) return;
  CycleCoreConfig* c = first->config;
  const uint64_t cycle = CycleCore_ticks_per_cycle(c);
  const uint32_t w = Width(c);
  const uint32_t align = c->group_pc_align ? c->group_pc_align : 1;
  GenericMachine* machine = first->thread ? first->thread->machine : nullptr;
  tsim_job* self = tsim_current_job();
  // The queue whose room decode waits for before each cycle.
  tsim_counter* room = c->num_ddqs == 1 && first->ddq ? first->ddq->not_full : nullptr;
  // What the end of a cycle's delay already waited for, from the time it
  // came due (in the CYCLE mode): nothing, an entry, or (an entry being
  // there) room in the dispatch queue. A job whose queue is full sleeps
  // until dispatch makes room instead of waking only to wait for it.
  enum class Waited { kNothing, kEntry, kRoom };
  Waited waited = Waited::kNothing;
  uint64_t due = 0;
  const auto end_cycle = [&] {
    if (room && counter_value(room) > 0)
      waited = current_delay_then_wait(cycle, room, EntryAndCycleMode, u, &due) ? Waited::kRoom : Waited::kNothing;
    else
      waited = current_delay_then_wait(cycle, u->ifbs_not_empty, machine ? InCycleMode : nullptr, machine, &due)
                   ? Waited::kEntry
                   : Waited::kNothing;
  };
  counter_wait(u->ifbs_not_empty);                                                       // 1
  for (;;) {
    while (waited == Waited::kNothing && machine && machine->mode != SIM_MODE_CYCLE) [[unlikely]] {
      // Asleep until the run control wakes the stage jobs for the CYCLE mode.
      job_set_frozen(self, 1);
      job_wait_thawed(self);
    }
    const uint64_t before = waited != Waited::kNothing ? due : tsim_now(first->core->sim);  // 2
    if (waited == Waited::kNothing) counter_wait(u->ifbs_not_empty);
    if (waited != Waited::kRoom && room) counter_wait(room);
    waited = Waited::kNothing;
    const uint64_t now = tsim_now(first->core->sim);
    if (!c->decode_bubble_stealable && now > before && cycle)
      u->decode.position = (u->decode.position + (now - before) / cycle) & u->decode.thread_mask;
    CycleThreadState* t = PickDecode(u, c, now);                                         // 3
    // Decode drains the fetch buffer while fetch waits (a serialising
    // instruction, a miss, a fault); it stops only for a thread that does
    // not run, one behind an illegal instruction and one at a barrier.
    if (!t || t->state == CYCLE_STATE_STOPPED || t->state == CYCLE_STATE_ILLEGAL || t->state == CYCLE_STATE_BARRIER) {
      end_cycle();
      continue;
    }
    IFetchBuffer* f = t->ifb;                                                            // 4
    IFBEntry* E = &f->ring[f->head];
    const uint64_t at = E->pc + 4ull * E->first;
    if (!t->vorbel && t->decode_pc_valid && t->decode_pc != at)
      CycleCore_internal_error(nullptr, "Mismatch between IFB (0x%016llX) and PC(0x%016llX)",
                               static_cast<unsigned long long>(at), static_cast<unsigned long long>(t->decode_pc));
    IFBEntry* N = nullptr;
    const uint32_t end = IDU_window_end(E->first, w, align);                     // 5
    uint32_t window = end;
    if (end > E->end) {
      IFBEntry* next = f->used >= 2 ? &f->ring[(f->head + 1) & f->ring_mask] : nullptr;
      if (next && next->ready_time <= now && (!E->taken || c->taken_br_in_middle)) {
        N = next;
        const uint32_t more = end - E->end, valid = next->end - next->first;
        window = E->end + (more < valid ? more : valid);
      } else {
        window = E->end;
      }
    }
    IDU_decode(t, E, N, static_cast<int>(window - E->first));                            // 6
    end_cycle();
  }
}

uint32_t IDU_window_end(uint32_t start, uint32_t width, uint32_t align) {
  if (!align) align = 1;
  uint32_t e = (start + width) / align * align;
  if (e <= start) e = start + 1;
  return e;
}

// ---------------------------------------------------------------------------
// The instruction-cache request job.

void IFU_icache_run(void* argument) {
  IFU_ICInfo* q = static_cast<IFU_ICInfo*>(argument);
  const uint64_t cycle = q->config ? CycleCore_ticks_per_cycle(q->config) : 1;
  for (;;) {
    while (ICMissQElm* e = q->head) {
      CycleThreadState* t = e->thread;
      MemAccess request = MemAccess_Template;
      request.ea = e->ea;
      request.ra = e->ra;
      request.length = static_cast<int16_t>(e->length);
      request.kind = MEM_ACCESS_FETCH;
      request.flags = e->flags;
      if (e->uc) {
        // The non-cacheable unit reads the words at once through the
        // memory map; a word no element answers reads as 0.
        IFetchBuffer* f = t->ifb;
        const uint32_t words = e->length / 4u;
        for (uint32_t k = 0; k < words && f && f->line; ++k) {
          uint64_t value = 0;
          if (!t->thread || !Read_Memory_Reg(t->thread->memory_client, e->ra + 4ull * k, 4, &value, 0, 0)) value = 0;
          f->line[k] = static_cast<uint32_t>(value);
        }
        if (f) f->uc_pa = e->ra;
        if (t->thread) CycleCore_wake_waiters(t->thread, e->ra);
        if (t->config && t->config->shl_table_size) SHL_notify(t, e->ea);
      } else {
        while (ICache_offer_miss(t, &request) == 0) current_delay_ticks(cycle);
      }
      q->head = e->next;
      if (!q->head) q->tail = nullptr;
      e->next = q->free_list;
      q->free_list = e;
    }
    if (q->job) counter_block(job_counter(q->job));
  }
}

// ---------------------------------------------------------------------------
// BTAC training.

void BTAC_train(CycleThreadState* t, int kind, uint64_t pc, uint64_t target, int insert) {
  BTAC* b = t->btac;
  const CycleCoreConfig* c = t->config;
  if (!b || !b->enabled || !c) return;
  BTACTable* l1 = b->l1 && b->num_l1 ? &b->l1[c->per_thread_biq && t->thread ? t->thread->index % b->num_l1 : 0]
                                     : nullptr;
  if (!c->btac_pred_plus_2 && l1 && l1->num_sets) {
    if (insert) {
      const unsigned cover = b->table.pc_shift_bits + b->table.index_bits + b->table.target_bits;
      const bool in_range = cover >= 64 || ((target ^ pc) >> cover) == 0;
      if (!in_range) {
        if (t->bucket) ++t->bucket->c.btac_table[0];
        return;
      }
      if (!BTAC_table_update(&b->table, pc, target)) BTAC_table_insert(&b->table, pc, target);
      if (!BTAC_table_update(l1, pc, target)) BTAC_table_insert(l1, pc, target);
      if (t->bucket) {
        ++t->bucket->c.btac_table[1];
        ++t->bucket->c.btac_l1[1];
      }
      return;
    }
    for (BTACTable* table : {&b->table, l1}) {
      uint64_t ignored = 0;
      BTACEntry* e = BTAC_table_lookup(table, pc, &ignored);
      if (!e) {
        // An entry below its valid score is still the branch's.
        if (!table->sets) continue;
        BTACSet& set = table->sets[BTAC_set_of(table, pc)];
        const uint64_t tag = BTAC_tag_of(table, pc);
        for (uint16_t wv = 0; wv < table->set_size && !e; ++wv)
          if (set.entries[wv].tag == tag) e = &set.entries[wv];
        if (!e) continue;
      }
      if (e->score <= table->decrement_step) {
        e->tag = ~0ull;
        e->score = 0;
      } else {
        e->score = static_cast<uint16_t>(e->score - table->decrement_step);
      }
      BTAC_make_lru(&table->sets[e->set < table->num_sets ? e->set : BTAC_set_of(table, pc)], e, table);
      if (t->bucket) ++t->bucket->c.btac_table[2];
    }
    return;
  }
  if (kind == 3 && !c->btac_save_dir) return;
  if (insert) {
    if (!BTAC_table_update(&b->table, pc, target)) BTAC_table_insert(&b->table, pc, target);
    if (t->bucket) ++t->bucket->c.btac_table[1];
  } else {
    uint64_t ignored = 0;
    if (BTACEntry* e = BTAC_table_lookup(&b->table, pc, &ignored)) {
      e->tag = ~0ull;
      e->score = 0;
      if (t->bucket) ++t->bucket->c.btac_table[2];
    }
  }
}
