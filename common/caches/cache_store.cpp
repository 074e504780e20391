// The line store of one cache: lines, sets, replacement order and
// statistics counters.
#include "common/caches/cache_store.h"

#include <algorithm>
#include <cstring>

#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Keeps a set-associative cache in flat arrays, where a line number is its set number shifted left
// by the associativity bits plus its way. A caller gets a line number from a look-up or from
// cs_choose_victim and hands it back to the insert, read, write and state calls, which check it
// against the address before using it. Tag and state changes go through SetLine, so the held
// counts stay in step and a look-up can trust an empty bucket. Each set's replacement order is a
// doubly linked chain of ways: line_info's next leads to older ways, chain_back to newer ones.
// Inserting puts a way at the front in all modes, while a later read or write moves it only under
// LRU.
constexpr const char* kStoreFile = "common/caches/cache_store";

// The store's consistency conditions stay on in every build; each is
// reported with its own text.
void Check(bool ok, const char* condition, int line) {
  if (!ok) INTERNAL_ERROR(kStoreFile, line, "Assert : %s at line %d, file %s", condition, line, kStoreFile);
}
#define CS_CHECK(ok, text) Check((ok), (text), __LINE__)

// Indexed by the cs_State value, so the order must follow that enum.
const char* const kStateNames[] = {"Inv", "M", "E", "S", "T", "Mu", "SL"};

// The line's record, or none for -1 and numbers past the store (whose
// state then reads as invalid).
cs_LineInfo_s* LineInfo(const cs_CacheStore_s* cs, int line) {
  if (line < 0 || static_cast<uint32_t>(line) >= cs->total_lines) return nullptr;
  return &cs->line_info[line];
}

uint32_t SetOf(const cs_CacheStore_s* cs, int line) {
  return static_cast<uint32_t>(line) >> cs->log2_associativity;
}
int WayOf(const cs_CacheStore_s* cs, int line) {
  return static_cast<int>(static_cast<uint32_t>(line) & (cs->associativity - 1));
}

// The way newer than the line in its set's chain (-1: newest or off it),
// and the set's oldest way.
int32_t& NewerOf(cs_CacheStore_s* cs, int line) { return cs->chain_back[line]; }
// The per-set entries sit behind the per-line ones in the same array, hence the total_lines
// offset.
int32_t& OldestOf(cs_CacheStore_s* cs, uint32_t set) { return cs->chain_back[cs->total_lines + set]; }

// Takes the line's way out of its set's chain; a way not on it just loses
// its link.
[[gnu::always_inline]] inline void Unchain(cs_CacheStore_s* cs, int line) {
  uint32_t set = SetOf(cs, line);
  int way = WayOf(cs, line);
  cs_LineInfo_s* base = &cs->line_info[set << cs->log2_associativity];
  int32_t& newest = cs->set_info[set].newest;
  const int32_t newer = NewerOf(cs, line);
  // A way is on the chain when it has a newer neighbour or is itself the newest. Without this
  // test, a way off the chain, whose links are both -1, would be taken for the oldest one and wipe
  // the set's oldest entry.
  if (newer != -1 || newest == way) {
    // Joins the two neighbours to each other. With the chain 2, 0, 3 from newest to oldest, taking
    // out way 0 makes way 2's next 3 and way 3's newer 2.
    const int32_t older = base[way].next;
    if (newer == -1)
      newest = older;
    else
      base[newer].next = older;
    // No older neighbour means this way was the oldest, so its newer neighbour takes over. For the
    // only way on the chain that is -1, which leaves both ends marked empty.
    if (older == -1)
      OldestOf(cs, set) = newer;
    else
      NewerOf(cs, static_cast<int>(set << cs->log2_associativity) + older) = newer;
  }
  base[way].next = -1;
  NewerOf(cs, line) = -1;
}

[[gnu::always_inline]] inline void MoveToFront(cs_CacheStore_s* cs, int line) {
  uint32_t set = SetOf(cs, line);
  int way = WayOf(cs, line);
  int32_t& newest = cs->set_info[set].newest;
  // Besides saving work on repeated hits, this return ensures that the newest way read below is a
  // different way, so a line is never linked to itself.
  if (newest == way) return;
  Unchain(cs, line);
  cs->line_info[line].next = newest;
  // An empty chain gets its first way, which is then both the newest and the oldest.
  if (newest == -1)
    OldestOf(cs, set) = way;
  else
    NewerOf(cs, static_cast<int>(set << cs->log2_associativity) + newest) = way;
  newest = way;
}

