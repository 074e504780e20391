// The coherence handlers of a common cache on the bus: the snoop response
// of the cache and its snoop group, the application of the combined
// response through the transition table, and the direct snoop.
#include "common/caches/cache_snoop.h"

#include <algorithm>

#include "common/caches/cache_events.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_rc.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Answers bus snoops in two steps and also offers a one-cache shortcut. CO_Get_Snoop_Response_imp
// gathers the cache and its qualifying upper caches, lets Decide answer for each under its
// directory gate, picks a winner, and stores the answers in the cache's response array.
// CO_Set_Snoop_Result_imp runs afterwards, rebuilds the same group, reads those answers back by
// position and has Apply move each line through the transition table. Between the steps a set gate
// may stay held for an intervention, and a scheduled push keeps its push slot. snoopCache bypasses
// both the answers and the table and acts on one cache directly.
constexpr const char* kFile = "common/caches/cache_snoop";

// A flat table with snoop type outermost, then combined response, then current line state: 11 * 10
// * 7 = 770 entries. The included rows must keep that nesting, because Cache_table_transition
// computes the index from it.
const uint32_t kTransitions[CACHE_SNOOP_TABLE_SIZE] = {
#include "common/caches/cache_snoop_table.inc"
};

// Indexed directly by CacheSnoopType, so the order has to follow the enum values, from SNOOP_RWITM
// at 0 to SNOOP_FLUSH at 10.
const char* const kTypeNames[CACHE_SNOOP_TYPES] = {
    "RWITM",   "DCLAIM",        "RWNITC",        "READ",  "READ_ATOMIC", "WRITE_W_KILL",
    "CASTOUT", "WRITE_W_CLEAN", "WRITE_W_FLUSH", "CLEAN", "FLUSH",
};

// Indexed by the numeric response code, so a change to the codes needs the same change here.
const char* const kResponseNames[CACHE_SNOOP_RESPONSES] = {
    "NULL", "RETRY", "RSC-RTY", "SHR", "MOD", "TAG", "SHRINTV", "MODINTV", "L3ACK", "SHRTAG",
};

// A snoop group has one member per response slot; the hierarchies built
// have the cache alone.
constexpr int kMaxMembers = 16;

void Check(bool ok, const char* condition, int line) {
  if (!ok) INTERNAL_ERROR(kFile, line, "Assert : %s at line %d, file %s", condition, line, kFile);
}

bool Tracing() { return DebugFlag_IsOn(DEBUG_SNOOPS); }
const char* NameOf(const CacheImp_s* cache) { return cache->store->name; }
// Both retry codes mean the transaction did not go through, so Apply counts no snoop and revokes
// no reservation for either of them.
bool IsRetry(uint32_t response) { return response == CACHE_RESP_RETRY || response == CACHE_RESP_RSC_RTY; }

// Gives 0 when the cache has no MCM or machine. A transfer of nonzero length then never matches it
// in Decide, which rules out interventions.
uint64_t CoherenceBlock(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->machine ? cache->mcm->machine->coherence_block_size : 0;
}

bool ReservationsActive(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->memory_map && cache->mcm->memory_map->reservations > 0;
}

// The slots of the cache's response array, made at the first snoop when the
// bus gave none at registration.
uint32_t* Responses(CacheImp_s* cache, uint32_t* slots) {
  *slots = cache->snoop_slots ? cache->snoop_slots : 1;
  // Allocated once and kept on the cache, because the second step reads the answers that the first
  // one left here. A slot count of 0 is treated as one slot, so there is room for the cache's own
  // answer.
  if (!cache->snoop_responses)
    cache->snoop_responses = static_cast<uint32_t*>(
        Tracked_Calloc(*slots * sizeof(uint32_t), sizeof(uint32_t), "SnoopResponse", __FILE__, __LINE__));
  return cache->snoop_responses;
}

