// Making one cache: its line store, queues, gates and ports, and the
// request records its jobs take from per-queue free lists.
#include <cstring>

#include "common/caches/cache_adapter.h"
#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_jobs.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_records.h"
#include "common/caches/cache_reservations.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/mcm.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Makes and frees one cache and supplies the request records its jobs use. CommonCache_new creates
// the line store first, so a failure there ends the work before anything else exists, and then
// sets up ports, queues and gates on one simulator. Each queue has a fixed array of entries plus
// free lists that grow on demand: a get reuses a record or allocates one, and a put gives it back.
// That memory is released only when the queue is cleaned up.
constexpr uint64_t kRequestMarker = 0x5243526571756573ULL;

}  // namespace

// The entries come from Tracked_Malloc, so a field not set here starts with garbage. A line size
// of 0 makes no data buffer, and a null job makes no port.
void CacheQueueEntry_init(CacheQueueEntry_s* entry, uint32_t line_size, tsim* sim, tsim_port_fn job) {
  entry->mem_block = CACHE_FREE_BLOCK;
  entry->data = line_size ? static_cast<uint8_t*>(Tracked_Calloc(line_size, 1, "char", __FILE__, __LINE__)) : nullptr;
  entry->line_index = entry->line_state = entry->new_state = 0;
  gate_init(&entry->gate, sim, 1);
  entry->port = job ? port_new_limit(sim, job, sizeof(void*), 1) : nullptr;
  counter_init(&entry->unfinished, sim, "Queue Entry unfinished requests");
  entry->request = nullptr;
  entry->keep = entry->found = entry->cresp_received = 0;
}

void CacheQueue_init(CacheQueue* queue, tsim* sim, int32_t size, uint32_t line_size, const char* name,
                     tsim_port_fn job) {
  queue->size = size;
  queue->busy = 0;
  queue->entries = nullptr;
  // A size of 0 or less leaves entries null and the slots gate untouched. CacheQueue_cleanup uses
  // entries to tell whether that gate was made.
  if (size > 0) {
    queue->entries = static_cast<CacheQueueEntry_s*>(Tracked_Malloc(
        sizeof(CacheQueueEntry_s) * static_cast<size_t>(size), sizeof(CacheQueueEntry_s), "CacheQueueEntry_s",
        __FILE__, __LINE__));
    for (int32_t i = 0; i < size; i++) CacheQueueEntry_init(&queue->entries[i], line_size, sim, job);
    gate_init(&queue->slots, sim, static_cast<uint32_t>(size));
  }
  counter_init(&queue->counter, sim, name);
  queue->free_list = nullptr;
  queue->rc_free_list = nullptr;
}

// Frees the records on the free lists only. One that a job still holds is on neither list, so
// records should be put back before this runs.
void CacheQueue_cleanup(CacheQueue* queue) {
  for (int32_t i = 0; i < queue->size && queue->entries; i++) {
    CacheQueueEntry_s& e = queue->entries[i];
    Tracked_Free(e.data, __FILE__, __LINE__);
    gate_cleanup(&e.gate);
    if (e.port) port_delete(e.port);
    counter_cleanup_force(&e.unfinished);
  }
  if (queue->entries) gate_cleanup(&queue->slots);
  Tracked_Free(queue->entries, __FILE__, __LINE__);
  queue->entries = nullptr;
  counter_cleanup_force(&queue->counter);
  while (Cache_Request_Header_s* h = queue->free_list) {
    // The link is read before the record holding it is freed.
    queue->free_list = h->next;
    Tracked_Free(h, __FILE__, __LINE__);
  }
  // RC_Request_get and RC_Request_put use this list on rc_queue alone; on the other queues it
  // stays null.
  while (RC_Request_s* r = queue->rc_free_list) {
    queue->rc_free_list = r->next;
    Tracked_Free(r, __FILE__, __LINE__);
  }
}

// Sets only the link and the marker on a reused record. The other fields keep their last values,
// or are uninitialised in a new record, so the caller must fill in what it uses.
RC_Request_s* RC_Request_get(CacheImp_s* cache) {
  RC_Request_s* r = cache->rc_queue.rc_free_list;
  if (r) {
    cache->rc_queue.rc_free_list = r->next;
  } else {
    r = static_cast<RC_Request_s*>(
        Tracked_Malloc(sizeof(RC_Request_s), sizeof(RC_Request_s), "RC_Request_s", __FILE__, __LINE__));
    // Set once, at allocation, because a record is expected to return to the list of the cache
    // that made it. Putting it on another cache's list would hand it out there with the wrong
    // cache.
    r->cache = cache;
  }
  r->next = nullptr;
  r->marker = kRequestMarker;
  return r;
}

