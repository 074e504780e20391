// The SPU's cycle model: one call of SPU_PipelineStep is one SPU cycle.
#include "zem/apu/apusim/spu_pipeline.h"

#include <tcl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tvu/tvu.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_command_interp.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/spe/spe_run.h"

namespace {

// Each operand field owns a group of bits in a description's use word. PipeDependency and
// NamesRegisterZero test the whole group, while CountRegisterUse and SPU_PipeFormatDependency test
// only the lowest bit of the RA, RB and RC groups (0x8, 0x40, 0x200). A changed grouping has to be
// carried to both kinds of test.
constexpr uint32_t kUseRA = 0x8 | 0x10 | 0x20;
constexpr uint32_t kUseRB = 0x40 | 0x80 | 0x100;
constexpr uint32_t kUseRC = 0x200 | 0x400;
constexpr uint32_t kUseRT = SPU_USE_RT_READ | SPU_USE_RT_WRITE;
// One past the highest register number, 127, so no 7-bit field can match it in
// SPU_PipeFindProducer. A slot carrying it is still valid but owes no result, either because it
// writes no register or because its result is already available.
constexpr int32_t kDestNone = 0x80;

// Resource of each unit (-1: none).
constexpr int kResourceOfUnit[SPU_PIPE_UNITS] = {4, 0, 4, 1, 2, 3, -1, -1, 5, 5, 5, 5};

const char* const kIssueStageNames[SPU_ISSUE_STAGES] = {"G", "H", "I", "J"};
// Indexed by the execute stage number. The stage that executes moves with the expansion: with an
// expansion of 0 an instruction executes at stage 5, "O", and retires at stage 11, "U"; each added
// expansion stage moves both by one name.
const char* const kExecStageNames[SPU_EXEC_RECORDS] = {"JJ", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
                                                       "V",  "g", "h", "i", "j", "jj", "*", "k", "l", "m", "n"};

// The cycle the bus interface's occupation of a local store was last
// brought up to date (one for every SPU: the SPUs step one at a time).
uint64_t g_sbi_updated = 0;

bool PipeTrace() { return DebugFlag_IsOn(DEBUG_SPU_PIPE); }
// The flag is tested before the arguments are evaluated, so a message costs one test while the
// trace is off. Arguments must therefore have no side effect the model depends on.
#define PIPE_DEBUG(...)                                                               \
  do {                                                                                \
    if (PipeTrace()) DEBUG_MESSAGE("SPU_PIPE", nullptr, nullptr, __VA_ARGS__);        \
  } while (0)

// Clearing alone is not enough: a zero dest would name register 0, a zero hint_of would name a
// hint at address 0, and a zero dep_reason would blame unit 0 for a stall. The members set after
// the memset take values that mean none.
void EmptySlot(SPU_PipeSlot* s) {
  std::memset(s, 0, sizeof *s);
  TRID_Invalidate(&s->trid);
  s->dest = -1;
  s->hint_of = -1;
  s->unit = SPU_PIPE_NO_RECORD_UNIT;
  s->dep_reason = SPU_DEP_NONE;
}

SPU_PrefetchRequest NoRequest() {
  SPU_PrefetchRequest r{};
  TRID_Invalidate(&r.trid);
  return r;
}

// The tracker's time of a cycle: the SPU's own cycle count.
uint64_t TrackTime(const SPU_PipeModel* p) { return p->total_cycle_count; }

// A new request; with the tracker on it gets a fresh id with its address
// as the info.
void NewRequest(SPU_PipeModel* p, SPU_PrefetchRequest* r, uint32_t address, uint32_t kind, uint32_t hint) {
  *r = NoRequest();
  r->address = address;
  r->valid = 1;
  r->kind = kind;
  r->hint = hint;
  // The previous content of the request is already gone here. Without the tracker the id stays
  // invalid, and FillLine tests for that, so a request made before tracking was switched on passes
  // through without giving its line an id.
  if (!p->tracking) return;
  TRID_Initialize(&r->trid, kind == 3 ? "HintFetch" : "LineFetch");
  TVU_Track_Info(p->tvu_handle, &r->trid, "%05x", address);
}

const char* const kLineBufferNames[SPU_LINE_BUFFERS] = {"ILB1-1", "ILB1-2", "ILB2-1", "ILB2-2", "ILBH-1", "ILBH-2"};

// Only the two flags are cleared. Line, offset and id stay, and DisplayIssue still prints the old
// address of an invalid buffer, marked X.
void InvalidateLine(SPU_LineBuffer* b) {
  b->valid = 0;
  b->ready = 0;
}

// Walks the four inline buffers by index, which relies on ILB1-1 to ILB2-2 being numbered
// consecutively. The hint-target buffers are left alone, because a change of the inline path does
// not by itself spoil a hinted target.
void InvalidateInline(SPU_PipeModel* p) {
  for (int i = SPU_ILB1_1; i <= SPU_ILB2_2; ++i) InvalidateLine(&p->ilb[i]);
}

// A line buffer filled by a request: a fragment of the request's id.
void FillLine(SPU_PipeModel* p, SPU_LineBuffer* b, SPU_PrefetchRequest* from, uint32_t line, uint32_t offset) {
  b->line = line;
  b->offset = offset;
  b->valid = 1;
  // Valid says that the buffer holds a line, ready that the line has not been taken under a
  // misprediction yet. Fetch clears ready on ILB1-1 at its first attempt, and ReloadInline asks
  // for both flags.
  b->ready = 1;
  b->target = from->kind == SPU_FILL_ILBH ? 1 : 0;
  TRID_Invalidate(&b->trid);
  // An id can only be split while its branch level is below TRID_LEVELS. Past that, or when the
  // request has no id, the line is filled just the same and simply goes untracked.
  if (!p->tracking || !TRID_IsValid(&from->trid) || TRID_GetBranchLevel(&from->trid) >= TRID_LEVELS) return;
  TRID_NewFrag(&from->trid, &b->trid, "Line");
  TVU_Track_Info(p->tvu_handle, &b->trid, "%05x", b->line);
}

// The next inline prefetch: a request of the kind for prefetch_address,
// which then moves on by 128 bytes.
void SPU_PipeNewPrefetch(SPU_PipeModel* p, SPU_PrefetchRequest* r, uint32_t kind) {
  NewRequest(p, r, p->prefetch_address, kind, 0);
  p->prefetch_address = (p->prefetch_address + 0x80) & ~(SPU_LINE_BYTES - 1);
}

// The bus interface's occupation of the local store, brought up to this
// cycle: the records count down, then each pending request starts one. An
// SPU whose count is behind the last update (another SPU's, or a model made
// anew) counts down by one.
void SbiOccupation(SPU_PipeModel* p) {
  // The update time is shared by the SPUs, so the distance is clamped to 0 instead of wrapping
  // when this SPU's own count is the smaller one. A distance of 0 is then treated like 1 below.
  const uint64_t k = p->total_cycle_count > g_sbi_updated ? p->total_cycle_count - g_sbi_updated : 0;
  for (SPU_SbiBusy& b : p->sbi_busy) {
    if (!b.busy) continue;
    // A record with nothing remaining stays busy for one more update, and that is the state
    // SPU_PipeSBIPermit looks for. Stepping by one, a record with 2 remaining goes to 1, then to 0
    // and still busy, and is released on the third update. A jump longer than what remains
    // releases it at once.
    if (b.remaining == 0) {
      b.busy = 0;
    } else if (b.counting) {
      if (k < 2) {
        b.remaining -= 1;
      } else if (b.remaining < k) {
        b.remaining = 0;
        b.busy = 0;
      } else {
        b.remaining -= k;
      }
    }
  }
  // Started after the countdown, so a new record does not lose a cycle in the step that starts it.
  // One request of each kind is taken per cycle. Kinds 0 and 1 restart their own record, while the
  // later kinds lengthen record 3, by 1 for kind 2 and by 3 above it. Record 2 is not started here
  // but in SPU_PipeSBIPermit.
  for (int n = 0; n < SPU_SBI_RECORDS; ++n) {
    if (!p->sbi_request[n]) continue;
    p->sbi_request[n] -= 1;
    if (n < 2) {
      p->sbi_busy[n] = SPU_SbiBusy{4, 1, 1};
    } else {
      SPU_SbiBusy& b = p->sbi_busy[3];
      b.busy = b.counting = 1;
      b.remaining += n == 2 ? 1 : 3;
    }
  }
  g_sbi_updated = p->total_cycle_count;
}

uint32_t RegRT(const SPU_InsnDesc* d, uint32_t w) { return SPU_TargetField(d, w); }
// In the four-operand form the field at bit 21 holds the target, so RC sits in the low 7 bits. In
// the other forms the register at bit 21 is itself the one read as the third operand.
uint32_t RegRC(const SPU_InsnDesc* d, uint32_t w) { return d->operand_form == 2 ? (w & 0x7F) : ((w >> 21) & 0x7F); }

// Checkpoint 31 pauses the counters and checkpoint 30 resumes them. Instructions execute, stall
// and refill alike while paused, so only statistics may depend on this test and no decision of the
// model may.
bool Counting(const APU_t* apu) { return !apu->pipeline.perf_paused; }

int LastStage(const SPU_PipeModel* p) { return static_cast<int>(SPU_EXEC_BASE_STAGES + p->expand) - 1; }
// Counted from stage 0, where Issue places an instruction. The pipes move before execution within
// a step, so without expansion an instruction executes five cycles after it issued.
int ExecStage(const SPU_PipeModel* p) { return static_cast<int>(p->expand) + 5; }
int RetireStage(const SPU_PipeModel* p) { return static_cast<int>(p->expand) + 11; }

// A refill count of 0 means the path is good. While a new path is read the execute stage is
// closed, and it opens again once the count passes ls_depth + 5. With ls_depth 6 that closes it
// for counts 1 to 11 and opens it from 12 on, when PipeExecute may find the instruction at pc and
// set the count back to 0.
bool ExecuteOpen(const SPU_PipeModel* p) {
  return p->refill == 0 || p->refill > static_cast<int32_t>(p->ls_depth) + 5;
}

// CountIssue credits the whole unit depth in advance, so a flush has to remove the part that lies
// in the future. An instruction issued at cycle 100 with depth 6 adds 6 and sets busy_until to
// 106. A flush at 102 gives a difference of -4 and leaves 2 busy cycles.
void TakeBackBusy(APU_t* apu, SPU_PipeModel* p) {
  if (!Counting(apu)) return;
  const int64_t now = static_cast<int64_t>(p->total_cycle_count);
  auto back = [now](SPU_BusyRecord& r) {
    const int64_t d = now - r.busy_until;
    if (d < 0) r.busy += d;
    r.busy_until = now;
  };
  for (SPU_BusyRecord& r : p->c.resource) back(r);
  for (SPU_BusyRecord& r : p->c.unit) back(r);
}

void ClearHintModes(SPU_PipeModel* p) {
  p->hint_pipelined = 0;
  p->hint_stall = 0;
  p->hint_stall_mode = 0;
  p->hint_stall_dec = 0;
  p->hint_head = p->hint_tail = 0;
}

// The ring holds the branch addresses whose hinted targets are still on their way. Equal head and
// tail mean empty, and the index arithmetic needs SPU_HINT_RING to be a power of two.
bool RingHas(const SPU_PipeModel* p, uint32_t address) {
  for (uint32_t i = p->hint_head; i != p->hint_tail; i = (i + 1) & (SPU_HINT_RING - 1))
    if (p->hint_ring[i] == address) return true;
  return false;
}

// Takes out the first match only and closes the gap by moving the later entries down, which keeps
// their order. A second copy of the address stays, and an address that is not in the ring changes
// nothing.
void RingRemove(SPU_PipeModel* p, uint32_t address) {
  for (uint32_t i = p->hint_head; i != p->hint_tail; i = (i + 1) & (SPU_HINT_RING - 1)) {
    if (p->hint_ring[i] != address) continue;
    for (uint32_t j = i; ((j + 1) & (SPU_HINT_RING - 1)) != p->hint_tail; j = (j + 1) & (SPU_HINT_RING - 1))
      p->hint_ring[j] = p->hint_ring[(j + 1) & (SPU_HINT_RING - 1)];
    p->hint_tail = (p->hint_tail - 1) & (SPU_HINT_RING - 1);
    return;
  }
}

// The entry of an address in a history, or none.
template <typename Entry>
Entry* HistoryFind(SPU_History<Entry>* h, uint32_t address) {
  // The index stores positions in entries rather than pointers, so it remains right as entries
  // grows.
  const auto at = h->index.find(address);
  return at == h->index.end() ? nullptr : &h->entries[at->second];
}

// The entry of an address, appended (word and address set, counts 0) when
// the address is new. Running out of memory ends the program with the
// history's message.
template <typename Entry>
Entry* HistoryEntry(SPU_History<Entry>* h, uint32_t address, uint32_t word, const char* no_memory) {
  try {
    const auto [at, added] = h->index.try_emplace(address, static_cast<uint32_t>(h->entries.size()));
    // The counts of an address continue over the whole run, but its instruction word is the one
    // seen first. Code loaded later at the same address adds to the old entry without changing the
    // recorded word.
    if (!added) return &h->entries[at->second];
    Entry& e = h->entries.emplace_back();
    e.address = address;
    e.word = word;
    return &e;
  } catch (const std::bad_alloc&) {
    FATAL_ERROR(__FILE__, __LINE__, "%s", no_memory);
    // FATAL_ERROR can return, as SPU_PipelineRun relies on after its watchdog, so the exit is what
    // ends the program here.
    std::exit(1);
  }
}

SPU_BranchEntry* BranchEntry(SPU_PipeModel* p, uint32_t address, uint32_t word) {
  return HistoryEntry(&p->branches, address, word, "1: pipeline.c: ERROR, cannot reallocate memory");
}

SPU_HintEntry* HintEntry(SPU_PipeModel* p, uint32_t address, uint32_t word) {
  return HistoryEntry(&p->hints, address, word, "2: pipeline.c: ERROR, cannot reallocate memory");
}

// The table's row of a mnemonic (none when no row has it).
const SPU_InsnDesc* RowNamed(const char* mnemonic) {
  for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d)
    if (!std::strcmp(d->mnemonic, mnemonic)) return d;
  return nullptr;
}