// The cache, then the upper caches holding data that are not store-through,
// in list order, as far as the slots go.
[[gnu::always_inline]] inline int GroupOf(CacheImp_s* cache, uint32_t slots, CacheImp_s** members) {
  // Bounded by the response slots and by the callers' fixed arrays of kMaxMembers. With 1 slot the
  // limit is 1 and no upper cache joins; with 4 slots and two qualifying upper caches the count is
  // 3.
  const int limit = static_cast<int>(std::min<uint32_t>(slots, kMaxMembers));
  int count = 0;
  members[count++] = cache;
  for (UpperCache_s* u = cache->uppers; u && count < limit; u = u->next)
    if ((u->upper->flags & CACHE_FLAG_DATA) && !(u->upper->flags & CACHE_FLAG_STORE_THROUGH))
      members[count++] = u->upper;
  return count;
}

// What one group member holds during the first step. Decide fills it in and may leave the push
// slot or the set gate taken; the caller settles both once the winner is known, so the flags must
// match the gates really held.
struct Member {
  CacheImp_s* cache;
  // Stays -1 when Decide returns before the lookup or the lookup misses.
  int line;
  uint32_t state;
  uint32_t response;
  bool push_held;
  // The state the line is to have after its push; it has meaning only while push_held is true.
  uint32_t kept;
  bool set_reserved;
  int32_t set;
  bool dir_held;
  const char* note;
};

// For these three types a state above SL is not fatal: Decide goes on to its switch, where such a
// state answers NULL.
bool ChecksState(uint32_t type) {
  return type != SNOOP_DCLAIM && type != SNOOP_WRITE_W_KILL && type != SNOOP_CASTOUT;
}

// Each text has exactly one %d, which Decide fills with the line state.
const char* IllegalStateText(uint32_t type) {
  switch (type) {
    case SNOOP_RWITM: return "Illegal state RWITM: %d!";
    case SNOOP_RWNITC: return "Illegal state RWNITC: %d!";
    case SNOOP_READ:
    case SNOOP_READ_ATOMIC: return "Illegal state: Read/Atomic %d!";
    case SNOOP_WRITE_W_CLEAN:
    case SNOOP_CLEAN: return "Illegal state CLEAN/W-wClean: %d!";
    case SNOOP_WRITE_W_FLUSH: return "Illegal state W-wFlush: %d!";
    default: return "Illegal state FLUSH: %d!";
  }
}

