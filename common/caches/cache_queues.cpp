// The castout, push and read-claim queues and the ways a line leaves a
// cache. Every castout and push runs as the job of its queue entry, so a
// line can be in flight while the cache goes on; later accesses to the line
// wait for the entry (Cache_wait_line_free).
#include "common/caches/cache_queues.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/caches/cache_jobs.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

bool Tracing() { return DebugFlag_IsOn(DEBUG_CACHES); }

const char* NameOf(const CacheImp_s* cache) { return cache->store->name; }

// "CRC#<sequence>: <where> Cache: <name>. <what> for address 0x<address>."
void Trace(int64_t sequence, const char* where, const CacheImp_s* cache, const char* what, uint64_t address) {
  if (!Tracing()) return;
  DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. %s for address 0x%016llX.",
                static_cast<long long>(sequence), where, NameOf(cache), what,
                static_cast<unsigned long long>(address));
}

// Addresses are compared whole, so callers must pass the line's base: with a line held as 0x1000,
// a search for 0x1010 gives -1. The early return relies on busy counting the entries that hold a
// line, so code that changes mem_block must keep busy in step, or a held line would go unseen.
int Find(const CacheQueue* queue, uint64_t line_address) {
  // With every entry free only a free block can be found.
  if (queue->busy == 0 && line_address != CACHE_FREE_BLOCK) return -1;
  for (int32_t i = 0; i < queue->size; i++)
    if (queue->entries[i].mem_block == line_address) return i;
  return -1;
}

CacheQueueEntry_s* EntryFor(CacheQueue* queue, uint64_t line_address) {
  const int i = Find(queue, line_address);
  return i < 0 ? nullptr : &queue->entries[i];
}

void SendHeader(CacheQueueEntry_s* entry, Cache_Request_Header_s* header) {
  // The count goes up before the send and is taken back by CacheQueue_release_entry when the job
  // ends. port_send_msg gives the message's storage, and the header pointer is stored there after
  // the call.
  counter_increment(&entry->unfinished);
  *static_cast<Cache_Request_Header_s**>(port_send_msg(entry->port, nullptr)) = header;
}

// The requester a job writes below for: a client that names only the MCM.
MemoryClient McmClient(const CacheImp_s* cache) {
  MemoryClient client{};
  client.mcm = cache->mcm;
  return client;
}

}  // namespace

// The search comes before the wait at the gate and is not repeated after it, so the index names
// the entry that matched when the search was made.
int CacheQueue_find(CacheQueue* queue, uint64_t line_address, int lock) {
  const int i = Find(queue, line_address);
  if (i >= 0 && lock) gate_enter(&queue->entries[i].gate);
  return i;
}

// Free entries are found by searching for CACHE_FREE_BLOCK as if it were an address. Besides the
// address, just the two marks are reset; the data, states and unfinished count stay as the last
// request left them. The callers here enter the queue's slot gate first, which is what makes a
// free entry likely to be there.
int CacheQueue_take_slot(CacheQueue* queue, uint64_t line_address) {
  const int i = Find(queue, CACHE_FREE_BLOCK);
  if (i < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Did not find slot in queue!");
    return -1;
  }
  queue->entries[i].mem_block = line_address;
  if (line_address != CACHE_FREE_BLOCK) ++queue->busy;
  queue->entries[i].found = 0;
  queue->entries[i].cresp_received = 0;
  return i;
}

// Undoes the address and the busy count alone. The slot gate, the queue's counter and the entry's
// unfinished count are untouched, unlike in CacheQueue_release_entry.
void CacheQueue_release_slot(CacheQueue* queue, uint64_t line_address) {
  const int i = Find(queue, line_address);
  if (i < 0) {
    FATAL_ERROR(__FILE__, __LINE__, "Did not find mem_block in queue!");
    return;
  }
  if (line_address != CACHE_FREE_BLOCK) --queue->busy;
  queue->entries[i].mem_block = CACHE_FREE_BLOCK;
}