// Bit 20 of an hbr selects its inline-prefetch form, which names no branch and no target. The hint
// bookkeeping must skip it, and that is why IsTargetHint excludes it.
bool IsInlineHint(const SPU_PipeSlot* s) { return s->desc && s->desc->is_hbr && (s->insn & (1u << 20)); }
bool IsTargetHint(const SPU_PipeSlot* s) { return s->valid && s->desc && s->desc->is_hint && !IsInlineHint(s); }

// Clears the work that has not executed yet: hints, line buffers, issue stages and the execute
// stages up to and including ExecStage. Later stages have executed and go on towards retirement.
// It does not start a refill; whoever flushes must set refill or flush_request, or nothing is
// fetched from the new pc.
void FlushCore(APU_t* apu, SPU_PipeModel* p, const char* reason, bool keep_channel) {
  p->hint_active = 0;
  p->hint_branch_addr = 0;
  InvalidateInline(p);
  InvalidateLine(&p->ilb[SPU_ILBH_1]);
  InvalidateLine(&p->ilb[SPU_ILBH_2]);
  // The buffers were just invalidated, yet LocalStorePipe can fill them again from the last stages
  // of the local-store pipe when it next runs. This flag makes it invalidate them once more after
  // those fills.
  p->invalidate_hint_target = 1;
  for (int s = 0; s <= ExecStage(p); ++s) {
    EmptySlot(p->exec_even[s]);
    EmptySlot(p->exec_odd[s]);
  }
  for (SPU_PipeSlot& s : p->issue_records) EmptySlot(&s);
  for (uint32_t s = 0; s + 1 < p->ls_depth; ++s)
    if (p->ls_pipe[s].kind == 3) p->ls_pipe[s].valid = 0;
  if (Counting(apu)) p->c.flushes += 1;
  TakeBackBusy(apu, p);
  // A flush normally withdraws a pending channel instruction, as for an interrupt. The flush
  // caused by the channel stall itself passes keep_channel, because SPU_PipelineStep still has to
  // retry that instruction.
  if (!keep_channel && apu->chan_pending) {
    apu->chan_pending = 0;
    if (apu->chan_in_flight) apu->chan_in_flight -= 1;
    apu->chan_wait = 0;
  }
  PIPE_DEBUG("SPU[%d]: Pipeline FLUSH, reason '%s'", static_cast<int>(apu->index), reason);
  p->hint_head = p->hint_tail = 0;
}

}  // namespace

const char* SPU_IssueStageName(int stage) {
  return stage >= 0 && stage < SPU_ISSUE_STAGES ? kIssueStageNames[stage] : "?";
}
const char* SPU_ExecStageName(int stage) {
  return stage >= 0 && stage < SPU_EXEC_RECORDS ? kExecStageNames[stage] : "?";
}

// The installed step function is itself the mode, so there is no separate flag that could disagree
// with it.
bool SPU_InPipelineMode(const APU_t* apu) { return apu->step == SPU_PipelineStep; }

// Text beyond 4095 characters is cut off. With a Tcl interpreter the text is appended to the
// command's result instead of being printed, so the reports of many cycles collect there until the
// command returns.
void SPU_Report(const char* fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // A null string printed through "%s" commonly comes out as this text, and such a report is
  // dropped entirely.
  if (!std::strcmp(text, "(null)")) return;
  if (Sim_Globals.interp)
    Tcl_AppendResult(Sim_Globals.interp, text, nullptr);
  else
    MESSAGE("%s", text);
}

// What SPU_PipelineInit fixed for the SPU's model: the tracker's handle, the
// geometry the unit tables held then, and the initial cycles its counters
// start with (none once the counters have been reset). The model is made
// from it when it is first asked for: a machine whose SPUs never use the
// cycle model does not pay for eight of them.
struct SPU_PipeSeed {
  void* tvu_handle;
  uint32_t unit_depth[SPU_PIPE_UNITS];
  uint32_t unit_stall[SPU_PIPE_UNITS];
  uint32_t ls_depth;
  uint32_t expand;
  uint64_t init_cycles;
};

namespace {

[[noreturn]] void OutOfMemory() {
  FATAL_ERROR(__FILE__, __LINE__, "pipeline.c: cannot allocate memory");
  std::exit(1);
}

// The model as SPU_PipelineInit left it, made from the seed.
SPU_PipeModel* MakeModel(APU_t* apu) {
  const SPU_PipeSeed& seed = *apu->pipeline.seed;
  const uint32_t depth = seed.ls_depth;
  auto* p = new (std::nothrow) SPU_PipeModel();
  auto* ls = static_cast<SPU_PrefetchRequest*>(std::calloc(depth, sizeof(SPU_PrefetchRequest)));
  if (!p || !ls) OutOfMemory();
  // Recorded before the rest is filled in. From here on SPU_Pipe returns this model and does not
  // look at the seed again, so later changes to the seed have no effect on it.
  apu->pipeline.model = p;
  // PipeExecute recognizes the sync instruction by comparing row pointers with this one, which
  // avoids a string comparison for every executed instruction.
  p->sync_desc = RowNamed("sync");
  p->tvu_handle = seed.tvu_handle;
  for (int u = 0; u < SPU_PIPE_UNITS; ++u) {
    p->unit_depth[u] = seed.unit_depth[u];
    p->unit_stall[u] = seed.unit_stall[u];
  }
  p->ls_depth = depth;
  p->expand = seed.expand;
  // These are sets of unit numbers, one bit per unit. 0x200 is unit 9 and 0xD00 is units 8, 10 and
  // 11, the four that share resource 5. PipeDependency refuses unit 9 in the cycle after one of
  // the other three issued to the even pipe.
  p->fp6_mask = 0x200;
  p->fp_busy_mask = 0xD00;
  p->ls_pipe = ls;
  for (uint32_t s = 0; s < depth; ++s) ls[s] = NoRequest();
  TRID_Invalidate(&p->path.trid);
  for (int i = 0; i < SPU_LINE_BUFFERS; ++i) {
    SPU_LineBuffer& b = p->ilb[i];
    b = SPU_LineBuffer{};
    TRID_Invalidate(&b.trid);
    b.name = kLineBufferNames[i];
  }
  // The four inline buffers form a ring, read in address order. The hint pair leads into that ring
  // at ILB1-1, and no link leads back to the pair; LoadFromHintBuffer is the way in.
  p->ilb[SPU_ILB1_1].next = &p->ilb[SPU_ILB1_2];
  p->ilb[SPU_ILB1_2].next = &p->ilb[SPU_ILB2_1];
  p->ilb[SPU_ILB2_1].next = &p->ilb[SPU_ILB2_2];
  p->ilb[SPU_ILB2_2].next = &p->ilb[SPU_ILB1_1];
  p->ilb[SPU_ILBH_1].next = &p->ilb[SPU_ILBH_2];
  p->ilb[SPU_ILBH_2].next = &p->ilb[SPU_ILB1_1];
  p->current_ilb = &p->ilb[SPU_ILB1_1];
  p->mispredict_request = NoRequest();
  p->hint_request = NoRequest();
  for (SPU_PrefetchRequest& r : p->prefetch_queue) r = NoRequest();
  p->prefetch_slot1 = p->prefetch_slot2 = p->prefetch_next = NoRequest();
  for (int s = 0; s < SPU_ISSUE_STAGES; ++s) {
    // The records stay where they are and the stages are pointers to them. Advancing a pipe moves
    // pointers, and the record that falls off the end is reused for the first stage, so a pointer
    // to a slot names a stage only until the next advance.
    p->issue_slot0[s] = &p->issue_records[2 * s];
    p->issue_slot1[s] = &p->issue_records[2 * s + 1];
  }
  for (SPU_PipeSlot& s : p->issue_records) EmptySlot(&s);
  for (int s = 0; s < SPU_EXEC_RECORDS; ++s) {
    p->exec_even[s] = &p->exec_records[2 * s];
    p->exec_odd[s] = &p->exec_records[2 * s + 1];
    EmptySlot(p->exec_even[s]);
    EmptySlot(p->exec_odd[s]);
  }
  p->refill = 0;
  p->stall_countdown = -1;
  p->total_cycle_count = 0;
  p->c.init_cycles = seed.init_cycles;
  return p;
}

}  // namespace

// Returns null for an SPU without a seed, that is before SPU_PipelineInit or after
// SPU_PipelineDelete. Otherwise a mere query is enough to create the model, which is why
// SPU_ResetPipelineStats reads the model member directly.
SPU_PipeModel* SPU_Pipe(const APU_t* apu) {
  if (!apu) return nullptr;
  if (apu->pipeline.model || !apu->pipeline.seed) [[likely]]
    return apu->pipeline.model;
  // The first request makes the model; the record is the SPU's own, not a
  // constant, so the model may be recorded in it here.
  return MakeModel(const_cast<APU_t*>(apu));
}

// Takes the geometry of the unit tables as it stands now and stores it in the seed, so a later
// change of the tables does not reach this SPU until it is initialized again. The limits are
// checked before the seed is made, and a violation ends the program.
void SPU_PipelineInit(APU_t* apu) {
  SPU_PipelineDelete(apu);
  const uint32_t depth = SPU_PipeUnitTable[SPU_PIPE_LS].depth;
  const uint32_t expand = SPU_PipeExpand(SPU_EXPAND_EXECUTE);
  // Three stages are the least the model works with. Arbitrate writes stages 0, 1 and 2 of an
  // array that has exactly depth entries, and the two halves of a read are taken at depth - 2 and
  // depth - 1.
  if (depth <= 2) {
    FATAL_ERROR(__FILE__, __LINE__, "The pipeline simulator can not handle ls latency %d less than 2.",
                static_cast<int>(depth));
    std::exit(1);
  }
  if (depth > SPU_MAX_LS_DEPTH) {
    FATAL_ERROR(__FILE__, __LINE__, "The pipeline simulator can not handle ls latency %d above %d.",
                static_cast<int>(depth), static_cast<int>(SPU_MAX_LS_DEPTH));
    std::exit(1);
  }
  // LastStage grows with the expansion and indexes the execute stage arrays, which have a fixed
  // size, so the bound has to hold before a model is made.
  if (expand > static_cast<uint32_t>(SPU_MAX_EXPAND)) {
    FATAL_ERROR(__FILE__, __LINE__, "The pipeline simulator can not handle an execute expansion of %u above %d.",
                expand, SPU_MAX_EXPAND);
    std::exit(1);
  }
  // A result becomes available when its instruction reaches the stage whose number equals the
  // unit's depth. That stage must exist, so no depth may exceed the last stage, base stages - 1 +
  // expansion.
  for (int u = 0; u < SPU_PIPE_UNITS; ++u)
    if (SPU_PipeUnitTable[u].depth > SPU_EXEC_BASE_STAGES - 1 + expand) {
      FATAL_ERROR(__FILE__, __LINE__, "The pipeline simulator can not handle a %s depth of %u above %u.",
                  SPU_PipeUnitTable[u].name, SPU_PipeUnitTable[u].depth, SPU_EXEC_BASE_STAGES - 1 + expand);
      std::exit(1);
    }
  const int mcm = SPU_McmNumber(apu);
  if (mcm >= SPU_HAZMAT_CHIPS || apu->index >= static_cast<uint32_t>(SPU_HAZMAT_SPUS))
    WARNING(1, "%s: the hazard matrix counts hits of %d chips of %d SPUs; this SPU's hits are not counted",
            SPU_PrintName(apu), SPU_HAZMAT_CHIPS, SPU_HAZMAT_SPUS);

  auto* seed = new (std::nothrow) SPU_PipeSeed{};
  if (!seed) OutOfMemory();
  apu->pipeline.seed = seed;
  seed->tvu_handle = TVU_New_Handle("VORN%d_SPU%d", mcm, static_cast<int>(apu->index));
  for (int u = 0; u < SPU_PIPE_UNITS; ++u) {
    seed->unit_depth[u] = SPU_PipeUnitTable[u].depth;
    seed->unit_stall[u] = SPU_PipeUnitTable[u].stall;
  }
  seed->ls_depth = depth;
  seed->expand = expand;
  apu->pipeline.checkpoint = static_cast<uint32_t>(-1);
  apu->pipeline.checkpoint_print = 1;
  apu->pipeline.perf_paused = 0;
  SPU_ResetPipelineStats(apu);
  // Must follow the reset: no model exists at this point, so SPU_ResetPipelineStats clears the
  // seed's initial cycles. They belong in the counters only until the first explicit reset.
  seed->init_cycles = SPU_INIT_CYCLES;
}