// The answer of one member whose dir_cpu gate is held.
uint32_t Decide(Member& m, uint32_t type, uint64_t address, uint32_t length) {
  CacheImp_s* c = m.cache;
  // Recorded before the early returns below, because the caller passes the set to
  // Cache_snoop_set_release even for members that never reached the directory lookup.
  m.set = static_cast<int32_t>(cs_request_set(c->store, address, address));
  // An address already waiting in the snoop queue is answered without a directory lookup or a
  // second push. CLEAN and FLUSH report MOD, the same answer as when they start a push of a
  // modified line; other types have to retry.
  if (CacheQueue_pending_entry(c, address)) {
    m.note = "PA in snoop queue";
    return type == SNOOP_CLEAN || type == SNOOP_FLUSH ? CACHE_RESP_MOD : CACHE_RESP_RETRY;
  }
  // A read-claim entry blocks the snoop only once its own combined response has arrived. Before
  // that the entry is ignored and the directory decides.
  if (const CacheQueueEntry_s* rc = CacheQueue_rc_entry(c, address); rc && rc->cresp_received) {
    m.note = "PA in RC queue && cresp_received";
    return CACHE_RESP_RETRY;
  }
  m.line = cs_find_real(c->store, address, &m.state, nullptr);
  // A miss normally answers NULL. For READ and READ_ATOMIC a reservation covering the address
  // answers SHR instead, as if a shared copy were held, so the reader learns that this cache still
  // has an interest in it.
  if (m.line == -1) {
    m.state = cs_State_Invalid;
    return (type == SNOOP_READ || type == SNOOP_READ_ATOMIC) && Cache_reservation_covers(c, address)
               ? CACHE_RESP_SHR
               : CACHE_RESP_NULL;
  }
  bool si = false, mi = false;
  // An intervention needs a transfer of exactly one coherence block, a free intervention slot, no
  // intervention already in the same set, and the set's gate. The gate is tried last so that a
  // failed earlier test leaves nothing to undo, and it is only tried, never waited for, because
  // the directory gate is held here.
  if (length == CoherenceBlock(c) && intv_slot_available(c) && !intv_slot_contains_set_for(c, address) &&
      gate_try_enter(pgatebox_gate(&c->gatebox, m.set))) {
    // Set even when the cache has both kinds of intervention switched off. The caller then
    // releases the set according to the response that is passed on.
    m.set_reserved = true;
    si = c->shared_intervention != 0;
    mi = c->modified_intervention != 0;
  }
  if (type > SNOOP_FLUSH) {
    FATAL_ERROR(__FILE__, __LINE__, "1: ILLEGAL Snoop type: %d", static_cast<int>(type));
    return CACHE_RESP_NULL;
  }
  const uint32_t s = m.state;
  if (s > cs_State_SL && ChecksState(type)) {
    FATAL_ERROR(__FILE__, __LINE__, IllegalStateText(type), static_cast<int>(s));
    return CACHE_RESP_NULL;
  }
  // A push of the line keeping the state, when the push gate is free.
  auto push = [&](uint32_t kept, uint32_t response) {
    // Sampled before the gate is tried, so a push refused for lack of a slot is counted in the
    // queue statistics too.
    Set_Cache_Queue_Stat(c, 2);
    // With no free slot the answer becomes RSC_RTY whatever the caller asked for, and push_held
    // stays false, so nothing has to be given back.
    if (!gate_try_enter(&c->push_queue.slots)) return static_cast<uint32_t>(CACHE_RESP_RSC_RTY);
    // The counter moves together with the slot; whoever leaves the slot must also decrement the
    // counter.
    counter_increment(&c->push_queue.counter);
    m.push_held = true;
    m.kept = kept;
    return response;
  };
  auto to_shared = [&] { cs_set_state(c->store, m.line, address, cs_State_S); };
  // T is left out on purpose in the cases below, as it answers TAG or gets a different kept state
  // in several of them.
  const bool modified = s == cs_State_M || s == cs_State_Mu;
  switch (type) {
    case SNOOP_RWITM:
    case SNOOP_RWNITC:
    case SNOOP_READ:
    case SNOOP_READ_ATOMIC: {
      // RWITM is answered NULL even when a clean copy is found, while the other reads learn that
      // the line is shared.
      const uint32_t shared = type == SNOOP_RWITM ? CACHE_RESP_NULL : CACHE_RESP_SHR;
      if (modified) {
        // Without an intervention the data cannot go straight to the requester, so the line is
        // pushed out and the requester is told to retry.
        if (!mi) return push(cs_State_Invalid, CACHE_RESP_RETRY);
        // READ_ATOMIC on Mu gives TAG, whereas READ on Mu, or READ_ATOMIC on M, gives MODINTV.
        return type == SNOOP_READ_ATOMIC && s == cs_State_Mu ? CACHE_RESP_TAG : CACHE_RESP_MODINTV;
      }
      // With an intervention the line stays E until the second step changes it. Otherwise it drops
      // to S at once, before the combined response is known, and keeps S even if the transaction
      // is retried.
      if (s == cs_State_E) {
        if (si) return CACHE_RESP_SHRINTV;
        to_shared();
        return shared;
      }
      if (s == cs_State_T) return mi ? CACHE_RESP_TAG : push(cs_State_Invalid, CACHE_RESP_RETRY);
      // Among the shared states only SL may supply data; a line in S just gives the plain shared
      // answer.
      if (s == cs_State_SL && si) return CACHE_RESP_SHRINTV;
      return shared;
    }
    case SNOOP_DCLAIM: return modified ? CACHE_RESP_RETRY : CACHE_RESP_NULL;
    case SNOOP_WRITE_W_KILL:
    case SNOOP_CASTOUT: return CACHE_RESP_NULL;
    case SNOOP_WRITE_W_CLEAN:
    case SNOOP_CLEAN:
      // The push writes the modified data out and the line stays as a clean E copy, so MOD is
      // reported rather than a retry.
      if (modified) return push(cs_State_E, CACHE_RESP_MOD);
      if (s == cs_State_E) {
        to_shared();
        return CACHE_RESP_SHR;
      }
      if (s == cs_State_T) return push(cs_State_S, CACHE_RESP_TAG);
      return CACHE_RESP_SHR;
    case SNOOP_WRITE_W_FLUSH:
      // Dirty data must leave before the write goes on, so this pushes and retries, unlike FLUSH
      // below, which pushes and reports MOD or TAG.
      if (modified || s == cs_State_T) return push(cs_State_Invalid, CACHE_RESP_RETRY);
      if (s == cs_State_E) to_shared();
      return CACHE_RESP_NULL;
    default:  // FLUSH
      if (modified) return push(cs_State_Invalid, CACHE_RESP_MOD);
      if (s == cs_State_E) {
        // The line is already S when the push is tried, so a full push queue answers RSC_RTY and
        // leaves it in S.
        to_shared();
        return push(cs_State_Invalid, CACHE_RESP_MOD);
      }
      if (s == cs_State_T) return push(cs_State_Invalid, CACHE_RESP_TAG);
      return CACHE_RESP_NULL;
  }
}

