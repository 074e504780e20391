// The read-claim machine: a request takes its block's set gate and one RC
// machine (the GateBox), pays the tag access, then looks the block up and
// serves a hit from the line store or fetches, claims and inserts the line
// from below. Write-through caches pass their writes down and leave their
// GateBox to the level below.
#include "common/caches/cache_rc.h"

#include <cstring>
#include <vector>

#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_jobs.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/caches/cache_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// The answer goes to pgate_enter in schedule_RC_Request, 1 for these five types and 0 for the
// rest. Zeroing, storing, flushing and ICBI requests therefore enter the main gate as non-reads.
bool IsRead(uint32_t type) {
  return type == RC_SIZED_READ || type == RC_READ_BYTES || type == RC_READ_RESERVE || type == RC_LOAD_LINE ||
         type == RC_RELOAD_LINE;
}

// Insertion asks this question again when it decides whether a castout machine must be given back,
// so the code that reserves one has to use the same test.
bool StoreThrough(const CacheImp_s* cache) { return (cache->flags & CACHE_FLAG_STORE_THROUGH) != 0; }

// Without a simulator both ends of an interval read 0, so the miss time added for it is 0 too.
uint64_t Now(const CacheImp_s* cache) { return cache->sim ? tsim_now(cache->sim) : 0; }

// Returns with the directory gate held on both paths; the caller must leave it.
void EnterDirectory(CacheImp_s* cache, int64_t sequence, const char* label) {
  // The gate is tried first just so that a wait shows up in the trace. A successful try already
  // holds the gate, so entering again is for the failed try alone.
  if (!gate_try_enter(&cache->dir_cpu_gate)) {
    CacheRC_trace(sequence, label, cache, "Blocking on dir_cpu gate.");
    gate_enter(&cache->dir_cpu_gate);
  }
  CacheRC_trace(sequence, label, cache, "Acquired dir_cpu gate.");
}

// The directory lookup of the reads and writes.
int Lookup(CacheImp_s* cache, const MemAccess* access, uint64_t line_address, uint32_t* state, int64_t sequence,
           const char* label) {
  // The directory gate covers the lookup and nothing after it. The line index and state are used
  // once it has been left, while the request still holds its set gate.
  EnterDirectory(cache, sequence, label);
  const int line = cs_lookup(cache->store, access->ea, line_address, state);
  gate_leave(&cache->dir_cpu_gate);
  return line;
}

// A castout machine for the victim the fill may evict.
void ReserveCastout(CacheImp_s* cache, int64_t sequence, const char* label) {
  // Does nothing in a cache without castout entries. ReleaseCastout makes the same test, which
  // keeps the gate and the counter balanced in both kinds of cache.
  tsim_gate* coq = &cache->castout_queue.slots;
  if (!cache->castout_queue.entries) return;
  Set_Cache_Queue_Stat(cache, CACHE_QUEUE_CO);
  if (!gate_try_enter(coq)) {
    // The acquire event is started and stopped only when the machine has to be waited for, so an
    // immediate grant adds nothing to it.
    const uint64_t acquire = cache->service_events[CACHE_EV_CO_MACHINE_ACQUIRE];
    ST_EVENT_Start(nullptr, acquire);
    CacheRC_trace(sequence, label, cache, "Blocking on coq gate.");
    gate_enter(coq);
    ST_EVENT_Stop(nullptr, acquire);
  }
  CacheRC_trace(sequence, label, cache, "Acquired coq gate.");
  counter_increment(&cache->castout_queue.counter);
}

// Undoes ReserveCastout when the reserved machine turns out not to be needed: the victim was clean
// or unused, the claim failed, or the line was already in place. A machine that went with
// schedule_CastOut_Line must not be released here as well.
void ReleaseCastout(CacheImp_s* cache, int64_t sequence, const char* label) {
  if (!cache->castout_queue.entries) return;
  gate_leave(&cache->castout_queue.slots);
  counter_decrement(&cache->castout_queue.counter);
  CacheRC_trace(sequence, label, cache, "Released coq gate.");
}

void DataDelay(CacheImp_s* cache, int64_t sequence, const char* label) {
  CacheRC_trace(sequence, label, cache, "Begin data delay.");
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->data_delay);
  CacheRC_trace(sequence, label, cache, "Finish data delay.");
}

// Converts simulator time into cycles of the base clock. With a start of 1000, a present time of
// 1600 and a scale of 4, the event grows by 600 / 4 = 150.
void AddMissTime(CacheImp_s* cache, uint64_t start) {
  const uint64_t now = Now(cache);
  const time_domain* clock = cache->mcm && cache->mcm->machine ? cache->mcm->machine->base_domain : nullptr;
  // A missing clock or a scale of zero counts as 1, which keeps the division below defined.
  const uint64_t scale = clock && clock->scale ? clock->scale : 1;
  Cache_count_event(cache, CACHE_EV_MISS_TIME, (now - start) / scale);
}

// Drops or casts out a present line, for a request that must go below.
void DropForBelow(CacheImp_s* cache, int line, uint64_t line_address, uint32_t state, int64_t sequence) {
  // The castout machine is taken before the castout is scheduled, the same order as in a fill,
  // where the caller of insertLineIntoCache has already reserved one.
  if (cs_state_is_dirty(state) && cache->castout_queue.entries) {
    ReserveCastout(cache, sequence, "RC_machine");
    schedule_CastOut_Line(cache, nullptr, line, line_address, sequence);
  } else {
    cs_replace_state(cache->store, line, line_address, nullptr, cs_State_Invalid);
  }
}

