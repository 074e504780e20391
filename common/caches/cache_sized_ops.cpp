// The operations a processor and an upper cache reach a cache by: the sized
// reads and writes, the byte reads and writes, the line fill of an upper
// cache, the block operations and the cache-inhibited accesses. Each is a
// thin layer over the read-claim machine; the sized read first tries to
// answer a hit from the directory without an RC machine.
#include <cstring>

#include "common/caches/cache_access.h"
#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_rc.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ll = long long;

// Fills store_value in requests that carry no value; CO_Sized_Write_imp is the one operation here
// that replaces it.
constexpr uint64_t kNoStoreValue = 0xDEADBEEFCAFEBABEull;

void TraceBegin(int64_t sequence, const char* label, const CacheImp_s* cache) {
  if (CacheRC_tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Begin for cache: %s.", static_cast<ll>(sequence), label,
                  CacheRC_name(cache));
}

bool Inhibited(const MemAccess* access) { return (access->wimg & MEM_WIMG_I) != 0; }

RcCall Call(CacheOpArgs* args, uint32_t type, uint32_t synchronous) {
  // The record starts value-initialised, so fields an operation does not set, such as its buffer
  // or result pointer, keep their defaults. The pointers copied below still belong to the caller.
  RcCall call{};
  call.upper = args->requester;
  call.client = args->client;
  call.access = args->access;
  call.type = type;
  call.store_value = kNoStoreValue;
  call.synchronous = synchronous;
  call.sequence = args->sequence;
  call.release_caller = args->release_caller;
  return call;
}

// The set of the request in the cache's GateBox.
int SetOf(CacheImp_s* cache, const MemAccess* access) {
  // The set depends on the effective address as well as the real line base, so an access must
  // carry both correctly.
  return static_cast<int>(cs_request_set(cache->store, access->ea, cs_line_base(cache->store, access->ra)));
}

// Looks without entering, so the answer holds only until some other thread takes the gate.
bool HasFree(const tsim_gate* gate) { return gate->in_use < gate->capacity; }

}  // namespace

// Answers 0 with the words filled in, or 6 when the directory cannot answer at once. It enters no
// gate, counts no hit and charges no delay. One lookup covers all n words, so the caller must make
// sure they lie within a single line.
int CO_Read_Words_Held(CacheImp_s* cache, const MemAccess* access, int n, uint32_t* words) {
  if (Inhibited(access)) FATAL_ERROR(__FILE__, __LINE__, "Cache called with non-cachable Sized_Read");
  if (access->resv_class == 2 || n <= 0) return 6;
  if (!HasFree(pgatebox_gate(&cache->gatebox, SetOf(cache, access))) || !HasFree(&cache->dir_cpu_gate)) return 6;
  uint32_t state = 0;
  const int line = cs_lookup(cache->store, access->ea, access->ra, &state);
  if (line == -1) return 6;
  // The words lie in the one line: their bytes are read a few words at a
  // time (a small buffer on a job's stack).
  constexpr int kChunk = 16;
  uint8_t bytes[4 * kChunk];
  for (int k = 0; k < n; k += kChunk) {
    // For n = 20 the first round reads 16 words (64 bytes) at offset 0 and the second reads 4
    // words (16 bytes) at offset 64, filling words 16 to 19.
    const int m = n - k < kChunk ? n - k : kChunk;
    const uint64_t offset = 4u * static_cast<uint64_t>(k);
    cs_read_bytes(cache->store, line, access->ea + offset, access->ra + offset, bytes, 4u * static_cast<uint32_t>(m));
    for (int j = 0; j < m; ++j) words[k + j] = guest::ld32(bytes + 4 * j);
  }
  return 0;
}