void TraceAnswer(const CacheImp_s* cache, uint64_t address, uint32_t type, uint32_t response, const char* note) {
  if (Tracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr,
                  "Cache %s Get_Snoop_Response: PA 0x%016llX snoop_type: %s, responding %s. %s", NameOf(cache),
                  static_cast<ull>(address), Cache_snoop_type_name(type), Cache_snoop_response_name(response), note);
}

// Joins the drop of a line with its invalidate count. snoopCache calls AbandonLine itself, so its
// drops do not add to this count.
void Abandon(CacheImp_s* cache, int line, uint64_t address) {
  AbandonLine(cache, line, address, nullptr, 0);
  Cache_count_event(cache, CACHE_EV_SNOOP_INVALIDATE_COUNT, 1);
}

// The line's bytes into the transaction's buffer, never more than the
// buffer's length nor than the line.
void SupplyData(CacheImp_s* cache, int line, uint64_t address, uint64_t line_address, uint8_t* data,
                uint32_t length) {
  if (length == 0) return;
  // A buffer at least as long as the line receives the whole line; anything beyond the line size
  // is not written here.
  if (cache->line_size <= length) {
    cs_read_line(cache->store, line, line_address, data);
    return;
  }
  // A power-of-two length picks the aligned block around the requested address: for length 32 and
  // address 0x1050 the start is 0x1040. Other lengths start at the line base. The check below
  // moves a start that would leave the line back to its last length bytes.
  uint64_t start = (length & (length - 1)) == 0 ? address & ~uint64_t{length - 1} : line_address;
  if (start < line_address || start + length > line_address + cache->line_size)
    start = line_address + cache->line_size - length;
  cs_read_bytes(cache->store, line, start, start, data, length);
}

// Judged on the state before the transition. The types that revoke do so whatever the state,
// except READ_ATOMIC, which revokes only when this cache held the line in M.
bool Revokes(uint32_t type, uint32_t state) {
  switch (type) {
    case SNOOP_RWITM:
    case SNOOP_DCLAIM:
    case SNOOP_WRITE_W_KILL:
    case SNOOP_WRITE_W_CLEAN:
    case SNOOP_WRITE_W_FLUSH: return true;
    case SNOOP_READ_ATOMIC: return state == cs_State_M;
    default: return false;
  }
}