// Turns each tree node on the path to this way so that it points to the other half. A node bit of
// 1 sends the victim search to the upper half, 0 to the lower, so the next victim lies away from
// the way just touched.
void TouchPseudoLRU(cs_CacheStore_s* cs, int line) {
  uint32_t set = SetOf(cs, line);
  int way = WayOf(cs, line);
  cs_SetInfo_s& si = cs->set_info[set];
  si.plru_bits = (si.plru_bits | cs->plru_set_bits[way]) & cs->plru_keep_bits[way];
}

// The set-bits and keep-bits masks of every way of a tree of `levels`.
void BuildPseudoLRUMasks(cs_CacheStore_s* cs, uint32_t levels) {
  for (uint32_t w = 0; w < cs->associativity; w++) {
    // Walks from the root (node 1) down, taking the way's bits from the highest. For way 2 of 4
    // the root bit is cleared, then node 3 gets its bit set: set_bits is 4 and the keep mask is
    // ~1.
    uint32_t set_bits = 0, cleared = 0, node = 1;
    for (int bit = static_cast<int>(levels) - 1; bit >= 0; bit--) {
      if (((w >> bit) & 1) == 0) {
        set_bits |= 1u << (node - 1);
        node = 2 * node;
      } else {
        cleared |= 1u << (node - 1);
        node = 2 * node + 1;
      }
    }
    cs->plru_set_bits[w] = set_bits;
    cs->plru_keep_bits[w] = ~cleared;
  }
}

// cs_lookup's answer for an access that names its line: when the line is
// valid, holds the address and sits in the request's set, the look-up finds
// it unless an earlier way of the set holds the address too, so only those
// are searched.
[[gnu::always_inline]] inline int FoundFor(const cs_CacheStore_s* cs, int line, uint64_t effective,
                                           uint64_t real) {
  const uint64_t tag = real & cs->line_address_mask;
  const uint32_t set = cs_request_set(cs, effective, real);
  const cs_LineInfo_s* li = LineInfo(cs, line);
  // If the named line fails any test, the full look-up gives the real answer, which may be another
  // line or -1. The caller's comparison with its own line number then exposes the mismatch.
  if (!li || li->state == cs_State_Invalid || li->tag != tag || SetOf(cs, line) != set)
    return cs_lookup(cs, effective, real, nullptr);
  const int first = static_cast<int>(set << cs->log2_associativity);
  // Returns the lowest matching way, as the search in LookupSet does, so both paths agree even
  // when two ways hold the same tag.
  for (int at = first; at < line; at++)
    if (cs->line_info[at].tag == tag && cs->line_info[at].state != cs_State_Invalid) return at;
  return line;
}

// The checks of a partial access, in their order; the write checks first
// that the lookup found a line at all.
[[gnu::always_inline]] inline void CheckPartial(const cs_CacheStore_s* cs, int line, uint64_t effective,
                                                uint64_t real, uint32_t length, bool write) {
  int found = FoundFor(cs, line, effective, real);
  if (write) CS_CHECK(found != -1, "lineNdx2 != -1");
  const cs_LineInfo_s* li = LineInfo(cs, line);
  CS_CHECK(li && li->state != cs_State_Invalid, "li->mesi_state != cs_State_Invalid");
  CS_CHECK(line == found, "lineNdx == lineNdx2");
  CS_CHECK(line != -1, "lineNdx != -1");
  // An access may end exactly at the end of the line but not cross it: in a 128-byte line, offset
  // 120 with length 8 passes and with length 16 fails.
  uint64_t offset = real & cs->line_offset_mask;
  CS_CHECK(offset + length <= cs->line_size, "(offset + length) <= cs->line_size");
}

