// The named ports of the cycle-level core into the caches, each through the
// table in use.
#include "common/caches/cache_core_ports.h"

// Sends each named port call through one table pointer, so pointing it at another table redirects
// the core's next call without touching its callers. It starts at the adapter's table, which
// itself falls back to the ideal one, and must never be null because no wrapper tests it.
const CacheCorePorts* CacheCore_Ports = &CacheCore_Adapter_Ports;
// Null until the core installs its step; the ideal ports test it before calling.
CacheCore_ReturnFn CacheCore_load_return = nullptr;

int ICache_request(ThreadState* t, MemAccess* f) { return CacheCore_Ports->icache_request(t, f); }
int ICache_do_load(ThreadState* t, MemAccess* f, uint32_t* w) { return CacheCore_Ports->icache_do_load(t, f, w); }
int L1Cache_do_load(ThreadState* t, MemAccess* a, uint8_t* d, int k) { return CacheCore_Ports->l1_do_load(t, a, d, k); }
// The result stays unsigned because bit 31 carries a store conditional's success.
uint32_t L1Cache_do_store(ThreadState* t, MemAccess* a, const uint8_t* d, int k) {
  return CacheCore_Ports->l1_do_store(t, a, d, k);
}
int L1CacheHandle_Miss(ThreadState* t, MemAccess* a, uint8_t* d, int k, void* mop, int immediate) {
  return CacheCore_Ports->l1_handle_miss(t, a, d, k, mop, immediate);
}
int NCU_recv_load(ThreadState* t, MemAccess* a, uint8_t* d, void* mop) { return CacheCore_Ports->ncu_recv_load(t, a, d, mop); }
int NCU_recv_store(ThreadState* t, MemAccess* a, const uint8_t* d) { return CacheCore_Ports->ncu_recv_store(t, a, d); }
int CacheCore_icbi(ThreadState* t, MemAccess* a) { return CacheCore_Ports->icbi(t, a); }
int Cache_sync(ThreadState* t, IOPDesc* r) { return CacheCore_Ports->sync(t, r); }
int Cache_tlbsync(ThreadState* t, IOPDesc* r) { return CacheCore_Ports->tlbsync(t, r); }
int Cache_eieio(ThreadState* t, IOPDesc* r) { return CacheCore_Ports->eieio(t, r); }
int32_t CacheCore_pending_stores(ThreadState* t) { return CacheCore_Ports->pending_stores(t); }
// The ideal fetch and load also read through this table entry, so replacing it changes what they
// see.
int CacheCore_read_memory(ThreadState* t, uint64_t ra, int n, uint8_t* d) { return CacheCore_Ports->read_memory(t, ra, n, d); }
int CacheCore_write_memory(ThreadState* t, uint64_t ra, int n, const uint8_t* d) {
  return CacheCore_Ports->write_memory(t, ra, n, d);
}
int CacheCore_in_memory(ThreadState* t, uint64_t ra) { return CacheCore_Ports->in_memory(t, ra); }
