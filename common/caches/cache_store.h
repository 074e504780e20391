// The line store of one cache: the tags, states and data of its lines, the
// replacement order of every set (LRU, FIFO or tree pseudo-LRU) and the
// cache's statistics counters. It knows nothing of buses, queues or
// coherence; the cache flows call it to find, choose, insert, read, write,
// change or drop a line.
#pragma once

#include <cstdint>

// Line states.
enum cs_State : uint32_t {
  cs_State_Invalid = 0,
  cs_State_M = 1,
  cs_State_E = 2,
  cs_State_S = 3,
  cs_State_T = 4,
  cs_State_Mu = 5,
  cs_State_SL = 6,
};

// Replacement modes.
enum cs_RepMode : uint32_t {
  cs_Rep_LRU = 0,
  cs_Rep_FIFO = 1,
  cs_Rep_PseudoLRU = 2,
};

// "Inv", "M", "E", "S", "T", "Mu", "SL"; "Unknown" for 7 and above.
const char* cs_state_name(uint32_t state);
// M, T and Mu hold data newer than memory.
inline bool cs_state_is_dirty(uint32_t state) {
  return state == cs_State_M || state == cs_State_T || state == cs_State_Mu;
}

struct cs_LineInfo_s {
  uint64_t tag;    // real address of the line, low bits clear
  uint32_t state;  // cs_State
  int32_t next;    // the way after this one in its set's chain, -1 for none
};

struct cs_SetInfo_s {
  int32_t newest;     // first way of the replacement chain, -1 when empty
  uint32_t plru_bits; // pseudo-LRU tree, node n at bit n-1
};

// The statistics counters of one cache, zero at creation.
struct cs_CacheStats_s {
  uint64_t miss_service_time;
  uint64_t castouts_dirty;
  uint64_t castouts_clean;
  uint64_t rc_queue_max;
  uint64_t rc_queue_at_max;
  uint64_t rc_queue_samples;
  uint64_t rc_queue_total;
  uint64_t push_queue_max;
  uint64_t push_queue_at_max;
  uint64_t push_queue_samples;
  uint64_t push_queue_total;
  uint64_t co_queue_max;
  uint64_t co_queue_at_max;
  uint64_t co_queue_samples;
  uint64_t co_queue_total;
  uint64_t castouts_accepted;
  uint64_t snoop_pushes;
  uint64_t snoop_invalidates;
  uint64_t snoop_interventions;
  uint64_t snoop_total;
  uint64_t read_hits;
  uint64_t read_misses;
  uint64_t eviction_hits;
  uint64_t eviction_misses;
  uint64_t write_hits;
  uint64_t write_misses;
};

// The valid lines of the stores are counted by the 128-byte granules of
// real address they cover, in buckets of the granule number's low bits:
// per store, and for all the stores of one machine together in counters
// they share (GenericMachine::cache_lines_held). A bucket at 0 means that no
// valid line covers any address of its granules, which a look-up then need
// not search for.
constexpr uint32_t cs_HeldGranuleShift = 7;
constexpr uint32_t cs_HeldBuckets = 1024;
inline uint32_t cs_held_bucket(uint64_t real) {
  return static_cast<uint32_t>(real >> cs_HeldGranuleShift) & (cs_HeldBuckets - 1);
}
// False when no valid line of any store counting into the shared counters
// (cs_HeldBuckets of them, or none) holds the real address.
inline bool cs_held_in(const uint32_t* shared, uint64_t real) {
  return shared && shared[cs_held_bucket(real)] != 0;
}

struct cs_CacheStore_s {
  char* name;
  uint32_t total_bytes;
  uint32_t line_size;
  uint32_t log2_line_size;
  uint32_t line_offset_mask;
  uint32_t slices;
  uint32_t total_lines;
  uint32_t log2_lines_per_slice;
  uint32_t associativity;
  uint32_t log2_associativity;
  uint32_t set_count;
  uint32_t log2_sets_per_slice;
  uint32_t index_shift;
  uint64_t set_mask;          // sets per slice - 1
  uint32_t colour_count;      // 4 KB page colours one way spans
  uint32_t index_type;        // nonzero: indexed by real address
  uint64_t line_address_mask; // clears the offset within a line
  cs_LineInfo_s* line_info;
  cs_SetInfo_s* set_info;
  uint8_t* data;              // line i at i x line size
  uint32_t spare;
  uint32_t rep_mode;          // cs_RepMode
  uint32_t* plru_set_bits;    // per way, pseudo-LRU only
  uint32_t* plru_keep_bits;
  // The replacement chains' backward links: per line the way before it
  // (newer), -1 for a set's newest or a way off the chain, then per set
  // its oldest way, -1 when empty. Kept beside the chain so that taking a
  // way out and finding the oldest need no walk.
  int32_t* chain_back;
  // The store's valid lines by granule bucket (cs_HeldBuckets): one zero
  // table, never written, shared by the stores that have not counted a line.
  uint32_t* held_counts;
  uint32_t* shared_held;      // the counters it shares with the other stores of its machine, or none
  cs_CacheStats_s stats;
  uint32_t stats_on;
  uint32_t stats_print;
};