// Whether the caches keep the processors' reservations (the modes that
// charge the caches' delays); below them the processor keeps its own.
bool CachesKeepReservations(const CacheImp_s* cache) { return Cache_charges_delays(cache); }

// A load-and-reserve: the processor's record joins the cache's list, so that
// a claim of the line by another cache revokes the reservation. Where the
// caches keep reservations it is set now, with the line in place; elsewhere
// the processor set it before the read, and setting it again here could
// outlive a revocation made meanwhile.
void SetReservation(CacheImp_s* cache, const RcCall& call) {
  if (!call.client) return;
  // Joining the list comes before setting the reservation, so a set reservation belongs to a
  // record this cache already knows about.
  Cache_list_reservation(cache, call.client);
  // A line fill from an upper cache brings the reserved address in reserve_address; a request that
  // reads for itself uses the real address of its access.
  if (CachesKeepReservations(cache))
    Cache_set_reservation(cache, call.client, call.reserve ? call.reserve_address : call.access->ra);
}

// A store-conditional's reservation, checked where the write lands; a lost
// one is released.
bool ReservationHeld(CacheImp_s* cache, const RcCall& call) {
  // A request without a client has no reservation to lose, so the write is let through.
  if (!call.client) return true;
  Cache_list_reservation(cache, call.client);
  if (Cache_check_reservation(cache, call.client, call.access->ra)) return true;
  Cache_release_reservation(cache, call.client);
  return false;
}

// The tag write of an inserted line. It is charged once the request's data
// are in place, so that no snoop sees the line between its fill and its
// update.
void InsertTagDelay(CacheImp_s* cache, int64_t sequence) {
  // The trace carries the label of insertLineIntoCache although the charge is made later, by the
  // request that inserted the line.
  CacheRC_trace(sequence, "insertLineIntoCache", cache, "Begin tag delay.");
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  CacheRC_trace(sequence, "insertLineIntoCache", cache, "Finished tag delay.");
}

// Hands the data over in the form the request asked for: a value, a run of bytes, or a whole line
// with its state. A sized or byte read with no destination copies nothing; whole lines take the
// default branch.
void Deliver(CacheImp_s* cache, const RcCall& call, int line, uint64_t line_address) {
  const MemAccess* a = call.access;
  switch (call.type) {
    case RC_SIZED_READ:
      if (call.value_location)
        *call.value_location = cs_read_value(cache->store, line, a->ea, a->ra, static_cast<uint32_t>(a->length));
      break;
    case RC_READ_BYTES:
    case RC_READ_RESERVE:
      if (call.buffer) cs_read_bytes(cache->store, line, a->ea, a->ra, call.buffer, static_cast<uint32_t>(a->length));
      break;
    default: {
      const uint32_t state = cs_read_line(cache->store, line, line_address, call.buffer);
      // With shared_only the upper cache is told S, whatever state the line has here. A line held
      // in E here is thus reported as S above, while the copy here is not changed by this step.
      if (call.result) *call.result = call.shared_only ? static_cast<uint32_t>(cs_State_S) : state;
      break;
    }
  }
}