// A record must be put back once only. A second put in a row would link it to itself, and later
// gets would hand the same record to several jobs.
void RC_Request_put(CacheImp_s* cache, RC_Request_s* request) {
  request->next = cache->rc_queue.rc_free_list;
  cache->rc_queue.rc_free_list = request;
}

Cache_Request_Header_s* Cache_Request_Header_get(CacheImp_s* cache, CacheQueue* queue, CacheQueueEntry_s* entry,
                                                 uint32_t kind, CacheImp_s* requester, int64_t sequence) {
  Cache_Request_Header_s* h = queue->free_list;
  if (h)
    queue->free_list = h->next;
  else
    h = static_cast<Cache_Request_Header_s*>(Tracked_Malloc(sizeof(Cache_Request_Header_s),
                                                            sizeof(Cache_Request_Header_s),
                                                            "Cache_Request_Header_s", __FILE__, __LINE__));
  h->cache = cache;
  h->entry = entry;
  h->next = nullptr;
  // Any kind other than a castout is recorded as a push. Its requester and sequence are not
  // written and may hold values from an earlier use, so read them only for castouts.
  h->kind = CACHE_REQUEST_PUSH;
  if (kind == CACHE_REQUEST_CASTOUT) {
    h->requester = requester;
    h->sequence = sequence;
    h->kind = CACHE_REQUEST_CASTOUT;
  }
  return h;
}

void Cache_Request_Header_put(CacheQueue* queue, Cache_Request_Header_s* header) {
  header->next = queue->free_list;
  queue->free_list = header;
}

// The newest upper cache goes to the head of the list. The node and its gate belong to the lower
// cache and are freed with it; the upper cache is only pointed at.
UpperCache_s* UpperCache_register(CacheImp_s* lower, CacheImp_s* upper) {
  auto* u = static_cast<UpperCache_s*>(
      Tracked_Malloc(sizeof(UpperCache_s), sizeof(UpperCache_s), "UpperCache_s", __FILE__, __LINE__));
  u->upper = upper;
  gate_init(&u->gate, lower->sim, 1);
  u->next = lower->uppers;
  lower->uppers = u;
  return u;
}

