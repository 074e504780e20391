// The records of one cache and the queues, requests and handles around it.
#pragma once

#include <cstdint>

#include "common/caches/cache_config.h"
#include "common/caches/cache_store.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_port.h"

struct CacheImp_s;
struct MemoryClient;
struct MCM;
struct Reservation_Info_s;

// Operation groups a cache offers (bits of its flags word).
enum : uint32_t {
  CACHE_FLAG_NC = 1,              // non-cacheable sized read and write
  CACHE_FLAG_STORE_THROUGH = 2,   // writes and syncs pass to the level below
  CACHE_FLAG_INSTRUCTION = 4,     // icbi, isync, special requests
  CACHE_FLAG_DATA = 8,            // the data-side operations
  CACHE_FLAG_NO_CASTOUT = 16,     // no castout into a lower cache
  CACHE_FLAG_VICTIM = 32,         // the MCM's last-level victim cache
  CACHE_FLAG_CASTOUT_BELOW = 64,  // a castout the lower cache lacks is written below it
  CACHE_FLAG_LOCKED_LINE = 128,   // locked-line reload and DMA line store
  CACHE_FLAG_PASS_WRITES = 256,   // sized write and write go to the lower cache
};

// What lies below a cache.
enum : uint32_t {
  CACHE_BOTTOM_MEMORY = 0,
  CACHE_BOTTOM_CACHE = 1,
  CACHE_BOTTOM_CREATOR = 2,
  CACHE_BOTTOM_BUS = 3,
};

// Levels.
enum : uint32_t { CACHE_LEVEL_L1I = 0, CACHE_LEVEL_L1D = 1, CACHE_LEVEL_L2 = 3, CACHE_LEVEL_L3 = 5 };

constexpr int CACHE_OPERATION_SLOTS = 47;
// The service events (CACHE_SERVICE, RC_MACHINE_STALL, BUS_STALL,
// CO_MACHINE_ACQUIRE), then one statistics event per counter of the store.
constexpr int CACHE_SERVICE_EVENTS = 4;
constexpr int CACHE_STAT_EVENTS = 26;
constexpr int CACHE_INTERVENTION_SLOTS = 4;
constexpr int CACHE_ADAPTER_FETCH_LINES = 8;  // fetch lines on their way on an L1I's adapter port
constexpr uint64_t CACHE_FREE_BLOCK = ~uint64_t{0};

// The arguments of one cache operation; each operation reads those it takes.
struct CacheOpArgs {
  CacheImp_s* requester;  // the upper cache passing the operation on, or none
  MemoryClient* client;
  MemAccess* access;
  uint64_t line_address;
  uint64_t value;
  uint8_t* buffer;        // a line of the cache's own line size
  uint32_t* state_out;
  uint64_t* index_out;
  uint32_t* status_out;
  int64_t sequence;       // the operation's CRC sequence number
  uint32_t from_upper;    // a fill asked for by an upper cache
  uint32_t request_flag;
  CacheDescr_s* descr_out;  // what registering with a lower cache gives
  uint64_t* value_out;    // where a sized read puts its value
  uint32_t instruction;   // an instruction fetch
  uint32_t may_block;     // a sized read that may wait
  CacheImp_s* release_caller;  // the write-through cache whose GateBox this request gives back
  uint32_t reserve;       // a line fill for a load-and-reserve
  uint64_t reserve_address;
  // A snooped bus transaction: its snoop type, WIMG bits and transfer
  // length, and in the second step the combined response (cache codes);
  // line_address is its address and buffer its data when this cache
  // supplies them.
  uint32_t snoop_type;
  uint32_t snoop_wimg;
  uint32_t snoop_length;
  uint32_t cresp;
};

typedef int (*CacheOpFn)(CacheImp_s* cache, CacheOpArgs* args);

struct RC_Request_s {
  RC_Request_s* next;  // free-list link
  CacheImp_s* cache;
  uint32_t word1;
  uint32_t type;
  uint32_t word2;
  int64_t sequence;
  CacheImp_s* upper;
  MemoryClient* client;
  uint64_t line_address;
  uint64_t line_address2;
  MemAccess access;
  uint64_t marker;
  uint64_t store_value;
  uint64_t* value_location;
  uint8_t* data;
  uint32_t word3;
  int32_t* result;
  CacheImp_s* release_caller;  // the write-through cache whose GateBox the request gives back
};

struct CacheQueueEntry_s;

struct Cache_Request_Header_s {
  Cache_Request_Header_s* next;  // free-list link
  CacheImp_s* cache;             // whose queue holds it
  CacheImp_s* requester;         // a castout's upper cache
  uint32_t kind;                 // 11 castout, 12 push
  CacheQueueEntry_s* entry;
  int64_t sequence;
};

enum : uint32_t { CACHE_REQUEST_CASTOUT = 11, CACHE_REQUEST_PUSH = 12 };

struct CacheQueueEntry_s {
  uint64_t mem_block;  // CACHE_FREE_BLOCK when free
  uint8_t* data;       // one line of the cache's line size, or none
  uint32_t line_index;
  uint32_t line_state;
  uint32_t new_state;
  tsim_gate gate;
  void* request;
  tsim_port* port;     // the queue's job, when it has one
  tsim_counter unfinished;  // "Queue Entry unfinished requests"
  uint32_t keep;
  uint32_t found;
  uint32_t cresp_received;  // the combined response of its bus transaction has come
};