// C: reads of a value, of bytes or of a whole line for an upper cache.
int Read(CacheImp_s* cache, const RcCall& call, uint64_t line_address, bool reserve) {
  const MemAccess* a = call.access;
  const int64_t seq = call.sequence;
  const char* label = "RC_machine Read";
  uint32_t state = 0;
  int line = Lookup(cache, a, line_address, &state, seq, label);
  // Reservations are kept at L2, so another level must not answer a reserving read from its own
  // copy. The copy is dropped and the read continues as a miss, which carries the reservation
  // down.
  if (line != -1 && reserve && cache->level != CACHE_LEVEL_L2) {
    DropForBelow(cache, line, line_address, state, seq);
    line = -1;
  }
  // The state a reloaded line is inserted with. E stands when the line was not in the cache;
  // otherwise the value returned by the invalidation below replaces it.
  uint32_t remembered = cs_State_E;
  if (call.type == RC_RELOAD_LINE) {
    if (line == -1) {
      WARNING(2, "Reload Line request but line not currently in cache.");
    } else {
      remembered = cs_replace_state(cache->store, line, line_address, nullptr, cs_State_Invalid);
      // Treating the line as absent sends a reload through the miss path even though its block was
      // just found.
      line = -1;
    }
  }
  if (line != -1) {
    Cache_count_event(cache, CACHE_EV_READ_HIT, 1);
    CacheRC_trace(seq, label, cache, "Read HIT.");
    // The reservation is set before the data are copied out and before the data delay, so a claim
    // that arrives during the delay finds it in place.
    if (reserve && cache->level == CACHE_LEVEL_L2) SetReservation(cache, call);
    Deliver(cache, call, line, line_address);
    DataDelay(cache, seq, label);
    return 0;
  }
  // Taken before the castout machine is reserved, so a wait for that machine counts as miss time.
  const uint64_t start = Now(cache);
  Cache_count_event(cache, CACHE_EV_READ_MISS, 1);
  EmitMiss(cache, a, a->kind, 0, 1);
  CacheRC_trace(seq, label, cache, "Read MISS.");
  // A write-through cache reserves no machine, and insertLineIntoCache gives none back for it. If
  // one of the two tests changes, the other must change with it, or the castout gate is left once
  // too often or too seldom.
  if (!StoreThrough(cache)) ReserveCastout(cache, seq, label);
  CacheLineBuffer fill(cache->line_size);
  // The state to insert if the level below writes nothing through state_out.
  uint32_t new_state = cs_State_E;
  CacheOpArgs down{};
  down.requester = call.upper;
  down.client = call.client;
  down.access = call.access;
  // A reload reads from the line of the second address, yet the data are inserted under
  // line_address, the block of the request itself.
  down.line_address = call.type == RC_RELOAD_LINE ? cs_line_base(cache->store, call.address2) : line_address;
  down.buffer = fill.data();
  down.state_out = &new_state;
  down.request_flag = call.shared_only;
  down.sequence = seq;
  // The fill of a load-and-reserve carries the reservation to the level
  // that keeps it.
  down.reserve = reserve && cache->level != CACHE_LEVEL_L2 ? 1u : 0u;
  // Passed on unchanged through several levels, so the level that sets the reservation sees the
  // address of the first request and not that of an intermediate fill.
  down.reserve_address = call.reserve ? call.reserve_address : a->ra;
  Cache_dispatch(cache, SLOT_CO_Get_Line_Read_bottom, &down);
  // Write updates a write-through copy in place only when its state is S, so lines of such a cache
  // are filled as S when it holds data.
  if ((cache->flags & CACHE_FLAG_DATA) && StoreThrough(cache)) new_state = cs_State_S;
  // Comes after the choice of S above, so the remembered state wins for a reload.
  if (call.type == RC_RELOAD_LINE) new_state = remembered;
  // A replacement class of -1 selects no mask, so the victim may come from any way the store
  // allows.
  line = insertLineIntoCache(cache, call.upper, a->ea, line_address, fill.data(), new_state, seq, -1);
  if (line == -1) return 0;
  if (reserve && cache->level == CACHE_LEVEL_L2) SetReservation(cache, call);
  Deliver(cache, call, line, line_address);
  // Charged after Deliver, as the data must be in place before the job can wait.
  InsertTagDelay(cache, seq);
  AddMissTime(cache, start);
  return 0;
}

// A sized write takes its bytes from store_value; the other writes take them from the buffer, and
// without a buffer the line is left as it is.
void WriteData(CacheImp_s* cache, const RcCall& call, int line) {
  const MemAccess* a = call.access;
  if (call.type == RC_SIZED_WRITE)
    cs_write_value(cache->store, line, a->ea, a->ra, call.store_value, static_cast<uint32_t>(a->length));
  else if (call.buffer)
    cs_write_bytes(cache->store, line, a->ea, a->ra, call.buffer, static_cast<uint32_t>(a->length));
}