// One member's second step with the combined response it receives.
void Apply(CacheImp_s* c, uint32_t type, uint64_t address, uint64_t line_address, uint32_t cresp, uint32_t my_resp,
           uint8_t* data, uint32_t length) {
  // The first step gave the directory back, so the line may have moved or gone since. It is looked
  // up again here instead of trusting anything remembered from Decide.
  gate_enter(&c->dir_cpu_gate);
  if (Tracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr,
                  "Cache %s Incoming Set_Snoop_Result: PA 0x%016llX cresp: %s, snoop_type: %s, my_resp %s.",
                  NameOf(c), static_cast<ull>(line_address), Cache_snoop_response_name(cresp),
                  Cache_snoop_type_name(type), Cache_snoop_response_name(my_resp));
  uint32_t state = cs_State_Invalid;
  const int line = cs_find_real(c->store, line_address, &state, nullptr);
  // A miss must use the Invalid column of the table, whatever the lookup left in the variable.
  if (line == -1) state = cs_State_Invalid;
  // The bytes are copied before the transition is applied, because the transition may abandon the
  // line. A null pointer means this member is not the one chosen to supply.
  if (data) {
    if (line != -1) {
      if (Cache_charges_delays(c)) Cache_charge(c, c->data_delay);
      SupplyData(c, line, address, line_address, data, length);
    } else if (my_resp == cresp) {
      FATAL_ERROR(__FILE__, __LINE__,
                  "CO_Set_Snoop_Result: cache %s PA 0x%016llX c_index == -1  when data is expected.", NameOf(c),
                  static_cast<ull>(line_address));
    }
  }
  const uint32_t entry = Cache_snoop_transition(type, cresp, state);
  if (!IsRetry(cresp)) {
    Cache_count_event(c, CACHE_EV_SNOOP_COUNT, 1);
    if (ReservationsActive(c) && Revokes(type, state)) Cache_revoke_reservations(c, line_address);
  }
  // Entries up to SL are the new line state itself. SNOOP_NO_CHANGE matches none of the branches
  // in this chain, so the line is left as it was.
  if (entry <= cs_State_SL) {
    if (line != -1) {
      if (entry == cs_State_Invalid) Abandon(c, line, line_address);
      else cs_set_state(c->store, line, line_address, entry);
    }
  } else if (entry == SNOOP_UNEXPECTED) {
    // The line keeps its state.
    WARNING(2,
            "Unexpected snoop transition. Cache: %s, PA: 0x%016llX, Snoop Type: %d, Snoop Response: %d, My "
            "response: %d, Current Cache State: %d",
            NameOf(c), static_cast<ull>(line_address), static_cast<int>(type), static_cast<int>(cresp),
            static_cast<int>(my_resp), static_cast<int>(state));
  } else if (entry >= SNOOP_SUPPLY_INVALIDATE && entry <= SNOOP_SUPPLY_S) {
    Cache_count_event(c, CACHE_EV_SNOOP_INTERVENTION_COUNT, 1);
    // SNOOP_SUPPLY_KEEP counts the intervention but changes no state, so it has no branch below.
    if (line != -1) {
      if (entry == SNOOP_SUPPLY_INVALIDATE) Abandon(c, line, line_address);
      else if (entry == SNOOP_SUPPLY_T) cs_set_state(c->store, line, line_address, cs_State_T);
      else if (entry == SNOOP_SUPPLY_S) cs_set_state(c->store, line, line_address, cs_State_S);
    }
  } else if (entry >= SNOOP_PUSH_DUE_FIRST && entry <= SNOOP_PUSH_DUE_LAST) {
    WARNING(2,
            "L2: Unexpected snoop transition.  Pushes should happen on GetSnoopResponse. Snoop Type: %d, Snoop "
            "Response: %d, Current Cache State: %d",
            static_cast<int>(type), static_cast<int>(cresp), static_cast<int>(state));
  }
  // These are the answers for which the first step can leave a set reserved. The gate is left only
  // if an intervention entry was really removed, which prevents leaving a gate that was never
  // taken.
  if (my_resp == CACHE_RESP_TAG || my_resp == CACHE_RESP_SHRINTV || my_resp == CACHE_RESP_MODINTV) {
    if (Cache_intervention_remove(c, line_address))
      gate_leave(pgatebox_gate(&c->gatebox, static_cast<int32_t>(cs_request_set(c->store, line_address,
                                                                                line_address))));
  }
  // The directory is freed before the tag delay is charged, so other users of it do not wait out
  // that delay.
  gate_leave(&c->dir_cpu_gate);
  if (Cache_charges_delays(c)) Cache_charge(c, c->tag_delay);
  if (Tracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr,
                  "Cache %s Finished Set_Snoop_Result: PA 0x%016llX cresp: %s, snoop_type: %s, my_resp %s.",
                  NameOf(c), static_cast<ull>(line_address), Cache_snoop_response_name(cresp),
                  Cache_snoop_type_name(type), Cache_snoop_response_name(my_resp));
}

}  // namespace