// The seed goes first, so SPU_Pipe cannot make a new model afterwards and returns null. The
// local-store pipe came from calloc and the model from new, hence the two kinds of release.
// Calling it twice, or before any initialization, does nothing.
void SPU_PipelineDelete(APU_t* apu) {
  delete apu->pipeline.seed;
  apu->pipeline.seed = nullptr;
  SPU_PipeModel* p = apu->pipeline.model;
  if (!p) return;
  std::free(p->ls_pipe);
  delete p;
  apu->pipeline.model = nullptr;
}

void SPU_PipelineFlush(APU_t* apu, const char* reason) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  SPU_TraceEvent(apu, 0, "FLUSH");
  FlushCore(apu, p, reason, false);
}

void SPU_PipelineSync(APU_t* apu) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  SPU_TraceEvent(apu, 0, "SYNC");
  SPU_PipelineFlush(apu, "sync instruction");
  // Only a request: the next SPU_PipelineStep turns it into refill = 1 after its own increment.
  // The refill of a sync therefore starts one cycle after the flush.
  p->flush_request = 1;
}

void SPU_ResetPipelineStats(APU_t* apu) {
  // A model not made yet has no counts to clear, only its initial cycles.
  if (SPU_PipeModel* p = apu->pipeline.model)
    p->c = SPU_PipeCounters{};
  else if (apu->pipeline.seed)
    apu->pipeline.seed->init_cycles = 0;
  // The counts of a measurement restart here, but total_cycle_count and total_instruction_count
  // run on. The first drives the timing of the model and the second the instruction limit and
  // watchdog of SPU_PipelineRun.
  apu->pipeline.performance_cycle_count = 0;
  apu->stall_cycles[1] = apu->stall_cycles[2] = 0;  // the waits the pipeline counted
  apu->nop_inst_count = 0;
  apu->performance_inst_count = 0;
  apu->branch_taken = apu->branch_not_taken = 0;
  SPU_ResetInsnMix(apu);
  HazMat_ResetHits(SPU_McmNumber(apu), static_cast<int>(apu->index));
}

namespace {

// Unit, resource and busy accounting at issue.
void CountIssue(APU_t* apu, SPU_PipeModel* p, uint32_t unit) {
  if (!Counting(apu) || unit >= SPU_PIPE_UNITS) return;
  p->c.issued_count += 1;
  const int64_t now = static_cast<int64_t>(p->total_cycle_count);
  const int64_t depth = p->unit_depth[unit];
  auto busy = [&](SPU_BusyRecord& r) {
    // Adds only the cycles not yet covered by an earlier instruction, so overlapping work counts
    // once. With depth 6, an issue at cycle 100 adds 6 and reaches 106. Another at 102 would reach
    // 108 and adds 2, for 8 busy cycles in all. After an idle gap the depth caps the amount.
    const int64_t ahead = now + depth - r.busy_until;
    r.busy += depth < ahead ? depth : ahead;
    r.busy_until = now + depth;
    r.issued += 1;
  };
  busy(p->c.unit[unit]);
  if (kResourceOfUnit[unit] >= 0) busy(p->c.resource[kResourceOfUnit[unit]]);
}

// Counts fields, not distinct registers: an instruction that names one register as both RA and RB
// adds two reads to it.
void CountRegisterUse(SPU_PipeModel* p, const SPU_PipeSlot* r) {
  const uint32_t use = r->desc->use, w = r->insn;
  if (use & 0x8) p->c.reg_reads[SPU_RA(w)] += 1;
  if (use & 0x40) p->c.reg_reads[SPU_RB(w)] += 1;
  if (use & 0x200) p->c.reg_reads[RegRC(r->desc, w)] += 1;
  if (use & SPU_USE_RT_READ) p->c.reg_reads[RegRT(r->desc, w)] += 1;
  if (use & SPU_USE_RT_WRITE) p->c.reg_writes[RegRT(r->desc, w)] += 1;
}

// 0: nothing executed, 1: an ordinary instruction, 2: a no-op-class one.
int PipeExecute(APU_t* apu, SPU_PipeModel* p, SPU_PipeSlot* r, int pipe) {
  const char* stage = SPU_ExecStageName(ExecStage(p));
  // This is how a misprediction is noticed. Nothing compares targets; an instruction of the wrong
  // path simply arrives here while pc names another address.
  if (r->addr != apu->pc) {
    // Wrapped before the refill uses it, so the new path is read from an address inside local
    // store.
    apu->pc &= apu->lslr;
    SPU_TraceExecute(apu, pipe, r, stage, "Sequence Error");
    // A refill is already running and this is a leftover of the old path, so the same
    // misprediction is not counted again.
    if (p->refill != 0) return 0;
    p->refill = 1;
    if (Counting(apu)) {
      // LoadFromHintBuffer marks the first instruction at a hinted target with the address of its
      // hint. An error at such an instruction means the hint led to the wrong place and is charged
      // to the hint; without a mark it is an unhinted misprediction.
      if (r->hint_of == -1)
        p->c.unhinted_mispredicts += 1;
      else if (SPU_HintEntry* h = HistoryFind(&p->hints, static_cast<uint32_t>(r->hint_of)))
        h->seq_err += 1;
    }
    return 0;
  }
  if (SPU_FetchInsn(apu, r->addr) != r->insn) {
    // A store (or a transfer) replaced the word after it was fetched: the
    // path is fetched again from it, so the word the local store holds is
    // the one executed.
    SPU_TraceExecute(apu, pipe, r, stage, "Refetch");
    p->refill = 1;
    return 0;
  }
  // The instruction at pc has arrived, which ends the refill. It must happen before execution,
  // since the channel stall and the sync below may start a new one.
  p->refill = 0;
  apu->current_pc = apu->pc;
  const uint32_t before = apu->pc;
  SPU_ExecuteCounted(apu, r->insn);
  // Both sides are wrapped, so running off the end of local store to address 0 is not a taken
  // branch. A branch whose target is the next instruction counts as not taken.
  const bool taken = (apu->pc & apu->lslr) != ((before + 4) & apu->lslr);
  if (apu->chan_pending) {
    SPU_TraceStall(apu, SPU_TRACE_EXEC, pipe, r, stage, "Channel");
    // Takes the address from the slot before FlushCore empties it. The instruction is not counted
    // as executed here; SPU_PipelineStep retries it, and the refill then reads from wherever pc
    // stands.
    apu->pc = r->addr;
    FlushCore(apu, p, "channel stall", true);
    p->refill = 1;
    return 0;
  }
  apu->total_instruction_count += 1;
  const bool counting = Counting(apu);
  const uint32_t unit = r->unit;
  if (counting) {
    apu->performance_inst_count += 1;
    if (unit < SPU_PIPE_UNITS) {
      p->c.inst_count[unit] += 1;
      p->c.unit[unit].executed += 1;
      if (kResourceOfUnit[unit] >= 0) p->c.resource[kResourceOfUnit[unit]].executed += 1;
    }
    const uint32_t top = r->insn >> 21;
    // A multiply-add performs two operations per element. With two doubles that gives 4 against 2
    // for the other operations, and with four singles 8 against 4 on the next line.
    if (unit == SPU_PIPE_FPD) p->c.dp_flop += (top & 0x7F0) == 0x350 ? 4 : 2;
    if (unit == SPU_PIPE_FP6) p->c.sp_flop += (top & 0x600) == 0x600 ? 8 : 4;
  }
  const int result = r->desc->nop_like ? 2 : 1;
  if (result == 2 && counting) apu->nop_inst_count += 1;
  SPU_TraceExecute(apu, pipe, r, stage, result == 2 ? "NOP" : "Normal");
  if (counting) {
    CountRegisterUse(p, r);
    if (IsTargetHint(r)) {
      // The entry usually exists since HintIssue made it at issue, with a count of 0. An entry
      // whose count stays 0 is a hint that issued but did not execute while counting.
      SPU_HintEntry* h = HintEntry(p, r->addr, r->insn);
      h->branch = apu->hint_branch;
      h->target = apu->hint_target;
      h->count += 1;
    }
    if (r->desc->is_branch && r->desc->pipe_class == SPU_PIPE_BR) {
      SPU_BranchEntry* b = BranchEntry(p, r->addr, r->insn);
      b->count += 1;
      if (taken) b->taken += 1;
      if (r->hint_branch_here) b->hinted += 1;
      // A branch without a hint is predicted not taken and a hinted one taken, so a mismatch in
      // either direction is a misprediction. A hinted branch that is taken to another target does
      // not count here; it shows up as the hint's sequence error.
      if (taken != static_cast<bool>(r->hint_branch_here)) b->mispredicted += 1;
    }
    if (r->desc->is_hint) p->c.hint_instructions += 1;
  }
  // Has to stay last. The flush empties the stages up to ExecStage, including the slot r points
  // to, and everything above still reads it. The result was computed beforehand for the same
  // reason.
  if (r->desc == p->sync_desc) SPU_PipelineSync(apu);
  return result;
}

}  // namespace

// Searches from stage 0 upwards, so the youngest instruction that still owes the register is
// found. Finished results have had their dest replaced and cannot match. Returns the unit, or -1
// with pipe and stage left untouched.
int SPU_PipeFindProducer(const SPU_PipeModel* p, uint32_t reg, int* pipe, int* stage) {
  for (int s = 0; s <= LastStage(p); ++s) {
    const SPU_PipeSlot* rows[2] = {p->exec_even[s], p->exec_odd[s]};
    for (int k = 0; k < 2; ++k) {
      if (!rows[k]->valid || rows[k]->dest != static_cast<int32_t>(reg)) continue;
      if (pipe) *pipe = k;
      if (stage) *stage = s;
      return static_cast<int>(rows[k]->unit);
    }
  }
  return -1;
}

// Lists every pending operand, whereas PipeDependency stops at the first. RA waiting for the odd
// pipe's stage 3 reads as A<-1: followed by the unit name and [3]. The text is empty when nothing
// is pending, and a size of 0 leaves the buffer unwritten.
char* SPU_PipeFormatDependency(char* buffer, size_t size, const APU_t* apu, const SPU_PipeSlot* slot) {
  if (size) buffer[0] = '\0';
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p || !slot->desc || !size) return buffer;
  const uint32_t use = slot->desc->use, w = slot->insn;
  const struct {
    uint32_t bit, reg;
    const char* fmt;
  } fields[4] = {{0x8, SPU_RA(w), "A<-%d:%s[%d] "},
                 {0x40, SPU_RB(w), "B<-%d:%s[%d] "},
                 {0x200, RegRC(slot->desc, w), "C<-%d:%s[%d] "},
                 {SPU_USE_RT_READ, RegRT(slot->desc, w), "%d:%s[%d],T "}};
  size_t used = 0;
  for (const auto& f : fields) {
    if (!(use & f.bit)) continue;
    int pipe = 0, stage = 0;
    const int unit = SPU_PipeFindProducer(p, f.reg, &pipe, &stage);
    if (unit < 0 || used + 1 >= size) continue;
    const char* name = unit < SPU_PIPE_UNITS ? SPU_PipeUnitTable[unit].name : "NONE";
    const int n = std::snprintf(buffer + used, size - used, f.fmt, pipe, name, stage);
    // snprintf returns the length it wanted to write, so the position is capped at the terminator.
    // Once the buffer is full, the test above skips the remaining fields.
    if (n > 0) used = std::min(size - 1, used + static_cast<size_t>(n));
  }
  return buffer;
}