// E: writes of a value or of bytes; conditional and MFC writes.
int Write(CacheImp_s* cache, const RcCall& call, uint64_t line_address, bool conditional, int set) {
  // Returns 0 when the write was done here, 4 when a store-conditional had lost its reservation,
  // and otherwise the result of the level below.
  const MemAccess* a = call.access;
  const int64_t seq = call.sequence;
  const char* label = "RC_machine Write";
  uint32_t state = 0;
  int line = Lookup(cache, a, line_address, &state, seq, label);
  // Conditional and MFC writes are settled at L2, not on a copy at another level. The copy is
  // removed first, with a castout if it is dirty and the cache has a castout queue.
  if (line != -1 && (conditional || call.type == RC_WRITE_MFC) && cache->level != CACHE_LEVEL_L2) {
    DropForBelow(cache, line, line_address, state, seq);
    line = -1;
    // Without this reset the old state would still describe the dropped line in the tests that
    // follow.
    state = cs_State_Invalid;
  }
  if (StoreThrough(cache)) {
    // E.5: update a shared copy, pass the write down; the level below gives
    // this cache's GateBox back.
    if (line != -1 && conditional && state == cs_State_S) {
      // The block above has already dropped such a copy at the other levels, so this is reached at
      // L2. The level below decides the outcome, and updating the copy first would leave the bytes
      // of a failed store in it.
      cs_replace_state(cache->store, line, line_address, nullptr, cs_State_Invalid);
      line = -1;
    }
    // The hit updates the local copy, but the write still goes below: both branches join at the
    // dispatch.
    if (line != -1 && state == cs_State_S) {
      Cache_count_event(cache, CACHE_EV_WRITE_HIT, 1);
      CacheRC_trace(seq, label, cache, "Write HIT.");
      WriteData(cache, call, line);
      DataDelay(cache, seq, label);
    } else {
      Cache_count_event(cache, CACHE_EV_WRITE_MISS, 1);
      EmitMiss(cache, a, a->kind, 0, 0);
      CacheRC_trace(seq, label, cache, "Write Miss.");
      if (line != -1) {
        // A copy in another state than S cannot be updated in place.
        cs_replace_state(cache->store, line, line_address, nullptr, cs_State_Invalid);
      }
      // With more than one colour the block may sit in a set that belongs to another effective
      // address, where this lookup did not see it. The eviction names the block by its line
      // address and is sent only when the cache has the operation.
      if (cs_colour_count(cache->store) > 1) {
        CacheOpArgs evict{};
        evict.line_address = line_address;
        if (Cache_has_operation(cache, SLOT_CO_Evict_Line)) Cache_dispatch(cache, SLOT_CO_Evict_Line, &evict);
      }
    }
    // The queue slot is given back here because Process returns early for these writes. The set
    // gate and the RC machine stay held while the write goes down.
    CacheQueue_release_slot(&cache->rc_queue, line_address);
    CacheOpArgs down{};
    down.requester = cache;
    down.client = call.client;
    down.access = call.access;
    down.value = call.store_value;
    down.buffer = call.buffer;
    down.sequence = seq;
    down.request_flag = conditional ? 1u : 0u;
    // Process in the level below leaves this cache's GateBox once it holds its own, so a later
    // write to the same set cannot overtake this one between the two levels.
    down.release_caller = cache;
    const int slot = call.type == RC_SIZED_WRITE ? SLOT_CO_Sized_Write_bottom : SLOT_CO_Write_bottom;
    const int result = Cache_dispatch(cache, slot, &down);
    if (cache->bottom == CACHE_BOTTOM_MEMORY) {
      // Memory below gives nothing back: the GateBox is left here.
      CacheRC_trace(seq, "RC_machine", cache, "Leaving GateBox after the write below.");
      gate_leave(pgatebox_gate(&cache->gatebox, set));
      pgate_leave(pgatebox_main(&cache->gatebox));
    }
    return result;
  }
  // E.3: a write-back cache.
  if (conditional && cache->level == CACHE_LEVEL_L2 && !ReservationHeld(cache, call)) return 4;
  // An S copy does not count as a hit: the line may be present and still need a claim from below
  // before it can be changed.
  const bool hit = line != -1 && (state == cs_State_M || state == cs_State_Mu || state == cs_State_E);
  uint64_t start = 0;
  bool inserted = false;
  if (hit) {
    Cache_count_event(cache, CACHE_EV_WRITE_HIT, 1);
    CacheRC_trace(seq, label, cache, "Write HIT.");
  } else {
    start = Now(cache);
    Cache_count_event(cache, CACHE_EV_WRITE_MISS, 1);
    EmitMiss(cache, a, a->kind, 0, 0);
    CacheRC_trace(seq, label, cache, "Write Miss.");
    ReserveCastout(cache, seq, label);
    CacheLineBuffer fill(cache->line_size);
    uint32_t new_state = cs_State_M;
    // All ones means that no line was named. The level below sets the index when the line to write
    // is already in this cache, and then nothing needs to be inserted.
    uint64_t index = ~uint64_t{0};
    uint32_t status = 0;
    CacheOpArgs down{};
    down.requester = call.upper;
    down.client = call.client;
    down.access = call.access;
    down.line_address = line_address;
    down.buffer = fill.data();
    down.state_out = &new_state;
    down.index_out = &index;
    down.status_out = &status;
    down.request_flag = conditional ? 1u : 0u;
    down.sequence = seq;
    const int result = Cache_dispatch(cache, SLOT_CO_Get_Line_Write_bottom, &down);
    if (result == 0 && index == ~uint64_t{0}) {
      line = insertLineIntoCache(cache, call.upper, a->ea, line_address, fill.data(), new_state, seq, -1);
      if (line == -1) return 0;
      inserted = true;
    } else {
      ReleaseCastout(cache, seq, "RC machine Write");
      if (result != 0) return result;
      line = static_cast<int>(index);
    }
    // The claim may have waited: the reservation is checked again.
    if (conditional && cache->level == CACHE_LEVEL_L2 && !ReservationHeld(cache, call)) {
      // The store fails but the fetched line stays in the cache, so its tag write is still
      // charged.
      if (inserted) InsertTagDelay(cache, seq);
      return 4;
    }
  }
  // E.4: the update.
  if ((conditional || call.type == RC_WRITE_MFC) && call.client) Cache_release_reservation(cache, call.client);
  // The writer's client is passed along so that the call can tell its reservation from those of
  // the others.
  Cache_revoke_other_reservations(cache, call.client, a->ra);
  WriteData(cache, call, line);
  // Mu is kept as it is; a line in E, or one just claimed, becomes M so that its data are cast out
  // later.
  if (cs_line_state(cache->store, line) != cs_State_Mu) cs_set_state(cache->store, line, line_address, cs_State_M);
  // Done after the new bytes are in the line, so that an upper cache which fetches the line again
  // gets them.
  Cache_evict_from_uppers(cache, call.upper, line);
  if (inserted) InsertTagDelay(cache, seq);
  DataDelay(cache, seq, label);
  // The start time is set on the miss path alone; after a hit it is still 0 and would add the
  // whole run time.
  if (!hit) AddMissTime(cache, start);
  return 0;
}