struct CacheQueue {
  CacheQueueEntry_s* entries;  // none when the size is 0 or less
  int32_t size;
  int32_t busy;                // entries whose block is not CACHE_FREE_BLOCK
  tsim_gate slots;             // one unit per entry in use
  tsim_counter counter;        // named after the queue
  Cache_Request_Header_s* free_list;
  RC_Request_s* rc_free_list;
};

struct UpperCache_s {
  UpperCache_s* next;  // newest first
  CacheImp_s* upper;
  tsim_gate gate;
};

struct CacheImp_s {
  CacheOpFn ops[CACHE_OPERATION_SLOTS];
  CacheImp_s* lower;
  cs_CacheStore_s* store_record;
  uint32_t flags;
  uint32_t level;
  uint32_t replacement_masks[8];
  tsim_port adapter_port;
  uint32_t adapter_init_done;
  // The lines (line address | 1) of the fetch requests on the adapter port
  // not yet served, 0 a free entry: whichever thread asks, a line on its
  // way is not asked for again. A served line stays as line address | 2
  // until a fetch takes its words: that fetch was counted as the miss, not
  // as a hit (the entry is free for a new request).
  uint64_t adapter_fetch_lines[CACHE_ADAPTER_FETCH_LINES];
  uint32_t adapter_fetch_filled;  // entries holding a served line
  int32_t async_loads;
  int32_t async_stores;
  tsim_gate issue_gate;
  tsim_counter stores_not_committed;  // "not_committed"
  tsim_counter loads_not_committed;   // "not_committed"
  CacheDescr_s* descr;
  MCM* mcm;
  cs_CacheStore_s* store;
  uint32_t line_size;
  uint32_t word0;
  uint32_t shared_intervention;
  uint32_t modified_intervention;
  uint32_t top;
  uint64_t tag_delay;
  uint64_t data_delay;
  CacheQueue castout_queue;  // "CO Gate"
  CacheQueue rc_queue;       // "RC Gate"
  tsim_pgatebox gatebox;     // a set gate per set and the RC pgate
  tsim_port rc_port;
  tsim_port evict_port;
  CacheQueue push_queue;     // "Push Gate"
  CacheQueue rc_queue2;      // "RC Gate", no job
  tsim_gate touch_gate;
  tsim_gate dir_cpu_gate;
  int32_t intervention_max;
  int32_t intervention_used;
  uint64_t intervention[CACHE_INTERVENTION_SLOTS];
  int32_t intervention_count;  // coherent snoops in progress
  uint16_t snoop_slots;
  uint32_t* snoop_responses;  // "SnoopResponse"
  UpperCache_s* uppers;
  Reservation_Info_s* reservations;
  uint32_t bus_agent;
  tsim_pgate bus_pgate;
  void* bus;
  void* bus_agent_record;
  tsim_port** bus_cmd_port;     // the command-port slot the registration gave
  uint16_t bus_id;
  int64_t specials_in_progress;  // snoops and special requests under way
  tsim* sim;
  uint32_t bottom;
  uint64_t service_events[CACHE_SERVICE_EVENTS];  // ids, 0 before registration
  uint64_t stat_events[CACHE_STAT_EVENTS];
};

// The handle a processor and each of its threads reach their caches by.
struct cache_s {
  MemoryClient* owner;
  CacheImp_s* l1i;
  CacheImp_s* l1d;
  CacheImp_s* l2;
  CacheImp_s* l3;
};

void CacheQueue_init(CacheQueue* queue, tsim* sim, int32_t size, uint32_t line_size, const char* name,
                     tsim_port_fn job);
void CacheQueueEntry_init(CacheQueueEntry_s* entry, uint32_t line_size, tsim* sim, tsim_port_fn job);
void CacheQueue_cleanup(CacheQueue* queue);

RC_Request_s* RC_Request_get(CacheImp_s* cache);
void RC_Request_put(CacheImp_s* cache, RC_Request_s* request);
Cache_Request_Header_s* Cache_Request_Header_get(CacheImp_s* cache, CacheQueue* queue, CacheQueueEntry_s* entry,
                                                 uint32_t kind, CacheImp_s* requester, int64_t sequence);
void Cache_Request_Header_put(CacheQueue* queue, Cache_Request_Header_s* header);

// Adds the upper cache at the head of the lower cache's list.
UpperCache_s* UpperCache_register(CacheImp_s* lower, CacheImp_s* upper);

// A new cache in the six steps of its construction; none when the line
// store refuses the descriptor's geometry.
CacheImp_s* CommonCache_new(MCM* mcm, uint32_t bus_index, CacheDescr_s* descr, uint32_t bottom, CacheImp_s* lower,
                            uint32_t top, uint32_t flags, int32_t rc_co_size, int32_t push_size, uint64_t tag_delay,
                            uint64_t data_delay, const char* name, uint32_t level, uint32_t rep_mode);
// Frees the cache and everything it made.
void CommonCache_free(CacheImp_s* cache);