void CacheQueue_release_entry(CacheQueue* queue, CacheQueueEntry_s* entry) {
  entry->request = nullptr;
  counter_decrement(&entry->unfinished);
  // A kept entry still holds its address, its place in the slot gate and its share of the counter,
  // so searches go on finding the line after the request has ended.
  if (entry->keep) return;
  // The entry may already have been freed by address, in which case busy has been lowered once and
  // must not drop again.
  if (entry->mem_block != CACHE_FREE_BLOCK) --queue->busy;
  entry->mem_block = CACHE_FREE_BLOCK;
  // The gate is left after the address is cleared, so a request let in by it finds this entry free
  // in CacheQueue_take_slot.
  gate_leave(&queue->slots);
  counter_decrement(&queue->counter);
}

// The search stops at the first queue that holds the line, and the index does not tell which queue
// that was. Setting cresp_received on an RC entry makes CO_Get_Snoop_Response_imp answer RETRY for
// the line from then on.
int CacheQueue_mark(CacheImp_s* cache, uint64_t address) {
  for (CacheQueue* queue : {&cache->rc_queue, &cache->castout_queue, &cache->push_queue, &cache->rc_queue2}) {
    const int i = Find(queue, address);
    if (i >= 0) {
      queue->entries[i].found = 1;
      queue->entries[i].cresp_received = 1;
      return i;
    }
  }
  return -1;
}

void CacheQueue_mark_all(CacheImp_s* cache, uint64_t address) {
  CacheQueue_mark(cache, address);
  // The walk covers the caches directly above and does not go on to their own uppers.
  for (UpperCache_s* u = cache->uppers; u; u = u->next)
    if ((u->upper->flags & CACHE_FLAG_DATA) && !(u->upper->flags & CACHE_FLAG_STORE_THROUGH))
      CacheQueue_mark(u->upper, address);
}

// The first RC queue is left out on purpose: the snoop handler asks for it through
// CacheQueue_rc_entry, because an entry there forces a retry only once its cresp_received is set.
CacheQueueEntry_s* CacheQueue_pending_entry(CacheImp_s* cache, uint64_t address) {
  if (CacheQueueEntry_s* e = EntryFor(&cache->castout_queue, address)) return e;
  if (CacheQueueEntry_s* e = EntryFor(&cache->push_queue, address)) return e;
  return EntryFor(&cache->rc_queue2, address);
}

CacheQueueEntry_s* CacheQueue_rc_entry(CacheImp_s* cache, uint64_t address) {
  return EntryFor(&cache->rc_queue, address);
}

int CO_Is_In_Snoop_Queue_imp(CacheImp_s* cache, CacheOpArgs* args) {
  return CacheQueue_pending_entry(cache, args->line_address) ? 1 : 0;
}

void* schedule_CastOut_Line(CacheImp_s* cache, CacheImp_s* requester, int line, uint64_t address,
                            int64_t sequence) {
  CacheQueue* queue = &cache->castout_queue;
  // The entry takes the address before the line leaves the store, so at every step the line can be
  // found in the queue or in the store. On failure the line is still in the cache, unchanged.
  const int slot = CacheQueue_take_slot(queue, address);
  if (slot < 0) return nullptr;
  CacheQueueEntry_s* entry = &queue->entries[slot];
  entry->line_index = static_cast<uint32_t>(line);
  // One call fills the entry's data, evicts the copies above and gives the old state, which
  // CO_port_func later hands to the bottom as args.value.
  entry->line_state = AbandonLine(cache, line, address, entry->data, sequence);
  Cache_Request_Header_s* header =
      Cache_Request_Header_get(cache, queue, entry, CACHE_REQUEST_CASTOUT, requester, sequence);
  counter_increment(&entry->unfinished);
  Trace(sequence, "schedule_CastOut_Line", cache, "Scheduling castout mcm", address);
  void* message = port_send_msg(entry->port, nullptr);
  *static_cast<Cache_Request_Header_s**>(message) = header;
  return message;
}