// F: a line of zeros.
int ZeroLine(CacheImp_s* cache, const RcCall& call, uint64_t line_address) {
  const MemAccess* a = call.access;
  const int64_t seq = call.sequence;
  uint32_t state = 0;
  int line = cs_lookup(cache->store, a->ea, line_address, &state);
  CacheLineBuffer zeros(cache->line_size);
  std::memset(zeros.data(), 0, cache->line_size);
  const uint64_t start = Now(cache);
  if (StoreThrough(cache)) {
    // A shared copy can take the zeros in place, as in Write. A copy in another state is dropped,
    // and the zeroing goes below in both cases.
    if (line != -1 && state == cs_State_S) {
      cs_insert(cache->store, line, a->ea, line_address, zeros.data(), cs_State_S);
    } else {
      // Hits and misses are counted only for accesses that have an owner; the zeroing itself does
      // not depend on it.
      if (a->owner) {
        Cache_count_event(cache, CACHE_EV_WRITE_MISS, 1);
        EmitMiss(cache, a, a->kind, 0, 0);
      }
      if (line != -1) cs_replace_state(cache->store, line, line_address, nullptr, cs_State_Invalid);
    }
    // Unlike the writes, this request names no release_caller. Process keeps the GateBox until the
    // level below returns and then leaves it here.
    CacheOpArgs down{};
    down.requester = cache;
    down.client = call.client;
    down.access = call.access;
    down.line_address = line_address;
    down.sequence = seq;
    if (Cache_has_operation(cache, SLOT_CO_Zero_Line_bottom)) Cache_dispatch(cache, SLOT_CO_Zero_Line_bottom, &down);
    return 0;
  }
  // As in Write, an S copy needs a claim first and takes the miss path with its line index still
  // valid.
  const bool hit = line != -1 && (state == cs_State_M || state == cs_State_Mu || state == cs_State_E);
  bool inserted = false;
  if (hit) {
    if (a->owner) Cache_count_event(cache, CACHE_EV_WRITE_HIT, 1);
  } else {
    if (a->owner) {
      Cache_count_event(cache, CACHE_EV_WRITE_MISS, 1);
      EmitMiss(cache, a, a->kind, 0, 0);
    }
    ReserveCastout(cache, seq, "RC_machine Zero");
    uint32_t new_state = cs_State_M;
    uint64_t index = ~uint64_t{0};
    // With the locked-line flag nothing is claimed below: the index stays all ones, and an absent
    // line is inserted straight away.
    if (!(cache->flags & CACHE_FLAG_LOCKED_LINE)) {
      CacheLineBuffer fill(cache->line_size);
      uint32_t status = 0;
      CacheOpArgs down{};
      down.requester = call.upper;
      down.client = call.client;
      down.access = call.access;
      down.line_address = line_address;
      down.buffer = fill.data();
      down.state_out = &new_state;
      down.index_out = &index;
      down.status_out = &status;
      down.sequence = seq;
      Cache_dispatch(cache, SLOT_CO_Get_Line_Write_bottom, &down);
    }
    if (line == -1 && index == ~uint64_t{0}) {
      // The zeros are inserted and not the fetched bytes, since the whole line is overwritten
      // anyway; the fetch served to claim the line.
      line = insertLineIntoCache(cache, call.upper, a->ea, line_address, zeros.data(), cs_State_M, seq, -1);
      if (line == -1) return 0;
      inserted = true;
    } else {
      ReleaseCastout(cache, seq, "RC_machine Zero");
      if (line == -1) line = static_cast<int>(index);
    }
  }
  // Needed for a hit and for a line claimed in place, which still hold their old data. For a line
  // just inserted it repeats the same contents and state.
  cs_insert(cache->store, line, a->ea, line_address, zeros.data(), cs_State_M);
  Cache_evict_from_uppers(cache, call.upper, line);
  Cache_revoke_other_reservations(cache, call.client, a->ra);
  if (inserted) InsertTagDelay(cache, seq);
  if (!hit) AddMissTime(cache, start);
  return 0;
}

// G: the newest data of the line go below; a flush also drops it.
int StoreOrFlush(CacheImp_s* cache, const RcCall& call, uint64_t line_address, bool flush) {
  // Taken before the kind of bottom is known. The bus path makes its snoop call with the gate
  // held, while the other path leaves it after the lookup.
  gate_enter(&cache->dir_cpu_gate);
  if (cache->bottom == CACHE_BOTTOM_BUS) {
    // The line's new state here, then its store or flush on the bus, which
    // reaches the copies in the other caches too.
    CacheLineBuffer data(cache->line_size);
    return flush ? CO_snoop_flush_line(cache, call.client, line_address, data.data())
                 : CO_snoop_store_line(cache, call.client, line_address, line_address, data.data());
  }
  uint32_t state = 0;
  // Searches by real address alone, so the copy is found whatever effective address it was loaded
  // under.
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  gate_leave(&cache->dir_cpu_gate);
  CacheLineBuffer data(cache->line_size);
  if (line != -1) {
    if (flush)
      AbandonLine(cache, line, line_address, data.data(), call.sequence);
    else
      cs_read_line(cache->store, line, line_address, data.data());
  }
  // The state was read before AbandonLine ran, so it still tells whether a line that has just been
  // flushed was dirty. Clean or absent lines send nothing down.
  if (line != -1 && cs_state_is_dirty(state)) {
    // After a store the line stays, but its data are going below, so it is no longer marked as
    // modified and need not be cast out for them again.
    if (!flush) cs_set_state(cache->store, line, line_address, cs_State_E);
    CacheOpArgs down{};
    down.requester = cache;
    down.client = call.client;
    down.line_address = line_address;
    down.buffer = data.data();
    // The level below is given the state the line had before it was stored or flushed, not its
    // state now.
    down.value = state;
    down.sequence = call.sequence;
    Cache_dispatch(cache, SLOT_CO_Push_Line_bottom, &down);
  }
  return 0;
}