// The store, or none after a fatal message. A negative log2 associativity
// makes the store fully associative.
cs_CacheStore_s* cs_CacheStore_new(const char* name, uint32_t slices, uint32_t log2_slice_size,
                                   uint32_t log2_line_size, int log2_associativity, uint32_t index_type,
                                   uint32_t rep_mode);
void cs_CacheStore_free(cs_CacheStore_s* cs);
// The store counts its valid lines into the shared counters from now on
// (cs_HeldBuckets of them; none: into its own alone), the lines it holds
// already moving with it. The counters outlive the store.
void cs_CacheStore_share_held(cs_CacheStore_s* cs, uint32_t* shared);

// The set an address falls in; the slice is a remainder of the slice count.
uint32_t cs_set_index(const cs_CacheStore_s* cs, uint64_t address);
// The set of a request: of the real address when the store indexes by real
// address, else of the effective address.
inline uint32_t cs_request_set(const cs_CacheStore_s* cs, uint64_t effective, uint64_t real) {
  return cs_set_index(cs, cs->index_type ? real : effective);
}

// No valid line of the store holds the real address.
inline bool cs_holds_none(const cs_CacheStore_s* cs, uint64_t real) {
  return cs->held_counts[cs_held_bucket(real)] == 0;
}

// cs_lookup and cs_find_real past their held-bucket test: the search of the
// set (of every page colour's set for cs_find_real_colours).
int cs_lookup_set(const cs_CacheStore_s* cs, uint64_t effective, uint64_t real, uint32_t* state);
int cs_find_real_colours(const cs_CacheStore_s* cs, uint64_t real, uint32_t* state, uint64_t* effective);

// The line holding the real address's line in the request's set, or -1
// (state 0). Inline: most look-ups of a small store end at its empty held
// bucket.
inline int cs_lookup(const cs_CacheStore_s* cs, uint64_t effective, uint64_t real, uint32_t* state) {
  if (cs_holds_none(cs, real)) {
    if (state) *state = cs_State_Invalid;
    return -1;
  }
  return cs_lookup_set(cs, effective, real, state);
}
// By real address alone; an effectively indexed store tries every page
// colour and reports the effective address that found it.
inline int cs_find_real(const cs_CacheStore_s* cs, uint64_t real, uint32_t* state, uint64_t* effective) {
  if (cs->index_type) {
    if (effective) *effective = real;
    return cs_lookup(cs, real, real, state);
  }
  return cs_find_real_colours(cs, real, state, effective);
}
// The line to replace in the request's set: a free way first, else by the
// replacement mode (the way mask limits LRU and FIFO choices).
int cs_choose_victim(cs_CacheStore_s* cs, uint64_t effective, uint64_t real, uint32_t way_mask,
                     uint32_t* state);
// Writes a whole line (data may be none: the bytes stay), gives the old state.
uint32_t cs_insert(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, const uint8_t* data,
                   uint32_t state);
void cs_read_bytes(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint8_t* buffer,
                   uint32_t length);
void cs_write_bytes(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, const uint8_t* buffer,
                    uint32_t length);
// Big-endian values of 1, 2, 4 or 8 bytes; a read of another length up to 8
// gives 0.
uint64_t cs_read_value(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint32_t length);
void cs_write_value(cs_CacheStore_s* cs, int line, uint64_t effective, uint64_t real, uint64_t value,
                    uint32_t length);
// The whole line into the buffer (none: nothing copied); gives its state.
uint32_t cs_read_line(cs_CacheStore_s* cs, int line, uint64_t real, uint8_t* buffer);
// cs_read_line, then the new state; state 0 also unchains the line.
uint32_t cs_replace_state(cs_CacheStore_s* cs, int line, uint64_t real, uint8_t* buffer, uint32_t new_state);
uint32_t cs_set_state(cs_CacheStore_s* cs, int line, uint64_t real, uint32_t new_state);
uint32_t cs_line_state(const cs_CacheStore_s* cs, int line);
uint32_t cs_line_tag_state(const cs_CacheStore_s* cs, int line, uint64_t* tag);

inline uint64_t cs_line_base(const cs_CacheStore_s* cs, uint64_t address) {
  return address & cs->line_address_mask;
}
inline uint32_t cs_line_size(const cs_CacheStore_s* cs) { return cs->line_size; }
inline uint32_t cs_total_lines(const cs_CacheStore_s* cs) { return cs->total_lines; }
inline uint32_t cs_set_count(const cs_CacheStore_s* cs) { return cs->set_count; }
inline uint32_t cs_colour_count(const cs_CacheStore_s* cs) { return cs->colour_count; }
// The line's bytes in the store, line size long.
inline uint8_t* cs_line_data(cs_CacheStore_s* cs, int line) {
  return cs->data + static_cast<uint64_t>(line) * cs->line_size;
}
