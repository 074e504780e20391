// The L3 victim cache: its answer to a snooped transaction, the combined
// response applied through its transition table, and the acceptance of a
// castout from an L2.
#include "common/caches/victim_cache.h"

#include <cstring>

#include "common/caches/cache_events.h"
#include "common/caches/cache_hierarchy.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_rc.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_snoop.h"
#include "common/caches/cache_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// One flat table, looked up by snoop type, combined response and current state. An entry is either
// a state to set (up to cs_State_SL) or an action code; CO_Set_Snoop_Result_victim tells them
// apart by value range.
const uint32_t kVictimTransitions[CACHE_SNOOP_TABLE_SIZE] = {
#include "common/caches/victim_cache_table.inc"
};

// The L3's own reading of states 2 and 4.
constexpr uint32_t kStateTrem = 2;
// Also the highest state the first step knows; a larger value is reported as unknown.
constexpr uint32_t kStateO = 4;

// After either of these answers the first step has kept neither the set gate nor an intervention
// slot, so the second step has nothing to give back.
bool IsRetry(uint32_t response) { return response == CACHE_RESP_RETRY || response == CACHE_RESP_RSC_RTY; }

// 0 when the cache has no MCM or machine; a nonzero transfer length then never matches, and
// HeldAnswer pushes the line instead of intervening.
uint64_t CoherenceBlock(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->machine ? cache->mcm->machine->coherence_block_size : 0;
}

// A gate entered as a job enters it; between runs, when no job can wait,
// only a free gate is taken.
bool Enter(tsim_gate* gate) {
  // The result tells the caller whether it owns the gate; a caller that goes on after false must
  // not leave it.
  if (tsim_current_job()) {
    gate_enter(gate);
    return true;
  }
  return gate_try_enter(gate) != 0;
}

// The array is made on first use and stays with the cache. Both snoop steps reach it through here,
// which is how the first step's answer gets to the second.
uint32_t* Responses(CacheImp_s* cache, uint32_t* slots) {
  *slots = cache->snoop_slots ? cache->snoop_slots : 1;
  if (!cache->snoop_responses)
    cache->snoop_responses = static_cast<uint32_t*>(
        Tracked_Calloc(*slots * sizeof(uint32_t), sizeof(uint32_t), "SnoopResponse", __FILE__, __LINE__));
  return cache->snoop_responses;
}

// The gate depends on the line address alone, so the second step or the castout can find the gate
// that the first step entered.
tsim_gate* SetGate(CacheImp_s* cache, uint64_t line_address) {
  return pgatebox_gate(&cache->gatebox, static_cast<int32_t>(cs_request_set(cache->store, line_address, line_address)));
}

// Tries the push gate; taken, the line goes below and leaves the L3.
uint32_t Push(CacheImp_s* cache, int line, uint64_t line_address, uint32_t answer, bool count) {
  // A full push queue changes nothing: the line stays where it is and the requester is told to try
  // again. A slot taken here is not left in this function.
  if (!gate_try_enter(&cache->push_queue.slots)) return CACHE_RESP_RSC_RTY;
  counter_increment(&cache->push_queue.counter);
  Cache_schedule_push(cache, line_address, line, cs_State_Invalid);
  if (count) Cache_count_event(cache, CACHE_EV_SNOOP_PUSH_COUNT, 1);
  return answer;
}