// Runs with the set gate and the RC machine already taken by schedule_RC_Request, either in the
// same job or later from the RC port. It leaves both at the end, except for write-through writes,
// where Write or the level below does so.
int Process(CacheImp_s* cache, const RcCall& call) {
  const MemAccess* a = call.access;
  const uint64_t line_address = cs_line_base(cache->store, a->ra);
  // Must give the same set as in schedule_RC_Request, since this number chooses the gate that is
  // left at the end.
  const int set = static_cast<int>(cs_request_set(cache->store, a->ea, line_address));
  // A load-and-reserve or store-conditional of the processor is marked on
  // its access record while it runs.
  const bool reserved_access = a->resv_class == 2;
  // A read reserves when its type says so, when a line fill from above carries a reservation, or
  // when it is a sized read whose access is marked.
  const bool reserve = call.type == RC_READ_RESERVE || call.reserve ||
                       (call.type == RC_SIZED_READ && reserved_access);
  // Up to CACHE_ONLY's neighbour the processor decides a store-conditional
  // itself, under its reservation gate, and the write lands as any other;
  // in the timed modes the caches keep the reservations.
  const bool conditional =
      call.type == RC_WRITE_CONDITIONAL || (call.type == RC_SIZED_WRITE && reserved_access && CachesKeepReservations(cache));
  CacheQueue_take_slot(&cache->rc_queue, line_address);
  // The caller's GateBox is given back only now, when this cache's own set gate and machine are
  // held, so the request holds at least one of the two throughout.
  if (call.release_caller) {
    CacheImp_s* caller = call.release_caller;
    CacheRC_trace(call.sequence, "RC_machine", caller, "Releasing caller's RC Machine (GateBox).");
    Cache_release_gatebox(caller, a->ea, a->ra, call.sequence);
  }
  int result = 0;
  bool through_write = false;
  switch (call.type) {
    case RC_SIZED_READ:
    case RC_READ_BYTES:
    case RC_READ_RESERVE:
    case RC_LOAD_LINE:
    case RC_RELOAD_LINE: result = Read(cache, call, line_address, reserve); break;
    case RC_SIZED_WRITE:
    case RC_WRITE_BYTES:
    case RC_WRITE_CONDITIONAL:
    case RC_WRITE_MFC:
      // Remembered because a write-through Write has already returned the queue slot and handed on
      // or left the GateBox by the time it returns.
      through_write = StoreThrough(cache);
      result = Write(cache, call, line_address, conditional, set);
      break;
    case RC_ZERO_LINE: result = ZeroLine(cache, call, line_address); break;
    case RC_STORE_LINE: result = StoreOrFlush(cache, call, line_address, false); break;
    case RC_FLUSH_LINE: result = StoreOrFlush(cache, call, line_address, true); break;
    case RC_ICBI: {
      const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
      // No buffer is passed and nothing is pushed below, so the line is simply dropped, unlike in
      // a flush.
      if (line != -1) AbandonLine(cache, line, line_address, nullptr, call.sequence);
      break;
    }
    default: FATAL_ERROR(__FILE__, __LINE__, "Undefined Request type: %d", static_cast<int>(call.type)); break;
  }
  // Going on would give the slot and both gates back a second time.
  if (through_write) return result;
  if (CacheRC_tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Leaving GateBox for cset %d.",
                  static_cast<ll>(call.sequence), "RC_machine", CacheRC_name(cache), set);
  CacheQueue_release_slot(&cache->rc_queue, line_address);
  gate_leave(pgatebox_gate(&cache->gatebox, set));
  pgate_leave(pgatebox_main(&cache->gatebox));
  return result;
}

}  // namespace

bool CacheRC_tracing() { return DebugFlag_IsOn(DEBUG_CACHES); }

// A cache without a store has an empty name, so it can still be traced.
const char* CacheRC_name(const CacheImp_s* cache) { return cache->store ? cache->store->name : ""; }

void CacheRC_trace(int64_t sequence, const char* label, const CacheImp_s* cache, const char* what) {
  if (CacheRC_tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. %s", static_cast<long long>(sequence), label,
                  CacheRC_name(cache), what);
}

// The set is worked out again from the addresses, with the geometry of the cache being released;
// the level below may divide its sets differently and cannot use its own number. The queue slot is
// not touched, as Write has returned it before passing the write down.
void Cache_release_gatebox(CacheImp_s* cache, uint64_t effective, uint64_t real, int64_t) {
  const uint64_t line_address = cs_line_base(cache->store, real);
  const int set = static_cast<int>(cs_request_set(cache->store, effective, line_address));
  gate_leave(pgatebox_gate(&cache->gatebox, set));
  pgate_leave(pgatebox_main(&cache->gatebox));
}