const char* Cache_snoop_type_name(uint32_t snoop_type) {
  return snoop_type < CACHE_SNOOP_TYPES ? kTypeNames[snoop_type] : "Unknown";
}

const char* Cache_snoop_response_name(uint32_t response) {
  return response < CACHE_SNOOP_RESPONSES ? kResponseNames[response] : "Unknown";
}

uint32_t Cache_table_transition(const uint32_t* table, uint32_t snoop_type, uint32_t cresp, uint32_t state) {
  // Checked index by index, because a too large state or response could otherwise land inside the
  // table on the entry of another combination.
  if (snoop_type >= CACHE_SNOOP_TYPES || cresp >= CACHE_SNOOP_RESPONSES || state >= CACHE_SNOOP_STATES)
    return SNOOP_UNEXPECTED;
  // READ (3) with response 4 and state 2 reads entry (3 * 10 + 4) * 7 + 2 = 240; the largest valid
  // indexes 10, 9 and 6 read entry 769, the last one.
  return table[(snoop_type * CACHE_SNOOP_RESPONSES + cresp) * CACHE_SNOOP_STATES + state];
}

uint32_t Cache_snoop_transition(uint32_t snoop_type, uint32_t cresp, uint32_t state) {
  return Cache_table_transition(kTransitions, snoop_type, cresp, state);
}