namespace {

int FindProducer(const SPU_PipeModel* p, uint32_t reg) { return SPU_PipeFindProducer(p, reg, nullptr, nullptr); }

uint32_t PipeDependency(const SPU_PipeModel* p, const SPU_PipeSlot* s) {
  const uint32_t use = s->desc->use, w = s->insn;
  const struct {
    uint32_t mask, reg;
  } fields[4] = {{kUseRA, SPU_RA(w)}, {kUseRB, SPU_RB(w)}, {kUseRC, RegRC(s->desc, w)}, {kUseRT, RegRT(s->desc, w)}};
  // The RT mask includes the write bit, so an instruction also waits while an earlier one still
  // owes its target register. Results for one register thus arrive in program order. The first
  // pending field in the order RA, RB, RC, RT decides which unit the stall is charged to.
  for (const auto& f : fields) {
    if (!(use & f.mask)) continue;
    const int u = FindProducer(p, f.reg);
    if (u >= 0) return static_cast<uint32_t>(u);
  }
  // Issue runs after the pipes have moved, so stage 1 of the even pipe holds what issued in the
  // previous cycle.
  const SPU_PipeSlot* prev = p->exec_even[1];
  if (s->unit < SPU_PIPE_UNITS && ((1u << s->unit) & p->fp6_mask) && prev->valid && prev->unit < SPU_PIPE_UNITS &&
      ((1u << prev->unit) & p->fp_busy_mask))
    return SPU_DEP_FP_RESOURCE;
  return SPU_DEP_NONE;
}

void PipeIssue(APU_t* apu, SPU_PipeModel* p, SPU_PipeSlot* dest, SPU_PipeSlot* src, int pipe, int slot) {
  p->stall_countdown = -1;
  *dest = *src;
  EmptySlot(src);
  dest->unit = dest->desc->pipe_class;
  // From here until the result is ready, this register blocks its readers and later writers. An
  // instruction that writes nothing gets the value no register matches, so it does not hold anyone
  // up.
  dest->dest = (dest->desc->use & SPU_USE_RT_WRITE) ? static_cast<int32_t>(RegRT(dest->desc, dest->insn)) : kDestNone;
  CountIssue(apu, p, dest->unit);
  if (p->tracking) {
    char text[48], hop[16];
    std::snprintf(text, sizeof text, "Issue:%d to Exec:%d", slot, pipe);
    std::snprintf(hop, sizeof hop, "Exec:%d", pipe);
    TVU_Track(p->tvu_handle, &dest->trid, TrackTime(p), text, hop, "JJ", static_cast<const char*>(nullptr));
  }
  if (Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) {
    char where[SPU_TRACE_LOCATION_SIZE], note[SPU_TRACE_NOTE_SIZE];
    SPU_PipeFormatLocation(where, sizeof where, SPU_TRACE_EXEC, dest->unit, pipe);
    std::snprintf(note, sizeof note, "ISSUE:%s", where);
    SPU_TraceRecord(apu, SPU_TRACE_ISSUE, 0, pipe, dest, "J", note);
  }
}

// The checks of one instruction at issue; true when it issued.
bool TryIssue(APU_t* apu, SPU_PipeModel* p, SPU_PipeSlot* src, SPU_PipeSlot* dest, int pipe, int slot) {
  const bool counting = Counting(apu);
  const uint32_t dep = PipeDependency(p, src);
  if (dep != SPU_DEP_NONE) {
    // The reason is left in the empty stage-0 slot, which travels down the pipe like an
    // instruction. Classify reads it when the slot reaches ExecStage, so a stall is charged to the
    // cycle in which the missing instruction would have executed.
    dest->dep_reason = dep;
    if (dep == SPU_DEP_FP_RESOURCE) {
      SPU_TraceStall(apu, SPU_TRACE_ISSUE, slot, src, "J", "FP Resource");
      if (counting) p->c.issue_stall_cycles += 1;
    } else {
      if (Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) {
        char text[SPU_TRACE_NOTE_SIZE];
        SPU_TraceStall(apu, SPU_TRACE_ISSUE, slot, src, "J", "Depend %s",
                       SPU_PipeFormatDependency(text, sizeof text, apu, src));
      }
      if (counting) p->c.dep_issue_cycles += 1;
    }
    return false;
  }
  // Only a result of 1 holds the instruction here. The second half of a pair in Issue is treated
  // more strictly and needs exactly -1.
  if (HazMat_IssueStall(apu, p, src) == 1) {
    dest->issue_stalled = 1;
    // The held instruction's class, for the per-class issue-stall counts.
    dest->unit = src->unit;
    SPU_TraceStall(apu, SPU_TRACE_ISSUE, slot, src, "J", "Issue");
    if (counting) p->c.issue_stall_cycles += 1;
    return false;
  }
  // Asked last because the question has effects: it counts contention and may occupy the local
  // store on behalf of a hint. An instruction refused for another reason must not trigger that.
  if (!SPU_PipeSBIPermit(apu, src)) return false;
  PipeIssue(apu, p, dest, src, pipe, slot);
  return true;
}

bool NamesRegisterZero(const SPU_PipeSlot* s) {
  const uint32_t use = s->desc->use, w = s->insn;
  return ((use & kUseRA) && SPU_RA(w) == 0) || ((use & kUseRB) && SPU_RB(w) == 0) ||
         ((use & kUseRC) && RegRC(s->desc, w) == 0) || ((use & kUseRT) && RegRT(s->desc, w) == 0);
}

void Issue(APU_t* apu, SPU_PipeModel* p) {
  SPU_PipeSlot* even0 = p->exec_even[0];
  SPU_PipeSlot* odd0 = p->exec_odd[0];
  EmptySlot(even0);
  EmptySlot(odd0);
  SPU_PipeSlot* x = p->issue_slot0[SPU_ISSUE_STAGES - 1];
  SPU_PipeSlot* y = p->issue_slot1[SPU_ISSUE_STAGES - 1];
  // Bubbles move with the empty pair from the last issue stage into the execute pipe, where
  // Classify uses them to tell a hint stall or a prefetch miss from a dependency.
  even0->hint_bubble = x->hint_bubble;
  even0->fetch_bubble = x->fetch_bubble;
  if (apu->chan_pending) return;
  const bool counting = Counting(apu);
  if (!x->valid && !y->valid) {
    if (counting) p->c.issue_empty_cycles += 1;
    return;
  }
  // The first word of the pair has issued already, or was skipped because the path entered at the
  // second word. The remaining one issues alone into whichever pipe it needs.
  if (!x->valid) {
    const int pipe = y->desc->pipe == 0 ? 0 : 1;
    TryIssue(apu, p, y, pipe == 0 ? even0 : odd0, pipe, 1);
    return;
  }
  // Issue is in order, and a pair consists of an even instruction followed by an odd one. An odd
  // instruction in the first slot goes alone and its neighbour waits for the next cycle.
  if (x->desc->pipe != 0) {
    TryIssue(apu, p, x, odd0, 1, 0);
    return;
  }
  if (!TryIssue(apu, p, x, even0, 0, 0)) return;
  if (!y->valid || y->desc->pipe != 1) return;
  if (even0->unit == SPU_PIPE_FP6 && !SPU_PipeFeature(SPU_FEATURE_SP_DUAL)) {
    if (counting) p->c.sp_issue_block += 1;
    return;
  }
  if (even0->unit == SPU_PIPE_FPD && !SPU_PipeFeature(SPU_FEATURE_DP_DUAL)) {
    if (counting) p->c.dp_issue_block += 1;
    return;
  }
  // Checked after the first instruction has entered stage 0, so a second one that needs the first
  // one's result is refused too. It is not recorded as a stall, since the cycle did issue
  // something.
  if (PipeDependency(p, y) != SPU_DEP_NONE) return;
  // A no-result instruction whose 21 operand bits are all zero is treated as naming register 0. A
  // partner that names register 0 is held for a cycle and marked; the mark goes with it, and
  // Classify counts it when that partner reaches ExecStage.
  if (even0->desc->no_result && (even0->insn & 0x1FFFFF) == 0 && NamesRegisterZero(y)) {
    y->src0_dep = 1;
    return;
  }
  if (HazMat_IssueStall(apu, p, y) != -1) return;
  if (!SPU_PipeSBIPermit(apu, y)) return;
  PipeIssue(apu, p, odd0, y, 1, 1);
}

void ReadSlot(APU_t* apu, SPU_PipeSlot* s, uint32_t address, bool valid) {
  EmptySlot(s);
  s->addr = address;
  s->insn = SPU_FetchInsn(apu, address);
  s->desc = SPU_Decode(s->insn);
  s->unit = s->desc->pipe_class;
  // A path can enter at the second word of a pair. The first word is then still read and decoded,
  // so its slot shows an address and text, but it is not valid and does not issue.
  s->valid = valid ? 1 : 0;
}

// The fetched pair's ids (fragments of the path's), tracker steps and
// trace records.
void TraceFetch(APU_t* apu, SPU_PipeModel* p, SPU_PipeSlot* s0, SPU_PipeSlot* s1) {
  SPU_PipeSlot* slots[2] = {s0, s1};
  for (int k = 0; k < 2; ++k) {
    SPU_PipeSlot* s = slots[k];
    char text[SPU_TEXT_BUFFER];
    SPU_Disassemble(text, s->insn);
    if (p->tracking && s->valid && TRID_IsValid(&p->path.trid) && TRID_GetBranchLevel(&p->path.trid) < TRID_LEVELS) {
      TRID_NewFrag(&p->path.trid, &s->trid, s->desc->mnemonic);
      const char* unit = s->unit < SPU_PIPE_UNITS ? SPU_PipeUnitTable[s->unit].name : "NONE";
      TVU_Track_Info(p->tvu_handle, &s->trid, "%05x:%s[%s]", s->addr, text, unit);
      char hop[16];
      std::snprintf(hop, sizeof hop, "Issue:%d", k);
      TVU_Track(p->tvu_handle, &s->trid, TrackTime(p), "Fetch", hop, "G", static_cast<const char*>(nullptr));
    }
    if (Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) {
      // The note field keeps 63 characters of it.
      char note[SPU_TEXT_BUFFER + 8];
      std::snprintf(note, sizeof note, "%s:%s", "FETCH", text);
      SPU_TraceRecord(apu, SPU_TRACE_ISSUE, 0, k, s, "G", note);
    }
  }
}

// The new stage-0 pair from the predicted path. The path's offset moves on
// a pair; at the end of its line the path wants a reload.
void FetchPair(APU_t* apu, SPU_PipeModel* p) {
  SPU_PipeSlot* free0 = p->issue_slot0[0];
  SPU_PipeSlot* free1 = p->issue_slot1[0];
  const SPU_PathBuffer& path = p->path;
  const uint32_t address = (path.line + (path.offset & 0x3F)) & ~7u;
  if (address >= SPU_LS_BYTES || !path.valid) {
    EmptySlot(free0);
    EmptySlot(free1);
    free0->addr = free1->addr = 0;
    // An empty pair counts as a prefetch bubble only when no refill is running or a hinted branch
    // was just found. The gap that follows a misprediction belongs to the misprediction.
    const bool bubble = !path.valid && (p->refill == 0 || p->hint_branch_found);
    free0->fetch_bubble = free1->fetch_bubble = bubble ? 1 : 0;
    if (path.valid) {
      ReadSlot(apu, free0, address, false);  // the fatal error of an address beyond the local store
      free0->valid = 0;
      p->path.valid = 0;
    }
    return;
  }
  ReadSlot(apu, free0, address, (path.offset & 4) == 0);
  ReadSlot(apu, free1, address + 4, true);
  if (p->tracking || Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) TraceFetch(apu, p, free0, free1);
  p->hint_stall_dec = p->hint_stall_dec > 2 ? p->hint_stall_dec - 2 : 0;
  // Rounds down to the pair, moves on 8 bytes and wraps at the 64-byte line. From 0x34 the offset
  // becomes 0x38, and from 0x38 it becomes 0, which means that the line is used up and the next
  // buffer must be loaded before another pair is read.
  p->path.offset = ((p->path.offset & ~7u) + 8) & 0x3F;
  if (p->path.offset == 0)
    p->reload_wanted = 1;
  else
    p->hint_branch_loaded = SPU_HintTriggered(apu) ? 1 : 0;
}

// A due pair that the front end has nothing for.
void DropPair(SPU_PipeModel* p) {
  for (SPU_PipeSlot* s : {p->issue_slot0[0], p->issue_slot1[0]}) {
    EmptySlot(s);
    s->fetch_bubble = 1;
  }
}

}  // namespace

bool SPU_HintTriggered(APU_t* apu) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p || !p->hint_active || !p->path.valid) return false;
  const uint32_t at = p->path.line + p->path.offset;
  // True while the hinted branch still lies ahead in the current line. A branch before the present
  // position has been passed and cannot trigger the hint on this visit.
  if ((p->hint_branch_addr & ~(SPU_LINE_BYTES - 1)) != p->path.line || p->hint_branch_addr < at) return false;
  PIPE_DEBUG("HINT TRIGGERED: hint_branch_addr=%x, addr=%x", p->hint_branch_addr, at);
  return true;
}

void SPU_PipeLoadPredPath(APU_t* apu, SPU_LineBuffer* buffer, bool fetch_now) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  PIPE_DEBUG("LOAD PRED PATH from ILB=%s, addr=%x, off=%x, valid=%d", buffer->name, buffer->line, buffer->offset,
             buffer->valid);
  // The id of the old path is retired before the buffer's id replaces it, with the previous cycle
  // as its last one.
  if (p->tracking) TVU_Track_Retire(p->tvu_handle, &p->path.trid, TrackTime(p) - 1);
  p->path.trid = buffer->trid;
  p->path.line = buffer->line;
  p->path.offset = buffer->offset;
  // The path takes over the validity of the buffer, so an empty buffer gives an empty path. The
  // buffer itself is unchanged; releasing it is left to the caller, which keeps the hint pair for
  // later use.
  p->path.valid = buffer->valid;
  p->hint_branch_loaded = SPU_HintTriggered(apu) ? 1 : 0;
  if (fetch_now) FetchPair(apu, p);
  PIPE_DEBUG("LOAD PRED PATH: hint_branch_loaded = %d", p->hint_branch_loaded);
}

void SPU_HintActivated(APU_t* apu, uint32_t, uint32_t branch) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return;
  // Called from FillHalf when the target's own line has arrived. Until then the hint was known but
  // not active, and its branch could not redirect the fetch.
  p->hint_active = 1;
  PIPE_DEBUG("HINT ACTIVATED");
  // The branch no longer waits for its target, which lets HintIssue end a stall on it. If no other
  // branch waits and no stall is running, the stall mode ends here as well.
  RingRemove(p, branch);
  if (p->hint_stall == 0 && p->hint_stall_mode == 1 && p->hint_head == p->hint_tail) {
    p->hint_stall_mode = 0;
    PIPE_DEBUG("Exiting Hint Stall MODE...");
  }
}

// Requests are only counted here; SbiOccupation starts at most one of each kind per cycle, so
// several posted together occupy the store one after another. They are ignored outside the
// pipeline model or without the contention feature.
void SPU_PipePostSBIRequest(APU_t* apu, int request) {
  if (!apu || request < 0 || request >= SPU_SBI_RECORDS) return;
  if (apu->model != SPU_MODEL_PIPELINE || !SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS)) return;
  if (SPU_PipeModel* p = SPU_Pipe(apu)) p->sbi_request[request] += 1;
}

