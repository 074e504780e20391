// The cycle-level core's ports through the caches' own adapter: a thread
// whose memory client has caches with their adapter set up (the cache
// modes) fetches on its L1I's port, loads, stores, touches, cache-block
// operations and sync on its L1D's port, and cache-inhibited loads and
// stores on its L2's non-cacheable unit. A thread without such caches (a
// machine without caches, a fixture core) keeps the ideal adapter. The
// untimed reads and writes of simulated memory are the ideal adapter's in
// both cases: they read the newest copy wherever a cache holds it.
#include <cstring>

#include "common/caches/cache_access.h"
#include "common/caches/cache_adapter.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_core_ports.h"
#include "common/caches/cache_events.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"

namespace {

const CacheCorePorts& Ideal() { return CacheCore_Ideal_Ports; }

cache_s* CachesOf(ThreadState* thread) {
  MemoryClient* client = thread ? Thread_MemoryClient(thread) : nullptr;
  return client ? client->caches : nullptr;
}

bool Set(const CacheImp_s* cache) { return cache && cache->adapter_init_done; }

// The caches of a thread whose data side reaches the adapter.
cache_s* Real(ThreadState* thread) {
  cache_s* caches = CachesOf(thread);
  return caches && Set(caches->l1d) && Set(caches->l2) ? caches : nullptr;
}

// A cacheable access of the caches: one to RAM. A device's registers are
// never cached: the memory map reaches them at once, as in the ideal adapter.
cache_s* CachedRam(ThreadState* thread, uint64_t ra) {
  cache_s* caches = Real(thread);
  return caches && MemMap_RamPage_Fill(Thread_MemoryClient(thread), ra) ? caches : nullptr;
}

int FetchRequest(ThreadState* thread, MemAccess* fetch) {
  cache_s* caches = CachedRam(thread, fetch->ra);
  if (!caches || !Set(caches->l1i)) return Ideal().icache_request(thread, fetch);
  // A line already on its way, whichever thread asked for it, is not asked
  // for again: the fetch looks it up each cycle, and a request a cycle would
  // keep its set busy (and each request holds a job until it is served).
  // With every entry on its way the request is refused, and the miss waits
  // in the fetch's queue.
  CacheImp_s* l1i = caches->l1i;
  const uint64_t line = (fetch->ra & ~(uint64_t{l1i->line_size} - 1)) | 1;
  uint64_t* free_entry = nullptr;
  for (uint64_t& on_way : l1i->adapter_fetch_lines) {
    if (on_way == line) return 1;
    if (!(on_way & 1) && !free_entry) free_entry = &on_way;
  }
  if (!free_entry || !CacheAdapter::ICache_request(thread, fetch)) return 0;
  if (*free_entry & 2) --l1i->adapter_fetch_filled;
  *free_entry = line;
  return 1;
}

// A fetch served from the L1I counts one read hit of the L1I, unless it is
// the first fetch from a line its miss brought in: that fetch was counted
// as the miss.
void CountFetchHit(CacheImp_s* l1i, uint64_t ra) {
  const uint64_t filled = (ra & ~(uint64_t{l1i->line_size} - 1)) | 2;
  if (l1i->adapter_fetch_filled)
    for (uint64_t& entry : l1i->adapter_fetch_lines)
      if (entry == filled) {
        entry = 0;
        --l1i->adapter_fetch_filled;
        return;
      }
  Cache_count_event(l1i, CACHE_EV_READ_HIT, 1);
}

// The words of a fetch from a line the L1I holds, looked up without
// waiting (a line read of the L1I waits even on a hit): 0 when the line is
// not there or its set is busy, and the fetch's miss path requests it.
int Fetch(ThreadState* thread, MemAccess* fetch, uint32_t* words) {
  cache_s* caches = CachedRam(thread, fetch->ra);
  if (!caches || !Set(caches->l1i)) return Ideal().icache_do_load(thread, fetch, words);
  CacheImp_s* l1i = caches->l1i;
  const int n = fetch->length / 4;
  if (n <= 0 || n > MAX_WORDS_PER_ICACHE_LINE) return 0;
  const uint64_t line = ~(uint64_t{l1i->line_size} - 1);
  if ((fetch->ra & line) != ((fetch->ra + 4u * static_cast<uint64_t>(n) - 1) & line)) return 0;
  // The common cache's sized read looks the line up once for all the words.
  if (l1i->ops[SLOT_CachSizedRead] == CO_Sized_Read_imp) {
    MemAccess first = *fetch;
    first.length = 4;
    first.owner = nullptr;
    first.resv_class = 0;
    if (CO_Read_Words_Held(l1i, &first, n, words) != 0) return 0;
    CountFetchHit(l1i, fetch->ra);
    return 1;
  }
  for (int k = 0; k < n; ++k) {
    MemAccess word = *fetch;
    word.ea = fetch->ea + 4u * k;
    word.ra = fetch->ra + 4u * k;
    word.length = 4;
    word.owner = nullptr;
    word.resv_class = 0;
    uint64_t value = 0;
    CacheOpArgs args{};
    args.client = Thread_MemoryClient(thread);
    args.access = &word;
    args.value_out = &value;
    args.instruction = 1;
    args.sequence = Cache_next_sequence();
    args.may_block = 0;
    if (Cache_dispatch(l1i, SLOT_CachSizedRead, &args) != 0) return 0;
    words[k] = static_cast<uint32_t>(value);
  }
  CountFetchHit(l1i, fetch->ra);
  return 1;
}

int Load(ThreadState* thread, MemAccess* access, uint8_t* data, int kind) {
  if (!CachedRam(thread, access->ra)) return Ideal().l1_do_load(thread, access, data, kind);
  // A reserving load takes its reservation on the port, never as a hit.
  if (access->resv_class == 2) return 0;
  return CacheAdapter::L1Cache_do_load(thread, access, data, kind, 0);
}

// The adapter's store answer in the table's form: 0 refused, else
// accepted, with bit 31 for a store conditional that stored.
uint32_t Store(ThreadState* thread, MemAccess* access, const uint8_t* data, int kind) {
  if (!CachedRam(thread, access->ra)) return Ideal().l1_do_store(thread, access, data, kind);
  const bool conditional = access->resv_class == 2 && kind == CACHE_REQ_STORE;
  // A plain store across an L1D line goes as its two pieces, the first
  // again when the second is refused (the same bytes).
  CacheImp_s* l1d = Real(thread)->l1d;
  const uint64_t mask = ~(uint64_t{l1d->line_size} - 1);
  if (!conditional && kind == CACHE_REQ_STORE && data && access->length > 0 &&
      (access->ra & mask) != ((access->ra + static_cast<uint64_t>(access->length) - 1) & mask)) {
    const int first = static_cast<int>(((access->ra & mask) + l1d->line_size) - access->ra);
    MemAccess a = *access, b = *access;
    a.length = static_cast<int16_t>(first);
    b.length = static_cast<int16_t>(access->length - first);
    b.ra += static_cast<uint64_t>(first);
    b.ea += static_cast<uint64_t>(first);
    if (CacheAdapter::L1Cache_do_store(thread, &a, data, kind) == 0) return 0;
    return CacheAdapter::L1Cache_do_store(thread, &b, data + first, kind) == 0 ? 0 : 1;
  }
  const int answer = CacheAdapter::L1Cache_do_store(thread, access, data, kind);
  if (answer == 0) return 0;
  if (!conditional) return 1;
  return answer > 0 ? 0x80000001u : 1u;
}

int Miss(ThreadState* thread, MemAccess* access, uint8_t* data, int kind, void* mop, int immediate) {
  if (!CachedRam(thread, access->ra)) return Ideal().l1_handle_miss(thread, access, data, kind, mop, immediate);
  return CacheAdapter::L1CacheHandle_Miss(thread, access, data, kind, mop);
}

int UncachedLoad(ThreadState* thread, MemAccess* access, uint8_t* data, void* mop) {
  if (!Real(thread)) return Ideal().ncu_recv_load(thread, access, data, mop);
  return CacheAdapter::NCU_recv_load(thread, access, data, mop);
}

int UncachedStore(ThreadState* thread, MemAccess* access, const uint8_t* data) {
  if (!Real(thread)) return Ideal().ncu_recv_store(thread, access, data);
  return CacheAdapter::NCU_recv_store(thread, access, data);
}


// Stores accepted by the L1D's port or the L2's non-cacheable unit and not
// yet performed.
int32_t PendingStores(ThreadState* thread) {
  cache_s* caches = Real(thread);
  if (!caches) return Ideal().pending_stores(thread);
  return caches->l1d->async_stores + caches->l2->async_stores;
}

// icbi, tlbsync and eieio wait on the L1D's port behind the stores it
// accepted before them: an icbi drops its line from the instruction caches
// only once an earlier dcbst has written the line below, so a fetch after
// the isync reads the new words.
int PortBarrier(ThreadState* thread, const MemAccess* access, uint32_t kind) {
  const int32_t status =
      Cache_adapter_request_sync(Thread_MemoryClient(thread), thread, Real(thread)->l1d, access, kind, nullptr);
  return status == CACHE_ADAPTER_REFUSED ? 0 : 1;
}

// A sync waits on the L1D's port until the caches above memory have done
// their part. It is never refused, however many stores the port holds: the
// core sends it once.
int Sync(ThreadState* thread, IOPDesc* record) {
  if (!Real(thread)) return Ideal().sync(thread, record);
  return PortBarrier(thread, nullptr, CACHE_REQ_SYNC);
}

int Icbi(ThreadState* thread, MemAccess* access) {
  if (!Real(thread) || !access) return Ideal().icbi(thread, access);
  return PortBarrier(thread, access, CACHE_REQ_ICBI);
}
int Tlbsync(ThreadState* thread, IOPDesc* record) {
  if (!Real(thread)) return Ideal().tlbsync(thread, record);
  return PortBarrier(thread, nullptr, CACHE_REQ_TLBSYNC);
}
int Eieio(ThreadState* thread, IOPDesc* record) {
  if (!Real(thread)) return Ideal().eieio(thread, record);
  return PortBarrier(thread, nullptr, CACHE_REQ_EIEIO);
}
int ReadMemory(ThreadState* t, uint64_t ra, int n, uint8_t* d) { return Ideal().read_memory(t, ra, n, d); }
int WriteMemory(ThreadState* t, uint64_t ra, int n, const uint8_t* d) { return Ideal().write_memory(t, ra, n, d); }
int InMemory(ThreadState* t, uint64_t ra) { return Ideal().in_memory(t, ra); }

}  // namespace

int CacheCore_reaches_caches(ThreadState* thread) {
  return CacheCore_Ports == &CacheCore_Adapter_Ports && Real(thread) ? 1 : 0;
}

const CacheCorePorts CacheCore_Adapter_Ports = {
    .icache_request = FetchRequest,
    .icache_do_load = Fetch,
    .l1_do_load = Load,
    .l1_do_store = Store,
    .l1_handle_miss = Miss,
    .ncu_recv_load = UncachedLoad,
    .ncu_recv_store = UncachedStore,
    .icbi = Icbi,
    .sync = Sync,
    .tlbsync = Tlbsync,
    .eieio = Eieio,
    .pending_stores = PendingStores,
    .read_memory = ReadMemory,
    .write_memory = WriteMemory,
    .in_memory = InMemory,
};
