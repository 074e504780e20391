// The processor's ways into its caches in the cache modes (the slots of its
// cache hooks): sized reads and writes, the instruction fetch, and the
// block instructions. Each block instruction and the sync do nothing below
// the cache modes; in them each takes a number of the operation sequence
// and, under CACHES, traces its begin and end.
#pragma once

#include <cstdint>

struct IOPDesc;
struct MemAccess;
struct MemoryClient;
struct cache_s;

int Cache_processor_read(MemoryClient* client, MemAccess* access, uint64_t* value, int zero, int raise, int one);
// The untimed read of the newest copy.
int Cache_processor_read_newest(MemoryClient* client, MemAccess* access, uint64_t* value);
int Cache_processor_write(MemoryClient* client, MemAccess* access, uint64_t value, int raise);
// The 4-byte fetch of the instruction at the access's addresses.
int Cache_processor_fetch(MemoryClient* client, MemAccess* fetch, uint64_t* value);

// A block of zeros through the data caches (a block that is not one line
// is written as 8-byte words).
int Cache_dcbz(MemoryClient* client, MemAccess* access, uint64_t mask);
// The line's newest data go to memory; dcbf also drops every copy.
int Cache_dcbst(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbf(MemoryClient* client, MemAccess* access, uint64_t mask);
// The touch of dcbt and dcbtst: nothing is fetched.
int Cache_dcbt(MemoryClient* client, MemAccess* access, uint64_t mask);
int Cache_dcbtst(MemoryClient* client, MemAccess* access, uint64_t mask);
// The data caches' sync: the client's pushes and set gates drain. In the
// cycle mode the instruction's thread sends the barrier through its port
// into the caches; an instruction the cycle-level core executes gets 6 at
// once, for the core sends its own.
int Cache_sync(MemoryClient* client, IOPDesc* record = nullptr);
// The same through the thread's cache handle (the sync semantics' hook).
void Cache_sync_barrier(cache_s* caches, IOPDesc* record);
// The instruction cache's isync (no sequence number, no trace).
void Cache_isync(cache_s* caches, IOPDesc* record);
// Every instruction cache of the machine drops the line.
int Cache_icbi(MemoryClient* client, MemAccess* access, uint64_t mask);