bool SPU_PipeSBIPermit(APU_t* apu, const SPU_PipeSlot* slot) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p || !slot->valid || !SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS)) return true;
  const SPU_SbiBusy* b = p->sbi_busy;
  auto held = [b](int n) { return b[n].busy && b[n].remaining == 0; };
  // While record 2 is busy nothing may issue, whatever its kind. Records 0 and 1 refuse loads,
  // stores and hints only in their last busy state, with nothing remaining.
  bool refused = b[2].busy != 0;
  if (!refused && slot->desc && slot->desc->is_ls) refused = held(0) || held(1);
  if (!refused && slot->desc && slot->desc->is_hint) {
    if (held(0)) {
      refused = true;
    } else if (held(1)) {
      // A hint that meets the end of record 1 is refused and also starts record 2, which then
      // holds back all issue until it runs out.
      p->sbi_busy[2] = SPU_SbiBusy{3, 1, 1};
      refused = true;
    }
  }
  if (refused && Counting(apu)) p->c.sbi_contention += 1;
  return !refused;
}

namespace {

// The predicted path from the hint-target buffer once the hinted branch is
// in stage 0, and the inline prefetches started behind the target.
bool LoadFromHintBuffer(APU_t* apu, SPU_PipeModel* p, bool due) {
  SPU_LineBuffer* h1 = &p->ilb[SPU_ILBH_1];
  SPU_LineBuffer* h2 = &p->ilb[SPU_ILBH_2];
  PIPE_DEBUG("Attempting to load predicted path buffer from the hint buffer");
  const bool at_target = p->hint_target_addr == h1->line + h1->offset;
  const bool follows = h2->line == h1->line + SPU_LINE_BYTES;
  // One miss costs several attempts. The first failure raises the count from 0 to 1, the next two
  // fail because it stands at 1 and 2, and at 3 the buffers are looked at on their merits again.
  // ReloadInline applies the same rule to the inline buffers.
  const bool missing = p->prefetch_miss == 1 || p->prefetch_miss == 2;
  if (!at_target || !h1->valid || !follows || !h2->valid || missing) {
    PIPE_DEBUG("Unable to load pred buffer from hint target, reasons:");
    if (!at_target)
      PIPE_DEBUG("   hint_target_addr(0x%8.8x) != ilbh_1.addr(0x%8.8x) + ilbh_1.offset(0x%8.8x)", p->hint_target_addr,
                 h1->line, h1->offset);
    if (!h1->valid) PIPE_DEBUG("   ilbh_1 not valid");
    if (!follows)
      PIPE_DEBUG("   ilbh_2.addr(0x%8.8x) != ilbh_1.addr(0x%8.8x) + PIPE_LINE_BUF_SIZE(%d)", h2->line, h1->line,
                 static_cast<int>(SPU_LINE_BYTES));
    if (!h2->valid) PIPE_DEBUG("   ilbh_2 not valid");
    if (missing) PIPE_DEBUG("   prefetch_miss_stall(%d) == 1 or 2", p->prefetch_miss);
    p->prefetch_miss += 1;
    if (Counting(apu)) p->c.prefetch_miss_events += 1;
    return false;
  }
  PIPE_DEBUG("Loading predicted path buffer from hint buffer");
  // The old path may have run off its line in the same cycle. Its reload must not follow, since it
  // would replace the target's path by the fall-through one.
  p->reload_wanted = p->reload_now = 0;
  SPU_PipeLoadPredPath(apu, h1, false);
  p->current_ilb = h2;
  if ((p->refill >= 1 && p->refill <= 8) || p->hint_stall) {
    PIPE_DEBUG("SUPPRESSING inline prefetches after hint trigger...");
    PIPE_DEBUG("\tmispred=%d pipelined_hint_mode=%d hint_stall_cond=%d", p->refill, p->hint_pipelined, p->hint_stall);
  } else {
    // The hint pair covers the target's line and the one after it, so inline reading starts at the
    // third. For target 0x2050 the pair holds 0x2040 and 0x2080, and the first prefetch is 0x20C0.
    p->prefetch_address = (p->hint_target_addr & ~(SPU_LINE_BYTES - 1)) + 0x80;
    PIPE_DEBUG("Setting up inline prefetches after hint trigger...");
    PIPE_DEBUG("\taddress=%05x hint_branch_loaded=%d, hint_stall_cond=%d, hint_stall_decrementer=%d",
               p->prefetch_address, p->hint_branch_loaded, p->hint_stall, p->hint_stall_dec);
    for (SPU_PrefetchRequest& r : p->prefetch_queue) r.valid = 0;
    p->prefetch_next.valid = 0;
    p->prefetch_restart = 1;
    // The queued and running inline reads belong to the fall-through path and would fill the
    // buffers with the wrong lines. Reads for the hint buffers are spared, as they may serve the
    // next hint.
    for (uint32_t s = 0; s < p->ls_depth; ++s)
      if (p->ls_pipe[s].kind != SPU_FILL_ILBH) p->ls_pipe[s].valid = 0;
    InvalidateInline(p);
  }
  if (!due) return true;
  FetchPair(apu, p);
  // A target at an odd word leaves the first slot invalid, so the mark goes to the second one. It
  // must sit on the instruction at the target itself, because that is where PipeExecute notices a
  // wrong hint.
  SPU_PipeSlot* first = p->issue_slot0[0]->valid ? p->issue_slot0[0] : p->issue_slot1[0];
  first->hint_of = static_cast<int32_t>(p->hint_inst_addr);
  // A target in the last pair of its line, such as offset 0x38, uses the line up immediately.
  // Loading the second hint line in the same cycle avoids an empty pair.
  if (p->reload_wanted) {  // the target line is used up: its second half at once
    p->reload_wanted = 0;
    SPU_PipeLoadPredPath(apu, h2, false);
    p->current_ilb = h2->next;
  }
  return true;
}

// The predicted path from the next inline buffer once it ran off its line.
void ReloadInline(APU_t* apu, SPU_PipeModel* p, bool due, bool* fetched) {
  SPU_LineBuffer* b = p->current_ilb;
  const bool second_half = b == &p->ilb[SPU_ILBH_2];
  PIPE_DEBUG("Attempting to reload predicted path buffer from the next logical ILB, '%s'", b->name);
  if (b->valid && b->ready && p->prefetch_miss != 1 && p->prefetch_miss != 2) {
    p->reload_now = 0;
    p->prefetch_miss = 0;
    if (b == &p->ilb[SPU_ILB1_2] || b == &p->ilb[SPU_ILB2_2]) {
      p->prefetch_next = NoRequest();
      p->prefetch_next.valid = 1;
      p->prefetch_next.kind = b == &p->ilb[SPU_ILB1_2] ? SPU_FILL_ILB1 : SPU_FILL_ILB2;
      p->prefetch_address = b->line + 0xC0;
    }
    SPU_PipeLoadPredPath(apu, b, due);
    *fetched = due;
    // The path has its own copy of the line, so an inline buffer can be refilled from now on. The
    // hint line stays valid, because the same hinted branch may need it again, as in a loop.
    if (!second_half) InvalidateLine(b);
    p->current_ilb = b->next;
    return;
  }
  // The offset has wrapped to 0 while the path still names the old line. Left valid, it would
  // deliver that line a second time from its start.
  if (!second_half) p->path.valid = 0;
  if (!due) return;
  p->prefetch_miss += 1;
  if (Counting(apu)) p->c.prefetch_miss_events += 1;
  if (second_half) return;
  DropPair(p);
  *fetched = true;
}

// Advances the issue stages and fetches the next pair, reloading the
// predicted path first: from ILB1-1 under a misprediction, from the hint
// buffer at a hinted branch, or from the next inline buffer.
void Fetch(APU_t* apu, SPU_PipeModel* p) {
  SPU_PipeSlot** s0 = p->issue_slot0;
  SPU_PipeSlot** s1 = p->issue_slot1;
  bool due = false;
  // The issue stages move only when both instructions of the last pair have gone. If one is still
  // waiting, all stages hold and no new pair is due.
  if (!s0[3]->valid && !s1[3]->valid) {
    SPU_PipeSlot* free0 = s0[3];
    SPU_PipeSlot* free1 = s1[3];
    s0[3] = s0[2];
    s1[3] = s1[2];
    s0[2] = s0[1];
    s1[2] = s1[1];
    // During a hint stall the pair in stage G stays, because it contains the branch whose target
    // is still being read. The stages after it go on, and the gap is filled with an empty pair
    // marked as a hint bubble.
    if (p->hint_stall) {
      EmptySlot(free0);
      EmptySlot(free1);
      free0->hint_bubble = 1;
      s0[1] = free0;
      s1[1] = free1;
      if (Counting(apu)) {
        p->c.hint_stall_bubbles += 1;
        if (SPU_HintEntry* h = HistoryFind(&p->hints, p->pending_branch_hint)) h->stall += 1;
      }
    } else {
      s0[1] = s0[0];
      s1[1] = s1[0];
      s0[0] = free0;
      s1[0] = free1;
      due = true;
    }
  }
  bool fetched = false;
  SPU_LineBuffer* first = &p->ilb[SPU_ILB1_1];
  if (p->refill >= 1 && p->refill <= SPU_REFILL_CEILING && first->ready && !p->path.valid) {
    PIPE_DEBUG("Under mispredict(%d), attempting to reload predicted path buffer from ILB1-1", p->refill);
    // One attempt per fill: whether or not the line fits, it is not tried again until another read
    // fills the buffer.
    first->ready = 0;
    // The line counts only if it was read for the present pc. A line read for an earlier pc is
    // passed over and the refill goes on waiting.
    if (first->valid && apu->pc == first->line + first->offset) {
      p->reload_wanted = p->reload_now = 0;
      p->prefetch_miss = 0;
      SPU_PipeLoadPredPath(apu, first, due);
      fetched = due;
      p->current_ilb = &p->ilb[SPU_ILB1_2];
    }
  } else if (p->hint_branch_found && !(p->refill >= 1 && p->refill <= 10) && !p->hint_stall) {
    fetched = LoadFromHintBuffer(apu, p, due) && due;
  } else if (p->reload_now && !p->hint_stall) {
    ReloadInline(apu, p, due, &fetched);
  }
  if (due && !fetched) FetchPair(apu, p);
  // A line used up in this cycle is replaced in the next one, not at once. The request is turned
  // into the actual order only after this cycle's fetch has finished.
  if (p->reload_wanted) {
    p->reload_now = 1;
    p->reload_wanted = 0;
  }
}

// Hint bookkeeping at issue into the odd pipe, and the hint stall.
void HintIssue(APU_t* apu, SPU_PipeModel* p) {
  const SPU_PipeSlot* h = p->exec_odd[0];
  if (IsTargetHint(h)) {
    p->pending_branch_hint = h->addr;
    if (Counting(apu)) HintEntry(p, h->addr, h->insn);
    const uint32_t w = h->insn;
    uint32_t ro;
    // The branch offset is 9 bits wide with its upper two bits stored apart, and their place
    // depends on the form: bits 14 and 15 for hbr, bits 23 and 24 for the others.
    if (h->desc->is_hbr)
      ro = ((w >> 7) & 0x180) | (w & 0x7F);
    else
      ro = ((w >> 16) & 0x180) | (w & 0x7F);
    // Moving the 9 bits to the top and back extends the sign, so 0x1FF becomes -1. The offset
    // counts words: a hint at 0x1000 with offset 10 names the branch at 0x1028.
    const int32_t sro = static_cast<int32_t>(ro << 23) >> 23;
    const uint32_t branch = (static_cast<uint32_t>(sro) * 4 + h->addr) & apu->lslr;
    const bool odd_word = (h->addr & 4) != 0;
    int32_t dec = 0;
    // Only branches 8 to 31 words ahead can cause a stall; nearer or farther ones give 0. An
    // offset of 10 gives 11 for a hint at an even word and 12 at an odd one, while 8 gives 9 at an
    // even word and 0 at an odd one. FetchPair counts the value down by two per pair.
    if (sro == 8)
      dec = odd_word ? 0 : 9;
    else if (sro >= 9 && sro <= 31)
      dec = odd_word ? sro + 2 : sro + 1;
    p->hint_stall_dec = dec;
    PIPE_DEBUG("HINT ENABLED: hint_stall_dec=%d, pending_hint_branch_addr=%x", dec, branch);
    if (dec != 0) {
      p->hint_ring[p->hint_tail] = branch;
      p->hint_tail = (p->hint_tail + 1) & (SPU_HINT_RING - 1);
      // The first hint enters stall mode. A second one arriving in that mode shows overlapping
      // hints, so the stall is given up for the pipelined mode. Each later hint renews its count
      // of 16, and as long as the count is not 0, SPU_PipelineStep does not redirect the fetch at
      // a hinted branch.
      if (p->hint_pipelined) {
        p->hint_pipelined = 16;
      } else if (p->hint_stall_mode == 0) {
        p->hint_stall_mode = 1;
        PIPE_DEBUG("Entering Hint Stall MODE...");
      } else {
        p->hint_stall = 0;
        p->hint_stall_mode = 0;
        p->hint_pipelined = 16;
        PIPE_DEBUG("Entering Hint PIPELINE mode (disabling hint MODE and hint STALL)...");
      }
    }
  }
  const uint32_t a0 = p->issue_slot0[0]->addr, a1 = p->issue_slot1[0]->addr;
  // Only valid slots count, since an empty slot can keep an address. The fetch is held while
  // either word of the stage-G pair is a branch in the ring, and released once SPU_HintActivated
  // has taken it out.
  const bool held = (p->issue_slot0[0]->valid && RingHas(p, a0)) || (p->issue_slot1[0]->valid && RingHas(p, a1));
  if (p->hint_stall == 0) {
    if (held && p->hint_stall_mode && !p->hint_pipelined) {
      p->hint_stall = 1;
      PIPE_DEBUG("Entering Hint STALL...");
    }
  } else if (!held) {
    p->hint_stall = 0;
    p->hint_stall_mode = 0;
    PIPE_DEBUG("Exiting Hint STALL...");
  }
}

// Whether the hint of a hint-target read is at the odd stage its lines are
// taken in.
bool HintAtFill(const SPU_PipeModel* p, const SPU_PrefetchRequest& r) {
  // The hint must still be in the odd pipe at one of these two stages. If it was flushed on the
  // way, its read completes without touching the hint buffers.
  for (int at : {static_cast<int>(p->expand) + 9, static_cast<int>(p->expand) + 10}) {
    const SPU_PipeSlot* h = p->exec_odd[at];
    if (h->valid && h->addr == r.hint) return true;
  }
  return false;
}

// One 64-byte half of a 128-byte read reaches its buffer: the even line at
// stage D - 2, the odd one at D - 1. The read's own line goes into the
// "-1" buffer at its offset, the line after it into the "-2" buffer.
void FillHalf(APU_t* apu, SPU_PipeModel* p, uint32_t stage, bool odd) {
  SPU_PrefetchRequest& r = p->ls_pipe[stage];
  if (!r.valid || r.kind < SPU_FILL_ILB1 || r.kind > SPU_FILL_ILBH) return;
  if (r.kind == SPU_FILL_ILBH && !HintAtFill(p, r)) return;
  const uint32_t a = r.address & apu->lslr;
  const uint32_t own = a & ~(SPU_LINE_BYTES - 1);
  const bool own_half = ((a & 0x40) != 0) == odd;
  const int base = r.kind == SPU_FILL_ILB1 ? SPU_ILB1_1 : r.kind == SPU_FILL_ILB2 ? SPU_ILB2_1 : SPU_ILBH_1;
  SPU_LineBuffer* b = &p->ilb[base + (own_half ? 0 : 1)];
  FillLine(p, b, &r, own_half ? own : ((own + SPU_LINE_BYTES) & apu->lslr), own_half ? (a & (SPU_LINE_BYTES - 1)) : 0);
  if (odd)
    PIPE_DEBUG("Prefetch LS pipe (ODD) at %d valid, target ILB now %s (valid=%d, addr=%x, off=%x, target=%d, ready=%d)",
               static_cast<int>(stage), b->name, b->valid, b->line, b->offset, b->target, b->ready);
  else
    PIPE_DEBUG("Prefetch LS pipe (EVEN) at %d valid, target ILB now %s (valid=%d, addr=%x, off=%x, target=%d, ready=%d)",
               static_cast<int>(stage), b->name, b->valid, b->line, b->offset, b->target, b->ready);
  // The hint becomes active with its target's own line. The other line may come a cycle later, and
  // LoadFromHintBuffer checks that both are there.
  if (r.kind == SPU_FILL_ILBH && own_half) SPU_HintActivated(apu, a, r.branch);
}

// Each waiting request moves up one entry when the one ahead is free.
void AdvanceQueue(SPU_PipeModel* p) {
  // Runs from the head, the last entry, towards the tail, so a place vacated in this pass can be
  // filled by the entry behind it and a whole row moves up in one cycle.
  for (int e = SPU_PREFETCH_QUEUE - 2; e >= 0; --e)
    if (p->prefetch_queue[e].valid && !p->prefetch_queue[e + 1].valid) {
      p->prefetch_queue[e + 1] = p->prefetch_queue[e];
      p->prefetch_queue[e] = NoRequest();
    }
}

// Whether the load/store unit takes the local store this cycle: an access
// at odd stage E + 4 (with "ls-line-contend-load-only", a load only).
bool LoadStoreUsesLine(const SPU_PipeModel* p) {
  const SPU_PipeSlot* r = p->exec_odd[static_cast<int>(p->expand) + 4];
  if (!r->valid || !r->desc || !r->desc->is_ls) return false;
  // Bit 28 is set in the opcodes of the quadword loads and clear in those of the stores.
  return !SPU_PipeFeature(SPU_FEATURE_LS_LINE_CONTEND_LOAD_ONLY) || (r->insn & (1u << 28));
}

// Who gets local-store-pipe stage 0: a new path's read, a hint target's,
// or the head of the inline prefetch queue.
void Arbitrate(APU_t* apu, SPU_PipeModel* p) {
  const SPU_PipeSlot* blocker = p->exec_odd[static_cast<int>(p->expand) + 3];
  // A target hint at this stage prepares its own read in the next cycle, so stage 0 is given to
  // nobody. The waiting requests stay valid and are served later.
  if (blocker->valid && blocker->desc && blocker->desc->is_hint && !IsInlineHint(blocker)) return;
  SPU_PrefetchRequest& into = p->ls_pipe[0];
  if (p->mispredict_request.valid) {
    into = p->mispredict_request;
    // A new path needs 256 bytes, two reads. The first goes to bank 1, and the request is
    // rewritten for the next block and bank 2: address 0x1234 is followed by 0x1280. The reads
    // just ahead in the pipe belong to the old path and are dropped.
    if (into.kind == SPU_FILL_ILB1) {
      NewRequest(p, &p->mispredict_request, (into.address + 0x80) & ~(SPU_LINE_BYTES - 1), SPU_FILL_ILB2, 0);
      p->ls_pipe[1].valid = 0;
      p->ls_pipe[2].valid = 0;
    } else {
      p->mispredict_request.valid = 0;
    }
    PIPE_DEBUG("Prefetch LS pipe (ARB): request from mispredict (addr=%x) -> %d", into.address, 0);
    return;
  }
  if (p->hint_request.valid) {
    into = p->hint_request;
    p->hint_request.valid = 0;
    PIPE_DEBUG("Prefetch LS pipe (ARB): request from hint (target addr=%x, hint addr=%x) -> %d", into.address, into.hint,
               0);
    return;
  }
  // Inline reads have the lowest priority. They alone give way to the bus interface and to a load
  // or store, and a refused one keeps its place at the head of the queue.
  SPU_PrefetchRequest& head = p->prefetch_queue[SPU_PREFETCH_QUEUE - 1];
  if (!head.valid) return;
  const bool counting = Counting(apu);
  if (SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS) && p->sbi_busy[3].busy) {
    if (counting) p->c.sbi_contention += 1;
    return;
  }
  if (LoadStoreUsesLine(p)) {
    if (counting) p->c.ls_contention += 1;
    PIPE_DEBUG("Contention at LS between Load/Store and Prefetch");
    return;
  }
  into = head;
  head = NoRequest();
  PIPE_DEBUG("Prefetch LS pipe (ARB): request from inline (addr=%x) -> %d", into.address, 0);
}