// FIFO keeps its insertion order on a hit, and the pseudo-LRU tree is turned only by cs_insert.
[[gnu::always_inline]] inline void TouchOnAccess(cs_CacheStore_s* cs, int line) {
  if (cs->rep_mode == cs_Rep_LRU) MoveToFront(cs, line);
}

// The held counts of every store that has not counted a line yet: all
// zero and never written. A store takes its own counters when it first
// counts one, so that the many stores that never hold a line cost no page.
constexpr uint32_t kNoneHeld[cs_HeldBuckets] = {};
// The cast only lets the table fit the mutable held_counts field and be compared with it. Nothing
// may write through this pointer, so CountHeld replaces it before its first update.
uint32_t* NoneHeld() { return const_cast<uint32_t*>(kNoneHeld); }

// Counts a valid line in (delta 1) or out (-1) of the held buckets of the
// granules it covers.
void CountHeld(cs_CacheStore_s* cs, uint64_t tag, int delta) {
  if (cs->held_counts == NoneHeld())
    cs->held_counts = static_cast<uint32_t*>(
        Tracked_Calloc(cs_HeldBuckets * sizeof(uint32_t), sizeof(uint32_t), "int", __FILE__, __LINE__));
  // A 256-byte line covers two granules. A line of 128 bytes or less counts as one, so two 64-byte
  // lines in the same granule bring its bucket to 2.
  const uint64_t granules = cs->line_size > (1u << cs_HeldGranuleShift) ? cs->line_size >> cs_HeldGranuleShift : 1;
  // Consecutive granules fall into consecutive buckets, so 1024 of them already reach every bucket
  // once. The cap keeps a larger line from counting twice in one bucket.
  for (uint64_t g = 0; g < granules && g < cs_HeldBuckets; g++) {
    const uint32_t bucket = cs_held_bucket(tag + (g << cs_HeldGranuleShift));
    // A delta of -1 becomes 0xFFFFFFFF, and the unsigned addition wraps to subtract one.
    cs->held_counts[bucket] += static_cast<uint32_t>(delta);
    if (cs->shared_held) cs->shared_held[bucket] += static_cast<uint32_t>(delta);
  }
}

// Every change of a line's tag or state goes through here, which keeps the
// held counts.
void SetLine(cs_CacheStore_s* cs, cs_LineInfo_s& li, uint64_t tag, uint32_t state) {
  // The old tag must be counted out before it is overwritten, or the wrong buckets would drop. A
  // change between two valid states counts out and in again, with no net effect.
  if (li.state != cs_State_Invalid) CountHeld(cs, li.tag, -1);
  li.tag = tag;
  li.state = state;
  if (state != cs_State_Invalid) CountHeld(cs, tag, 1);
}

int LookupSet(const cs_CacheStore_s* cs, uint32_t set, uint64_t tag, uint32_t* state) {
  int first = static_cast<int>(set << cs->log2_associativity);
  const cs_LineInfo_s* li = &cs->line_info[first];
  for (uint32_t w = 0; w < cs->associativity; w++) {
    // The state test is needed besides the tag: a dropped line keeps its old tag, and a fresh
    // line's tag of 0 would match address 0. On a miss the state output stays unwritten, so
    // callers set it themselves.
    if (li[w].tag == tag && li[w].state != cs_State_Invalid) {
      if (state) *state = li[w].state;
      return first + static_cast<int>(w);
    }
  }
  return -1;
}

}  // namespace

const char* cs_state_name(uint32_t state) {
  return state < sizeof kStateNames / sizeof kStateNames[0] ? kStateNames[state] : "Unknown";
}

