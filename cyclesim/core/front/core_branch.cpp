// Direction prediction, the branch-information queue, the link stack and
// the count cache of a cycle-level thread.
#include "cyclesim/core/front/core_branch.h"

#include <cstring>

#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"

namespace {

constexpr uint32_t kOpB = 18, kOpBC = 16, kOpXL = 19;
constexpr uint32_t kXoBclr = 16, kXoBcctr = 528;

// Bits are numbered from the least significant here, so the 6-bit primary opcode is the top of the
// word, and bit 0 is the link (LK) bit.
uint32_t Opcode(uint32_t w) { return w >> 26; }
uint32_t Xo(uint32_t w) { return (w >> 1) & 0x3FF; }
uint32_t Bo(uint32_t w) { return (w >> 21) & 0x1F; }
// The BH field: how the branch uses its target register.
uint32_t Hint(uint32_t w) { return (w >> 11) & 3; }
bool IsBclr(uint32_t w) { return Opcode(w) == kOpXL && Xo(w) == kXoBclr; }
bool IsBcctr(uint32_t w) { return Opcode(w) == kOpXL && Xo(w) == kXoBcctr; }
// BO bits 16 and 4 together mean that neither the condition nor the count is tested. BO 20 (10100)
// passes, while BO 12 (01100) gives 4 and does not.
bool AlwaysTaken(uint32_t w) { return (Bo(w) & 20) == 20; }

// True when the BO field carries a static hint. The "a" bit is value 2 in the condition-only forms
// and value 8 in the count-only forms, and it must be set for the low "t" bit to mean anything. BO
// 15 (01111) is hinted taken and BO 14 hinted not taken; BO 12 has "a" clear and goes to the
// tables.
bool SoftwarePredicted(const CycleCoreConfig* c, uint32_t w) {
  if (!c->bp_recognize_at_bits) return false;
  const uint32_t bo = Bo(w);
  return ((bo & 20) == 4 && (bo & 2)) || ((bo & 20) == 16 && (bo & 8));
}

// Instructions are word aligned, so the two low bits carry no information and would waste three of
// every four table slots.
uint32_t Pc(uint64_t address) { return static_cast<uint32_t>(address >> 2); }
// C++ leaves a shift by 32 or more undefined for a 32-bit value, and the counts come from the
// configuration, so both helpers return 0 there.
uint32_t Shl(uint32_t v, unsigned n) { return n >= 32 ? 0 : v << n; }
uint32_t Shr(uint32_t v, unsigned n) { return n >= 32 ? 0 : v >> n; }

// Index shared by the global and selector tables. Prediction and training must pass the same
// history, or the counter trained is not the one that was read; that is why callers with a BIQ
// entry use its saved ghv.
uint32_t Hashed(const CycleCoreConfig* c, uint32_t history, uint64_t address) {
  return Shl(BranchPred_fold(c, history), c->bp_ghv_shift_bits) ^ Pc(address);
}

// Index into a table of that many entries (sizes are meant to be powers of two).
uint32_t Slot(uint32_t x, uint32_t entries) { return x & (entries - 1); }

// Returns the counter's top bit. An absent table reads as 0, which means not taken for a direction
// table and the local component for the selector.
int Lookup(const uint8_t* table, uint32_t entries, uint32_t x, unsigned bits) {
  return table && entries ? BranchPred_top(table[Slot(x, entries)], bits) : 0;
}

// Moves one counter a step; an absent table is ignored, so callers need no check of their own.
void Train(uint8_t* table, uint32_t entries, uint32_t x, int towards, unsigned bits) {
  if (!table || !entries) return;
  uint8_t& v = table[Slot(x, entries)];
  v = BranchPred_train(v, towards, bits);
}

// Predictions are counted in the fetch's record when it has one. Outcomes go to s->stats, which
// BranchPred_count_into can redirect.
BranchPredStats* StatsOf(BranchPredState* s, const BranchFetch* f) {
  return f && f->stats ? f->stats : s->stats;
}

// A size of 0 gives null, which Lookup and Train take as "no such table".
uint8_t* Bytes(uint32_t n) {
  return n ? static_cast<uint8_t*>(Tracked_Calloc(n, 1, "uint8", __FILE__, __LINE__)) : nullptr;
}

void Release(void* p) {
  if (p) Tracked_Free(p, __FILE__, __LINE__);
}

// Sign-extends without a branch: the XOR flips the sign bit and the subtraction carries it
// upwards. For 16 bits, 0xFFFC becomes 0x7FFC, and less 0x8000 that is -4.
int64_t Displacement(uint32_t field, unsigned bits) {
  const uint64_t sign = 1ull << (bits - 1);
  return static_cast<int64_t>((static_cast<uint64_t>(field) ^ sign) - sign);
}

// The masks strip the AA and LK bits and leave the displacement in place, already a multiple of 4.
// With AA set the displacement is itself the target, so the branch's address is not added.
uint64_t RelativeTarget(uint32_t w, uint64_t address) {
  const bool aa = (w >> 1) & 1;
  const int64_t d = Opcode(w) == kOpB ? Displacement(w & 0x03FFFFFC, 26) : Displacement(w & 0xFFFC, 16);
  return static_cast<uint64_t>(d) + (aa ? 0 : address);
}

bool CountCacheOn() { return DebugFlag_Level[DEBUG_COUNT_CACHE] > 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Tables and history.

uint32_t BranchPred_fold(const CycleCoreConfig* c, uint32_t h) {
  // A shift of 0 folds nothing: the history is used as it is (folding it
  // onto itself would leave 0, and a global predictor blind to history).
  if (c->bht_ghv_shift == 0) return h;
  // Bits set in the offset mask pass through unfolded; the others are XORed with the history
  // shifted down. With shift 4, mask 0x3 and history 0xA5, 0x0A ^ 0xA5 is 0xAF, its masked part
  // 0xAC, and the kept low bits make 0xAD.
  const uint32_t m = c->bht_ghv_offset;
  return ((Shr(h, c->bht_ghv_shift) ^ h) & ~m) | (h & m);
}

// Adds or subtracts 1 and saturates without comparisons: stepping out of range sets bit number
// `bits`, and the complement then lands on the nearest limit. With 2 bits, 3 + 1 = 4 and ~4 & 3 =
// 3, while 0 - 1 = -1 and ~(-1) = 0. A width of 0 gives 0.
uint8_t BranchPred_train(uint8_t counter, int towards, unsigned bits) {
  int32_t v = static_cast<int32_t>(counter) + 2 * (towards ? 1 : 0) - 1;
  if ((v >> bits) & 1) v = ~v;
  return static_cast<uint8_t>(static_cast<uint32_t>(v) & (bits >= 8 ? 0xFFu : (1u << bits) - 1));
}

// A non-zero starting count leaves the old history and not-taken run in place; they are cleared
// just when counting starts from 0.
void BranchPred_reset(BranchPredState* s) {
  s->branch_count = s->config->bp_ghv_init_count;
  if (s->config->bp_ghv_init_count == 0) {
    s->nt_run = 0;
    s->ghv = 0;
  }
}

// When tables are shared, thread 0 must have been initialised first, because its pointers are
// copied here as they stand. The link stack is not set up here; LinkStack_init does that.
void BranchPred_init(BranchPredState* s, const CycleCoreConfig* c, BranchPredState* thread0) {
  s->config = c;
  if (!s->stats) s->stats = &s->own_stats;
  BranchPred_reset(s);
  if (!c->per_thread_bhts && thread0 && thread0 != s) {
    s->local = thread0->local;
    s->global = thread0->global;
    s->select = thread0->select;
    s->cc_target = thread0->cc_target;
    s->cc_conf = thread0->cc_conf;
    s->owns_tables = false;
    return;
  }
  s->owns_tables = true;
  if (c->count_cache_entries)
    s->cc_target = static_cast<uint64_t*>(
        Tracked_Calloc(sizeof(uint64_t) * c->count_cache_entries, sizeof(uint64_t), "EA", __FILE__, __LINE__));
  // Without confidence bits the pointer stays as it was, and CountCache_update then replaces
  // targets unconditionally.
  if (c->count_cache_conf_bits) s->cc_conf = Bytes(c->count_cache_entries);
  s->local = Bytes(c->bht_local_entries);
  s->global = Bytes(c->bht_global_entries);
  s->select = Bytes(c->bht_select_entries);
}

// A borrower just drops its pointers. The owner frees the arrays, so it must go after the last use
// by any thread sharing them. Clearing the pointers and the flag makes a second call do nothing.
void BranchPred_free(BranchPredState* s) {
  if (s->owns_tables) {
    Release(s->cc_target);
    Release(s->cc_conf);
    Release(s->local);
    Release(s->global);
    Release(s->select);
  }
  s->cc_target = nullptr;
  s->cc_conf = s->local = s->global = s->select = nullptr;
  s->owns_tables = false;
}

// Shifts one direction into the history, except that a run of not-taken branches is compressed: it
// adds one 0 for each bp_compress_bits branches. With 4, the first not-taken branch shifts in a 0,
// the next three leave the history alone, and the fifth shifts again. A taken branch shifts in a 1
// and ends the run.
void BranchPred_record_history(BranchPredState* s, int taken) {
  const CycleCoreConfig* c = s->config;
  ++s->branch_count;
  if (taken) {
    s->ghv = ((s->ghv << 1) & c->ghv_mask) | 1;
    s->nt_run = 0;
    return;
  }
  if (s->nt_run == 0) s->ghv = (s->ghv << 1) & c->ghv_mask;
  ++s->nt_run;
  // Returning the run to 0 is what lets the next not-taken branch shift the history again.
  if (c->bp_compress_bits <= s->nt_run) s->nt_run = 0;
}

// Rewinds to the state before the branch, then records its real direction in place of the guess.
// e->actual must be set first, which BranchPred_resolve_update does.
void BranchPred_restore_history(BranchPredState* s, const BIQEntry* e) {
  s->ghv = e->ghv;
  s->branch_count = e->branch_count;
  s->nt_run = e->nt_run;
  BranchPred_record_history(s, e->actual);
}

// ---------------------------------------------------------------------------
// Direction lookups and their training.

int BranchPred_predict_combined(BranchPredState* s, BIQEntry* e, const BranchFetch* f) {
  const CycleCoreConfig* c = s->config;
  BranchPredStats* st = StatsOf(s, f);
  const uint32_t x = Hashed(c, e->ghv, f->address);
  e->pred[0] = static_cast<uint8_t>(Lookup(s->local, c->bht_local_entries, Pc(f->address), c->bht_local_bits));
  // Until enough branches have been counted to fill the history, the global index says little, so
  // the local prediction serves for both. BranchPred_update_combined repeats this test on the same
  // saved count.
  if (e->branch_count < c->bp_ghv_bits) {
    e->pred[1] = e->pred[0];
    e->component = 0;
  } else {
    e->pred[1] = static_cast<uint8_t>(Lookup(s->global, c->bht_global_entries, x, c->bht_global_bits));
    e->component = static_cast<uint8_t>(Lookup(s->select, c->bht_select_entries, x, c->bht_select_bits));
  }
  ++(e->component ? st->global_used : st->local_used);
  return e->pred[e->component];
}

int BranchPred_predict_global(BranchPredState* s, BIQEntry* e, const BranchFetch* f) {
  const CycleCoreConfig* c = s->config;
  ++StatsOf(s, f)->global_used;
  e->component = 1;
  e->pred[1] = static_cast<uint8_t>(
      Lookup(s->global, c->bht_global_entries, Hashed(c, e->ghv, f->address), c->bht_global_bits));
  return e->pred[1];
}

int BranchPred_predict_local(BranchPredState* s, BIQEntry* e, const BranchFetch* f) {
  const CycleCoreConfig* c = s->config;
  ++StatsOf(s, f)->local_used;
  e->component = 0;
  e->pred[0] = static_cast<uint8_t>(Lookup(s->local, c->bht_local_entries, Pc(f->address), c->bht_local_bits));
  return e->pred[0];
}

namespace {

// The direction and target counts every table update shares.
void CountOutcome(BranchPredState* s, const BranchOutcome* o, uint64_t* direction_miss) {
  const BIQEntry* e = o->entry;
  // A wrong direction also gives a wrong target, so the target is compared just when the direction
  // was right and a branch is counted once.
  if (e->predicted != o->taken) ++*direction_miss;
  else if (e->target != o->next_address) ++s->stats->target_mispredictions;
}

}  // namespace

// Trains through the history saved at fetch, since s->ghv may have moved on with younger branches
// by now.
void BranchPred_update_combined(BranchPredState* s, const BranchOutcome* o) {
  const CycleCoreConfig* c = s->config;
  const BIQEntry* e = o->entry;
  CountOutcome(s, o, e->component ? &s->stats->global_mispredictions : &s->stats->local_mispredictions);
  Train(s->local, c->bht_local_entries, Pc(o->address), o->taken, c->bht_local_bits);
  // The global and selector tables were not read for this branch, so they are not trained either.
  if (e->branch_count < c->bp_ghv_bits) return;
  const uint32_t x = Hashed(c, e->ghv, o->address);
  Train(s->global, c->bht_global_entries, x, o->taken, c->bht_global_bits);
  const int other = 1 - e->component;
  // The selector learns only when its choice was wrong and the other component was right; if both
  // agree there is nothing to prefer. Component numbers double as the training direction: 1 moves
  // the counter towards global, 0 towards local.
  if (e->predicted != o->taken && e->pred[other] == o->taken) {
    ++s->stats->selector_mispredictions;
    Train(s->select, c->bht_select_entries, x, other, c->bht_select_bits);
  }
}

void BranchPred_update_global(BranchPredState* s, const BranchOutcome* o) {
  const CycleCoreConfig* c = s->config;
  CountOutcome(s, o, &s->stats->global_mispredictions);
  Train(s->global, c->bht_global_entries, Hashed(c, o->entry->ghv, o->address), o->taken, c->bht_global_bits);
}

void BranchPred_update_local(BranchPredState* s, const BranchOutcome* o) {
  const CycleCoreConfig* c = s->config;
  CountOutcome(s, o, &s->stats->local_mispredictions);
  Train(s->local, c->bht_local_entries, Pc(o->address), o->taken, c->bht_local_bits);
}

// ---------------------------------------------------------------------------
// One fetched branch.

void BranchPred_predict_fetch(BranchPredState* s, uint32_t w, const BranchFetch* f, BIQEntry* e) {
  const CycleCoreConfig* c = s->config;
  BranchPredStats* st = StatsOf(s, f);
  const uint64_t pc = f->address;
  // The snapshot has to precede the push or pop below, as it holds the tops that LinkStack_restore
  // returns to. A bclr with hint 0 is a subroutine return; any other word with LK set is a call.
  if (IsBclr(w) && Hint(w) == 0) LinkStack_snapshot(s, e, LS_ACTION_POP);   // 1
  else if (w & 1) LinkStack_snapshot(s, e, LS_ACTION_PUSH);
  // Saved before this branch enters the history, because the lookups, the later training and
  // BranchPred_restore_history all need the history as it was before the branch.
  e->ghv = s->ghv;                                                          // 2
  e->branch_count = static_cast<uint32_t>(s->branch_count);
  e->nt_run = static_cast<uint8_t>(s->nt_run);
  e->target_from_address = 1;
  e->address = pc;

  int taken = 1;
  uint64_t target = 0;
  if (Opcode(w) == kOpB) {                                                  // 3
    ++st->unconditional;
    target = RelativeTarget(w, pc);
  } else {                                                                  // 4
    ++st->conditional;
    if (AlwaysTaken(w)) {
      ++st->always_taken;
    } else if (SoftwarePredicted(c, w)) {
      ++st->software_predictions;
      taken = static_cast<int>(Bo(w) & 1);
    } else {
      switch (c->bp_type) {
        case BP_COMBINED: taken = BranchPred_predict_combined(s, e, f); break;
        case BP_GLOBAL: taken = BranchPred_predict_global(s, e, f); break;
        case BP_LOCAL: taken = BranchPred_predict_local(s, e, f); break;
        case BP_TAKEN: taken = 1; break;
        default: taken = 0; break;
      }
      // Marks a relative bc that tests just a condition and jumps over exactly one instruction. BO
      // 12 with displacement 8 qualifies. The mark does not depend on the predicted direction.
      if (Opcode(w) == kOpBC && (Bo(w) & 20) == 4 && !((w >> 1) & 1) && Displacement(w & 0xFFFC, 16) == 8)
        e->bc_plus_8 = 1;
      // The guess enters the history at once so that the next fetched branch sees it. Statically
      // decided branches never reach this line and leave the history alone.
      if (c->bp_update_ghv_per_br) BranchPred_record_history(s, taken);
    }
    if (!taken) {
      target = pc + 4;
    } else if (IsBclr(w)) {
      ++st->bclr_count;
      // The hint picks the source: 0 is a return and pops the link stack, 1 reads the count cache,
      // and other values give no prediction, shown as target 0. A bclr predicted not taken gets no
      // further than the pc + 4 case, so it pops nothing.
      if (Hint(w) == 0) target = LinkStack_pop(s, e);
      else if (Hint(w) == 1) target = CountCache_lookup(s, e, f);
      else target = 0;
      e->target_from_address = 0;
    } else if (IsBcctr(w)) {
      ++st->bcctr_count;
      target = CountCache_lookup(s, e, f);
      e->target_from_address = 0;
    } else if (Opcode(w) == kOpXL) {
      target = 0;
    } else {
      target = RelativeTarget(w, pc);
    }
  }
  // A linking branch to the next instruction is the usual way to read the current address. No
  // return will match it, so with bp_bcl4_no_push set it pushes nothing and later returns stay
  // paired.
  if (e->ls_action == LS_ACTION_PUSH && taken && !(c->bp_bcl4_no_push && target == pc + 4))  // 5
    LinkStack_push(s, e, pc + 4);
  e->predicted = static_cast<uint8_t>(taken);                               // 6
  e->target = target;
}

// Sorts the word by the same tests as BranchPred_predict_fetch, in the same order, so the tables
// are trained just by branches that asked them for a direction.
void BranchPred_resolve_update(BranchPredState* s, const BranchOutcome* o) {
  const CycleCoreConfig* c = s->config;
  BIQEntry* e = o->entry;
  const uint32_t w = o->word;
  // Covers wrong directions too, since a branch predicted not taken has address + 4 as its target.
  const bool mismatch = e->target != o->next_address;
  e->actual = o->taken;
  if (Opcode(w) != kOpB) {
    if (AlwaysTaken(w)) {                                                   // 1
      s->stats->target_mispredictions += mismatch;
    } else if (SoftwarePredicted(c, w)) {                                   // 2
      s->stats->software_mispredictions += mismatch;
    } else {
      switch (c->bp_type) {
        case BP_COMBINED: BranchPred_update_combined(s, o); break;
        case BP_GLOBAL: BranchPred_update_global(s, o); break;
        case BP_LOCAL: BranchPred_update_local(s, o); break;
        default: break;
      }
    }
  }
  // A bcctr with hint 2 or 3, or a bclr with a hint other than 1, leaves the count cache
  // unchanged.
  if ((IsBclr(w) && Hint(w) == 1) || (IsBcctr(w) && Hint(w) < 2)) {       // 3
    CountCache_update(s, e, o);
    // A branch predicted not taken had pc + 4 as its target, not the cache's answer, so it counts
    // neither for nor against the cache.
    if (e->predicted) ++(mismatch ? s->stats->count_cache_mispredictions : s->stats->count_cache_correct);
  }
}

// Training without a BIQ entry: what the tables would have predicted is worked out here from the
// current history. Kinds other than combined return before the history is touched.
void BranchPred_update_state(BranchPredState* s, uint64_t address, int taken) {
  const CycleCoreConfig* c = s->config;
  if (c->bp_type != BP_COMBINED) return;
  const uint32_t pc = Pc(address);
  const uint32_t x = Hashed(c, s->ghv, address);
  const int p[2] = {Lookup(s->local, c->bht_local_entries, pc, c->bht_local_bits),
                    Lookup(s->global, c->bht_global_entries, x, c->bht_global_bits)};
  const int sel = Lookup(s->select, c->bht_select_entries, x, c->bht_select_bits);
  // The predictions are 0 or 1, so any other non-zero value must become 1 before it is compared
  // with them.
  taken = taken ? 1 : 0;
  // Local counters narrower than 2 bits skip all training when the selected prediction was right.
  if (!(p[sel] == taken && c->bht_local_bits < 2)) {
    Train(s->local, c->bht_local_entries, pc, taken, c->bht_local_bits);
    Train(s->global, c->bht_global_entries, x, taken, c->bht_global_bits);
    if (p[sel] != taken && p[1 - sel] == taken)
      Train(s->select, c->bht_select_entries, x, 1 - sel, c->bht_select_bits);
  }
  // Comes last because the index x belongs to the history before this branch.
  BranchPred_record_history(s, taken);
}

// A thread with no cycle-level state or no predictor is passed over.
void BranchPred_update(ThreadState* thread, uint64_t address, int taken) {
  CycleThreadState* cycle = CycleThread_of(thread);
  if (cycle && cycle->bpred) BranchPred_update_state(cycle->bpred, address, taken);
}

// ---------------------------------------------------------------------------
// The branch-information queue.

bool BIQ_init(BIQInfo* q, const CycleCoreConfig* c, tsim* sim) {
  // Room for one thread more than there are, and at least 32 entries. Two threads with a limit of
  // 16 get 48; one thread with a limit of 12 would get 24 and so gets 32.
  const uint32_t wanted = (c->num_threads + 1) * c->max_unresolved_brs;
  q->num_entries = wanted > 32 ? wanted : 32;
  q->limit = c->max_unresolved_brs;
  q->active = q->used = 0;
  q->flush = 0;
  q->entries = static_cast<BIQEntry*>(
      Tracked_Calloc(sizeof(BIQEntry) * q->num_entries, sizeof(BIQEntry), "BIQEntry", __FILE__, __LINE__));
  // Chains the array into the free list; the last entry keeps the null link from the zeroed
  // allocation.
  for (uint32_t i = 0; i + 1 < q->num_entries; ++i) q->entries[i].next = &q->entries[i + 1];
  q->free_list = q->entries;
  q->head = q->tail = nullptr;
  q->counter = sim ? counter_new(sim, "biq") : nullptr;
  return true;
}

// Every BIQEntry pointer still held by a branch is dead after this.
void BIQ_free(BIQInfo* q) {
  Release(q->entries);
  if (q->counter) counter_delete_force(q->counter);
  *q = BIQInfo{};
}

// The list is singly linked, so it is walked from the oldest entry to find the one before. The
// entry joins the free list whether or not the walk found it, so it must belong to this queue and
// be released once.
void BIQ_release(BIQInfo* q, BIQEntry* e) {
  BIQEntry* before = nullptr;
  for (BIQEntry* x = q->head; x; before = x, x = x->next) {
    if (x != e) continue;
    if (before) before->next = x->next;
    else q->head = x->next;
    if (q->tail == x) q->tail = before;
    break;
  }
  e->next = q->free_list;
  q->free_list = e;
  if (q->used) --q->used;
  if (q->active) --q->active;
}

BIQEntry* BIQ_take(BIQInfo* q) {
  BIQEntry* e = q->free_list;
  if (!e) return nullptr;
  // The link must be read before the entry is cleared. Clearing also nulls `next`, which makes the
  // entry a proper tail.
  q->free_list = e->next;
  *e = BIQEntry{};
  if (q->tail) q->tail->next = e;
  else q->head = e;
  q->tail = e;
  ++q->used;
  return e;
}

void BIQ_flush(BranchPredState* s, BIQInfo* q) {
  q->flush = 0;
  if (q->counter) counter_set(q->counter, 0);
  // The first `active` entries belong to decoded branches, which give them
  // back at their own commit or flush; only the entries fetch made beyond
  // them go here.
  BIQEntry* keep = nullptr;
  BIQEntry* rest = q->head;
  for (uint16_t k = 0; rest && k < q->active; ++k) {
    keep = rest;
    rest = rest->next;
  }
  // Youngest first: turn the rest round, then walk it.
  BIQEntry* young = nullptr;
  // The youngest must be undone first: each restore puts back the state from before its own
  // branch, so the last one, for the oldest entry, leaves the stack as it was before all of them.
  for (BIQEntry* e = rest; e;) {
    BIQEntry* next = e->next;
    e->next = young;
    young = e;
    e = next;
  }
  BIQEntry* last = nullptr;
  for (BIQEntry* e = young; e; e = e->next) {
    // A branch predicted not taken neither pushed nor popped, so there is nothing to undo.
    if (e->ls_action != LS_ACTION_NONE && e->predicted) LinkStack_restore(s, e);
    if (q->used) --q->used;
    last = e;
  }
  // `last` is now the oldest dropped entry and the end of the reversed chain, so the chain goes
  // onto the free list in one splice.
  if (last) {
    last->next = q->free_list;
    q->free_list = young;
  }
  if (keep) {
    keep->next = nullptr;
    q->tail = keep;
  } else {
    q->head = q->tail = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The link stack.

void LinkStack_init(LinkStack* ls, const CycleCoreConfig* c) {
  const int16_t size = static_cast<int16_t>(c->lrstack_size);
  *ls = LinkStack{};
  ls->a_size = ls->b_size = size;
  if (size > 0) {
    ls->a = static_cast<LRStackEntry*>(
        Tracked_Calloc(sizeof(LRStackEntry) * size, sizeof(LRStackEntry), "LRStackEntry", __FILE__, __LINE__));
    ls->b = static_cast<LRStackEntry*>(
        Tracked_Calloc(sizeof(LRStackEntry) * size, sizeof(LRStackEntry), "LRStackEntry", __FILE__, __LINE__));
  }
  // Starting at the last slot makes the first push wrap round to slot 0. With size 0 the top is
  // -1, but push, pop and restore return before using it.
  ls->a_top = ls->b_top = static_cast<int16_t>(size - 1);
  ls->two_stacks = c->ls_has_two_stacks ? 1 : 0;
}

void LinkStack_free(LinkStack* ls) {
  if (ls->a_size > 0) {
    Release(ls->a);
    Release(ls->b);
  }
  *ls = LinkStack{};
}

namespace {

// The stacks are circular: pushing past the size overwrites the oldest entry, and popping past the
// bottom wraps to the last slot.
int16_t Up(int16_t top, int16_t size) { return top == size - 1 ? 0 : static_cast<int16_t>(top + 1); }
int16_t Down(int16_t top, int16_t size) { return top <= 0 ? static_cast<int16_t>(size - 1) : static_cast<int16_t>(top - 1); }

}  // namespace

// With one stack, b is not a second stack but a shadow holding what each push overwrote in the
// same slot of a. With two, a push right after a pop goes to the other stack, so the popped entry
// survives in case the pop was wrongly predicted.
void LinkStack_push(BranchPredState* s, BIQEntry*, uint64_t address) {
  LinkStack& ls = s->link_stack;
  if (ls.a_size <= 0) return;
  if (!ls.two_stacks) {
    ls.a_top = Up(ls.a_top, ls.a_size);
    ls.b[ls.a_top] = ls.a[ls.a_top];
    ls.a[ls.a_top].address = address;
    return;
  }
  if (ls.after_pop) ls.current = static_cast<uint16_t>(1 - ls.current);
  LRStackEntry* stack = ls.current ? ls.b : ls.a;
  int16_t& top = ls.current ? ls.b_top : ls.a_top;
  top = Up(top, ls.current ? ls.b_size : ls.a_size);
  stack[top].address = address;
  // Records that this push changed stacks, so that its pop changes back. Push X on A, pop it, push
  // Y: Y goes to B with the flag set, and popping Y makes A current again.
  stack[top].flag = ls.after_pop;
  ls.after_pop = 0;
}

// The entry is not erased, so putting the old top back is enough to undo a pop. Without a stack
// the predicted return address is 0.
uint64_t LinkStack_pop(BranchPredState* s, BIQEntry*) {
  LinkStack& ls = s->link_stack;
  if (ls.a_size <= 0) return 0;
  if (!ls.two_stacks) {
    const uint64_t r = ls.a[ls.a_top].address;
    ls.a_top = Down(ls.a_top, ls.a_size);
    return r;
  }
  const uint16_t from = ls.current;
  LRStackEntry* stack = from ? ls.b : ls.a;
  int16_t& top = from ? ls.b_top : ls.a_top;
  const uint64_t r = stack[top].address;
  if (stack[top].flag) ls.current = static_cast<uint16_t>(1 - ls.current);
  top = Down(top, from ? ls.b_size : ls.a_size);
  ls.after_pop = 1;
  return r;
}

// Packs the current stack into bit 7 and the after-pop flag below it: stack B just after a pop
// gives 0x81.
void LinkStack_snapshot(BranchPredState* s, BIQEntry* e, uint8_t action) {
  const LinkStack& ls = s->link_stack;
  e->ls_action = action;
  e->ls_top[0] = ls.a_top;
  e->ls_top[1] = ls.b_top;
  e->ls_bits = static_cast<uint8_t>(((ls.current & 1) << 7) | (ls.after_pop & 0x7F));
}

void LinkStack_restore(BranchPredState* s, const BIQEntry* e) {
  LinkStack& ls = s->link_stack;
  if (ls.a_size <= 0) return;
  // Must run before a_top is rewound, while it still names the slot the push overwrote. A pop
  // changed no entry and needs just the tops.
  if (!ls.two_stacks && e->ls_action == LS_ACTION_PUSH) ls.a[ls.a_top].address = ls.b[ls.a_top].address;
  ls.a_top = e->ls_top[0];
  ls.b_top = e->ls_top[1];
  ls.current = static_cast<uint16_t>((e->ls_bits >> 7) & 1);
}

// Brings the stack in line with the real direction. If the direction was right, the fetch already
// moved the stack and the miss is simply counted. A branch wrongly predicted not taken does its
// push or pop now; one wrongly predicted taken has it undone.
void LinkStack_repair(BranchPredState* s, BIQEntry* e, const BranchOutcome* o) {
  if (e->predicted == o->taken) {
    ++s->stats->linkstack_mispredictions;
  } else if (o->taken) {
    if (e->ls_action == LS_ACTION_POP) LinkStack_pop(s, e);
    else if (e->ls_action == LS_ACTION_PUSH) LinkStack_push(s, e, o->address + 4);
  } else {
    LinkStack_restore(s, e);
  }
}

// ---------------------------------------------------------------------------
// The count cache.

uint32_t CountCache_index(const BranchPredState* s, const BIQEntry* e, uint64_t address) {
  // Uses the count cache's own address shift rather than Pc(). The entry count must not be 0,
  // which both callers check first.
  const CycleCoreConfig* c = s->config;
  const uint64_t pc = c->count_cache_pc_shift >= 64 ? 0 : address >> c->count_cache_pc_shift;
  const uint32_t x = Shl(BranchPred_fold(c, e->ghv), c->bp_ghv_shift_bits) ^ static_cast<uint32_t>(pc);
  return Slot(x, c->count_cache_entries);
}

// A ready value from an in-flight writer is newer than the architected register, so it is
// preferred. With neither source the target is 0.
uint64_t CountCache_fallback_target(const BranchPredState* s) {
  if (s->ctr_in_flight) return *s->ctr_in_flight;
  return s->thread ? s->thread->CTR.value : 0;
}

uint64_t CountCache_lookup(BranchPredState* s, BIQEntry* e, const BranchFetch* f) {
  const CycleCoreConfig* c = s->config;
  // Branching through the count register ignores its two low bits, so they are cleared to match a
  // real instruction address.
  if (!c->count_cache_entries || !s->cc_target) return CountCache_fallback_target(s) & ~3ull;
  const uint32_t i = CountCache_index(s, e, f->address);
  const uint64_t target = s->cc_target[i];
  if (CountCacheOn())
    DEBUG_MESSAGE("COUNT_CACHE", nullptr, nullptr, "Lookup: PC=0x%016llX -> [%d]:EA=0x%016llX",
                  static_cast<unsigned long long>(f->address), static_cast<int>(i),
                  static_cast<unsigned long long>(target));
  return target;
}

// Lookup and update find the same slot because both hash the history saved in the entry.
void CountCache_update(BranchPredState* s, BIQEntry* e, const BranchOutcome* o) {
  const CycleCoreConfig* c = s->config;
  if (!c->count_cache_entries || !s->cc_target) return;
  const uint32_t i = CountCache_index(s, e, o->address);
  uint64_t& target = s->cc_target[i];
  if (c->count_cache_conf_bits && s->cc_conf) {
    uint8_t& conf = s->cc_conf[i];
    // The comparison must use the stored target before it is replaced. With 2 bits, a target at
    // confidence 3 survives two misses (2, then 1) and is replaced on the third, restarting at 1.
    // A fresh entry, at 0, is filled by its first taken miss.
    conf = BranchPred_train(conf, target == o->next_address, c->count_cache_conf_bits);
    if (o->taken && conf == 0) {
      target = o->next_address;
      conf = 1;
    }
    if (CountCacheOn())
      DEBUG_MESSAGE("COUNT_CACHE", nullptr, nullptr, "Update[%d]: EA=0x%016llX, (0x%X)", static_cast<int>(i),
                    static_cast<unsigned long long>(target), static_cast<unsigned>(conf));
    return;
  }
  // With no confidence counters, the latest taken target wins.
  if (o->taken) target = o->next_address;
  if (CountCacheOn())
    DEBUG_MESSAGE("COUNT_CACHE", nullptr, nullptr, "Update[%d]: EA=0x%016llX", static_cast<int>(i),
                  static_cast<unsigned long long>(target));
}
