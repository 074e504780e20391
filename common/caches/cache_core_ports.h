// The cycle-level core's ports into the caches: the instruction fetch, the
// L1 data cache's loads, stores and misses, the non-cacheable unit, the
// barriers and instruction-cache invalidation, and the shared cache's count
// of pending stores. Each call goes through a table of the ports; the core
// hands its load-return step to the caches once.
//
// The cache handle of every port is the thread whose caches are reached.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemAccess;
struct ThreadState;

struct CacheCorePorts {
  // 0 when the instruction fetch request is not accepted.
  int (*icache_request)(ThreadState* thread, MemAccess* fetch);
  // Non-zero when the words of the fetch were delivered, 0 on a miss.
  int (*icache_do_load)(ThreadState* thread, MemAccess* fetch, uint32_t* words);
  // > 0 hit (data filled, big-endian), 0 miss, < 0 refused by set prediction.
  int (*l1_do_load)(ThreadState* thread, MemAccess* access, uint8_t* data, int kind);
  // 0 refused (retry later), else accepted; for a store conditional
  // (access resv_class 2) bit 31 (0x80000000) says the reservation held.
  uint32_t (*l1_do_store)(ThreadState* thread, MemAccess* access, const uint8_t* data, int kind);
  // 1 accepted, 0 refused; each piece comes back through the return step.
  int (*l1_handle_miss)(ThreadState* thread, MemAccess* access, uint8_t* data, int kind, void* mop,
                        int immediate);
  int (*ncu_recv_load)(ThreadState* thread, MemAccess* access, uint8_t* data, void* mop);
  int (*ncu_recv_store)(ThreadState* thread, MemAccess* access, const uint8_t* data);
  int (*icbi)(ThreadState* thread, MemAccess* access);
  int (*sync)(ThreadState* thread, IOPDesc* record);
  int (*tlbsync)(ThreadState* thread, IOPDesc* record);
  int (*eieio)(ThreadState* thread, IOPDesc* record);
  // Stores the shared cache below the thread's L1 still holds.
  int32_t (*pending_stores)(ThreadState* thread);
  // Simulated memory through the thread's memory map: `length` (0..16)
  // bytes at a real address, big-endian. 1 done, 0 when no element holds
  // an address of the range.
  int (*read_memory)(ThreadState* thread, uint64_t ra, int length, uint8_t* data);
  int (*write_memory)(ThreadState* thread, uint64_t ra, int length, const uint8_t* data);
  // 1 when an element of the thread's memory map holds the real address
  // (nothing is read: a device sees no access).
  int (*in_memory)(ThreadState* thread, uint64_t ra);
};

// The ports in use.
extern const CacheCorePorts* CacheCore_Ports;
extern const CacheCorePorts CacheCore_Ideal_Ports;
// The ports through the caches' adapter for a thread whose caches have it
// set up, else the ideal one's (the fallback); the ports in use.
extern const CacheCorePorts CacheCore_Adapter_Ports;
// 1 when the ports in use reach the thread's caches through their adapter.
int CacheCore_reaches_caches(ThreadState* thread);

// The core's load-return step, called with each piece of a load that the
// caches hand back: the thread, the core's record of the load, the reload
// flag, and the extra core cycles before the data count as arrived.
typedef void (*CacheCore_ReturnFn)(ThreadState* thread, void* mop, int flag, uint32_t extra_cycles);
extern CacheCore_ReturnFn CacheCore_load_return;

// The named ports: each goes through CacheCore_Ports.
int ICache_request(ThreadState* thread, MemAccess* fetch);
int ICache_do_load(ThreadState* thread, MemAccess* fetch, uint32_t* words);
int L1Cache_do_load(ThreadState* thread, MemAccess* access, uint8_t* data, int kind);
uint32_t L1Cache_do_store(ThreadState* thread, MemAccess* access, const uint8_t* data, int kind);
int L1CacheHandle_Miss(ThreadState* thread, MemAccess* access, uint8_t* data, int kind, void* mop, int immediate);
int NCU_recv_load(ThreadState* thread, MemAccess* access, uint8_t* data, void* mop);
int NCU_recv_store(ThreadState* thread, MemAccess* access, const uint8_t* data);
int CacheCore_icbi(ThreadState* thread, MemAccess* access);
int Cache_sync(ThreadState* thread, IOPDesc* record);
int Cache_tlbsync(ThreadState* thread, IOPDesc* record);
int Cache_eieio(ThreadState* thread, IOPDesc* record);
int32_t CacheCore_pending_stores(ThreadState* thread);
int CacheCore_read_memory(ThreadState* thread, uint64_t ra, int length, uint8_t* data);
int CacheCore_write_memory(ThreadState* thread, uint64_t ra, int length, const uint8_t* data);
int CacheCore_in_memory(ThreadState* thread, uint64_t ra);