cs_CacheStore_s* cs_CacheStore_new(const char* name, uint32_t slices, uint32_t log2_slice_size,
                                   uint32_t log2_line_size, int log2_associativity, uint32_t index_type,
                                   uint32_t rep_mode) {
  // The zeroed record matters: counters start at 0, and the early exits below hand
  // cs_CacheStore_free a store whose arrays are still null.
  auto* cs = static_cast<cs_CacheStore_s*>(
      Tracked_Calloc(sizeof(cs_CacheStore_s), sizeof(cs_CacheStore_s), "cs_CacheStore_s", __FILE__, __LINE__));
  cs->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  cs->slices = slices;
  cs->log2_line_size = log2_line_size;
  cs->line_size = 1u << log2_line_size;
  if (log2_line_size >= log2_slice_size) {
    FATAL_ERROR(__FILE__, __LINE__, "ERROR: Cache Size must allow for multiple lines!");
    cs_CacheStore_free(cs);
    return nullptr;
  }
  if (rep_mode > cs_Rep_PseudoLRU) FATAL_ERROR(__FILE__, __LINE__, "Unsupported cache replacement mode specified");
  cs->rep_mode = rep_mode;
  cs->log2_lines_per_slice = log2_slice_size - log2_line_size;
  // The slice count need not be a power of two: 3 slices of 512 KB with 128-byte lines give 3 <<
  // 12, or 12288 lines.
  cs->total_lines = slices << cs->log2_lines_per_slice;
  cs->total_bytes = slices << log2_slice_size;
  if (log2_associativity >= 0) {
    if (static_cast<uint32_t>(log2_associativity) > cs->log2_lines_per_slice) {
      FATAL_ERROR(__FILE__, __LINE__, "ERROR: log of line_count_per_slice (%d) is less than log of associativity (%d)",
                  1 << cs->log2_lines_per_slice, 1 << log2_associativity);
      cs_CacheStore_free(cs);
      return nullptr;
    }
    cs->log2_associativity = static_cast<uint32_t>(log2_associativity);
  } else {
    // All lines of a slice form one set. The set mask then becomes 0 and cs_set_index yields just
    // the slice number.
    cs->log2_associativity = cs->log2_lines_per_slice;
  }
  // One tree word holds the nodes of at most 32 ways.
  if (rep_mode == cs_Rep_PseudoLRU && cs->log2_associativity > 5) {
    FATAL_ERROR(__FILE__, __LINE__, "ERROR: pseudo-LRU replacement serves at most 32 ways (%d)!",
                1 << cs->log2_associativity);
    cs_CacheStore_free(cs);
    return nullptr;
  }
  cs->log2_sets_per_slice = cs->log2_lines_per_slice - cs->log2_associativity;
  cs->associativity = 1u << cs->log2_associativity;
  cs->set_count = slices << cs->log2_sets_per_slice;
  cs->index_shift = log2_line_size;
  cs->line_offset_mask = cs->line_size - 1;
  cs->data = static_cast<uint8_t*>(Tracked_Calloc(cs->total_bytes, 1, "char", __FILE__, __LINE__));
  if (rep_mode == cs_Rep_PseudoLRU) {
    cs->plru_set_bits = static_cast<uint32_t*>(
        Tracked_Calloc(cs->associativity * sizeof(uint32_t), sizeof(uint32_t), "int", __FILE__, __LINE__));
    cs->plru_keep_bits = static_cast<uint32_t*>(
        Tracked_Calloc(cs->associativity * sizeof(uint32_t), sizeof(uint32_t), "int", __FILE__, __LINE__));
    BuildPseudoLRUMasks(cs, cs->log2_associativity);
  }
  cs->stats_on = 1;
  cs->stats_print = 1;
  cs->set_info = static_cast<cs_SetInfo_s*>(
      Tracked_Calloc(cs->set_count * sizeof(cs_SetInfo_s), sizeof(cs_SetInfo_s), "cs_SetInfo_s", __FILE__, __LINE__));
  // Zero is a valid way number, so the zeroed memory can't stand for an empty chain. The same
  // holds for the next links and chain_back below.
  for (uint32_t s = 0; s < cs->set_count; s++) cs->set_info[s].newest = -1;
  cs->set_mask = (uint64_t{1} << cs->log2_sets_per_slice) - 1;
  // The bits by which one way exceeds a 4 KB page. 128 sets of 128 bytes make a 16 KB way, so 7 +
  // 7 - 12 = 2 and there are 4 colours. The cast to int lets a way smaller than a page go negative
  // and end up with one colour.
  int colour_exponent = static_cast<int>(cs->log2_sets_per_slice + log2_line_size) - 12;
  cs->colour_count = colour_exponent > 0 ? 1u << colour_exponent : 1;
  cs->line_address_mask = ~uint64_t{0} << log2_line_size;
  cs->line_info = static_cast<cs_LineInfo_s*>(Tracked_Calloc(
      cs->total_lines * sizeof(cs_LineInfo_s), sizeof(cs_LineInfo_s), "cs_LineInfo_s", __FILE__, __LINE__));
  for (uint32_t l = 0; l < cs->total_lines; l++) cs->line_info[l].next = -1;
  cs->chain_back = new int32_t[cs->total_lines + cs->set_count];
  std::fill_n(cs->chain_back, cs->total_lines + cs->set_count, -1);
  cs->held_counts = NoneHeld();
  cs->index_type = index_type;
  return cs;
}

