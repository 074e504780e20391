// The write claim of a cache whose bottom is another cache: the lower
// cache gives its own writable copy, or claims the line from its bottom
// and keeps a copy of it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/caches/cache_events.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_rc.h"
#include "common/caches/cache_stats.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"

namespace {

constexpr const char* kLabel = "CO_Get_Line_Write_bottom_imp_cache";

bool Writable(uint32_t state) { return state == cs_State_M || state == cs_State_Mu || state == cs_State_E; }

// A castout machine of the lower cache for the victim its insertion may
// evict.
void ReserveLowerCastout(CacheImp_s* lower, int64_t sequence) {
  tsim_gate* coq = &lower->castout_queue.slots;
  Set_Cache_Queue_Stat(lower, CACHE_QUEUE_CO);
  if (!gate_try_enter(coq)) {
    const uint64_t acquire = lower->service_events[CACHE_EV_CO_MACHINE_ACQUIRE];
    ST_EVENT_Start(nullptr, acquire);
    CacheRC_trace(sequence, kLabel, lower, "Blocking on coq gate.");
    gate_enter(coq);
    ST_EVENT_Stop(nullptr, acquire);
  }
  CacheRC_trace(sequence, kLabel, lower, "Acquired coq gate.");
  counter_increment(&lower->castout_queue.counter);
}

void ReleaseLowerCastout(CacheImp_s* lower, int64_t sequence) {
  gate_leave(&lower->castout_queue.slots);
  CacheRC_trace(sequence, kLabel, lower, "Released coq gate.");
  counter_decrement(&lower->castout_queue.counter);
}

}  // namespace

int CO_Get_Line_Write_bottom_imp_cache(CacheImp_s* cache, CacheOpArgs* args) {
  CacheImp_s* lower = cache->lower;
  if (!lower || !lower->store) return 0;
  const uint64_t line_address = args->line_address;
  const int64_t seq = args->sequence;
  Cache_wait_line_free(cache, line_address);
  // The lower cache works in lines of its own size; the caller's buffer
  // holds one line of this cache.
  std::vector<uint8_t> line(lower->line_size);
  const uint32_t copy = std::min(cache->line_size, lower->line_size);
  uint32_t state = cs_State_Invalid;
  const int held = cs_find_real(lower->store, line_address, &state, nullptr);
  if (held != -1 && Writable(state)) {
    cs_read_line(lower->store, held, line_address, line.data());
    if (args->buffer) std::memcpy(args->buffer, line.data(), copy);
    if (args->state_out) *args->state_out = cs_State_M;
    return 0;
  }
  const bool castouts = !(lower->flags & CACHE_FLAG_STORE_THROUGH) && lower->castout_queue.entries;
  if (castouts) ReserveLowerCastout(lower, seq);
  uint32_t claimed = cs_State_M;
  uint64_t index = ~uint64_t{0};
  uint32_t status = 0;
  CacheOpArgs down = *args;
  down.buffer = line.data();
  down.state_out = &claimed;
  down.index_out = &index;
  down.status_out = &status;
  const int result = Cache_dispatch(lower, SLOT_CO_Get_Line_Write_bottom, &down);
  if (result == 0 && cs_find_real(lower->store, line_address, nullptr, nullptr) == -1) {
    const uint64_t effective = args->access ? args->access->ea : line_address;
    insertLineIntoCache(lower, args->requester, effective, line_address, line.data(), claimed, seq, -1);
    if (args->buffer) std::memcpy(args->buffer, line.data(), copy);
    if (args->state_out) *args->state_out = cs_State_M;
    return 0;
  }
  if (castouts) ReleaseLowerCastout(lower, seq);
  if (result != 0) return result;
  // The lower copy was upgraded in place: its bytes are the newest.
  const int now = cs_find_real(lower->store, line_address, nullptr, nullptr);
  if (now != -1 && args->buffer) {
    cs_read_line(lower->store, now, line_address, line.data());
    std::memcpy(args->buffer, line.data(), copy);
  }
  if (args->state_out) *args->state_out = cs_State_M;
  return 0;
}
