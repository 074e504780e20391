// The instruction fetch stage: every core cycle the fetch job picks a
// thread, translates its fetch address, obtains a group of instruction
// words (from the instruction cache, or from the thread's trace ring in a
// trace-driven run), pre-decodes them, predicts and queues the branches
// with their BTAC bubbles, fills the thread's fetch buffer for decode and
// moves the fetch address on. Also the trace operands that a new operation
// of a trace-driven thread takes from the ring.
#include "cyclesim/core/front/core_fetch_stage.h"

#include <cstdlib>
#include <cstring>

#include "common/caches/cache_core_ports.h"
#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/storage/fetch_page.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/mcm.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/translation/translate.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_fetch.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/trace/core_trace.h"
#include "cyclesim/traces/vorbel_loader.h"

ICache_LookupFn ICache_lookup_hook = nullptr;

namespace {

constexpr uint64_t kRealMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint32_t kClassBranch = 0x2;
constexpr uint32_t kEndsFetch = 0x4;  // a serialising record: fetch stops behind it
constexpr uint32_t kClassSpecial = 1u << 27;
constexpr int kMaxFetchWords = 64;

// Fetch stall reasons.
enum : uint8_t {
  STALL_XLATE_FAULT = 2, STALL_IERAT = 4, STALL_ICACHE = 5, STALL_ENDS_FETCH = 7, STALL_GROUP_LIMIT = 9,
  STALL_NO_PREDICTION = 11,
};

uint64_t Now(const CycleThreadState* t) { return t->core && t->core->sim ? tsim_now(t->core->sim) : 0; }
uint64_t Cycle(const CycleThreadState* t) { return t->config ? CycleCore_ticks_per_cycle(t->config) : 1; }
void Delay(uint64_t ticks) {
  if (tsim_current_job() && ticks) current_delay_ticks(ticks);
}
int ThreadNumber(const CycleThreadState* t) { return t->thread ? static_cast<int>(t->thread->device_number) : 0; }

MemoryMap* MapOf(const ThreadState* thread) {
  MemoryClient* client = thread ? thread->memory_client : nullptr;
  return client && client->mcm ? client->mcm->memory_map : nullptr;
}

// Reads `n` words at real address ra through the memory map; a word that
// no element answers reads as 0. False when nothing answers the first.
// Words within one page of plain RAM come from the page's host bytes at
// once, as the map itself would read them (the thread's remembered fetch
// page, which the functional modes' fetch shares).
bool ReadWords(CycleThreadState* t, uint64_t ra, uint32_t n, uint32_t* words) {
  ThreadState* thread = t->thread;
  if (thread && thread->memory_client && n && (ra & 0xFFF) + 4ull * n <= 0x1000 &&
      !DebugFlag_IsOn(DEBUG_MEMREF_CALLS)) {
    if (const char* page = Fetch_Host_Page(thread, ra)) {
      for (uint32_t k = 0; k < n; ++k) words[k] = guest::ld32(page + (ra & 0xFFF) + 4 * k);
      return true;
    }
  }
  bool first = true;
  for (uint32_t k = 0; k < n; ++k) {
    uint64_t value = 0;
    const bool ok = t->thread && Read_Memory_Reg(t->thread->memory_client, ra + 4ull * k, 4, &value, 0, 0);
    words[k] = ok ? static_cast<uint32_t>(value) : 0;
    if (k == 0) first = ok;
  }
  return first;
}

bool Mapped(const CycleThreadState* t, uint64_t ra) {
  MemoryMap* map = MapOf(t->thread);
  return map && MemMap_AddrIsMapped(map, ra);
}

// The record of `word` at address pc in the table, as the decoder slot
// gives it, through the machine's memo. A slot other than the decoder's own
// lookup (a watcher) sees every word.
inline const InstrInfo* Decode(FetchDecodeEntry* memo, const InstrInfo* table, uint64_t pc, uint32_t word) {
  if (Decoder_Slot != Decoder_Lookup) return Decoder_Slot ? Decoder_Slot(table, 0, word) : nullptr;
  FetchDecodeEntry& e = memo[(pc >> 2) & (FETCH_DECODE_ENTRIES - 1)];
  if (e.word != word || e.index_plus_one == 0) e = {word, Decoder_Index_Cached(word) + 1};
  return &table[e.index_plus_one - 1];
}

const InstrInfo* TableOf(const CycleThreadState* t) {
  if (t->config && t->config->instr_table) return t->config->instr_table;
  return t->thread && t->thread->processor ? t->thread->processor->instruction_table : InstrInfo_Static.records;
}

uint64_t PageMask(unsigned shift) { return shift >= 64 ? ~0ull : (1ull << shift) - 1; }

// The real address of a trace address by the record's page number or VSID.
uint64_t TraceReal(uint64_t ea, unsigned shift, bool rpn_valid, uint64_t rpn, uint64_t vsid, bool use_rpn) {
  if (use_rpn && rpn_valid) {
    const uint64_t page = shift >= 64 ? 0 : rpn << shift;
    return (shift >= 32 ? ea | page : (ea & PageMask(shift)) | page) & kRealMask;
  }
  return (ea ^ ((((vsid & 0xFFFFFFFFull) >> 12) & 0xFFF) << 16)) & kRealMask;
}

VorbelRecord* RingAt(VorbelInfo* v, unsigned position) { return &v->ring[position & (VORBEL_RING - 1)]; }

// Charges the time since the last fetch, less a cycle, to the stall reason.
void ChargeStall(CycleThreadState* t, uint64_t now) {
  const uint64_t cycle = Cycle(t);
  if (t->bucket && t->fetch_stall_reason < STATS_FETCH_STALLS && now > t->last_fetch_time + cycle)
    t->bucket->c.fetch_lost[t->fetch_stall_reason] += now - t->last_fetch_time - cycle;
  t->last_fetch_time = now;
  t->fetch_stall_reason = 0;
}

// The thread stops fetching for the reason until a redirect restarts it.
// Behind an instruction that ends fetch the thread waits for its commit
// (cycle state 7); behind a branch without a prediction, for the redirect
// (state 11). Both end through IPipeline_try_unstall or a flush.
void StopFetch(CycleThreadState* t, uint8_t reason) {
  t->fetch_stall_reason = reason;
  CycleThread_set_fetch_stall(t, reason);
  if (t->state == CYCLE_STATE_RUNNING) {
    if (reason == STALL_ENDS_FETCH) t->state = CYCLE_STATE_FETCH_STOPPED;
    else if (reason == STALL_NO_PREDICTION) t->state = CYCLE_STATE_REDIRECT_WAIT;
  }
}

void CountGroup(CycleThreadState* t) {
  ++t->fetched_groups;
  if (t->fetched_group_limit && t->fetched_groups >= t->fetched_group_limit && !t->fetch_stall_reason)
    StopFetch(t, STALL_GROUP_LIMIT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fetch descriptors.

namespace {

// Files the descriptor's instruction-ERAT miss with the TLB manager under an
// operation record of the core's pool, which the manager frees once served;
// 1 filed, 0 refused (the descriptor stays the fetch job's).
int FileInstructionMiss(CycleThreadState* t, FetchJobState* js, IOPDesc* r) {
  CycleCoreState* core = t->core;
  if (!core || !core->tlb) return 0;
  CoreIOP* op = core->free_iops;
  if (op) {
    core->free_iops = op->next;
    if (op->iop) IOPDesc_Free(op->iop);
  } else {
    op = static_cast<CoreIOP*>(Tracked_Malloc(sizeof(CoreIOP), sizeof(CoreIOP), "CoreIOP", __FILE__, __LINE__));
  }
  std::memset(static_cast<void*>(op), 0, sizeof *op);
  std::memset(static_cast<void*>(js->miss_record), 0, sizeof *js->miss_record);
  op->iop = r;
  op->thread = t;
  op->sequence = r->sequence;
  op->flags = CORE_IOP_ALLOCATED | CORE_IOP_POOL_RECORD;
  op->memop = js->miss_record;
  js->miss_record->iop = op;
  js->miss_record->status = XLATE_CYCLE_MISS;
  CoreIOP* before = static_cast<CoreIOP*>(r->cycle_record);
  r->cycle_record = op;
  if (TlbManager_request_ierat(core->tlb, op, 0)) return 1;
  r->cycle_record = before;
  op->iop = nullptr;
  op->memop = nullptr;
  op->next = core->free_iops;
  core->free_iops = op;
  return 0;
}

}  // namespace

IOPDesc* CycleCore_new_fetch_iop(CycleThreadState* t, CoreIOP* scratch) {
  IOPDesc* r = IOPDesc_Alloc(t->thread);
  // A pooled record keeps the instruction it last held, whose class bits
  // the translation reads (and whose table may have gone with its machine):
  // a fetch has no instruction yet.
  r->info = nullptr;
  r->info_kept = nullptr;
  r->fetch = MemAccess_Template;
  r->fetch.kind = MEM_ACCESS_FETCH;
  r->fetch.owner = r;
  r->replay = 1;
  r->rename_slots = 0;
  r->cycle_owned = t->config && !t->config->perfect_erat ? 1 : 0;
  r->cycle_record = scratch;
  return r;
}

void FetchJobState_init(FetchJobState* s, CycleThreadState* t) {
  s->scratch = static_cast<CoreIOP*>(std::calloc(1, sizeof(CoreIOP)));
  s->miss_record = static_cast<MemOP*>(std::calloc(1, sizeof(MemOP)));
  s->descriptor = CycleCore_new_fetch_iop(t, s->scratch);
  s->preds = 0;
  s->idle_from = s->idle_until = 0;
  s->idle_rr = 0;
  s->idle = nullptr;
}

void FetchJobState_free(FetchJobState* s) {
  if (s->descriptor) IOPDesc_Free(s->descriptor);
  std::free(s->scratch);
  std::free(s->miss_record);
  // A job still asleep on it leaves it with it.
  if (s->idle) counter_delete_force(s->idle);
  *s = FetchJobState{};
}

void CycleCore_redirect_fetch(CycleThreadState* t, uint64_t pc) {
  t->fetch_pc = t->decode_pc = pc;
  t->fetch_pc_valid = t->decode_pc_valid = 1;
  t->last_group_address = 3;
}

void CycleThread_front_restart(CycleThreadState* t) {
  const uint64_t pc = t->thread ? t->thread->PC.value : 0;
  t->fetch_pc = t->decode_pc = pc;
  t->fetch_pc_valid = t->decode_pc_valid = 1;
  t->last_group_address = 3;
}

// ---------------------------------------------------------------------------
// Words.

int CycleCore_fetch_words(CycleThreadState* t, MemAccess* a, uint32_t* words) {
  const CycleCoreConfig* c = t->config;
  const uint64_t R = a->ra;
  const uint32_t n = static_cast<uint32_t>(a->length > 0 ? a->length : 0) / 4u;
  if (c->perfect_caches) {
    // The words are read at once (a real address nothing answers reads 0).
    ReadWords(t, R, n, words);
    return 1;
  }
  if (a->wimg & MEM_WIMG_I) {
    IFetchBuffer* f = t->ifb;
    const uint64_t line = R & ~(static_cast<uint64_t>(c->ifetch_width) - 1);
    if (!Mapped(t, R)) {
      std::memset(words, 0, n * sizeof *words);
      return 1;
    }
    if (f && f->uc_pa == line && f->line) {
      const uint32_t at = static_cast<uint32_t>(R - line) / 4u;
      for (uint32_t k = 0; k < n && at + k < c->ifetch_width / 4u; ++k) words[k] = f->line[at + k];
      f->uc_pa = ~0ull;
      return 1;
    }
    return 0;
  }
  // The L1I's port of the thread's caches: a miss is requested by the
  // fetch's miss path and looked up again a cycle later.
  if (!ICache_lookup_hook && t->thread && CacheCore_reaches_caches(t->thread)) {
    if (ICache_do_load(t->thread, a, words)) return 1;
    if (Mapped(t, R)) return 0;
    std::memset(words, 0, n * sizeof *words);
    return 1;
  }
  if (ICache_lookup_hook) {
    if (ICache_lookup_hook(t, a, words)) return 1;
    if (Mapped(t, R)) return 0;
    std::memset(words, 0, n * sizeof *words);
    return 1;
  }
  ReadWords(t, R, n, words);
  return 1;
}

int CycleCore_vorbel_fetch_words(CycleThreadState* t, MemAccess* a, uint32_t* words) {
  if (ICache_lookup_hook && !ICache_lookup_hook(t, a, words)) return 0;
  VorbelInfo* v = t->vorbel;
  if (!v || !t->thread) return 0;
  // A thread with no trace to read has nothing to run: it stalls as at the
  // end of a trace, so that a run ends when every trace has.
  if (v->descriptor < 0 && v->C <= 0) {
    a->length = 0;
    Vorbel_end_of_trace(t->thread);
    return 0;
  }
  const int want = a->length / 4;
  const int got = want > 0 ? Vorbel_Read_Records(t->thread, want) : 0;
  a->length = static_cast<int16_t>(4 * (got > 0 ? got : 0));
  for (int k = 0; k < got && k < kMaxFetchWords; ++k) words[k] = RingAt(v, v->F + k)->instruction;
  return got > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Translation in a trace-driven run.

int CycleCore_vorbel_translate(CycleThreadState* t, IOPDesc* r) {
  VorbelInfo* v = t->vorbel;
  if (!v) return 0;
  const VorbelRecord* R = RingAt(v, v->F);
  const uint64_t ea = R->instruction_address;
  const bool shift_given = (R->control & VORBEL_CTL_EXTENDED_CONTROL) && (R->secondary & VORBEL_SEC_INSTRUCTION_PAGE_SHIFT);
  unsigned s = shift_given ? R->instruction_page_shift : 12;
  if (s >= 64) s = 12;
  // The VSID is the record's value, not whether it has one.
  const uint64_t vsid = R->vsid_valid ? R->instruction_vsid : ((ea >> 28) << 12) ^ v->ivsid;
  r->fetch.ea = ea;
  r->fetch.ra = TraceReal(ea, s, R->rpn_valid, R->instruction_rpn, vsid, v->ivsid == 0);
  r->fetch.vsid = vsid;
  r->fetch.page_shift = static_cast<uint8_t>(s);
  r->fetch.kind = MEM_ACCESS_FETCH;
  // The core's own ERAT, filled from the trace when it misses. With nothing
  // buffered the slot at F holds no record yet (or the trace has ended):
  // the word fetch reads on first.
  if (v->C <= 0) return 0;
  if (t->config && t->config->perfect_erat) {
    CycleCore_vorbel_access_translate(t, nullptr, &r->fetch, MEM_ACCESS_FETCH);
    return 0;
  }
  return CycleCore_erat_lookup(t, nullptr, &r->fetch) ? 0 : XLATE_CYCLE_MISS;
}

// ---------------------------------------------------------------------------
// The BTAC.

namespace {

BTACTable* FirstLevel(CycleThreadState* t) {
  BTAC* b = t->btac;
  if (!b || !b->l1) return nullptr;
  if (b->num_l1 == 0) return b->l1;
  const uint32_t i = t->config->per_thread_biq && t->thread ? t->thread->index % b->num_l1 : 0;
  return &b->l1[i];
}

int Look(BTACTable* table, uint64_t address, uint64_t* target, uint64_t* stat_hit, uint64_t* stat_miss) {
  if (!table || !table->sets) {
    if (stat_miss) ++*stat_miss;
    return 0;
  }
  if (BTAC_table_lookup(table, address, target)) {
    if (stat_hit) ++*stat_hit;
    return 1;
  }
  if (stat_miss) ++*stat_miss;
  return 0;
}

}  // namespace

int CycleCore_btac_lookup_l1(CycleThreadState* t, uint64_t e, uint64_t* target) {
  BTAC* b = t->btac;
  if (!b) return -1;
  StatsCounters* s = t->bucket ? &t->bucket->c : nullptr;
  if (Look(FirstLevel(t), e, target, s ? &s->btac_l1[5] : nullptr, s ? &s->btac_l1[6] : nullptr)) return 0;
  if (Look(&b->table, e, target, s ? &s->btac_table[5] : nullptr, s ? &s->btac_table[6] : nullptr)) return 1;
  return -1;
}

int CycleCore_btac_lookup(CycleThreadState* t, uint64_t a, uint64_t e, uint64_t* target) {
  BTAC* b = t->btac;
  const CycleCoreConfig* c = t->config;
  if (!b) return -1;
  if (!b->table.sets) {
    // By rate: a lookup hits while the accumulated rate stays below 1.
    if (b->uncovered >= 1.0f) return -1;
    b->rate_acc += b->uncovered;
    if (b->rate_acc < 1.0f) return 1;
    b->rate_acc -= 1.0f;
    return -1;
  }
  if (!c->btac_pred_plus_2 && FirstLevel(t)) return CycleCore_btac_lookup_l1(t, e, target);
  StatsCounters* s = t->bucket ? &t->bucket->c : nullptr;
  if (a == 3) {
    if (c->btac_n2_do_n1 && Look(FirstLevel(t), e, target, s ? &s->btac_l1[5] : nullptr, s ? &s->btac_l1[6] : nullptr))
      return 0;
    return -1;
  }
  if (Look(FirstLevel(t), e, target, s ? &s->btac_l1[5] : nullptr, s ? &s->btac_l1[6] : nullptr)) return 0;
  if (Look(&b->table, a, target, s ? &s->btac_table[5] : nullptr, s ? &s->btac_table[6] : nullptr)) return 1;
  return -1;
}

// ---------------------------------------------------------------------------
// The trace operands of a new operation.

int CycleCore_vmx_edge_length(CoreIOP* op) {
  const uint64_t ea = op->iop->data.ea;
  const char* m = op->info ? op->info->mnemonic : "";
  auto is = [m](const char* name) { return std::strcmp(m, name) == 0; };
  if (is("lvlx") || is("lvlxl") || is("stvlx") || is("stvlxl")) return static_cast<int>(16 - (ea & 15));
  if (is("lvrx") || is("lvrxl") || is("stvrx") || is("stvrxl")) return static_cast<int>(ea & 15);
  // Trace content reaches here: a clear error that stops the run.
  FATAL_ERROR(__FILE__, __LINE__, "Unsupported vmx instruction");
  Sim_Stop(SIM_STOP_ZORVA_ERROR);
  return 0;
}

void CycleCore_vorbel_iop_operands(CycleThreadState* t, CoreIOP* op) {
  VorbelInfo* v = t->vorbel;
  if (!v) return;
  const VorbelRecord* R = RingAt(v, v->D);
  const unsigned next = (v->D + 1u) & (VORBEL_RING - 1);
  const VorbelRecord* N = RingAt(v, next);
  const InstrInfo* info = op->info;
  const uint32_t cls = info ? info->class_bits : 0;
  if (cls & kClassBranch) {
    op->predicted_next_pc = op->actual_next_pc = N->instruction_address;
    op->not_taken = (R->control & VORBEL_CTL_BRANCH_NOT_TAKEN) ? 1 : 0;
  } else if (op->predicted_next_pc != N->instruction_address) {
    op->predicted_next_pc = op->actual_next_pc = N->instruction_address;
    if (next != (v->W & (VORBEL_RING - 1u))) t->state = CYCLE_STATE_FETCH_STOPPED;
  }
  if (op->op_type >= OPT_LOAD && op->op_type <= OPT_STORE_SP) {
    MemAccess* a = &op->iop->data;
    const uint64_t ea = ((R->control & VORBEL_CTL_DATA_ADDRESS) ? R->data_address : 0x00FFFFFFFFFFFF00ull) ^ v->eamask;
    const bool shift_given = (R->control & VORBEL_CTL_EXTENDED_CONTROL) && (R->secondary & VORBEL_SEC_DATA_PAGE_SHIFT);
    unsigned s = shift_given ? R->data_page_shift : 24;
    if (s >= 64) s = 24;
    // The VSID is the record's value, not whether it has one.
    const uint64_t vsid = (R->control & VORBEL_CTL_DATA_VSID) ? R->data_vsid : ((ea >> 28) << 12) ^ v->dvsid;
    a->ea = a->origin_ea = ea;
    a->ra = TraceReal(ea, s, (R->control & VORBEL_CTL_DATA_RPN) != 0, R->data_rpn, vsid, true);
    a->length = static_cast<int16_t>(info ? info->data_size : 0);
    a->vsid = vsid;
    a->page_shift = static_cast<uint8_t>(s);
    a->entry_byte = 0;
    if ((cls & 0x48000u) && a->length == 0) a->length = static_cast<int16_t>(CycleCore_vmx_edge_length(op));
  }
}

// ---------------------------------------------------------------------------
// One fetch.

FetchNext IFU_fetch_cycle(IFetchUnit* u, CycleThreadState* t, FetchJobState* js) {
  CycleCoreConfig* c = t->config;
  const uint64_t now = Now(t);
  const uint64_t cycle = Cycle(t);
  if (!t->fetch_pc_valid) CycleThread_front_restart(t);
  IOPDesc* r = js->descriptor;
  // 3. The descriptor.
  r->thread = t->thread;
  r->fetch.ea = t->fetch_pc;
  const uint32_t width = c->ifetch_width ? c->ifetch_width : 4;
  r->fetch.length = static_cast<int16_t>(width - (t->fetch_pc % width));
  r->fetch.kind = MEM_ACCESS_FETCH;
  if (CoreTrace_on()) CoreTrace_fetch(ThreadNumber(t), t->fetch_pc);
  ChargeStall(t, now);

  // 4. Translation.
  const int xlate = t->vorbel ? CycleCore_vorbel_translate(t, r)
                              : Address_Translate(t->thread ? t->thread->mcm : nullptr, 0, t->thread, r, &r->fetch);
  if (xlate == XLATE_CYCLE_MISS) [[unlikely]] {
    if (FileInstructionMiss(t, js, r)) {
      if (CoreTrace_on()) CoreTrace_fetch_event(r->fetch.ea, FETCH_IERAT_MISS);
      t->pending_miss = r->fetch.ea;
      t->fetch_stall_reason = STALL_IERAT;
      t->state = CYCLE_STATE_IERAT_WAIT;
      t->awaited_address = r->fetch.ea;
      js->descriptor = CycleCore_new_fetch_iop(t, js->scratch);
    }
    return FETCH_NEXT_CYCLE;
  }
  if (xlate != XLATE_OK && xlate != XLATE_CROSSES) [[unlikely]] {
    if (CoreTrace_on()) CoreTrace_fetch_event(r->fetch.ea, FETCH_XLATE_FAULT);
    t->fault_descriptor = r;
    t->fault_address = r->fetch.ea;
    t->fetch_stall_reason = STALL_XLATE_FAULT;
    js->descriptor = CycleCore_new_fetch_iop(t, js->scratch);
    t->state = CYCLE_STATE_FETCH_FAULT;
    if (!t->stalled_iop) t->stalled_iop = r;
    else IOPDesc_Free(r);
    t->fault_descriptor = nullptr;
    if (t->thread) IPipeline_try_unstall(t->thread, t->fault_address, 1);
    return FETCH_NEXT_CYCLE;
  }

  // 5. The words.
  IFetchBuffer* f = t->ifb;
  const uint32_t per_entry = c->ifb_width >= 4 ? c->ifb_width / 4u : 1;
  uint32_t words[kMaxFetchWords];
  const bool got = t->vorbel ? CycleCore_vorbel_fetch_words(t, &r->fetch, words)
                             : CycleCore_fetch_words(t, &r->fetch, words);
  if (!got) [[unlikely]] {
    if (r->fetch.length == 0) return FETCH_NEXT_CYCLE;
    MemAccess miss = r->fetch;
    if (miss.wimg & MEM_WIMG_I) {
      miss.ea &= ~(static_cast<uint64_t>(width) - 1);
      miss.ra &= ~(static_cast<uint64_t>(width) - 1);
      miss.length = static_cast<int16_t>(width);
      t->state = CYCLE_STATE_CI_FETCH_WAIT;
      t->awaited_address = miss.ra;
    } else {
      const uint64_t line = c->l1i_line_size ? c->l1i_line_size : 128;
      miss.ea &= ~(line - 1);
      miss.ra &= ~(line - 1);
      miss.length = 1;
    }
    if (CoreTrace_on()) CoreTrace_fetch_event(r->fetch.ea, FETCH_ICACHE_MISS);
    t->pending_miss = miss.ra;
    t->fetch_stall_reason = STALL_ICACHE;
    if (u->icache) ICache_miss_enqueue(t, u->icache, &miss);
    if (c->perfect_caches) {
      t->last_fetch_time = t->last_fetch_time >= cycle ? t->last_fetch_time - cycle : 0;
      return FETCH_RETRY_NOW;
    }
    return FETCH_NEXT_CYCLE;
  }

  // 6. The BTAC.
  if (t->bucket) ++t->bucket->c.ifetches;
  const uint64_t group = r->fetch.ea & ~(static_cast<uint64_t>(c->ifb_width ? c->ifb_width : 4) - 1);
  uint64_t btac_target = ~0ull;
  int btac = CycleCore_btac_lookup(t, c->btac_pred_plus_2 ? t->last_group_address : 3,
                                   c->btac_pred_plus_2 ? t->fetch_pc : group, &btac_target);
  if (t->btac_delayed) {
    t->btac_delayed = 0;
    if (btac == 1 && !c->btac_delayed_hit) btac = -1;
  }

  // 7. Pre-decode into the fetch buffer.
  const InstrInfo* table = TableOf(t);
  FetchMemo* memo = t->core->fetch_memo;
  uint32_t count = static_cast<uint32_t>(r->fetch.length) / 4u;
  if (count > kMaxFetchWords) count = kMaxFetchWords;
  IFBEntry* entry = &f->ring[f->tail];
  uint32_t index = static_cast<uint32_t>(r->fetch.ea / 4) & (per_entry - 1);
  entry->first = static_cast<uint16_t>(index);
  entry->pc = r->fetch.ea - 4ull * index;
  entry->taken = 0;
  uint32_t taken_k = 0;  // instructions taken into the buffer
  bool redirect = false, stop = false;
  uint64_t next_fetch = 0;
  BIQInfo* q = t->biq;
  DecodedInst* branches[kMaxFetchWords];
  uint32_t num_branches = 0;
  auto close_entry = [&](IFBEntry* e, uint32_t end) {
    e->end = static_cast<uint16_t>(end);
    e->valid = 1;
    e->ready_time = now + c->ifetch_stages;
    t->fetch_buffer_entries += end - e->first;
    if (f->used == 0 && f->not_empty) counter_decrement_at(f->not_empty, e->ready_time);
    ++f->used;
    f->tail = static_cast<uint8_t>((f->tail + 1) & f->ring_mask);
    if (f->used >= c->ifb_entries && !f->full) {
      f->full = 1;
      if (f->not_full) counter_increment(f->not_full);
    }
  };
  for (uint32_t k = 0; k < count && !stop; ++k) {
    const uint64_t pc = r->fetch.ea + 4ull * k;
    const uint32_t word = words[k];
    const InstrInfo* info = Decode(memo->decode, table, pc, word);
    if (info && (info->class_bits & kClassBranch)) {
      if (q && !q->free_list) [[unlikely]] {
        if (k > 0) break;
        if (!tsim_current_job()) return FETCH_NEXT_CYCLE;
        q->flush = 1;
        const uint64_t before = Now(t);
        counter_block(q->counter);
        if (t->bucket) t->bucket->c.fetch_lost[STALL_NO_PREDICTION] += Now(t) - before;
        if (!q->flush) return FETCH_NEXT_CYCLE;
        q->flush = 0;
      }
      if (++js->preds > c->br_preds_per_cycle && c->br_preds_per_cycle) {
        const uint32_t flushes = t->fetch_side_flushes;
        Delay(cycle);
        js->preds = 1;
        // A flush during the wait emptied the buffer, gave back the branch
        // entries and moved fetch: nothing of this fetch may go on.
        if (t->fetch_side_flushes != flushes) return FETCH_NEXT_CYCLE;
      }
    }
    if (index >= per_entry) {
      close_entry(entry, per_entry);
      entry = &f->ring[f->tail];
      entry->first = 0;
      entry->pc = pc;
      entry->taken = 0;
      index = 0;
    }
    DecodedInst* d = &entry->insts[index];
    entry->words[index] = word;
    d->info = info;
    d->pc = pc;
    d->word = word;
    d->flags = 0;
    d->bucket = t->bucket;
    d->sequence = ++memo->sequence;
    ++index;
    ++taken_k;
    if (CoreTrace_on()) CoreTrace_ifetch(ThreadNumber(t), d->sequence, pc, info);
    if (!info) continue;
    if (info->class_bits & kClassBranch) {
      branches[num_branches++] = d;
      BIQEntry* e = q ? BIQ_take(q) : nullptr;
      if (!e) continue;
      e->address = pc;
      e->low_address = static_cast<uint8_t>(pc & 0xFF);
      uint8_t btac_update = 0;
      if (c->use_bpred && t->bpred) {
        BranchFetch bf{pc, info, t->bucket ? &t->bucket->c.bp : nullptr};
        BranchPred_predict_fetch(t->bpred, word, &bf, e);
        btac_update = static_cast<uint8_t>(c->btac_for_all_brs);
      } else {
        e->predicted = 0;
        e->target = ~0ull;
        StopFetch(t, (info->attributes & kEndsFetch) ? STALL_ENDS_FETCH : STALL_NO_PREDICTION);
        stop = true;
        continue;
      }
      if (e->predicted && c->bc_plus_8_fusion && e->bc_plus_8 && k + 1 < count) {
        const InstrInfo* following = Decode(memo->decode, table, pc + 4, words[k + 1]);
        // Only an instruction that carries the fusion mark fuses (dispatch
        // refuses any other: "IFusion_fuse: iop is unfusable").
        if (following && !(following->class_bits & kClassBranch) && following->iops <= 1 &&
            (following->attr_bits & 0x80)) {
          e->target = pc + 4;
          if (t->bucket) ++t->bucket->c.bc8_fusions;
          continue;
        }
      }
      if (e->predicted && e->target != pc + 4) {
        // A taken branch ends the group, with the BTAC's bubbles.
        uint64_t bubbles = c->taken_branch_bubbles;
        if (btac == 0) bubbles = c->btac_hit_l1_bubbles;
        else if (btac == 1) bubbles = c->btac_hit_bubbles;
        if (btac >= 0 && c->btac_coverage == 0.0f && btac_target != e->target) bubbles = c->taken_branch_bubbles;
        if (bubbles) {
          t->last_fetch_time += bubbles;
          t->next_fetch_time += bubbles;
          t->btac_delayed = c->btac_pred_plus_2 ? 1 : 0;
          if (t->resume_time < now + cycle + bubbles) t->resume_time = now + cycle + bubbles;
        }
        if (!c->btac_update_at_wb && (btac_update || btac < 0)) BTAC_train(t, 0, pc, e->target, 1);
        next_fetch = e->target;
        redirect = true;
        entry->taken = 1;
        d->flags |= DECODED_GROUP_END;
        if (t->bucket) ++t->bucket->c.taken_branches;
        CountGroup(t);
        stop = true;
        continue;
      }
    }
    if (info->attributes & kEndsFetch) {
      if (CoreTrace_on() && !(info->class_bits & kClassBranch))
        CoreTrace_serializes_ifetch(ThreadNumber(t), d->sequence, pc, info);
      StopFetch(t, STALL_ENDS_FETCH);
      stop = true;
      continue;
    }
    if (c->my_special && (info->class_bits & kClassSpecial))
      for (uint32_t x = 0; x < num_branches; ++x) branches[x]->flags |= DECODED_MARKED;
  }

  // 8. The group's end without a taken branch.
  if (!redirect) {
    next_fetch = r->fetch.ea + 4ull * taken_k;
    const uint64_t line = c->l1i_line_size ? c->l1i_line_size : 128;
    if (taken_k && (next_fetch & (line - 1)) == 0) {
      entry->insts[index - 1].flags |= DECODED_GROUP_END;
      CountGroup(t);
    }
    if (btac >= 0 && btac_target != next_fetch && taken_k) {
      t->last_fetch_time += c->btac_miss_bubbles;
      if (c->btac_miss_bubbles && t->resume_time < now + cycle + c->btac_miss_bubbles)
        t->resume_time = now + cycle + c->btac_miss_bubbles;
      t->btac_delayed = c->btac_pred_plus_2 ? 1 : 0;
      BTAC_train(t, 0, r->fetch.ea + 4ull * (taken_k - 1), btac_target, 0);
    }
  }
  // 9. The last group address; a trace-driven fetch follows the trace.
  t->last_group_address = group | 2 | (c->btac_save_dir && redirect ? 1 : 0);
  if (t->vorbel) [[unlikely]] {
    VorbelInfo* v = t->vorbel;
    v->C = static_cast<int16_t>(v->C - static_cast<int>(taken_k));
    v->F = static_cast<uint16_t>((v->F + taken_k) & (VORBEL_RING - 1));
    if (v->C < 0) WARNING(2, "VORBEL_ADVANCE: cannot advance.");
    next_fetch = RingAt(v, v->F)->instruction_address;
  }
  t->fetch_pc = next_fetch;
  // 10. Close the entry.
  if (taken_k) close_entry(entry, index);
  // 11. The history.
  if (!c->bp_update_ghv_per_br && t->bpred && c->use_bpred) BranchPred_record_history(t->bpred, redirect ? 1 : 0);
  return FETCH_NEXT_CYCLE;
}

// ---------------------------------------------------------------------------
// The job.

namespace {

// The first cycle after `now` in which the fetch job must look again: the
// cycles before it, whatever else happens meanwhile short of a call of
// IFetchUnit_wake, pick no running thread. That is known of the
// round-robin pick of two threads (each may take the slot) whose second
// thread does not run: from position 0 the pick lands on that thread while
// it may be fetched for, and from position 1 it passes the first thread
// until the first thread's resume time, or for as long as its fetch is
// stopped or its fetch buffer full (kUntilWoken). Only a thread that starts
// or resumes, a resume time that moves, an entry that leaves a full buffer,
// a flush of the buffer or a mode switch changes that, and each wakes the
// job.
constexpr uint64_t kUntilWoken = ~0ull;
uint64_t IdleUntil(const IFetchUnit* u, const tsim* sim, uint64_t now, uint64_t cycle) {
  uint64_t x = now + cycle;
  const CycleThreadState* t0 = u->first_thread;
  const CycleThreadState* t1 = t0 + 1;
  if (u->pick != IFU_pick_round_robin || u->thread_mask != 1 || u->fetch_slots != 2) return x;
  if (t0->config->num_ifus > 1 || *sim->stop) return x;
  if (t0->vorbel || t1->vorbel || t1->state != CYCLE_STATE_STOPPED || t1->fetch_stall) return x;
  if (counter_value(u->not_all_stalled) > 0 || counter_value(u->ifbs_not_full) > 0) return x;
  const GenericMachine* machine = t0->thread ? t0->thread->machine : nullptr;
  if (machine && (machine->pending_mode || machine->mode != SIM_MODE_CYCLE)) return x;
  if (u->rr_position == 0) {
    if (t1->resume_time > x || (t1->ifb && t1->ifb->full)) return x;
    x += cycle;
  }
  if (t0->fetch_stall || (t0->ifb && t0->ifb->full)) return kUntilWoken;
  if (t0->resume_time > x) x += (t0->resume_time - x + cycle - 1) / cycle * cycle;
  return x;
}

// Whether the fetch job's turn in the current tick has gone by: the job
// running now (or, between runs, the one that runs first when the run goes
// on) comes after it.
bool TurnPassed(tsim* sim) {
  const jobq_entry* active = tsim_globals.active;
  if (sim->running && active) return active->priority <= CORE_PRIO_IFU;
  const tsim_bucket* b = tsim_first_bucket(sim);
  return !(b && b->q.time == tsim_now(sim) && b->q.head && b->q.head->priority > CORE_PRIO_IFU);
}

}  // namespace

void IFetchUnit_wake(IFetchUnit* u) {
  FetchJobState* s = u ? u->fetch_state : nullptr;
  if (!s || !s->idle_until || !u->ifu) return;
  tsim* sim = u->first_thread->core->sim;
  const uint64_t cycle = CycleCore_ticks_per_cycle(u->first_thread->config);
  const uint64_t now = tsim_now(sim);
  uint64_t x = s->idle_from;
  if (now > x) x += (now - x + cycle - 1) / cycle * cycle;
  if (x == now && TurnPassed(sim)) x += cycle;
  if (x >= s->idle_until) return;
  // The cycles it slept through up to then left the pick where they would.
  if (x > s->idle_from) u->rr_position = s->idle_rr;
  s->idle_until = 0;
  job_schedule_at(u->ifu, x);
}

void CycleThread_fetch_may_change(CycleThreadState* t) {
  if (t && t->ifu) IFetchUnit_wake(t->ifu);
}

void VORBEL_ADVANCE(void* unit) {
  IFetchUnit* u = static_cast<IFetchUnit*>(unit);
  CycleThreadState* first = u->first_thread;
  if (!first || !first->config) return;
  const uint64_t cycle = CycleCore_ticks_per_cycle(first->config);
  const bool stealable = first->config->ifetch_bubble_stealable;
  current_delay_ticks(2 * cycle);                                                        // 1
  if (!u->fetch_state) {
    u->fetch_state = static_cast<FetchJobState*>(
        Tracked_Calloc(sizeof(FetchJobState), sizeof(FetchJobState), "FetchJobState", __FILE__, __LINE__));
    FetchJobState_init(u->fetch_state, first);
  }
  FetchJobState& state = *u->fetch_state;
  GenericMachine* machine = first->thread ? first->thread->machine : nullptr;
  tsim_job* self = tsim_current_job();
  tsim* sim = first->core->sim;
  // The delay to the next cycle; cycles that cannot fetch are slept through
  // (see IdleUntil), by the unit's own job.
  auto next_cycle = [&] {
    const uint64_t now = tsim_now(sim);
    const uint64_t wake = self == u->ifu ? IdleUntil(u, sim, now, cycle) : now + cycle;
    if (wake == now + cycle) {
      current_delay_ticks(cycle);
      return;
    }
    state.idle_from = now + cycle;
    state.idle_until = wake;
    state.idle_rr = u->thread_mask;
    if (wake == kUntilWoken) {
      // Only IFetchUnit_wake ends this sleep.
      if (!state.idle) state.idle = counter_new(sim, "ifu-idle");
      counter_block(state.idle);
    } else {
      current_delay_ticks(wake - now);
    }
    if (state.idle_until) {
      // Woken as planned, not by IFetchUnit_wake.
      u->rr_position = state.idle_rr;
      state.idle_until = 0;
    }
  };
  for (;;) {
    if (machine && machine->pending_mode && !CycleCore_leaving(machine)) Machine_CompleteModeSwitch(machine);  // 2.1
    while (machine && machine->mode != SIM_MODE_CYCLE) {
      // Asleep until the run control wakes the stage jobs for the CYCLE mode.
      job_set_frozen(self, 1);
      job_wait_thawed(self);
    }
    state.preds = 0;
    CycleThreadState* t = nullptr;                                                       // 2.2
    if (stealable) {
      counter_wait(u->not_all_stalled);
      counter_wait(u->ifbs_not_full);
      t = u->pick(u, tsim_now(sim));
    } else {
      const uint64_t before = tsim_now(sim);
      counter_wait(u->not_all_stalled);
      counter_wait(u->ifbs_not_full);
      const uint64_t now = tsim_now(sim);
      if (now > before && cycle)
        u->rr_position = static_cast<uint16_t>((u->rr_position + (now - before) / cycle) & u->thread_mask);
      t = u->pick(u, now);
    }
    if (!t || t->state != CYCLE_STATE_RUNNING) {
      next_cycle();
      continue;
    }
    if (IFU_fetch_cycle(u, t, &state) == FETCH_RETRY_NOW) {
      current_yield();
      continue;
    }
    next_cycle();
  }
}
