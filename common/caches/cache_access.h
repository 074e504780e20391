// The cache models' entry points that the storage-access layer, the
// cache-block instructions and the guest services call when the machine
// runs in a cache mode (simulation mode above 6). Until the cache models are
// in the tree their calls are least stand-ins (cache_access_standins.cpp)
// that go straight to memory; the names and arguments are the models' own.
#pragma once

#include <cstdint>

struct MemoryClient;
struct MemAccess;
struct IOPDesc;
struct GenericMachine;
struct MCM;

// Reads access->length bytes at access->ra through the caches: 0 done, 6 L1
// miss (not done yet), 4 and 8 passed back to the caller, any other value a
// failure.
int PA_Read_Memory_Cached(MemoryClient* client, MemAccess* access, uint64_t* value, int zero, int raise, int one);
// Writes through the caches: 0 done, 4 a store conditional whose core-based
// reservation is lost, 8 passed back, any other value a failure.
int PA_Write_Memory_Reg_Cached(MemoryClient* client, MemAccess* access, uint64_t value, int raise);

// Cache-block operations: the access carries the block-aligned EA and RA and
// the block size as its length; mask is NOT (block size - 1).
int Cache_icbi(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbf(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbz(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbst(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbt(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbtst(MemoryClient* client, MemAccess* access, uint64_t mask);
// The signature every cache-block routine shares.
typedef int (*Cache_Block_Fn)(MemoryClient* client, MemAccess* access, uint64_t mask);

// In a cache mode flushes every cache line of the range and syncs, so that
// data written directly to memory is seen; nothing in the functional modes.
void Cache_dcbf_range(GenericMachine* machine, uint64_t real_address, uint64_t length);