void cs_CacheStore_free(cs_CacheStore_s* cs) {
  if (!cs) return;
  // Shared counters outlive this store, so its valid lines must leave them before line_info is
  // freed. A store given up during construction has no line_info yet and skips this.
  if (cs->line_info && cs->held_counts)
    for (uint32_t l = 0; l < cs->total_lines; l++)
      if (cs->line_info[l].state != cs_State_Invalid) CountHeld(cs, cs->line_info[l].tag, -1);
  Tracked_Free(cs->name, __FILE__, __LINE__);
  Tracked_Free(cs->data, __FILE__, __LINE__);
  Tracked_Free(cs->set_info, __FILE__, __LINE__);
  Tracked_Free(cs->line_info, __FILE__, __LINE__);
  Tracked_Free(cs->plru_set_bits, __FILE__, __LINE__);
  Tracked_Free(cs->plru_keep_bits, __FILE__, __LINE__);
  // The common zero table is static storage and must not go to the allocator.
  if (cs->held_counts != NoneHeld()) Tracked_Free(cs->held_counts, __FILE__, __LINE__);
  delete[] cs->chain_back;
  Tracked_Free(cs, __FILE__, __LINE__);
}

void cs_CacheStore_share_held(cs_CacheStore_s* cs, uint32_t* shared) {
  // The store's own counts are exactly what it has added to the shared ones, so moving them bucket
  // by bucket needs no walk over the lines. Passing the same counters again changes nothing.
  if (!cs || cs->shared_held == shared) return;
  // Each valid line leaves the old counters and joins the new ones.
  for (uint32_t b = 0; b < cs_HeldBuckets; b++) {
    if (cs->shared_held) cs->shared_held[b] -= cs->held_counts[b];
    if (shared) shared[b] += cs->held_counts[b];
  }
  cs->shared_held = shared;
}

uint32_t cs_set_index(const cs_CacheStore_s* cs, uint64_t address) {
  uint32_t s = cs->log2_sets_per_slice;
  uint64_t set = (address >> cs->index_shift) & cs->set_mask;
  if (cs->slices > 1) {
    // The slice comes from the address bits above the set bits. With 3 slices, 512 sets each and
    // 128-byte lines, 0x50080 has set bits 1 and slice 5 % 3 = 2, giving set 1 + 2 * 512 = 1025.
    uint64_t slice = (address >> (s + cs->index_shift)) % cs->slices;
    set += slice << s;
  }
  return static_cast<uint32_t>(set);
}

int cs_lookup_set(const cs_CacheStore_s* cs, uint64_t effective, uint64_t real, uint32_t* state) {
  // The tag is taken from the real address even when the effective address picks the set.
  const int line = LookupSet(cs, cs_request_set(cs, effective, real), real & cs->line_address_mask, state);
  if (line != -1) return line;
  if (state) *state = cs_State_Invalid;
  return -1;
}

int cs_find_real_colours(const cs_CacheStore_s* cs, uint64_t real, uint32_t* state, uint64_t* effective) {
  if (!cs_holds_none(cs, real)) {
    const uint64_t tag = real & cs->line_address_mask;
    for (uint32_t c = 0; c < cs->colour_count; c++) {
      // The page offset is the same in both addresses, so only the colour bits have to be tried.
      // With 4 colours, a real address ending in 0x678 is searched at 0x678, 0x1678, 0x2678 and
      // 0x3678. The address reported back holds just these bits, not a complete effective address.
      uint64_t candidate = (real & 0xFFF) | (static_cast<uint64_t>(c) << 12);
      int line = LookupSet(cs, cs_set_index(cs, candidate), tag, state);
      if (line != -1) {
        if (effective) *effective = candidate;
        return line;
      }
    }
  }
  if (state) *state = cs_State_Invalid;
  return -1;
}