// Takes one of three ways: a no-block read that only looks at the gates, a directory hit made
// while holding them, or a synchronous RC request. The value lands in value_out in each successful
// case.
int CO_Sized_Read_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const char* label = "CO_Sized_Read_imp";
  MemAccess* a = args->access;
  const int64_t seq = args->sequence;
  TraceBegin(seq, label, cache);
  if (Inhibited(a)) FATAL_ERROR(__FILE__, __LINE__, "Cache called with non-cachable Sized_Read");
  const int set = SetOf(cache, a);
  tsim_gate* set_gate = pgatebox_gate(&cache->gatebox, set);
  tsim_gate* dir = &cache->dir_cpu_gate;
  uint64_t* value = args->value_out;
  // A load-and-reserve goes to the level that keeps reservations.
  const bool reserve = a->resv_class == 2;
  // Without permission to wait, a reserve, a busy gate or a miss all return 6 and start no
  // request. The gates are looked at but never entered, so no return path has anything to give
  // back, and no delay is charged on a hit.
  if (!args->may_block) {
    if (reserve || !HasFree(set_gate) || !HasFree(dir)) return 6;
    CacheRC_trace(seq, label, cache, "Short-Circuit No-Block Read.");
    uint32_t state = 0;
    const int line = cs_lookup(cache->store, a->ea, a->ra, &state);
    if (line == -1) return 6;
    if (a->owner) Cache_count_event(cache, CACHE_EV_READ_HIT, 1);
    *value = cs_read_value(cache->store, line, a->ea, a->ra, static_cast<uint32_t>(a->length));
    CacheRC_trace(seq, label, cache, "Short-Circuit Read. Cache Hit. Returning.");
    return 0;
  }
  // The empty branch sends a load-and-reserve straight to the RC request below, even when the line
  // is present, since a plain directory hit would record no reservation.
  if (reserve) {
    // No short-circuit read.
  } else if (gate_try_enter(set_gate)) {
    // The set gate is entered before the directory gate. Neither attempt waits: if one is busy,
    // the read falls through to the RC request.
    if (gate_try_enter(dir)) {
      CacheRC_trace(seq, label, cache, "Short-Circuit Read. Congruence Set free.");
      uint32_t state = 0;
      const int line = cs_lookup(cache->store, a->ea, a->ra, &state);
      if (line != -1) {
        // The directory gate covers just the lookup. The set gate stays entered until the value is
        // copied, so that the line number found remains good for the read.
        gate_leave(dir);
        if (a->owner) Cache_count_event(cache, CACHE_EV_READ_HIT, 1);
        *value = cs_read_value(cache->store, line, a->ea, a->ra, static_cast<uint32_t>(a->length));
        gate_leave(set_gate);
        // The delay is charged after both gates are left, so it does not lengthen the time the set
        // is held. A tag delay of 2 and a data delay of 6 would charge 8.
        if (Cache_charges_delays(cache)) Cache_charge(cache, cache->tag_delay + cache->data_delay);
        CacheRC_trace(seq, label, cache, "Short-Circuit Read. Cache Hit. Returning.");
        return 0;
      }
      CacheRC_trace(seq, label, cache, "Short-Circuit Read. Cache Miss.");
      gate_leave(dir);
    }
    // Reached after a miss and also when the directory gate was busy. The set gate must be given
    // back in both cases, because the RC request is not told that it is held.
    gate_leave(set_gate);
  } else {
    CacheRC_trace(seq, label, cache, "Short-Circuit Read. Congruence Set busy.");
  }
  RcCall call = Call(args, RC_SIZED_READ, 1);
  call.value_location = value;
  return schedule_RC_Request(cache, call);
}

int CO_Sized_Write_imp(CacheImp_s* cache, CacheOpArgs* args) {
  if (Inhibited(args->access)) FATAL_ERROR(__FILE__, __LINE__, "Cache called with non-cachable Sized_Write");
  // Every write is finished before the processor goes on, so that a service
  // reading memory for the next instruction sees it.
  RcCall call = Call(args, RC_SIZED_WRITE, 1);
  call.store_value = args->value;
  return schedule_RC_Request(cache, call);
}

int CO_Read_Bytes_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const char* label = "CO_Read_Bytes_imp";
  MemAccess* a = args->access;
  const int64_t seq = args->sequence;
  TraceBegin(seq, label, cache);
  // The reservation is asked for by request_flag here, whereas the sized read looks at the
  // access's resv_class.
  const bool reserve = args->request_flag != 0;
  if (Inhibited(a))
    INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "!((axd->wimg) & ((WIMG_t)(0x04)))",
                   __LINE__, "common/caches/cache_ops");
  // Creating a reservation takes an RC request, which the no-block way never makes, so the two
  // arguments exclude each other.
  if (reserve && !args->may_block)
    INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "! (create_reservation && ! allowed_to_block)",
                   __LINE__, "common/caches/cache_ops");
  if (!args->may_block) {
    const int set = SetOf(cache, a);
    // A busy set, a busy directory and a miss all end in the same return of 6, and the trace says
    // 'Cache Miss' for each. The caller cannot tell them apart.
    if (HasFree(pgatebox_gate(&cache->gatebox, set)) && HasFree(&cache->dir_cpu_gate)) {
      CacheRC_trace(seq, label, cache, "Short-Circuit No-Block Read.");
      uint32_t state = 0;
      const int line = cs_lookup(cache->store, a->ea, a->ra, &state);
      if (line != -1) {
        if (a->owner) Cache_count_event(cache, CACHE_EV_READ_HIT, 1);
        cs_read_bytes(cache->store, line, a->ea, a->ra, args->buffer, static_cast<uint32_t>(a->length));
        CacheRC_trace(seq, label, cache, "Short-Circuit Read. Cache Hit. Returning.");
        return 0;
      }
    }
    CacheRC_trace(seq, label, cache, "Short-Circuit Read. Returning 'Cache Miss'.");
    return 6;
  }
  // A read that may wait goes straight to the RC machine, with no directory attempt first as in
  // CO_Sized_Read_imp.
  RcCall call = Call(args, reserve ? RC_READ_RESERVE : RC_READ_BYTES, 1);
  call.buffer = args->buffer;
  return schedule_RC_Request(cache, call);
}