int CO_Get_Snoop_Response_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t type = args->snoop_type;
  const uint64_t address = cs_line_base(cache->store, args->line_address);
  uint32_t slots = 0;
  uint32_t* responses = Responses(cache, &slots);
  // A non-coherent snoop only reports what the cache holds.
  if (!(args->snoop_wimg & MEM_WIMG_M)) {
    uint32_t state = 0;
    if (cs_find_real(cache->store, address, &state, nullptr) != -1) {
      if (cs_state_is_dirty(state))
        WARNING(2, "1: CO_Get_Snoop_Response_imp. Non-coherent snoop found PA 0x%016llX modified in %s",
                static_cast<ull>(address), NameOf(cache));
      else
        WARNING(2, "2: CO_Get_Snoop_Response_imp. Non-coherent snoop found PA 0x%016llX (unmodified) in %s",
                static_cast<ull>(address), NameOf(cache));
    }
    // Returns without writing the response slots. The second step tests the same WIMG bit and
    // returns before it uses them, so answers from an earlier snoop do no harm.
    TraceAnswer(cache, address, type, CACHE_RESP_NULL, "Non-coherent Snoop");
    return CACHE_RESP_NULL;
  }
  // A coherent one holds the directories of the group while it decides.
  if (Tracing())
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr, "Cache %s Incoming Get_Snoop_Response: PA 0x%016llX snoop_type: %s.",
                  NameOf(cache), static_cast<ull>(address), Cache_snoop_type_name(type));
  // Stays raised until the group's directories have been given back; the matching decrement is
  // below, and no return lies between the two.
  cache->intervention_count++;
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  CacheImp_s* group[kMaxMembers];
  const int count = GroupOf(cache, slots, group);
  Member members[kMaxMembers];
  for (int i = 0; i < count; i++) {
    members[i] = Member{group[i], -1, cs_State_Invalid, CACHE_RESP_NULL, false, 0, false, 0, false, ""};
    // The gates are entered in group order, the cache first, and kept until the winner's push has
    // been scheduled, so the line a member answered for is still in place at that point.
    gate_enter(&group[i]->dir_cpu_gate);
    members[i].dir_held = true;
    members[i].response = Decide(members[i], type, address, args->snoop_length);
    TraceAnswer(group[i], address, type, members[i].response, members[i].note);
  }
  // The winner: the largest answer, or the last retry.
  uint32_t best = CACHE_RESP_NULL;
  // Stays -1 when no answer beats NULL. No push is then scheduled, and the sets are released with
  // NULL.
  int winner = -1;
  for (int i = 0; i < count; i++) {
    const uint32_t r = members[i].response;
    if (r > best || IsRetry(r)) {
      best = r;
      winner = i;
    }
  }
  // Sets: the winner's intervention keeps its set; every other set taken
  // is left.
  for (int i = 0; i < count; i++) {
    Member& m = members[i];
    const uint32_t passed = i == winner ? best : CACHE_RESP_NULL;
    // A TAG of a CLEAN or FLUSH on T that could not reserve its set keeps
    // nothing: its second step then frees nothing.
    if (passed == CACHE_RESP_TAG && !m.set_reserved) continue;
    Cache_snoop_set_release(m.cache, address, passed, m.set_reserved, m.set);
  }
  // Only the winner's push goes on.
  for (int i = 0; i < count; i++) {
    Member& m = members[i];
    if (!m.push_held) continue;
    if (i == winner) {
      // The slot and counter taken in Decide now belong to the scheduled push and must not be
      // released here. Losing members give both back below, and their line is not pushed.
      Cache_schedule_push(m.cache, address, m.line, m.kept);
      Cache_count_event(m.cache, CACHE_EV_SNOOP_PUSH_COUNT, 1);
    } else {
      gate_leave(&m.cache->push_queue.slots);
      counter_decrement(&m.cache->push_queue.counter);
    }
  }
  // The directories go back; the slots keep every answer.
  for (int i = 0; i < count; i++)
    if (members[i].dir_held) gate_leave(&members[i].cache->dir_cpu_gate);
  cache->intervention_count--;
  // Slots beyond the group are reset to NULL so that no answer from an earlier, larger group
  // survives.
  for (uint32_t i = 0; i < slots; i++)
    responses[i] = static_cast<int>(i) < count ? members[i].response : CACHE_RESP_NULL;
  // The strongest answer of the whole group, which may come from an upper cache and not from this
  // one.
  return static_cast<int>(best);
}

int CO_Set_Snoop_Result_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t type = args->snoop_type;
  const uint32_t cresp = args->cresp;
  const uint64_t address = args->line_address;
  const uint64_t line_address = cs_line_base(cache->store, address);
  uint32_t slots = 0;
  const uint32_t* responses = Responses(cache, &slots);
  // A non-coherent snoop changes nothing.
  if (!(args->snoop_wimg & MEM_WIMG_M)) return 0;
  CacheImp_s* group[kMaxMembers];
  // Slot i is matched to member i purely by position, so the list of upper caches and their flags
  // must not change between the two steps.
  const int count = GroupOf(cache, slots, group);
  uint32_t my_resp[kMaxMembers];
  // The member that receives the data.
  uint32_t best = CACHE_RESP_NULL;
  int chosen = -1;
  for (int i = 0; i < count; i++) {
    my_resp[i] = responses[i];
    // Among equal MODINTV answers the later member wins: for SHR, MODINTV, MODINTV the choice
    // moves from 0 to 1 to 2. For other equal answers, retries aside, the first one stays chosen.
    if (my_resp[i] > best || (my_resp[i] == best && best == CACHE_RESP_MODINTV) || IsRetry(my_resp[i])) {
      best = my_resp[i];
      chosen = i;
    }
  }
  for (int i = 0; i < count; i++) {
    // A retry reaches every member as it is. Otherwise only the chosen one sees the bus result and
    // the rest use their own answer: with answers SHR and MODINTV and a combined MODINTV, the
    // first member applies SHR and the second applies MODINTV and fills the buffer.
    const bool takes = IsRetry(cresp) || i == chosen;
    Apply(group[i], type, address, line_address, takes ? cresp : my_resp[i], my_resp[i],
          i == chosen ? args->buffer : nullptr, args->snoop_length);
  }
  return 0;
}