void* Cache_schedule_push(CacheImp_s* cache, uint64_t address, int line, uint32_t new_state) {
  CacheQueue* queue = &cache->push_queue;
  const int slot = CacheQueue_take_slot(queue, address);
  if (slot < 0) return nullptr;
  CacheQueueEntry_s* entry = &queue->entries[slot];
  entry->line_index = static_cast<uint32_t>(line);
  // The state is read before the branch, since both ways below change it and the job needs the old
  // one.
  entry->line_state = cs_line_state(cache->store, line);
  entry->new_state = new_state;
  // Keeping the line copies its bytes into the entry and leaves the store-through caches above
  // alone; the other way goes through AbandonLine, which evicts their copies as well.
  if (new_state) {
    cs_read_line(cache->store, line, address, entry->data);
    cs_set_state(cache->store, line, address, new_state);
  } else {
    AbandonLine(cache, line, address, entry->data, 0);
  }
  Cache_Request_Header_s* header = Cache_Request_Header_get(cache, queue, entry, CACHE_REQUEST_PUSH, nullptr, 0);
  counter_increment(&entry->unfinished);
  void* message = port_send_msg(entry->port, nullptr);
  *static_cast<Cache_Request_Header_s**>(message) = header;
  return message;
}

// Runs one castout from the header in the message: the cache's castout bottom gets the entry's
// address, data and old state. The entry keeps the address until that call returns, so accesses to
// the line wait for the whole transfer.
void* CO_port_func(tsim_port*, void* payload) {
  Cache_Request_Header_s* header = *static_cast<Cache_Request_Header_s**>(payload);
  CacheImp_s* cache = header->cache;
  CacheQueueEntry_s* entry = header->entry;
  // Copied out because the last trace needs it after the header has been given back.
  const int64_t sequence = header->sequence;
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Begin Castout.",
                  static_cast<long long>(sequence), "CO_port_func", NameOf(cache));
  entry->request = header;
  MemoryClient client = McmClient(cache);
  CacheOpArgs args{};
  args.requester = header->requester;
  args.client = &client;
  args.line_address = entry->mem_block;
  args.buffer = entry->data;
  args.value = entry->line_state;
  args.sequence = sequence;
  Cache_dispatch(cache, SLOT_CO_Castout_Line_bottom, &args);
  // Clears entry->request before the header goes back. From here another request may take the
  // entry, so nothing below may use it.
  CacheQueue_release_entry(&cache->castout_queue, entry);
  Cache_Request_Header_put(&cache->castout_queue, header);
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "CRC#%lld: %s Cache: %s. Finish Castout.",
                  static_cast<long long>(sequence), "CO_port_func", NameOf(cache));
  return nullptr;
}

void* Cache_push_job(tsim_port*, void* payload) {
  Cache_Request_Header_s* header = *static_cast<Cache_Request_Header_s**>(payload);
  CacheImp_s* cache = header->cache;
  CacheQueueEntry_s* entry = header->entry;
  entry->request = header;
  MemoryClient client = McmClient(cache);
  // The bottom gets a pointer to this copy, so a state it stores there does not change the entry.
  uint32_t new_state = entry->new_state;
  CacheOpArgs args{};
  args.client = &client;
  args.line_address = entry->mem_block;
  args.buffer = entry->data;
  args.value = entry->line_state;
  args.state_out = &new_state;
  Cache_dispatch(cache, SLOT_CO_Push_Line_bottom, &args);
  CacheQueue_release_entry(&cache->push_queue, entry);
  Cache_Request_Header_put(&cache->push_queue, header);
  return nullptr;
}