int schedule_RC_Request(CacheImp_s* cache, const RcCall& call) {
  const MemAccess* a = call.access;
  const uint64_t line_address = cs_line_base(cache->store, a->ra);
  const int set = static_cast<int>(cs_request_set(cache->store, a->ea, line_address));
  const bool trace = CacheRC_tracing();
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Entering GateBox for cache: %s cset %d.",
                  static_cast<ll>(call.sequence), "schedule_RC_Request", CacheRC_name(cache), set);
  Set_Cache_Queue_Stat(cache, CACHE_QUEUE_RC);
  // The set gate comes before the main gate, so a request waiting for a busy set does not occupy
  // an RC machine meanwhile.
  gate_enter(pgatebox_gate(&cache->gatebox, set));
  pgate_enter(pgatebox_main(&cache->gatebox), IsRead(call.type) ? 1u : 0u);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Entered GateBox for cache: %s cset %d.",
                  static_cast<ll>(call.sequence), "schedule_RC_Request", CacheRC_name(cache), set);
  // The tag time is charged with the directory gate held, which makes other users of the directory
  // wait for it. The lookup itself enters the gate again later, so the two are not one step.
  gate_enter(&cache->dir_cpu_gate);
  if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay);
  gate_leave(&cache->dir_cpu_gate);
  // Outside a simulator job the work is done at once, even if the caller did not ask for that.
  if (call.synchronous || !tsim_current_job()) return Process(cache, call);
  RC_Request_s* r = RC_Request_get(cache);
  r->cache = cache;
  r->type = call.type;
  r->word1 = call.shared_only;
  r->word2 = 0;
  r->sequence = call.sequence;
  r->upper = call.upper;
  r->client = call.client;
  r->line_address = line_address;
  r->line_address2 = call.address2;
  // The access is copied into the record, so the caller's own may end before the port runs. The
  // client, value location and data buffer are kept as pointers and must stay valid until the
  // request is finished.
  r->access = *a;
  r->store_value = call.store_value;
  r->value_location = call.value_location;
  r->data = call.buffer;
  r->word3 = 0;
  // The record carries no result pointer, reserve flag or reserve address, so a call that depends
  // on one of them has to be synchronous.
  r->result = nullptr;
  r->release_caller = call.release_caller;
  *static_cast<RC_Request_s**>(port_send_msg(&cache->rc_port, nullptr)) = r;
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                  "CRC#%lld: %s Scheduled asynchronous job for remainder of work for cache: %s.",
                  static_cast<ll>(call.sequence), "schedule_RC_Request", CacheRC_name(cache));
  // Here 0 means that the request was handed over, not that it has been done. The GateBox stays
  // held until Process has run in the port's job.
  return 0;
}

// The message holds a pointer to the record, hence the double indirection. The call is rebuilt
// from the record, and the result of Process is dropped because the requester has already been
// answered.
void* RC_port_func(tsim_port*, void* payload) {
  RC_Request_s* r = *static_cast<RC_Request_s**>(payload);
  CacheImp_s* cache = r->cache;
  // Fields the record does not carry stay zero: no result pointer and no reservation passed down.
  RcCall call{};
  call.upper = r->upper;
  call.client = r->client;
  call.access = &r->access;
  call.type = r->type;
  call.address2 = r->line_address2;
  call.value_location = r->value_location;
  call.store_value = r->store_value;
  call.shared_only = r->word1;
  call.synchronous = 1;
  call.buffer = r->data;
  call.release_caller = r->release_caller;
  call.sequence = r->sequence;
  Process(cache, call);
  // The record goes back last, because the call's access points into it.
  RC_Request_put(cache, r);
  return nullptr;
}