// The answer for a block the L3 holds in M or S.
uint32_t HeldAnswer(CacheImp_s* cache, uint32_t type, int line, uint64_t line_address, uint32_t length) {
  switch (type) {
    case SNOOP_READ:
    case SNOOP_RWITM:
    case SNOOP_READ_ATOMIC:
      Cache_count_event(cache, type == SNOOP_READ ? CACHE_EV_READ_HIT : CACHE_EV_WRITE_HIT, 1);
      // Intervention is for transfers of exactly one coherence block. With 128-byte blocks, a
      // 128-byte read gets MODINTV, while a 64-byte read has the line pushed and gets RETRY, to
      // ask again later.
      if (length == CoherenceBlock(cache)) return CACHE_RESP_MODINTV;
      return Push(cache, line, line_address, CACHE_RESP_RETRY, false);
    // Nothing is pushed, since the write replaces the whole block; what becomes of the copy is
    // left to the transition table in the second step.
    case SNOOP_WRITE_W_KILL: return CACHE_RESP_NULL;
    case SNOOP_CASTOUT:
      // The castout is still accepted. If the copy is there when the data arrive,
      // CO_Accept_Castout_imp overwrites it in place.
      WARNING(2, "Accepting a castout from the L2 for a line that is currently valid in the L3");
      Cache_count_event(cache, CACHE_EV_ACCEPTED_CASTOUT, 1);
      return CACHE_RESP_L3ACK;
    case SNOOP_WRITE_W_FLUSH:
    case SNOOP_CLEAN:
    case SNOOP_FLUSH:
      Set_Cache_Queue_Stat(cache, CACHE_QUEUE_PUSH);
      // The answer given here counts only if the push got its slot; otherwise Push answers RSC-RTY
      // for all three types. MOD keeps the set for the second step, whereas RETRY lets it go at
      // once.
      return Push(cache, line, line_address, type == SNOOP_WRITE_W_FLUSH ? CACHE_RESP_RETRY : CACHE_RESP_MOD, true);
    case SNOOP_DCLAIM:
      FATAL_ERROR(__FILE__, __LINE__, "Handle DCLAIM's in the victim cache\n");
      return CACHE_RESP_NULL;
    case SNOOP_RWNITC:
      FATAL_ERROR(__FILE__, __LINE__, "Handle RWNITC's in the victim cache\n");
      return CACHE_RESP_NULL;
    case SNOOP_WRITE_W_CLEAN:
      FATAL_ERROR(__FILE__, __LINE__, "Handle WRITE_W_CLEAN's in the victim cache\n");
      return CACHE_RESP_NULL;
    default:
      FATAL_ERROR(__FILE__, __LINE__, "2: ILLEGAL Snoop type: %d", static_cast<int>(type));
      return CACHE_RESP_NULL;
  }
}

// The line into the transaction's buffer, never more than the transfer's
// length (0: a whole line).
void SupplyLine(CacheImp_s* cache, int line, uint64_t line_address, uint8_t* data, uint32_t length) {
  if (length == 0 || length >= cache->line_size)
    cs_read_line(cache->store, line, line_address, data);
  else
    cs_read_bytes(cache->store, line, line_address, line_address, data, length);
}

// Of the types an absent line can meet, only a castout gets a claim (L3ACK); the others get NULL.
// The range test relies on SNOOP_FLUSH being the highest type accepted here.
uint32_t AbsentAnswer(CacheImp_s* cache, uint32_t type) {
  switch (type) {
    case SNOOP_READ: Cache_count_event(cache, CACHE_EV_READ_MISS, 1); return CACHE_RESP_NULL;
    case SNOOP_RWITM: Cache_count_event(cache, CACHE_EV_WRITE_MISS, 1); return CACHE_RESP_NULL;
    case SNOOP_CASTOUT: Cache_count_event(cache, CACHE_EV_ACCEPTED_CASTOUT, 1); return CACHE_RESP_L3ACK;
    default:
      if (type > SNOOP_FLUSH) FATAL_ERROR(__FILE__, __LINE__, "3: ILLEGAL Snoop type: %d", static_cast<int>(type));
      return CACHE_RESP_NULL;
  }
}

}  // namespace

uint32_t Cache_victim_transition(uint32_t snoop_type, uint32_t cresp, uint32_t state) {
  return Cache_table_transition(kVictimTransitions, snoop_type, cresp, state);
}