// Takes a line cast out by the upper cache in one of three ways: into the lower cache's own copy,
// straight through to the write bottom when the upper cache has CACHE_FLAG_CASTOUT_BELOW, or into
// the lower castout queue for a job of its own.
int CO_Castout_Line_bottom_imp_cache(CacheImp_s* upper, CacheOpArgs* args) {
  CacheImp_s* lower = upper->lower;
  const uint64_t address = args->line_address;
  const int64_t sequence = args->sequence;
  Trace(sequence, "CO_Castout_Line_bottom_imp_cache", lower,
        "Waiting to schedule castout request from upper cache", address);
  const int held = cs_find_real(lower->store, address, nullptr, nullptr);
  if (held != -1) {
    gate_enter(&lower->dir_cpu_gate);
    if (Tracing())
      DEBUG_MESSAGE("CACHES", nullptr, nullptr,
                    "CRC#%lld: %s Cache: %s. Unloading castout request from upper cache for address 0x%016llX into "
                    "index %d.",
                    static_cast<long long>(sequence), "CO_Castout_Line_bottom_imp_cache", NameOf(lower),
                    static_cast<unsigned long long>(address), held);
    // The incoming bytes replace the lower copy, which becomes M whatever its state was, because
    // it is now newer than what lies further below.
    cs_insert(lower->store, held, address, address, args->buffer, cs_State_M);
    gate_leave(&lower->dir_cpu_gate);
    return 0;
  }
  if (upper->flags & CACHE_FLAG_CASTOUT_BELOW) {
    MemAccess access = MemAccess_Template;
    access.ea = access.origin_ea = access.ra = address;
    // The length field is 16 bits and signed, so a line size has to stay below 32768 to survive
    // the cast.
    access.length = static_cast<int16_t>(upper->line_size);
    CacheOpArgs down{};
    down.requester = args->requester;
    down.client = args->client;
    down.access = &access;
    down.line_address = address;
    down.buffer = args->buffer;
    down.sequence = sequence;
    Cache_dispatch(lower, SLOT_CO_Write_bottom, &down);
    return 0;
  }
  CacheQueue* queue = &lower->castout_queue;
  // May wait here, inside the upper cache's castout job, whose own entry stays taken meanwhile.
  // The gate and the counter are both given back by CacheQueue_release_entry when the lower job
  // ends.
  gate_enter(&queue->slots);
  counter_increment(&queue->counter);
  Trace(sequence, "CO_Castout_Line_bottom_imp_cache", lower,
        "Scheduling castout request from upper cache", address);
  const int slot = CacheQueue_take_slot(queue, address);
  if (slot < 0) return 0;
  CacheQueueEntry_s* entry = &queue->entries[slot];
  if (upper->line_size != lower->line_size)
    WARNING(2, "bottom cache line size (%d) is different from upper cache line size (%d)",
            static_cast<int>(upper->line_size), static_cast<int>(lower->line_size));
  // The entry holds one line of the lower cache.
  if (args->buffer) std::memcpy(entry->data, args->buffer, std::min(upper->line_size, lower->line_size));
  // The header names the lower cache, so the job runs that cache's castout bottom and the line
  // moves down one level per job. Nothing is abandoned here, as the lower store did not hold the
  // line.
  Cache_Request_Header_s* header =
      Cache_Request_Header_get(lower, queue, entry, CACHE_REQUEST_CASTOUT, args->requester, sequence);
  Trace(sequence, "schedule_CastOut_Line", lower, "Scheduling castout mcm", address);
  SendHeader(entry, header);
  return 0;
}