// Holds the directory gate from the check for the block to the insertion, so both see the same
// directory. In a write-back cache the caller must already have reserved a castout machine: a
// dirty victim takes it along, and the other outcomes give it back.
int insertLineIntoCache(CacheImp_s* cache, CacheImp_s* upper, uint64_t effective, uint64_t line_address,
                        const uint8_t* data, uint32_t state, int64_t sequence, int32_t replacement_class) {
  const char* label = "insertLineIntoCache";
  // All ways may be chosen unless an L2 request has a class from 1 to 7 with a mask that is not
  // zero. Class 3 with mask 0, or the class -1 that the requests here pass, leaves all ones.
  uint32_t mask = ~0u;
  if (cache->level == CACHE_LEVEL_L2 && replacement_class > 0 && replacement_class < 8 &&
      cache->replacement_masks[replacement_class])
    mask = cache->replacement_masks[replacement_class];
  const bool through = StoreThrough(cache);
  gate_enter(&cache->dir_cpu_gate);
  uint32_t present = 0;
  // The caller's lookup is out of date: the directory gate was free while the line was fetched, so
  // the block is looked for again before a victim is chosen.
  if (cs_lookup(cache->store, effective, line_address, &present) != -1) {
    FATAL_ERROR(__FILE__, __LINE__, "Should not have already had line in cache.!!");
    // The castout machine taken for this fill goes back with it.
    if (!through) ReleaseCastout(cache, sequence, label);
    gate_leave(&cache->dir_cpu_gate);
    return -1;
  }
  uint32_t victim_state = 0;
  const int victim = cs_choose_victim(cache->store, effective, line_address, mask, &victim_state);
  uint64_t victim_tag = 0;
  // The victim's own address is read while its tag is still in place; the castout or abandonment
  // needs it, and the insertion below overwrites it.
  cs_line_tag_state(cache->store, victim, &victim_tag);
  const bool trace = CacheRC_tracing();
  if (victim_state != cs_State_Invalid && cs_state_is_dirty(victim_state) && cache->castout_queue.entries) {
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Selected a dirty line with address 0x%016llX.",
                    static_cast<ll>(sequence), label, CacheRC_name(cache), static_cast<ull>(victim_tag));
    Cache_count_event(cache, CACHE_EV_CASTOUT_DIRTY, 1);
    // There is no release in this branch, as the reserved machine now belongs to the castout.
    schedule_CastOut_Line(cache, upper, victim, victim_tag, sequence);
  } else if (victim_state != cs_State_Invalid) {
    if (trace)
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Selected a clean line with address 0x%016llX.",
                    static_cast<ll>(sequence), label, CacheRC_name(cache), static_cast<ull>(victim_tag));
    Cache_count_event(cache, CACHE_EV_CASTOUT_CLEAN, 1);
    if (!through) ReleaseCastout(cache, sequence, label);
    AbandonLine(cache, victim, victim_tag, nullptr, sequence);
  } else {
    CacheRC_trace(sequence, label, cache, "Selected an unused line.");
    if (!through) ReleaseCastout(cache, sequence, label);
  }
  if ((cache->flags & CACHE_FLAG_DATA) && cs_colour_count(cache->store) > 1 && !cache->store->index_type)
    Cache_abandon_all(cache, line_address, sequence);
  if (trace)
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Loaded line with state %d.",
                  static_cast<ll>(sequence), label, CacheRC_name(cache), static_cast<int>(state));
  // Comes after the block's other copies are abandoned above, or the new line would be dropped
  // along with them.
  cs_insert(cache->store, victim, effective, line_address, data, state);
  // The caller charges the tag write (InsertTagDelay) once its data are in.
  gate_leave(&cache->dir_cpu_gate);
  return victim;
}

// Removes a block from every set where it may be found, one set at a time. It takes the set gate
// of each alias but no RC machine, and leaves the gate before it enters the next, so it does not
// hold two sets at once.
void* Evict_port_func(tsim_port*, void* payload) {
  const CacheEvictMessage message = *static_cast<CacheEvictMessage*>(payload);
  CacheImp_s* cache = message.cache;
  const uint64_t address = cs_line_base(cache->store, message.line_address);
  const bool snoops = DebugFlag_IsOn(DEBUG_SNOOPS);
  if (snoops)
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr, "%s Cache: %s. Begin for 0x%016llX.", "Evict_port_func", CacheRC_name(cache),
                  static_cast<ull>(address));
  bool found = false;
  // A store with an index type has a single place to look; otherwise there is one per colour. A
  // count of 0 is treated as 1 in the loop.
  const uint32_t colours = cache->store->index_type ? 1 : cs_colour_count(cache->store);
  for (uint32_t i = 0; i < (colours ? colours : 1); i++) {
    // Keeps the low 12 bits and puts the colour above them. With 4 colours, address 0x12345680
    // gives the aliases 0x680, 0x1680, 0x2680 and 0x3680; the lookup still compares against the
    // full real address.
    const uint64_t alias = colours > 1 ? (address & 0xFFFull) | (static_cast<uint64_t>(i) << 12) : address;
    const int set = static_cast<int>(cs_request_set(cache->store, alias, address));
    gate_enter(pgatebox_gate(&cache->gatebox, set));
    gate_enter(&cache->dir_cpu_gate);
    uint32_t state = 0;
    const int line = cs_lookup(cache->store, alias, address, &state);
    // The directory gate is left before the line is abandoned; the set gate still keeps requests
    // for this set out until the end of the round.
    gate_leave(&cache->dir_cpu_gate);
    if (line != -1) {
      AbandonLine(cache, line, address, nullptr, 0);
      Cache_count_event(cache, CACHE_EV_EVICT_HIT, 1);
      found = true;
      if (CacheRC_tracing())
        DEBUG_MESSAGE("CACHES", nullptr, nullptr, "%s Cache: %s. Re-Found at ea_alias 0x%016llX, for pa 0x%016llX at line %d.",
                      "Evict_port_func", CacheRC_name(cache), static_cast<ull>(alias), static_cast<ull>(address), line);
    } else if (CacheRC_tracing()) {
      DEBUG_MESSAGE("CACHES", nullptr, nullptr, "%s Cache: %s. Not at ea_alias 0x%016llX, for pa 0x%016llX.",
                    "Evict_port_func", CacheRC_name(cache), static_cast<ull>(alias), static_cast<ull>(address));
    }
    gate_leave(pgatebox_gate(&cache->gatebox, set));
  }
  // Hits are counted for each alias that held the block, but a miss is counted once, after all
  // aliases have been tried.
  if (!found) Cache_count_event(cache, CACHE_EV_EVICT_MISS, 1);
  if (snoops)
    DEBUG_MESSAGE("SNOOPS", nullptr, nullptr, "%s Cache: %s. End for 0x%016llX.", "Evict_port_func", CacheRC_name(cache),
                  static_cast<ull>(address));
  return nullptr;
}