void snoopCache(CacheImp_s* cache, uint32_t snoop_type, uint64_t address) {
  const uint64_t line_address = cs_line_base(cache->store, address);
  tsim_gate* push_gate = &cache->push_queue.slots;
  Set_Cache_Queue_Stat(cache, 2);
  if (tsim_current_job()) {
    // The push slot comes first, so the directory is not held while waiting for a slot. Decide
    // takes the two in the opposite order but only tries the push gate, so the two methods cannot
    // block each other.
    gate_enter(push_gate);
    gate_enter(&cache->dir_cpu_gate);
  } else {
    // Between runs no job can be waited for: a gate that a suspended job
    // holds leaves the cache as it is.
    if (!gate_try_enter(push_gate)) return;
    if (!gate_try_enter(&cache->dir_cpu_gate)) {
      gate_leave(push_gate);
      return;
    }
  }
  // Raised before it is known whether a push is needed, so each path that does not push must go
  // through release, which undoes the gate and the count together.
  counter_increment(&cache->push_queue.counter);
  auto release = [&] {
    gate_leave(&cache->dir_cpu_gate);
    counter_decrement(&cache->push_queue.counter);
    gate_leave(push_gate);
  };
  uint32_t state = 0;
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  if (line == -1) {
    release();
    return;
  }
  // The push gives back the push gate and count when it is done.
  auto push = [&](uint32_t kept) {
    Cache_schedule_push(cache, line_address, line, kept);
    gate_leave(&cache->dir_cpu_gate);
  };
  switch (snoop_type) {
    case SNOOP_RWITM:
    case SNOOP_WRITE_W_FLUSH:
    case SNOOP_FLUSH:
      // Mu and T hold data newer than memory as M does.
      if (cs_state_is_dirty(state)) return push(cs_State_Invalid);
      AbandonLine(cache, line, line_address, nullptr, 0);
      return release();
    case SNOOP_DCLAIM:
      // A DCLAIM comes from a cache that already holds the line, so a modified copy here would
      // contradict it; this is checked before the line is dropped.
      Check(state != cs_State_M, "cstate != cs_State_M", __LINE__);
      AbandonLine(cache, line, line_address, nullptr, 0);
      return release();
    case SNOOP_RWNITC:
    case SNOOP_WRITE_W_CLEAN:
    case SNOOP_CLEAN:
      if (state == cs_State_M) return push(cs_State_E);
      return release();
    case SNOOP_READ:
    case SNOOP_READ_ATOMIC:
      if (state == cs_State_M) return push(cs_State_E);
      // E must not survive another reader, because it would promise that no other copy exists.
      if (state == cs_State_E) cs_set_state(cache->store, line, line_address, cs_State_S);
      return release();
    case SNOOP_WRITE_W_KILL:
      Check(state != cs_State_S, "cstate != cs_State_S", __LINE__);
      AbandonLine(cache, line, line_address, nullptr, 0);
      return release();
    default:
      WARNING(2, "Unknown snoop type %d presented to snoopCache.", static_cast<int>(snoop_type));
      return release();
  }
}