// Takes the directory gate, then the set gate, then decides the answer, and last reserves the
// intervention slot. Every retry path leaves whatever gates it took, so a retried transaction
// holds nothing here.
int CO_Get_Snoop_Response_victim(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t type = args->snoop_type;
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  uint32_t slots = 0;
  uint32_t* responses = Responses(cache, &slots);
  auto answer = [&](uint32_t r) {
    // The other slots are overwritten too, so that no answer of an earlier transaction remains in
    // them.
    for (uint32_t i = 0; i < slots; i++) responses[i] = i == 0 ? r : static_cast<uint32_t>(CACHE_RESP_NULL);
    return static_cast<int>(r);
  };
  if (!Enter(&cache->dir_cpu_gate)) return answer(CACHE_RESP_RSC_RTY);
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  tsim_gate* set_gate = SetGate(cache, line_address);
  // The set gate is tried, never waited for. Its holder may need the directory gate to finish its
  // second step, so waiting here with that gate held could leave both stuck.
  if (!gate_try_enter(set_gate)) {
    gate_leave(&cache->dir_cpu_gate);
    return answer(CACHE_RESP_RSC_RTY);
  }
  uint32_t r = CACHE_RESP_NULL;
  // The line is already in one of the cache's queues, so the directory is not consulted. A clean
  // or flush is told MOD, and any other type must come back later.
  if (CacheQueue_pending_entry(cache, line_address)) {
    r = type == SNOOP_CLEAN || type == SNOOP_FLUSH ? CACHE_RESP_MOD : CACHE_RESP_RETRY;
  } else {
    uint32_t state = cs_State_Invalid;
    const int line = cs_find_real(cache->store, line_address, &state, nullptr);
    if (line == -1) state = cs_State_Invalid;
    // The state numbers are taken in order: past O is unknown, then invalid, M or S, and last the
    // two states that the L3 does not expect to hold.
    if (state > kStateO) {
      FATAL_ERROR(__FILE__, __LINE__, "Unknown cache state in L3!\n");
    } else if (state == cs_State_Invalid) {
      r = AbsentAnswer(cache, type);
    } else if (state == cs_State_M || state == cs_State_S) {
      r = HeldAnswer(cache, type, line, line_address, args->snoop_length);
    } else if (state == kStateTrem) {
      FATAL_ERROR(__FILE__, __LINE__, "Data in L3 should not be in state Trem yet\n");
    } else {
      FATAL_ERROR(__FILE__, __LINE__, "Data in L3 should not be in state O yet\n");
    }
  }
  // A good answer still becomes RSC-RTY when no intervention slot is free or the list already has
  // a block of this set. For example, MODINTV with a full list goes out as RSC-RTY. A push that
  // HeldAnswer has scheduled is not taken back.
  if (IsRetry(r) || !intv_slot_available(cache) || intv_slot_contains_set_for(cache, line_address)) {
    gate_leave(set_gate);
    gate_leave(&cache->dir_cpu_gate);
    return answer(IsRetry(r) ? r : static_cast<uint32_t>(CACHE_RESP_RSC_RTY));
  }
  // The set stays held, with the block in the intervention list, until
  // the second step (or the castout after an L3ACK).
  Cache_intervention_add(cache, line_address);
  // Only the directory gate is left here, so that other sets can be looked up while this one waits
  // for its combined response.
  gate_leave(&cache->dir_cpu_gate);
  return answer(r);
}