int cs_choose_victim(cs_CacheStore_s* cs, uint64_t effective, uint64_t real, uint32_t way_mask, uint32_t* state) {
  uint32_t set = cs_request_set(cs, effective, real);
  int first = static_cast<int>(set << cs->log2_associativity);
  const cs_LineInfo_s* li = &cs->line_info[first];
  // A free way is taken whatever the mode, and the way mask does not restrict it.
  for (uint32_t w = 0; w < cs->associativity; w++) {
    if (li[w].state == cs_State_Invalid) {
      if (state) *state = cs_State_Invalid;
      return first + static_cast<int>(w);
    }
  }
  int way = -1;
  switch (cs->rep_mode) {
    case cs_Rep_LRU:
    case cs_Rep_FIFO: {
      CS_CHECK(cs->set_info[set].newest != -1, "cs->set_info[si].newest_slot_ndx != -1");
      // The oldest way the mask allows, else the oldest.
      const int32_t oldest = OldestOf(cs, set);
      way = oldest;
      // Walks from the oldest way towards newer ones. If the order is 3, 1, 0, 2 from the oldest
      // and the mask is 0b0011, way 1 is chosen. Ways from 32 up have no mask bit, and the range
      // test also keeps the shift defined.
      for (int32_t at = oldest; at != -1; at = NewerOf(cs, first + at)) {
        if (at < 32 && ((way_mask >> at) & 1)) {
          way = at;
          break;
        }
      }
      break;
    }
    case cs_Rep_PseudoLRU: {
      // Follows the node bits down from the root, each giving one bit of the way, and ignores the
      // way mask. In a 4-way tree where only way 2 was touched, the word is 4: the root and node 2
      // read 0, so way 0 is chosen.
      uint32_t bits = cs->set_info[set].plru_bits, node = 1;
      way = 0;
      for (int bit = static_cast<int>(cs->log2_associativity) - 1; bit >= 0; bit--) {
        if ((bits >> (node - 1)) & 1) {
          way |= 1 << bit;
          node = 2 * node + 1;
        } else {
          node = 2 * node;
        }
      }
      break;
    }
    default:
      if (DebugFlag_IsOn(DEBUG_CACHES))
        DEBUG_MESSAGE("CACHES", nullptr, nullptr, "Replacement Mode %d not supported!", cs->rep_mode);
      if (state) *state = cs_State_Invalid;
      return -1;
  }
  // The victim keeps its tag, state and bytes until cs_insert overwrites them, so a caller that
  // still needs its data must read it out first.
  if (state) *state = li[way].state;
  return first + way;
}

uint32_t cs_insert(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, const uint8_t* data,
                   uint32_t state) {
  // The line must lie in the set the address maps to, because later look-ups search only that set.
  // This also rejects the -1 of a failed victim choice.
  CS_CHECK(line >= 0 && static_cast<uint32_t>(line) < cs->total_lines &&
               SetOf(cs, line) == cs_request_set(cs, effective, real),
           "set_ndx == set_ndx2");
  CS_CHECK(state != cs_State_Invalid, "state != 0");
  cs_LineInfo_s& li = cs->line_info[line];
  uint32_t old = li.state;
  if (data) memcpy(cs_line_data(cs, line), data, cs->line_size);
  SetLine(cs, li, real & cs->line_address_mask, state);
  // The chain is kept in every mode. Under FIFO this is the only move a line gets, which makes the
  // chain its order of insertion.
  MoveToFront(cs, line);
  if (cs->rep_mode == cs_Rep_PseudoLRU) TouchPseudoLRU(cs, line);
  return old;
}

void cs_read_bytes(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint8_t* buffer,
                   uint32_t length) {
  CheckPartial(cs, line, effective, real, length, false);
  memcpy(buffer, cs_line_data(cs, line) + (real & cs->line_offset_mask), length);
  TouchOnAccess(cs, line);
}

