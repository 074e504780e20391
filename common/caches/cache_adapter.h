// The caches' adapter for the cycle-level core: the request messages a
// core thread queues on a cache's adapter port, the port jobs that serve
// them, and the entry points through which the core's fetch unit and
// load/store unit offer their requests. An entry point answers whether the
// request was accepted; the port job performs it later and tells the core
// through the adapter hooks.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

struct MemoryClient;
struct ThreadState;

// Bytes of store data a data-side message holds.
constexpr int CACHE_REQ_DATA_BYTES = 16;
// Words of the instruction line buffer of a fetch.
constexpr int MAX_WORDS_PER_ICACHE_LINE = 128;

// Request kinds of the adapter.
enum : uint32_t {
  CACHE_REQ_LOAD = 1,
  CACHE_REQ_STORE = 2,
  CACHE_REQ_DCBT = 3,
  CACHE_REQ_DCBTST = 5,
  CACHE_REQ_DCBST = 6,
  CACHE_REQ_DCBF = 7,
  CACHE_REQ_DCBZ = 9,
  CACHE_REQ_NC_LOAD = 10,
  CACHE_REQ_NC_STORE = 11,
  CACHE_REQ_SYNC = 17,
};

// The payload of a data-side adapter message.
struct CacheReqMsg {
  CacheImp_s* cache;
  MemAccess access;        // a copy of the request's access
  MemoryClient* client;
  ThreadState* requester;  // the thread the core is told about
  uint32_t kind;
  void* mop;               // the core's memory operation to answer, or none
  uint32_t sequence;       // the operation's sequence number when the request was made
  uint8_t* argument;       // where load data go
  uint8_t data[CACHE_REQ_DATA_BYTES];
  // A store conditional, told when the request was made: the access's
  // instruction record may belong to a younger instruction by the time the
  // store is served.
  bool conditional;
  tsim_counter* done;      // a waiting request's counter, else none
  int32_t* result;         // a waiting request's result place, else none
};

// The payload of an instruction-side adapter message.
struct CacheIFetchMsg {
  ThreadState* requester;
  MemAccess access;  // length 4
  MemoryClient* client;
};

// What the adapter tells the core, and how it reads a memory operation's
// sequence number. None installed: nothing is told, and every operation
// counts as current.
struct CacheAdapterHooks {
  void (*mop_data_ready)(ThreadState* thread, void* mop, uint64_t ra);
  void (*wake_waiters)(ThreadState* thread, uint64_t ra);
  uint32_t (*mop_sequence)(const void* mop);
};
extern CacheAdapterHooks CacheAdapter_Hooks;

// The adapter ports: the data side (CacheReqMsg, Cache_Asynch_Load_Store),
// the instruction side (CacheIFetchMsg, Cache_IFetch_port_func), and a port
// of a given job and message size. Each marks the adapter set up.
void Cache_adapter_port_init(CacheImp_s* cache, tsim* sim);
void Cache_adapter_port_init_instruction(CacheImp_s* cache, tsim* sim);
void Cache_adapter_port_init_with(CacheImp_s* cache, tsim* sim, tsim_port_fn job, size_t message_size);
// Releases the port of a cache whose adapter was set up.
void Cache_adapter_port_cleanup(CacheImp_s* cache);

// The port jobs.
void* Cache_Asynch_Load_Store(tsim_port* port, void* message);
void* Cache_IFetch_port_func(tsim_port* port, void* message);

// A request through the adapter that waits in the current job for its
// answer: the status the port job wrote. A cache whose adapter is not set
// up, a call outside a job, or data longer than the message holds give
// CACHE_ADAPTER_REFUSED and nothing is sent.
constexpr int32_t CACHE_ADAPTER_REFUSED = -100;
int32_t Cache_adapter_request_sync(MemoryClient* client, ThreadState* requester, CacheImp_s* cache,
                                   const MemAccess* access, uint32_t kind, const uint8_t* data);

// The whole instruction line that holds the access, into the buffer (the
// target cache's line size). 0 done, else the cache's status.
int Cache_IFetch_Line(MemoryClient* client, MemAccess* access, uint8_t* line, int flag, uint32_t word);

// The words per instruction line once the first fetch fixed them (0 before).
int Cache_icache_words_per_line();
// Forgets them (a new machine).
void Cache_icache_words_reset();

// The entry points of the core. The requester is the core thread; its
// memory client's caches are reached.
namespace CacheAdapter {
// A cache-inhibited load for the L2: 1 accepted, 0 refused.
int NCU_recv_load(ThreadState* requester, MemAccess* access, uint8_t* argument, void* mop);
// A load that missed, for the L1D: 1 accepted, 0 refused.
int L1CacheHandle_Miss(ThreadState* requester, MemAccess* access, uint8_t* argument, int kind, void* mop);
// An instruction fetch for the L1I: 1 accepted, 0 refused.
int ICache_request(ThreadState* requester, MemAccess* fetch);
// A cache-inhibited store for the L2: 1 accepted (a guarded one answered),
// 0 refused.
int NCU_recv_store(ThreadState* requester, MemAccess* access, const uint8_t* data);
// A store or cache-block operation for the L1D: 0 refused; a store
// conditional gives 1 when it stored and -1 when the reservation was lost.
int L1Cache_do_store(ThreadState* requester, MemAccess* access, const uint8_t* data, int kind);
// A load's hit in the L1D: 1 hit (data filled), 0 not answered here. A
// miss fills the line first unless `may_wait` is 0: then only a line the
// L1D holds answers, and nothing waits (the core sends a miss instead).
int L1Cache_do_load(ThreadState* requester, MemAccess* access, uint8_t* data, int kind, int may_wait = 1);
// The bytes of an instruction fetch from its line: 1 with the access's
// length of bytes (big-endian), 0 when none is available.
int ICache_do_load(ThreadState* requester, MemAccess* fetch, uint8_t* bytes);
}  // namespace CacheAdapter