// Turns the combined response into a table entry, applies it to the line, and then releases what
// the first step kept, except after L3ACK.
int CO_Set_Snoop_Result_victim(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t type = args->snoop_type;
  const uint32_t cresp = args->cresp;
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  uint32_t slots = 0;
  // Slot 0 is shared by all transactions of this cache, and another first step would overwrite it,
  // so this must run before one does.
  const uint32_t my_resp = Responses(cache, &slots)[0];
  if (IsRetry(my_resp)) return 0;
  // Unlike the first step, this goes on even when the gate could not be entered, because the state
  // change and the release of the set must still happen.
  const bool entered = Enter(&cache->dir_cpu_gate);
  uint32_t state = cs_State_Invalid;
  // The line is looked up afresh, since a push scheduled in the first step may have removed it.
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  if (line == -1) state = cs_State_Invalid;
  uint32_t entry;
  if (cresp == CACHE_RESP_MODINTV) {
    if (line == -1) {
      // With no line present this entry has no effect: the state branch below acts only on a line
      // that was found.
      entry = cs_State_M;
    } else if (state == cs_State_M) {
      entry = Cache_victim_transition(type, cresp, state);
    } else {
      FATAL_ERROR(__FILE__, __LINE__, "Can't handle this right now\n");
      entry = cs_State_Invalid;
    }
  } else {
    entry = Cache_victim_transition(type, cresp, state);
  }
  if (!IsRetry(cresp)) Cache_count_event(cache, CACHE_EV_SNOOP_COUNT, 1);
  auto abandon = [&] {
    AbandonLine(cache, line, line_address, nullptr, 0);
    Cache_count_event(cache, CACHE_EV_SNOOP_INVALIDATE_COUNT, 1);
  };
  // The chain relies on the value ranges: states come first, then the unexpected mark, the supply
  // codes and the codes for a push that is due.
  if (entry == cs_State_Invalid) {
    if (line != -1) abandon();
  } else if (entry <= cs_State_SL) {
    if (line != -1) cs_set_state(cache->store, line, line_address, entry);
  } else if (entry == SNOOP_UNEXPECTED) {
    // A present line keeps its state.
    WARNING(2,
            "L3: Unexpected snoop transition.  Snoop Type: %d, Snoop Response: %d, My Response: %d, Current Cache "
            "State: %d",
            static_cast<int>(type), static_cast<int>(cresp), static_cast<int>(my_resp), static_cast<int>(state));
  } else if (entry >= SNOOP_SUPPLY_INVALIDATE && entry <= SNOOP_SUPPLY_S) {
    Cache_count_event(cache, CACHE_EV_SNOOP_INTERVENTION_COUNT, 1);
    if (Cache_charges_delays(cache)) Cache_charge(cache, cache->data_delay);
    if (line != -1) {
      // The data must be copied before the line is abandoned or its state changed. Without a
      // buffer the copy is skipped, but the state still changes.
      if (args->buffer) SupplyLine(cache, line, line_address, args->buffer, args->snoop_length);
      if (entry == SNOOP_SUPPLY_INVALIDATE) abandon();
      else if (entry == SNOOP_SUPPLY_T) cs_set_state(cache->store, line, line_address, cs_State_M);
      else if (entry == SNOOP_SUPPLY_S) cs_set_state(cache->store, line, line_address, cs_State_S);
    }
  } else if (entry >= SNOOP_PUSH_DUE_FIRST && entry <= SNOOP_PUSH_DUE_LAST) {
    // Nothing is pushed at this point; HeldAnswer has already made any push, so this entry is
    // reported and the line is left alone.
    WARNING(2,
            "L3: Unexpected snoop transition.  Pushes should happen on GetSnoopResponse. Snoop Type: %d, Snoop "
            "Response: %d, Current Cache State: %d",
            static_cast<int>(type), static_cast<int>(cresp), static_cast<int>(state));
  }
  // After L3ACK the slot and the set stay held for the castout.
  if (cresp != CACHE_RESP_L3ACK && Cache_intervention_remove(cache, line_address))
    gate_leave(SetGate(cache, line_address));
  // A second tag delay, for the directory update, charged while the directory gate is still held.
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  if (entered) gate_leave(&cache->dir_cpu_gate);
  return 0;
}