// Changes the bytes only. The line's state stays as it is, so marking it modified takes a separate
// state change.
void cs_write_bytes(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, const uint8_t* buffer,
                    uint32_t length) {
  CheckPartial(cs, line, effective, real, length, true);
  memcpy(cs_line_data(cs, line) + (real & cs->line_offset_mask), buffer, length);
  TouchOnAccess(cs, line);
}

uint64_t cs_read_value(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint32_t length) {
  CS_CHECK(length <= 8, "length<=8");
  CheckPartial(cs, line, effective, real, length, false);
  const uint8_t* at = cs_line_data(cs, line) + (real & cs->line_offset_mask);
  uint64_t value = 0;
  // Other lengths leave the value at 0, yet the access still counts as a use of the line under
  // LRU.
  if (length == 1 || length == 2 || length == 4 || length == 8) value = guest::ld(at, length);
  TouchOnAccess(cs, line);
  return value;
}

void cs_write_value(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint64_t value,
                    uint32_t length) {
  CS_CHECK(length <= 8, "length<=8");
  CheckPartial(cs, line, effective, real, length, true);
  // Byte i takes the bits at 8 * (length - 1 - i): a length of 3 with value 0x11223344 stores
  // 0x22, 0x33, 0x44.
  uint8_t* at = cs_line_data(cs, line) + (real & cs->line_offset_mask);
  // Other lengths store the value's low bytes, most significant first.
  for (uint32_t i = 0; i < length; i++) guest::st8(at + i, static_cast<uint8_t>(value >> (8 * (length - 1 - i))));
  TouchOnAccess(cs, line);
}

uint32_t cs_read_line(cs_CacheStore_s* cs, int line, uint64_t real, uint8_t* buffer) {
  const cs_LineInfo_s* li = LineInfo(cs, line);
  // No effective address is passed here, so the line is checked by its tag and state alone, not by
  // its set.
  CS_CHECK(li && li->state != cs_State_Invalid && li->tag == (real & cs->line_address_mask), "paddr2 == paddr");
  if (buffer) memcpy(buffer, cs_line_data(cs, line), cs->line_size);
  TouchOnAccess(cs, line);
  return li->state;
}

uint32_t cs_replace_state(cs_CacheStore_s* cs, int line, uint64_t real, uint8_t* buffer, uint32_t new_state) {
  const cs_LineInfo_s* li = LineInfo(cs, line);
  CS_CHECK(li && li->state != cs_State_Invalid && li->tag == (real & cs->line_address_mask), "paddr == paddr2");
  // The read must come before the state change, since it demands a valid line.
  uint32_t old = cs_read_line(cs, line, real, buffer);
  SetLine(cs, cs->line_info[line], cs->line_info[line].tag, new_state);
  // Done after the read, which under LRU has just moved the line to the front. The tag and bytes
  // remain, but the way is now free for cs_choose_victim.
  if (new_state == cs_State_Invalid) Unchain(cs, line);
  return old;
}

// Checks the tag but leaves the bytes and the replacement order alone. Dropping a line has to go
// through cs_replace_state, which also unchains it; Invalid is refused here.
uint32_t cs_set_state(cs_CacheStore_s* cs, int line, uint64_t real, uint32_t new_state) {
  const cs_LineInfo_s* li = LineInfo(cs, line);
  CS_CHECK(li && li->tag == (real & cs->line_address_mask), "mem_block == mem_block2");
  CS_CHECK(new_state != cs_State_Invalid, "new_state != cs_State_Invalid");
  CS_CHECK(line != -1, "lineNdx != -1");
  uint32_t old = li->state;
  SetLine(cs, cs->line_info[line], li->tag, new_state);
  return old;
}

uint32_t cs_line_state(const cs_CacheStore_s* cs, int line) {
  const cs_LineInfo_s* li = LineInfo(cs, line);
  return li ? li->state : cs_State_Invalid;
}

uint32_t cs_line_tag_state(const cs_CacheStore_s* cs, int line, uint64_t* tag) {
  const cs_LineInfo_s* li = LineInfo(cs, line);
  if (!li) return cs_State_Invalid;
  // The tag output is left untouched for an invalid line, whose stored tag is stale.
  if (li->state != cs_State_Invalid && tag) *tag = li->tag;
  return li->state;
}