// Returns null when the line store cannot be made. The descriptor must not be null; the cache
// keeps the pointer without owning it, so the descriptor has to outlive the cache.
CacheImp_s* CommonCache_new(MCM* mcm, uint32_t bus_index, CacheDescr_s* descr, uint32_t bottom, CacheImp_s* lower,
                            uint32_t top, uint32_t flags, int32_t rc_co_size, int32_t push_size, uint64_t tag_delay,
                            uint64_t data_delay, const char* name, uint32_t level, uint32_t rep_mode) {
  if (bottom > CACHE_BOTTOM_BUS)
    INTERNAL_ERROR(__FILE__, __LINE__, "UNKNOWN CACHE BOTTOM TYPE IN CommonCache_new: %d", static_cast<int>(bottom));
  // 1. The record and its line store.
  cs_CacheStore_s* store = cs_CacheStore_new(name, descr->slices, descr->log2_slice_size, descr->log2_line_size,
                                             static_cast<int>(descr->log2_associativity), descr->index_type,
                                             rep_mode);
  if (!store) return nullptr;
  // The machine's untimed accesses search its caches only for lines that
  // one of its stores holds.
  static_assert(cs_HeldBuckets == MACHINE_CACHE_HELD_BUCKETS);
  if (mcm && mcm->machine) cs_CacheStore_share_held(store, mcm->machine->cache_lines_held);
  auto* c = static_cast<CacheImp_s*>(
      Tracked_Calloc(sizeof(CacheImp_s), sizeof(CacheImp_s), "CacheImp_s", __FILE__, __LINE__));
  tsim* sim = Machine_GetTsim(mcm ? mcm->machine : nullptr, mcm);
  c->sim = sim;
  c->mcm = mcm;
  c->descr = descr;
  c->flags = flags;
  c->level = level;
  c->lower = lower;
  c->store_record = c->store = store;
  c->bottom = bottom;
  // 2. Its own ports, delays and the words set at creation.
  port_init(&c->rc_port, sim, RC_port_func, sizeof(RC_Request_s*));
  port_init(&c->evict_port, sim, Evict_port_func, sizeof(CacheEvictMessage));
  // Must precede the queues, whose entries each get a data buffer of this size.
  c->line_size = cs_line_size(store);
  c->tag_delay = tag_delay;
  c->data_delay = data_delay;
  c->word0 = 0;
  c->shared_intervention = 1;
  c->modified_intervention = 1;
  c->top = top != 0;
  c->uppers = nullptr;
  c->reservations = nullptr;
  // 3. Queues, the GateBox and the single gates.
  CacheQueue_init(&c->castout_queue, sim, rc_co_size, c->line_size, "CO Gate", CO_port_func);
  CacheQueue_init(&c->rc_queue, sim, rc_co_size, c->line_size, "RC Gate", RC_port_func);
  // Without a job function the entries of this queue get no ports of their own.
  CacheQueue_init(&c->rc_queue2, sim, rc_co_size, c->line_size, "RC Gate", nullptr);
  // Sized by the store's set count. A negative queue size is taken as 0 here, since the cast would
  // turn it into a huge unsigned number.
  pgatebox_init(&c->gatebox, sim, static_cast<int32_t>(cs_set_count(store)), 1,
                static_cast<uint32_t>(rc_co_size > 0 ? rc_co_size : 0));
  CacheQueue_init(&c->push_queue, sim, push_size, c->line_size, "Push Gate", Cache_push_job);
  gate_init(&c->touch_gate, sim, 1);
  gate_init(&c->dir_cpu_gate, sim, 1);
  // 4. The intervention list.
  c->intervention_max = CACHE_INTERVENTION_SLOTS;
  c->intervention_used = 0;
  // Slots are marked free with the same value that CacheQueueEntry_init gives an idle entry's
  // mem_block.
  for (uint64_t& slot : c->intervention) slot = CACHE_FREE_BLOCK;
  // 5. The operation table.
  if (bottom == CACHE_BOTTOM_CACHE && lower) CO_Register_Cache(lower, c);
  Cache_fill_operations(c);
  pgate_init(&c->bus_pgate, sim, 8);
  // bus_index is used only here, so for a cache above memory or another cache the value passed has
  // no effect.
  if (bottom == CACHE_BOTTOM_BUS) Cache_bus_register(c, bus_index);
  // 6. The adapter words, the issue gate and the uncommitted counts.
  c->adapter_init_done = 0;
  c->async_loads = c->async_stores = 0;
  for (uint64_t& line : c->adapter_fetch_lines) line = 0;
  c->adapter_fetch_filled = 0;
  gate_init(&c->issue_gate, sim, 1);
  counter_init(&c->stores_not_committed, sim, "not_committed");
  counter_init(&c->loads_not_committed, sim, "not_committed");
  c->intervention_count = 0;
  // The record starts cleared and nothing in this function sets snoop_slots, so the array is made
  // only if one of the calls given c has done so.
  if (c->snoop_slots)
    c->snoop_responses = static_cast<uint32_t*>(Tracked_Calloc(c->snoop_slots * sizeof(uint32_t), sizeof(uint32_t),
                                                               "SnoopResponse", __FILE__, __LINE__));
  return c;
}

// Caches that use this one as their lower cache must be freed first, as they hold a pointer to it.
// The descriptor is left to its owner.
void CommonCache_free(CacheImp_s* c) {
  if (!c) return;
  Cache_adapter_port_cleanup(c);
  port_cleanup(&c->rc_port);
  port_cleanup(&c->evict_port);
  CacheQueue_cleanup(&c->castout_queue);
  CacheQueue_cleanup(&c->rc_queue);
  CacheQueue_cleanup(&c->rc_queue2);
  CacheQueue_cleanup(&c->push_queue);
  pgatebox_cleanup(&c->gatebox);
  gate_cleanup(&c->touch_gate);
  gate_cleanup(&c->dir_cpu_gate);
  gate_cleanup(&c->issue_gate);
  pgate_cleanup(&c->bus_pgate);
  counter_cleanup_force(&c->stores_not_committed);
  counter_cleanup_force(&c->loads_not_committed);
  // Frees the list nodes and their gates, not the upper caches they point to.
  while (UpperCache_s* u = c->uppers) {
    c->uppers = u->next;
    gate_cleanup(&u->gate);
    Tracked_Free(u, __FILE__, __LINE__);
  }
  Cache_free_reservations(c);
  Tracked_Free(c->snoop_responses, __FILE__, __LINE__);
  cs_CacheStore_free(c->store);
  Tracked_Free(c, __FILE__, __LINE__);
}