// Finishes what an L3ACK began. Whether the data replace a held copy, go in as a new line or are
// absent, the intervention slot and the set gate are released at the end.
int CO_Accept_Castout_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  const int held = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (held != -1) {
    FATAL_ERROR(__FILE__, __LINE__,
                "Block already in victim cache but should not be if it is being evicted from above\n");
    // The castout's data are the newest: they replace the copy held,
    // rather than going in as a second copy of the block.
    if (args->buffer) {
      const bool entered = Enter(&cache->dir_cpu_gate);
      cs_insert(cache->store, held, line_address, line_address, args->buffer, cs_State_M);
      if (entered) gate_leave(&cache->dir_cpu_gate);
    }
  } else if (args->buffer) {
    Set_Cache_Queue_Stat(cache, CACHE_QUEUE_CO);
    tsim_gate* coq = &cache->castout_queue.slots;
    // Within a job this waits until a castout machine is free; between runs it fails at once if
    // all are busy, and the line takes the path to memory below.
    if (Enter(coq)) {
      counter_increment(&cache->castout_queue.counter);
      if (Cache_charges_delays(cache)) Cache_charge(cache, cache->data_delay);
      // The insertion gives the castout machine back, or passes it on to
      // the castout of a modified victim.
      insertLineIntoCache(cache, nullptr, line_address, line_address, args->buffer, cs_State_M, 0, -1);
    } else {
      // Between runs with every castout machine busy: the line goes to
      // memory rather than being lost.
      MemoryClient client{};
      // Only the MCM is filled in; every other field of the client stays zero.
      client.mcm = cache->mcm;
      PA_copy_buffer_directly_to(&client, line_address, args->buffer, cache->line_size, 0);
    }
  }
  // The gate is left only if the block was in the intervention list, so a call without a matching
  // first step does not leave a gate it never entered.
  if (Cache_intervention_remove(cache, line_address)) gate_leave(SetGate(cache, line_address));
  return 0;
}

// The L3 is read from the first handle of the hierarchy; a missing MCM, missing caches or an empty
// handle list gives none.
CacheImp_s* Cache_victim_of(const CacheImp_s* cache) {
  if (!cache || !cache->mcm || !cache->mcm->caches) return nullptr;
  const CacheHierarchy* h = cache->mcm->caches;
  return h->handle_count ? h->handles[0].l3 : nullptr;
}

// Runs the first step up to four times, then the second step and, for an accepted castout, the
// insertion. If the last try is still a retry, the second step returns at once and the caller gets
// that retry.
uint32_t Cache_victim_untimed(CacheImp_s* l3, uint32_t snoop_type, uint64_t line_address, uint8_t* buffer) {
  if (!l3) return CACHE_RESP_NULL;
  line_address = cs_line_base(l3->store, line_address);
  CacheOpArgs args{};
  args.snoop_type = snoop_type;
  args.line_address = line_address;
  // A whole line is asked for, so a held line is supplied by intervention only if the line size
  // equals the coherence block size; otherwise it is pushed and the next try asks again.
  args.snoop_length = l3->line_size;
  args.snoop_wimg = MEM_WIMG_M;
  uint32_t answer = CACHE_RESP_RETRY;
  // A castout or push of the line that the L3 has under way reaches memory
  // before the line is asked for again.
  for (int tries = 0; tries < 4 && IsRetry(answer); tries++) {
    // Waiting needs a job; between runs the tries follow each other directly.
    if (tsim_current_job()) Cache_wait_line_free(l3, line_address);
    answer = static_cast<uint32_t>(CO_Get_Snoop_Response_victim(l3, &args));
  }
  args.cresp = answer;
  // The buffer is passed on only when the L3 supplies data. In a castout it holds the caller's own
  // line, which the second step must not overwrite.
  args.buffer = answer == CACHE_RESP_MODINTV ? buffer : nullptr;
  CO_Set_Snoop_Result_victim(l3, &args);
  // The second step kept the slot and the set after L3ACK; this dispatch stores the line and
  // releases them.
  if (snoop_type == SNOOP_CASTOUT && answer == CACHE_RESP_L3ACK) {
    CacheOpArgs castout{};
    castout.line_address = line_address;
    castout.buffer = buffer;
    Cache_dispatch(l3, SLOT_CO_Accept_Castout, &castout);
  }
  // What a push of the first step wrote is in memory when the caller reads.
  if (tsim_current_job()) Cache_wait_line_free(l3, line_address);
  return answer;
}