int CO_Push_Line_bottom_imp_cache(CacheImp_s* upper, CacheOpArgs* args) {
  CacheImp_s* lower = upper->lower;
  const uint64_t address = args->line_address;
  Trace(0, "CO_Push_Line_bottom_imp_cache", lower,
        "Waiting to schedule push request from upper cache", address);
  // The lower copy's data goes with the push, so that a dirty copy there is
  // not lost when it becomes invalid.
  std::vector<uint8_t> held_data;
  const int held = cs_find_real(lower->store, address, nullptr, nullptr);
  if (held != -1) {
    // The bytes wait in a local vector because no queue entry belongs to this push until the slot
    // gate has been entered.
    held_data.resize(lower->line_size);
    cs_replace_state(lower->store, held, address, held_data.data(), cs_State_Invalid);
  }
  CacheQueue* queue = &lower->push_queue;
  gate_enter(&queue->slots);
  counter_increment(&queue->counter);
  Trace(0, "CO_Push_Line_bottom_imp_cache", lower, "Scheduling push request from upper cache",
        address);
  const int slot = CacheQueue_take_slot(queue, address);
  if (slot < 0) return 0;
  CacheQueueEntry_s* entry = &queue->entries[slot];
  if (!held_data.empty()) std::memcpy(entry->data, held_data.data(), lower->line_size);
  SendHeader(entry, Cache_Request_Header_get(lower, queue, entry, CACHE_REQUEST_PUSH, nullptr, 0));
  return 0;
}

// Just posts the cache and address to the evict port and returns, so the copy may still be present
// when the caller goes on.
int CO_Evict_Line_imp(CacheImp_s* cache, CacheOpArgs* args) {
  *static_cast<CacheEvictMessage*>(port_send_msg(&cache->evict_port, nullptr)) = {cache, args->line_address};
  if (Tracing())
    DEBUG_MESSAGE("CACHES", nullptr, nullptr, "%s Cache: %s. Scheduled Evict_port_func for 0x%016llX.",
                  "CO_Evict_Line_imp", NameOf(cache), static_cast<unsigned long long>(args->line_address));
  return 0;
}

void Cache_evict_from_uppers(CacheImp_s* cache, CacheImp_s* except, int line) {
  uint64_t tag = ~uint64_t{0};
  // An invalid line has no address to evict, so whatever tag was read is replaced by all ones; the
  // request is still sent to the upper caches with that value.
  if (cs_line_tag_state(cache->store, line, &tag) == cs_State_Invalid) tag = ~uint64_t{0};
  for (UpperCache_s* u = cache->uppers; u; u = u->next) {
    if (u->upper == except || !(u->upper->flags & CACHE_FLAG_STORE_THROUGH)) continue;
    CacheOpArgs args{};
    args.requester = cache;
    args.line_address = tag;
    Cache_dispatch(u->upper, SLOT_CO_Evict_Line, &args);
  }
}

uint32_t AbandonLine(CacheImp_s* cache, int line, uint64_t address, uint8_t* buffer, int64_t sequence) {
  // Must come before the state change: the eviction takes its address from the line's tag, and
  // once the line is invalid it would send all ones and the copies above would stay.
  Cache_evict_from_uppers(cache, nullptr, line);
  Trace(sequence, "AbandonLine", cache, "Abandoning line", address);
  return cs_replace_state(cache->store, line, address, buffer, cs_State_Invalid);
}

void Cache_abandon_all(CacheImp_s* cache, uint64_t address, int64_t sequence) {
  // Searches afresh after each drop and ends because a dropped line is invalid and no longer
  // found. A line held under two colours takes three searches and two drops.
  for (int line; (line = cs_find_real(cache->store, address, nullptr, nullptr)) != -1;)
    AbandonLine(cache, line, address, nullptr, sequence);
}

// Drops the first copy found and discards its data, even if modified, without evicting from the
// caches above; Cache_abandon_all is the one that covers several copies and the uppers.
int Cache_invalidate_line(CacheImp_s* cache, uint64_t address) {
  if (!cache || !cache->store) return -1;
  const int line = cs_find_real(cache->store, address, nullptr, nullptr);
  if (line == -1) return -1;
  return static_cast<int>(cs_replace_state(cache->store, line, address, nullptr, cs_State_Invalid));
}
