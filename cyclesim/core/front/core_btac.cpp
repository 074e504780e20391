// The branch target address cache: its set-associative tables, their
// construction and the lookup, insert, update and replacement order.
#include <cstring>

#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_config.h"

namespace {

// A shift by 64 is undefined in C++, so widths of 64 and up return all ones directly; Ones(2) is 3
// and Ones(0) is 0.
uint64_t Ones(unsigned bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

uint64_t Shifted(const BTACTable* t, uint64_t address) {
  return t->pc_shift_bits >= 64 ? 0 : address >> t->pc_shift_bits;
}

bool Present(const CycleCoreConfig::BTACGeometry& g) { return g.num_sets != 0 && g.set_size != 0; }

// The configured decrement step reaches the second level alone; a first-level table gets 0.
bool InitLevel(BTACTable* t, const CycleCoreConfig::BTACGeometry& g, bool second_level) {
  return BTAC_table_init(t, g.num_sets, g.set_size, second_level ? g.decrement_step : 0, g.index_xor_mask,
                         g.tag_bits, g.target_bits, g.score_bits, g.replacement, g.pc_shift_bits);
}

}  // namespace

bool BTAC_check_level(uint16_t num_sets, uint16_t set_size) {
  if (num_sets == 0) return true;
  // BTAC_set_of masks with num_sets - 1, which reaches every set just when the count is a power of
  // two: 8 & 7 is 0, while 6 & 5 is 4 and is refused.
  if (num_sets & (num_sets - 1)) {
    FATAL_ERROR(__FILE__, __LINE__, "BTAC_table_init: non-power-of-2 num_sets = %d", static_cast<int>(num_sets));
    return false;
  }
  if (set_size > 255) {
    FATAL_ERROR(__FILE__, __LINE__, "BTAC_table_init: set size cannot be larger than 256");
    return false;
  }
  return true;
}

bool BTAC_table_init(BTACTable* t, uint16_t num_sets, uint16_t set_size, uint16_t decrement_step,
                     uint16_t index_xor_mask, uint8_t tag_bits, uint8_t target_bits, uint8_t score_bits,
                     uint8_t replacement, uint8_t pc_shift_bits) {
  // BTAC_create sets the counters before this call, so their pointer is carried over the reset.
  // The array pointers are dropped without being freed: a table that owns arrays has to go through
  // BTAC_table_free first.
  BTACStats* stats = t->stats;
  *t = BTACTable{};
  t->stats = stats;
  t->num_sets = num_sets;
  t->set_size = set_size;
  t->decrement_step = decrement_step;
  t->index_xor_mask = index_xor_mask;
  t->tag_bits = tag_bits;
  t->target_bits = target_bits;
  t->score_bits = score_bits;
  t->replacement = replacement;
  t->pc_shift_bits = pc_shift_bits;
  // An absent level counts as success. Its sets pointer stays null, which lookup, insert and
  // update test before they touch anything.
  if (num_sets == 0) return true;
  if (!BTAC_check_level(num_sets, set_size)) {
    t->num_sets = 0;
    return false;
  }
  // Sets without ways never hit, and their victim choice would index past
  // the set: such a level is absent.
  if (set_size == 0) {
    t->num_sets = 0;
    return true;
  }
  while ((1u << t->index_bits) < num_sets) ++t->index_bits;
  // The sets share one entry array, each owning a slice of set_size entries, so set 2 of a 4-way
  // table starts at entry 8.
  const size_t ways = static_cast<size_t>(num_sets) * set_size;
  t->sets = static_cast<BTACSet*>(Tracked_Calloc(sizeof(BTACSet) * num_sets, sizeof(BTACSet), "BTACSet", __FILE__, __LINE__));
  t->entry_array = static_cast<BTACEntry*>(
      Tracked_Calloc(sizeof(BTACEntry) * ways, sizeof(BTACEntry), "BTACEntry", __FILE__, __LINE__));
  if (replacement == BTAC_REPLACE_LRU)
    t->order_array =
        static_cast<int16_t*>(Tracked_Calloc(sizeof(int16_t) * ways, sizeof(int16_t), "int16", __FILE__, __LINE__));
  for (uint32_t s = 0; s < num_sets; ++s) {
    BTACSet& set = t->sets[s];
    set.entries = &t->entry_array[static_cast<size_t>(s) * set_size];
    for (uint16_t w = 0; w < set_size; ++w) {
      BTACEntry& e = set.entries[w];
      e.way = w;
      e.set = s;
      // A tag has at most tag_bits + 2 bits, so with tag_bits below 62 no address can match this
      // filler.
      e.tag = ~0ull;
      e.target = ~0ull;
    }
    if (t->order_array) {
      set.order = &t->order_array[static_cast<size_t>(s) * set_size];
      // The order runs from most to least recently used. Four ways start as 3, 2, 1, 0, so the
      // first victims are ways 0, 1, 2 and 3 in turn.
      for (uint16_t k = 0; k < set_size; ++k) set.order[k] = static_cast<int16_t>(set_size - 1 - k);
    }
  }
  return true;
}

void BTAC_table_free(BTACTable* t) {
  if (t->sets) Tracked_Free(t->sets, __FILE__, __LINE__);
  if (t->entry_array) Tracked_Free(t->entry_array, __FILE__, __LINE__);
  if (t->order_array) Tracked_Free(t->order_array, __FILE__, __LINE__);
  // Cleared pointers make a second free do nothing and turn the table into an absent level.
  t->sets = nullptr;
  t->entry_array = nullptr;
  t->order_array = nullptr;
  t->num_sets = 0;
}

bool BTAC_check_config(const CycleCoreConfig* c) {
  return BTAC_check_level(c->btac_l1.num_sets, c->btac_l1.set_size) &&
         BTAC_check_level(c->btac_table.num_sets, c->btac_table.set_size);
}

BTAC* BTAC_create(CycleCoreConfig* c) {
  if (!BTAC_check_config(c)) return nullptr;
  auto* b = static_cast<BTAC*>(Tracked_Calloc(sizeof(BTAC), sizeof(BTAC), "BTAC", __FILE__, __LINE__));
  const bool l1 = Present(c->btac_l1);
  b->enabled = l1 || Present(c->btac_table) ? 1 : 0;
  if (l1) {
    // With per_thread_biq each thread gets its own first-level table; otherwise one is shared.
    const uint32_t n = c->per_thread_biq ? c->num_threads : 1;
    if (n >= 1) {
      b->num_l1 = n;
      b->l1 = static_cast<BTACTable*>(Tracked_Calloc(sizeof(BTACTable) * n, sizeof(BTACTable), "BTACTable", __FILE__, __LINE__));
      for (uint32_t i = 0; i < n; ++i) {
        // The counters must be set before InitLevel, which preserves the pointer it finds.
        b->l1[i].stats = &b->l1_stats;
        InitLevel(&b->l1[i], c->btac_l1, false);
      }
    }
  } else if (c->btac_delayed_hit || c->btac_n2_do_n1) {
    // The first level becomes an alias of the main table. num_l1 stays 0, which tells BTAC_free
    // and BTAC_bind_stats that there is no separate array, and the caller's per_thread_biq is
    // turned off because there is just one table to use.
    c->per_thread_biq = false;
    b->l1 = &b->table;
  }
  b->table.stats = &b->table_stats;
  InitLevel(&b->table, c->btac_table, true);
  b->uncovered = 1.0f - c->btac_coverage;
  return b;
}

void BTAC_free(BTAC* b) {
  if (!b) return;
  for (uint32_t i = 0; i < b->num_l1; ++i) BTAC_table_free(&b->l1[i]);
  if (b->num_l1) Tracked_Free(b->l1, __FILE__, __LINE__);
  BTAC_table_free(&b->table);
  Tracked_Free(b, __FILE__, __LINE__);
}

void BTAC_bind_stats(BTAC* b, BTACStats* l1, BTACStats* table) {
  for (uint32_t i = 0; i < b->num_l1; ++i) b->l1[i].stats = l1;
  b->table.stats = table;
}

uint32_t BTAC_set_of(const BTACTable* t, uint64_t address) {
  const uint64_t p = Shifted(t, address);
  // Higher address bits are folded into the index where the mask allows it. With 8 sets, a mask of
  // 7 and p = 0x2B, p >> 3 is 5, 0x2B ^ 5 is 0x2E, and the set is 6 instead of 3.
  return static_cast<uint32_t>(((t->index_xor_mask & (p >> t->index_bits)) ^ p) & (t->num_sets - 1u));
}

uint64_t BTAC_tag_of(const BTACTable* t, uint64_t address) {
  // The low two address bits are kept under the shifted part. With a shift of 2 and 8 tag bits,
  // 0x1237 gives 0x8D * 4 + 3 = 0x237; addresses that differ only above the kept bits share a tag.
  return ((Shifted(t, address) & Ones(t->tag_bits)) * 4) | (address & 3);
}

BTACEntry* BTAC_table_lookup(BTACTable* t, uint64_t address, uint64_t* target) {
  // Zero score bits must leave here, since the hit test shifts by score_bits - 1.
  if (!t->sets || !t->score_bits) return nullptr;
  BTACSet& set = t->sets[BTAC_set_of(t, address)];
  const uint64_t tag = BTAC_tag_of(t, address);
  for (uint16_t w = 0; w < t->set_size; ++w) {
    BTACEntry& e = set.entries[w];
    // A hit needs the top bit of the score: with 2 bits, scores 2 and 3 hit while 0 and 1 miss
    // despite a matching tag. Neither the order nor the counters change.
    if (e.tag == tag && (e.score >> (t->score_bits - 1))) {
      if (target) *target = e.target;
      return &e;
    }
  }
  return nullptr;
}

void BTAC_table_insert(BTACTable* t, uint64_t address, uint64_t target) {
  if (!t->sets) return;
  BTACSet* set = &t->sets[BTAC_set_of(t, address)];
  const uint64_t tag = BTAC_tag_of(t, address);
  // The other ways are not searched for this tag, so inserting an address that another way holds
  // would duplicate it; BTAC_table_update returning 0 shows that it is absent.
  BTACEntry* v = BTAC_choose_victim(t, set);
  if (v->tag == tag && v->target == target) return;
  v->tag = tag;
  v->target = target;
  // A new entry has to earn its hits: with 2 score bits, two updates confirming the target bring
  // it to 2.
  v->score = 0;
  BTAC_make_mru(set, v, t);
}

int BTAC_table_update(BTACTable* t, uint64_t address, uint64_t target) {
  if (!t->sets) return 0;
  BTACSet* set = &t->sets[BTAC_set_of(t, address)];
  const uint64_t tag = BTAC_tag_of(t, address);
  for (uint16_t w = 0; w < t->set_size; ++w) {
    BTACEntry& e = set->entries[w];
    if (e.tag != tag) continue;
    if (e.target == target) {
      if (t->stats) ++t->stats->score_updated;
      // The score saturates at its all-ones value, 3 for 2 bits, so it cannot wrap back to a miss.
      if (e.score < Ones(t->score_bits)) ++e.score;
    } else {
      if (t->stats) ++t->stats->target_updated;
      // A changed target is replaced at once, but the entry stops hitting until later updates
      // confirm it. The result is still 1, as the tag was found.
      e.score = 0;
      e.target = target;
    }
    BTAC_make_mru(set, &e, t);
    return 1;
  }
  return 0;
}

BTACEntry* BTAC_choose_victim(BTACTable* t, BTACSet* set) {
  const uint16_t size = t->set_size;
  if (t->replacement == BTAC_REPLACE_LRU) {
    if (size == 1) return &set->entries[0];
    if (size == 2) return &set->entries[set->lru];
    return &set->entries[set->order[size - 1]];
  }
  const uint16_t mask = static_cast<uint16_t>(size - 1);
  const uint16_t r = set->rr;
  // The pointer advances on each call, even when the caller then keeps the entry, so call this
  // once per insertion.
  set->rr = static_cast<uint16_t>((r + 1) & mask);
  uint16_t best = r;
  for (uint16_t i = 1; i < size; ++i) {
    const uint16_t w = static_cast<uint16_t>((r + i) & mask);
    // The strict comparison gives ties to the way met first. With four ways, r = 2 and scores 1,
    // 0, 3, 0, the scan goes 2, 3, 0, 1 and picks way 3.
    if (set->entries[w].score < set->entries[best].score) best = w;
  }
  return &set->entries[best];
}

void BTAC_make_mru(BTACSet* set, const BTACEntry* e, const BTACTable* t) {
  if (t->replacement != BTAC_REPLACE_LRU) return;
  const uint16_t size = t->set_size;
  if (size < 3) {
    // With two ways, the one not just used is the next victim. With a single way the value is not
    // read.
    set->lru = static_cast<uint16_t>(1 - e->way);
    return;
  }
  for (int k = size - 1; k >= 1; --k) {
    if (set->order[k] != static_cast<int16_t>(e->way)) continue;
    // Ways ahead of the used one move back a place: using way 1 in 3, 2, 1, 0 gives 1, 3, 2, 0. A
    // way already in front needs no move.
    std::memmove(&set->order[1], &set->order[0], sizeof(int16_t) * static_cast<size_t>(k));
    set->order[0] = static_cast<int16_t>(e->way);
    return;
  }
}

void BTAC_make_lru(BTACSet* set, const BTACEntry* e, const BTACTable* t) {
  if (t->replacement != BTAC_REPLACE_LRU) return;
  const uint16_t size = t->set_size;
  if (size < 3) {
    set->lru = e->way;
    return;
  }
  for (int k = 0; k <= size - 2; ++k) {
    if (set->order[k] != static_cast<int16_t>(e->way)) continue;
    // The mirror of BTAC_make_mru: demoting way 2 in 3, 2, 1, 0 gives 3, 1, 0, 2, so way 2 is the
    // next victim. Its tag, target and score are untouched.
    std::memmove(&set->order[k], &set->order[k + 1], sizeof(int16_t) * static_cast<size_t>(size - 1 - k));
    set->order[size - 1] = static_cast<int16_t>(e->way);
    return;
  }
}