// The inline prefetch generator: two requests after a hint, else the one
// a reload asked for; one of them enters the queue.
void InlinePrefetch(SPU_PipeModel* p) {
  // After a hint both banks have to be filled, so two requests are made, but one enters the queue
  // per cycle and the second waits in its slot. Bank 1 goes first because the hint pair leads on
  // to ILB1-1.
  if (p->prefetch_restart) {
    p->prefetch_restart = 0;
    SPU_PipeNewPrefetch(p, &p->prefetch_slot1, SPU_FILL_ILB1);
    SPU_PipeNewPrefetch(p, &p->prefetch_slot2, SPU_FILL_ILB2);
  } else if (p->prefetch_next.valid) {
    const uint32_t kind = p->prefetch_next.kind;
    p->prefetch_next = NoRequest();
    SPU_PipeNewPrefetch(p, p->prefetch_slot1.valid ? &p->prefetch_slot2 : &p->prefetch_slot1, kind);
  }
  SPU_PrefetchRequest* in = p->prefetch_slot1.valid ? &p->prefetch_slot1 : &p->prefetch_slot2;
  if (!in->valid) return;
  if (p->prefetch_queue[0].valid) {
    WARNING(3, "Prefetch request pipe full (attempting recovery)");
    AdvanceQueue(p);
  }
  p->prefetch_queue[0] = *in;
  *in = NoRequest();
}

// Line reads: the hint buffer made ready for its read, the fills, the
// local-store pipe's shift and arbitration, the queue and the generator.
void LocalStorePipe(APU_t* apu, SPU_PipeModel* p) {
  const uint32_t d = p->ls_depth;
  // The old hint lines are invalidated in the order in which the new ones will arrive: stage 3
  // clears the buffer of the even line, stage 4 that of the odd. Thus no new first half can be
  // paired with an old second half.
  for (uint32_t s = 3; s <= 4 && s < d; ++s) {
    const SPU_PrefetchRequest& r = p->ls_pipe[s];
    if (!r.valid || r.kind != SPU_FILL_ILBH) continue;
    const bool first_half_is_1 = (r.address & 0x40) == 0;
    InvalidateLine(&p->ilb[(s == 3) == first_half_is_1 ? SPU_ILBH_1 : SPU_ILBH_2]);
  }
  // The fills come before the shift, since the last stage drops out of the pipe with it.
  // Arbitration comes after, when stage 0 is free.
  FillHalf(apu, p, d - 2, false);
  FillHalf(apu, p, d - 1, true);
  if (p->tracking) TVU_Track_Retire(p->tvu_handle, &p->ls_pipe[d - 1].trid, TrackTime(p) - 1);
  for (uint32_t s = d - 1; s > 0; --s) p->ls_pipe[s] = p->ls_pipe[s - 1];
  p->ls_pipe[0] = NoRequest();
  Arbitrate(apu, p);
  AdvanceQueue(p);
  // Comes after the fills so that a hint line arriving in the cycle of a flush is discarded as
  // well.
  if (p->invalidate_hint_target) {
    p->invalidate_hint_target = 0;
    p->hint_active = 0;
    p->hint_branch_addr = 0;
    InvalidateLine(&p->ilb[SPU_ILBH_1]);
    InvalidateLine(&p->ilb[SPU_ILBH_2]);
    p->hint_head = p->hint_tail = 0;
    PIPE_DEBUG("SPU[%d]: Pipeline flush invalidates hint target", static_cast<int>(apu->index));
  }
  InlinePrefetch(p);
}

void RefillStep(APU_t* apu, SPU_PipeModel* p) {
  // The refill is spread over cycles, with the count naming the step: the pc is taken at 2, the
  // first read is requested at 3, and the remains of the old path are removed by 5. Values above 5
  // only wait for the lines to arrive.
  switch (p->refill) {
    case 1:
      p->prefetch_queue[0].valid = 0;
      p->prefetch_queue[1].valid = 0;
      break;
    case 2:
      p->prefetch_address = apu->pc;
      p->prefetch_slot1.valid = p->prefetch_slot2.valid = p->prefetch_next.valid = 0;
      InvalidateInline(p);
      p->path.valid = 0;
      break;
    case 3:
      NewRequest(p, &p->mispredict_request, apu->pc, SPU_FILL_ILB1, 0);
      p->path.valid = 0;
      InvalidateInline(p);
      // The instruction that failed has moved two stages beyond ExecStage since the count was 1.
      // Stages up to ExecStage + 1 therefore hold younger instructions of the wrong path.
      for (int s = 2; s <= ExecStage(p) + 1; ++s) {
        EmptySlot(p->exec_even[s]);
        EmptySlot(p->exec_odd[s]);
      }
      for (uint32_t s = 0; s < p->ls_depth; ++s)
        if (p->ls_pipe[s].kind != SPU_FILL_ILBH) p->ls_pipe[s].valid = 0;
      p->prefetch_next.valid = 0;
      break;
    case 4:
      p->current_ilb = &p->ilb[SPU_ILB1_1];
      InvalidateInline(p);
      p->path.valid = 0;
      EmptySlot(p->exec_even[2]);
      EmptySlot(p->exec_odd[2]);
      for (SPU_PrefetchRequest& r : p->prefetch_queue) r.valid = 0;
      p->prefetch_next.valid = 0;
      // The old path's reload is void.
      p->reload_wanted = p->reload_now = 0;
      p->prefetch_miss = 0;
      break;
    case 5:
      for (SPU_PipeSlot& s : p->issue_records) EmptySlot(&s);
      for (SPU_PipeSlot& s : p->exec_records) EmptySlot(&s);
      ClearHintModes(p);
      if (Counting(apu)) p->c.flushes += 1;
      TakeBackBusy(apu, p);
      break;
    default:
      break;
  }
}