int CO_Write_imp(CacheImp_s* cache, CacheOpArgs* args) {
  TraceBegin(args->sequence, "CO_Write_imp", cache);
  if (Inhibited(args->access))
    INTERNAL_ERROR(__FILE__, __LINE__, "Assert : %s at line %d, file %s", "!((axd->wimg) & ((WIMG_t)(0x04)))",
                   __LINE__, "common/caches/cache_ops");
  // The flag selects the kind of write: 1 is a store-conditional, 2 the MFC write, and any other
  // value a plain byte write. The request's result goes back to the caller unchanged.
  const uint32_t type = args->request_flag == 1 ? RC_WRITE_CONDITIONAL
                        : args->request_flag == 2 ? RC_WRITE_MFC
                                                  : RC_WRITE_BYTES;
  RcCall call = Call(args, type, 1);
  call.buffer = args->buffer;
  return schedule_RC_Request(cache, call);
}

int CO_Load_Line_Read_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const char* label = "CO_Load_Line_Read_imp";
  const int64_t seq = args->sequence;
  CacheRC_trace(seq, label, cache, "Begin.");
  // Works on a copy because the real address is replaced by the line address, and the upper
  // cache's access must stay as it was. The template serves when no access was given.
  MemAccess line_access = MemAccess_Template;
  const MemAccess* a = args->access;
  if (a) line_access = *a;
  line_access.ra = args->line_address;
  // With an access, its effective address is kept, as it takes part in choosing the set. For line
  // address 0x1080 and an access with ra 0x10A4 and ea 0x70A4, the request uses ra 0x1080 and ea
  // 0x70A4.
  if (!a) line_access.ea = args->line_address;
  if (Inhibited(&line_access)) FATAL_ERROR(__FILE__, __LINE__, "Cache called with non-cachable Load_Line_Read");
  CacheOpArgs here = *args;
  // The request points at a local access, so it is made synchronous; a request that outlived this
  // call would be left with a dangling pointer.
  here.access = &line_access;
  RcCall call = Call(&here, RC_LOAD_LINE, 1);
  // For a line fill request_flag means that a shared copy is enough, unlike in the byte
  // operations, where it selects a reservation or the kind of write.
  call.shared_only = args->request_flag;
  call.buffer = args->buffer;
  call.result = args->state_out;
  call.reserve = args->reserve;
  call.reserve_address = args->reserve_address;
  const int result = schedule_RC_Request(cache, call);
  CacheRC_trace(seq, label, cache, "Finished.");
  return result;
}

int CO_Dcbf_imp(CacheImp_s* cache, CacheOpArgs* args) {
  return schedule_RC_Request(cache, Call(args, RC_FLUSH_LINE, 1));
}

int CO_Store_line_imp(CacheImp_s* cache, CacheOpArgs* args) {
  RcCall call = Call(args, RC_STORE_LINE, 1);
  // The second address is the access's own real address here, while CO_DMA_Line_Store_imp uses the
  // same request type with a separate line address.
  call.address2 = args->access->ra;
  return schedule_RC_Request(cache, call);
}

int CO_Zero_Line_imp(CacheImp_s* cache, CacheOpArgs* args) {
  return schedule_RC_Request(cache, Call(args, RC_ZERO_LINE, 1));
}

int CO_Icbi_imp(CacheImp_s* cache, CacheOpArgs* args) {
  return schedule_RC_Request(cache, Call(args, RC_ICBI, 1));
}

int CO_Locked_Line_Reload_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const char* label = "CO_Locked_Line_Reload_imp";
  const int64_t seq = args->sequence;
  // Two addresses are in play: the access describes one line, and line_address gives the second,
  // which is passed on as address2.
  const uint64_t second = args->line_address;
  if (CacheRC_tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s from 0x%016llX. Begin.", static_cast<ll>(seq),
                  label, CacheRC_name(cache), static_cast<unsigned long long>(second));
  if (Inhibited(args->access))
    FATAL_ERROR(__FILE__, __LINE__, "Cache called with non-cachable CO_Locked_Line_Reload_imp");
  const uint64_t service = cache->service_events[CACHE_EV_CACHE_SERVICE];
  // Start and stop must stay paired, so nothing between them returns early; the request's result
  // is kept until the event has been stopped.
  ST_EVENT_Start(nullptr, service);
  uint32_t state = 0;
  RcCall call = Call(args, RC_RELOAD_LINE, 1);
  call.address2 = second;
  // The line state the request reports goes into a local and is dropped; callers learn only
  // success or failure.
  call.result = &state;
  const int result = schedule_RC_Request(cache, call);
  ST_EVENT_Stop(nullptr, service);
  CacheRC_trace(seq, label, cache, "Finished.");
  // Every nonzero result is folded into 2, so the particular code of the request does not reach
  // the caller.
  return result != 0 ? 2 : 0;
}

int CO_DMA_Line_Store_imp(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t service = cache->service_events[CACHE_EV_CACHE_SERVICE];
  ST_EVENT_Start(nullptr, service);
  // A top cache issues the store asynchronously, any other one synchronously. The request's result
  // is not looked at, and the operation returns 0 either way.
  RcCall call = Call(args, RC_STORE_LINE, cache->top ? 0u : 1u);
  call.address2 = args->line_address;
  schedule_RC_Request(cache, call);
  ST_EVENT_Stop(nullptr, service);
  return 0;
}