char Classify(APU_t* apu, SPU_PipeModel* p) {
  // The slots at this stage were filled when something issued, or failed to issue, as many cycles
  // ago as ExecStage has stages. The reasons read below are those recorded at that time.
  const SPU_PipeSlot* e = p->exec_even[ExecStage(p)];
  const SPU_PipeSlot* o = p->exec_odd[ExecStage(p)];
  const int re = p->exec_result_even, ro = p->exec_result_odd;
  SPU_PipeCounters& c = p->c;
  const bool counting = Counting(apu);
  char letter = 'x';
  // The tests are in order of priority, so a cycle gets one letter. Executed instructions win over
  // stalls, a running refill over bubbles, and bubbles over dependencies. A cycle without a
  // recorded reason keeps the letter x and is not counted in any class.
  if (re == 1 && ro == 1) {
    letter = 'D';
    if (counting) c.dual_cycle += 1;
  } else if (re == 1 || ro == 1) {
    letter = 'S';
    if (counting) c.single_cycle += 1;
  } else if (re == 2 || ro == 2) {
    letter = 'N';
    if (counting) c.nop_cycle += 1;
  } else if (p->refill != 0) {
    letter = 'M';
    if (counting) c.branch_stall_cycles += 1;
  } else if (e->hint_bubble) {
    letter = 'H';
    if (counting) c.hint_stall_cycles += 1;
  } else if (e->fetch_bubble) {
    letter = 'P';
    if (counting) c.prefetch_miss_stall_cycles += 1;
    WARNING(3, "%s: Prefetch miss PC:0x%X", SPU_PrintName(apu), apu->pc);
  } else if (e->dep_reason == SPU_DEP_FP_RESOURCE || o->dep_reason == SPU_DEP_FP_RESOURCE) {
    letter = 'F';
    if (counting) c.fp_resource_conflict_stall_cycles += 1;
  } else if (e->dep_reason == SPU_DEP_NONE && o->dep_reason == SPU_DEP_NONE) {
    if (e->issue_stalled || o->issue_stalled) {
      letter = 'd';
      if (counting) {
        c.siss_stall_cycles += 1;
        for (const SPU_PipeSlot* r : {e, o})
          if (r->issue_stalled && r->unit < SPU_PIPE_UNITS) c.iss_stall[r->unit] += 1;
      }
    }
  } else {
    // The stall counts once for the cycle, and once for each pipe under the unit that owed the
    // result. An issue stall above is instead charged to the unit of the instruction that was
    // held.
    letter = 'R';
    if (counting) {
      c.pipe_dep_stall_cycles += 1;
      for (const SPU_PipeSlot* r : {e, o})
        if (r->dep_reason < SPU_PIPE_UNITS) c.dep_stall[r->dep_reason] += 1;
    }
  }
  // Independent of the letter: the instruction did execute, one cycle later than it could have as
  // part of a pair.
  if (counting && o->src0_dep && o->valid) c.src0_dep_cycle += 1;
  return letter;
}

void Checkpoint(APU_t* apu) {
  SPU_PipelineState& s = apu->pipeline;
  FILE* out = apu->out ? apu->out : stderr;
  // A value acts once, because it is replaced by -1 below, and other numbers are ignored. Code 0
  // clears the counts but leaves a pause in force.
  switch (static_cast<int32_t>(s.checkpoint)) {
    case 30:
      std::fprintf(out, "start recording performance info.\n");
      s.perf_paused = 0;
      break;
    case 31:
      std::fprintf(out, "stop recording performance info.\n");
      s.perf_paused = 1;
      break;
    case 0:
      SPU_ResetPipelineStats(apu);
      std::fprintf(out, "clear performance info.\n");
      break;
    default:
      break;
  }
  s.checkpoint = static_cast<uint32_t>(-1);
}

// The tracker's view at the end of a cycle: every valid item where it is.
void TrackSnapshot(SPU_PipeModel* p) {
  const uint64_t now = TrackTime(p);
  const char* end = nullptr;
  char hop[16], stage[16];
  for (uint32_t s = 0; s < p->ls_depth; ++s) {
    if (!p->ls_pipe[s].valid) continue;
    std::snprintf(stage, sizeof stage, "%u", s);
    TVU_Track(p->tvu_handle, &p->ls_pipe[s].trid, now, nullptr, "Prefetch:LS", stage, end);
  }
  for (int e = 0; e < SPU_PREFETCH_QUEUE; ++e) {
    if (!p->prefetch_queue[e].valid) continue;
    std::snprintf(stage, sizeof stage, "%d", e);
    TVU_Track(p->tvu_handle, &p->prefetch_queue[e].trid, now, nullptr, "Prefetch:Q", stage, end);
  }
  for (const SPU_LineBuffer& b : p->ilb)
    if (b.valid) TVU_Track(p->tvu_handle, &b.trid, now, nullptr, "ILB", b.name, end);
  if (p->path.valid) TVU_Track(p->tvu_handle, &p->path.trid, now, nullptr, "PredPath", end);
  for (int s = 0; s < SPU_ISSUE_STAGES; ++s)
    for (int k = 0; k < 2; ++k) {
      const SPU_PipeSlot* r = (k == 0 ? p->issue_slot0 : p->issue_slot1)[s];
      if (!r->valid) continue;
      std::snprintf(hop, sizeof hop, "%s:%d", "Issue", k);
      TVU_Track(p->tvu_handle, &r->trid, now, nullptr, hop, SPU_IssueStageName(s), end);
    }
  for (int s = 0; s <= LastStage(p); ++s)
    for (int k = 0; k < 2; ++k) {
      const SPU_PipeSlot* r = (k == 0 ? p->exec_even : p->exec_odd)[s];
      if (!r->valid) continue;
      std::snprintf(hop, sizeof hop, "%s:%d", "Exec", k);
      TVU_Track(p->tvu_handle, &r->trid, now, nullptr, hop, SPU_ExecStageName(s), end);
    }
}

char Mark(uint32_t valid) { return valid ? '=' : 'X'; }

std::string Request(const SPU_PrefetchRequest& r) {
  char text[16];
  // Both forms take eight characters for an address of up to five digits, which keeps the columns
  // of successive cycles aligned.
  if (!r.valid)
    std::snprintf(text, sizeof text, "------- ");
  else if (r.kind)
    std::snprintf(text, sizeof text, "%d-%05x ", static_cast<int>(r.kind), r.address);
  else
    std::snprintf(text, sizeof text, "?-%05x ", r.address);
  return text;
}

// The issue display: the cycle, the refill and hint state, the prefetch
// queue and local-store pipe, the line buffers, the path and the issue
// stages.
void DisplayIssue(APU_t* apu, SPU_PipeModel* p) {
  MESSAGE("CYCLE: %lld, SPU-%d CYCLE: %lld (Inst: %lld)\n", static_cast<long long>(SPU_MachineCycles(SPU_Machine(apu))),
          static_cast<int>(apu->index), static_cast<long long>(p->total_cycle_count),
          static_cast<long long>(apu->total_instruction_count));
  MESSAGE("mispred %d -> %05x\n", p->refill, apu->pc);
  if (p->hint_active)
    MESSAGE("hint %05x->%05x%c \n", p->hint_branch_addr, p->hint_target_addr, '*');
  else
    MESSAGE("hint -------------\n");
  std::string queue = "pre-fetch ";
  for (const SPU_PrefetchRequest& r : p->prefetch_queue) queue += Request(r);
  MESSAGE("%s\n", queue.c_str());
  std::string pipe = "pre-fetch ls ";
  for (uint32_t s = 0; s < p->ls_depth; ++s) pipe += Request(p->ls_pipe[s]);
  MESSAGE("%s\n", pipe.c_str());
  auto at = [p](int i) { return p->ilb[i].line + p->ilb[i].offset; };
  MESSAGE("ilbh1 %c %05x, ilbh2 %c %05x\n", Mark(p->ilb[SPU_ILBH_1].valid), at(SPU_ILBH_1), Mark(p->ilb[SPU_ILBH_2].valid),
          at(SPU_ILBH_2));
  MESSAGE("ilb11 %c %05x, ilb12 %c %05x, ilb21 %c %05x, ilb22 %c %05x\n", Mark(p->ilb[SPU_ILB1_1].valid), at(SPU_ILB1_1),
          Mark(p->ilb[SPU_ILB1_2].valid), at(SPU_ILB1_2), Mark(p->ilb[SPU_ILB2_1].valid), at(SPU_ILB2_1),
          Mark(p->ilb[SPU_ILB2_2].valid), at(SPU_ILB2_2));
  MESSAGE("pred %c %05x (%x)\n", Mark(p->path.valid), p->path.line + p->path.offset, p->path.offset);
  char a[SPU_TEXT_BUFFER], b[SPU_TEXT_BUFFER];
  for (int s = 0; s < SPU_ISSUE_STAGES; ++s) {
    const SPU_PipeSlot* x = p->issue_slot0[s];
    const SPU_PipeSlot* y = p->issue_slot1[s];
    SPU_Disassemble(a, x->insn);
    SPU_Disassemble(b, y->insn);
    MESSAGE("%2s  %c 0x%05x %-20s      %c 0x%05x %-20s\n", SPU_IssueStageName(s), Mark(x->valid), x->addr, a,
            Mark(y->valid), y->addr, b);
  }
}

// An execute record's mark: valid, the bubble it carries or why it is empty.
char ExecMark(const SPU_PipeSlot* r) {
  if (r->valid) return '=';
  // The letters are those of Classify, so a mark can be followed down the pipe to the cycle letter
  // it leads to.
  if (r->hint_bubble) return 'H';
  if (r->fetch_bubble) return 'P';
  if (r->dep_reason == SPU_DEP_FP_RESOURCE) return 'F';
  if (r->dep_reason < SPU_PIPE_UNITS) return 'R';
  if (r->issue_stalled) return 'd';
  return 'X';
}

// The execute display: both pipes stage by stage with their pending
// destinations.
void DisplayExec(SPU_PipeModel* p) {
  char a[SPU_TEXT_BUFFER], b[SPU_TEXT_BUFFER];
  for (int s = 0; s <= LastStage(p); ++s) {
    const SPU_PipeSlot* e = p->exec_even[s];
    const SPU_PipeSlot* o = p->exec_odd[s];
    SPU_Disassemble(a, e->insn);
    SPU_Disassemble(b, o->insn);
    MESSAGE("%s   %c 0x%05x %-20s      %c 0x%05x %-20s (%3d) (%3d)\n", SPU_ExecStageName(s), ExecMark(e), e->addr, a,
            ExecMark(o), o->addr, b, static_cast<int>(e->dest), static_cast<int>(o->dest));
  }
}

// An execute-stage record of the compact line: its address and unit (a
// hint as HBR, an inline-prefetch hbr as HBRp), or its mark.
std::string CompactRecord(const SPU_PipeSlot* r, const char* end) {
  char text[32];
  if (r->valid) {
    const char* unit = r->unit < SPU_PIPE_UNITS ? SPU_PipeUnitTable[r->unit].name : "NONE";
    if (r->desc && r->desc->is_hint) unit = IsInlineHint(r) ? "HBRp" : "HBR";
    std::snprintf(text, sizeof text, "%05x(%4s)%s", r->addr, unit, end);
  } else {
    std::snprintf(text, sizeof text, "-----%c-----%s", ExecMark(r), end);
  }
  return text;
}

std::string CompactRequest(const SPU_PrefetchRequest& r) {
  char text[16];
  if (!r.valid)
    std::snprintf(text, sizeof text, "-------");
  else if (r.kind)
    std::snprintf(text, sizeof text, "%d-%05x", static_cast<int>(r.kind), r.address);
  else
    std::snprintf(text, sizeof text, "?-%05x", r.address);
  return text;
}

// A line buffer: '*' filled and not yet loaded, '=' valid.
char BufferMark(const SPU_LineBuffer& b) { return b.ready ? '*' : '='; }

// The prefetch display: the whole front end of one cycle on one line. The
// flags are, in order, W reload wanted, N reload now, A hint active,
// F hinted branch found, L hinted branch loaded, S hint stall and M hint
// stall mode ('-' when clear); the counters are the pipelined-hint
// countdown and the hint-stall distance.
void DisplayPrefetch(APU_t* apu, SPU_PipeModel* p, char letter) {
  char part[64];
  std::snprintf(part, sizeof part, "%12lld (S%d %12lld):", static_cast<long long>(SPU_MachineCycles(SPU_Machine(apu))),
                static_cast<int>(apu->index), static_cast<long long>(p->total_cycle_count));
  std::string line = part;
  line += " PC:";
  line += CompactRecord(p->exec_even[ExecStage(p)], ",");
  line += CompactRecord(p->exec_odd[ExecStage(p)], "");
  std::snprintf(part, sizeof part, " %c:%02d <", letter, static_cast<int>(p->refill));
  line += part;
  const std::pair<uint32_t, char> flags[] = {{p->reload_wanted, 'W'},     {p->reload_now, 'N'},
                                             {p->hint_active, 'A'},       {p->hint_branch_found, 'F'},
                                             {p->hint_branch_loaded, 'L'}, {p->hint_stall, 'S'},
                                             {p->hint_stall_mode, 'M'}};
  for (const auto& [on, name] : flags) line += on ? name : '-';
  std::snprintf(part, sizeof part, "%02d,%02d>", static_cast<int>(p->hint_pipelined), static_cast<int>(p->hint_stall_dec));
  line += part;
  if (p->hint_active)
    std::snprintf(part, sizeof part, " H[%05x->%05x]", p->hint_branch_addr, p->hint_target_addr);
  else
    std::snprintf(part, sizeof part, " H[--(%05x)---]", p->hint_inst_addr);
  line += part;
  line += " T[";
  for (int i : {SPU_ILBH_1, SPU_ILBH_2}) {
    const SPU_LineBuffer& b = p->ilb[i];
    const char* end = i == SPU_ILBH_1 ? "," : "]";
    if (b.valid)
      std::snprintf(part, sizeof part, "%c%05x+%02x%s", BufferMark(b), b.line, b.offset, end);
    else
      std::snprintf(part, sizeof part, "---------%s", end);
    line += part;
  }
  if (p->path.valid)
    std::snprintf(part, sizeof part, " P[%05x+%02x]", p->path.line, p->path.offset);
  else
    std::snprintf(part, sizeof part, " P[--------]");
  line += part;
  line += " I[";
  for (int i : {SPU_ILB1_1, SPU_ILB1_2, SPU_ILB2_1, SPU_ILB2_2}) {
    const SPU_LineBuffer& b = p->ilb[i];
    const char* end = i == SPU_ILB2_2 ? "]" : ",";
    if (b.valid)
      std::snprintf(part, sizeof part, "%c%05x%s", BufferMark(b), b.line + b.offset, end);
    else
      std::snprintf(part, sizeof part, "------%s", end);
    line += part;
  }
  line += " R[";
  for (int q = 0; q < SPU_PREFETCH_QUEUE; ++q) line += (q ? "," : "") + CompactRequest(p->prefetch_queue[q]);
  line += "] L[";
  for (uint32_t s = 0; s < p->ls_depth; ++s) line += (s ? "," : "") + CompactRequest(p->ls_pipe[s]);
  line += "]";
  MESSAGE("%s\n", line.c_str());
}

void Display(APU_t* apu, SPU_PipeModel* p, char letter) {
  const bool issue = DebugFlag_Level[DEBUG_SPU_DISPLAY_ISSUE] > 0;
  const bool exec = DebugFlag_Level[DEBUG_SPU_DISPLAY_EXEC] > 0;
  SPU_SetPipeDisplays(issue, exec);
  if (issue) DisplayIssue(apu, p);
  if (exec) DisplayExec(p);
  if (DebugFlag_Level[DEBUG_SPU_DISPLAY_PREFETCH] > 0) DisplayPrefetch(apu, p, letter);
  std::string line(1, letter);
  char part[SPU_TEXT_BUFFER + 32];
  std::snprintf(part, sizeof part, " Cycle %6lld: ", static_cast<long long>(p->total_cycle_count));
  line += part;
  const SPU_PipeSlot* e = p->exec_even[ExecStage(p)];
  const SPU_PipeSlot* o = p->exec_odd[ExecStage(p)];
  char text[SPU_TEXT_BUFFER];
  // A pipe is listed when it executed something in this cycle; a cycle with none leaves just the
  // letter and the cycle number.
  if (p->exec_result_even) {
    SPU_Disassemble(text, e->insn);
    std::snprintf(part, sizeof part, "PC:%05x [P0:%s] ", e->addr, text);
    line += part;
  }
  if (p->exec_result_odd) {
    SPU_Disassemble(text, o->insn);
    std::snprintf(part, sizeof part, "PC:%05x [P1:%s]", o->addr, text);
    line += part;
  }
  line += "\n";
  p->cycle_text = line;
  SPU_Report("%s", line.c_str());
}

}  // namespace

int32_t SPU_PipelineStep(APU_t* apu, uint32_t) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return static_cast<int32_t>(apu->pc);
  // These belong to a single cycle. They are set by the fetch and execute parts below and must not
  // carry over from the previous step.
  p->hint_branch_loaded = 0;
  p->hint_branch_found = 0;
  p->exec_result_even = p->exec_result_odd = 0;
  if (Counting(apu)) {
    apu->pipeline.performance_cycle_count += 1;
    if (apu->chan_pending) p->c.channel_stall_cycles += 1;
  }
  p->total_cycle_count += 1;
  // Sampled once per cycle, so all parts of a step agree on whether ids are made and reported.
  p->tracking = TVU_IsEnabled(p->tvu_handle) != 0;
  if (SPU_PipeFeature(SPU_FEATURE_SBI_CONTEND_LS)) SbiOccupation(p);

  // Comes before the retry of a channel instruction, because the flush withdraws a pending one.
  // The interrupt is then taken instead of the retry.
  if (SPU_TakeChannelInterrupt(apu)) {
    SPU_TraceEvent(apu, 0, "INTERRUPT");
    SPU_PipelineFlush(apu, "channel interrupt");
    p->refill = 1;
  }
  if (apu->chan_pending) {
    SPU_FireChannelStallStop(apu);
    SPU_ExecuteCounted(apu, apu->chan_insn);
    // While the channel still blocks, the step ends here: the cycle has been counted, but no pipe
    // moves and no refill advances. A changed npc also waits until the instruction gets through.
    if (apu->chan_wait) {
      if (!(apu->status & SPU_WAITING)) SPU_SetStatus(apu, apu->status | SPU_WAITING);
      return static_cast<int32_t>(apu->pc);
    }
  }
  if (apu->npc_altered) {
    apu->npc_altered = 0;
    apu->pc = apu->npc & ~3u;
    SPU_TraceEvent(apu, 0, "NPC altered by MMIO Write");
    SPU_PipelineFlush(apu, "NPC altered");
    p->refill = 1;
  }
  // The start-up cycles only count. The first cycle after them starts a refill, which is how the
  // first instructions are read from pc.
  if (p->total_cycle_count < SPU_INIT_CYCLES + 1) {
    if (apu->verbose) SPU_Report("I Cycle %6lld\n", static_cast<long long>(p->total_cycle_count));
    return 0;
  }
  if (p->total_cycle_count == SPU_INIT_CYCLES + 1) p->refill = 1;

  // Advance the execute pipes.
  const int last = LastStage(p);
  SPU_PipeSlot* spare_even = p->exec_even[last];
  SPU_PipeSlot* spare_odd = p->exec_odd[last];
  for (int s = last; s > 0; --s) {
    p->exec_even[s] = p->exec_even[s - 1];
    p->exec_odd[s] = p->exec_odd[s - 1];
    // The result is released when the stage number reaches the unit's depth. With depth 6, an
    // instruction issued in cycle 100 is at stage 6 in cycle 106, and since Issue runs later in
    // the step, a dependent one can issue in that same cycle.
    for (SPU_PipeSlot* r : {p->exec_even[s], p->exec_odd[s]})
      if (r->valid && r->unit < SPU_PIPE_UNITS && p->unit_depth[r->unit] == static_cast<uint32_t>(s)) r->dest = kDestNone;
  }
  p->exec_even[0] = spare_even;
  p->exec_odd[0] = spare_odd;

  // A refill set earlier in this step, by an interrupt, a changed npc or the start, is raised to 2
  // at once and skips the first refill step. One started by flush_request below or in PipeExecute
  // begins at 1.
  if (p->refill >= 1 && p->refill < SPU_REFILL_CEILING) p->refill += 1;
  if (p->flush_request) {
    p->flush_request = 0;
    p->refill = 1;
  }

  // Retire.
  for (const SPU_PipeSlot* r : {p->exec_even[RetireStage(p)], p->exec_odd[RetireStage(p)]}) {
    if (!r->valid) continue;
    if (Emitter_Tag_Enabled(SPU_TAG_APU_INST))
      SPU_EmitInstruction(apu, SPU_MachineCycles(SPU_Machine(apu)), r->addr, r->insn);
    // Counted at retirement, not at fetch, so words that were fetched but flushed do not appear in
    // the local-store statistics.
    LS_STATS_Count(&apu->ls_stats, r->addr, LS_STAT_FETCH, 4);
  }

  // Execute.
  if (ExecuteOpen(p)) {
    SPU_PipeSlot* e = p->exec_even[ExecStage(p)];
    // In a pair the even instruction is the older one, so it executes first. The conditions for
    // the odd one are read afterwards, because the even one may have stopped the SPU, stalled on a
    // channel or emptied the stage by a flush.
    if (e->valid && (apu->status & SPU_RUN)) p->exec_result_even = PipeExecute(apu, p, e, 0);
    SPU_PipeSlot* o = p->exec_odd[ExecStage(p)];
    if (o->valid && (apu->status & SPU_RUN) && !apu->chan_pending) p->exec_result_odd = PipeExecute(apu, p, o, 1);
  }
  // Runs after execution, so a misprediction found in this cycle takes its first step immediately.
  if (p->refill >= 1 && p->refill <= 5) RefillStep(apu, p);
  const char letter = Classify(apu, p);

  // Hint preparation and execution.
  const int at = ExecStage(p);
  if (IsTargetHint(p->exec_odd[at - 1])) {
    // The read is started one cycle before the hint executes, with 0 as a placeholder address, and
    // is identified by the hint's own address. The target and branch are written into it below
    // when the hint has executed.
    NewRequest(p, &p->hint_request, 0, 3, p->exec_odd[at - 1]->addr);
    PIPE_DEBUG("HINT REQ PREP: at addr=%x", p->exec_odd[at - 1]->addr);
  }
  const SPU_PipeSlot* hint = p->exec_odd[at];
  if (IsTargetHint(hint) && p->exec_result_odd && p->refill != 0) {
    PIPE_DEBUG("HBR encountered under mispredict, cancelling hint");
    for (uint32_t s = 0; s < p->ls_depth; ++s)
      if (p->ls_pipe[s].valid && p->ls_pipe[s].kind == 3) {
        p->ls_pipe[s].valid = 0;
        break;
      }
  } else if (IsTargetHint(hint) && p->exec_result_odd) {
    PIPE_DEBUG("HINT EXECUTION: at addr=%x", hint->addr);
    for (uint32_t s = 0; s < p->ls_depth; ++s)
      if (p->ls_pipe[s].valid && p->ls_pipe[s].kind == SPU_FILL_ILBH && p->ls_pipe[s].hint == hint->addr) {
        p->ls_pipe[s].address = apu->hint_target;
        p->ls_pipe[s].branch = apu->hint_branch;
        PIPE_DEBUG("Fixup prefetch HBR in LS pipe[%d], hint-inst-addr=%x, target=%x, branch=%x", static_cast<int>(s),
                   hint->addr, apu->hint_target, apu->hint_branch);
        SPU_TraceInfo(apu, &p->ls_pipe[s].trid, apu->hint_target);
        break;
      }
    p->hint_target_addr = apu->hint_target;
    p->hint_inst_addr = hint->addr;
    p->hint_branch_addr = apu->hint_branch;
    // The new branch and target are known, but their lines are still being read. The hint stays
    // inactive until FillHalf brings the target's line, so the fetch cannot be redirected to an
    // old line.
    p->hint_active = 0;
  }

  // The hinted branch in the fetch stage.
  for (SPU_PipeSlot* s : {p->issue_slot0[0], p->issue_slot1[0]})
    s->hint_branch_here = s->valid && p->hint_active && s->addr == p->hint_branch_addr ? 1 : 0;
  if (p->hint_active && p->hint_pipelined == 0 &&
      (p->issue_slot0[0]->hint_branch_here || p->issue_slot1[0]->hint_branch_here)) {
    p->hint_branch_found = 1;
    PIPE_DEBUG("Found branch in stage G for hint(addr=%x,branch=%x)->target=%x", p->hint_inst_addr,
               p->hint_branch_addr, p->hint_target_addr);
    // When the branch is the first word of the pair, the second is the fall-through instruction
    // and must not issue, since the path goes on at the target.
    if (p->issue_slot0[0]->hint_branch_here) EmptySlot(p->issue_slot1[0]);
  }

  // Issue comes before Fetch so that a pair leaving the last issue stage makes room in the same
  // cycle. LocalStorePipe comes after Fetch, so a line that arrives now can be used in the next
  // cycle at the earliest.
  Issue(apu, p);
  if (p->stall_countdown > 0) p->stall_countdown -= 1;
  if (p->hint_pipelined != 0) p->hint_pipelined -= 1;
  // During refill counts 1 to 4 the odd pipe may still hold a hint of the wrong path, which must
  // not enter the ring or cause a stall.
  if (p->refill == 0 || p->refill >= 5) HintIssue(apu, p);
  Fetch(apu, p);
  LocalStorePipe(apu, p);
  Checkpoint(apu);
  if (p->tracking) TrackSnapshot(p);
  if (apu->verbose) Display(apu, p, letter);
  return 0;
}

uint32_t SPU_PipelineRun(APU_t* apu, uint32_t count) {
  SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p) return apu->pc;
  const uint64_t start = apu->total_instruction_count;
  uint64_t seen = start;
  uint32_t idle = 0;
  // Runs until run_stop is set, the count is reached, the SPU leaves the running state or the
  // cycle limit passes. A count of 0xFFFFFFFF and a cycle_limit of 0 mean no limit. The count is
  // tested between steps, so a cycle that executes a pair can go one instruction beyond it.
  while (!p->run_stop) {
    if (count != 0xFFFFFFFFu && apu->total_instruction_count >= start + count) break;
    // A cycle without a new instruction is idle unless a channel instruction is waiting, which may
    // rightly take any time. With the counters paused idle cycles still add up, but the watchdog
    // does not end the run.
    if (!apu->chan_pending && apu->total_instruction_count == seen) {
      if (++idle > SPU_WATCHDOG_CYCLES && !apu->pipeline.perf_paused) {
        // The watchdog stops this run only; the program goes on.
        FATAL_ERROR(__FILE__, __LINE__, "NO EXECUTION during 40 cycles (pc:%05x) at %lld", apu->pc,
                    static_cast<long long>(p->total_cycle_count));
        return apu->pc;
      }
    } else {
      idle = 0;
    }
    seen = apu->total_instruction_count;
    SPU_PipelineStep(apu, 0);
    if (!(apu->status & SPU_RUN)) {
      MESSAGE("BREAKPOINT\n");
      return apu->pc;
    }
    if (p->cycle_limit && p->total_cycle_count > p->cycle_limit) {
      MESSAGE("APU pipeline execution exit\n");
      return apu->pc;
    }
  }
  return apu->pc;
}

void SPU_PipeSetModel(APU_t* apu, int model) { SPU_SetModel(apu, model); }
