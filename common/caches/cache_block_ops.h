// The processor's ways into its caches in the cache modes (the slots of its
// cache hooks): sized reads and writes, the instruction fetch, and the
// block instructions.
#pragma once

#include <cstdint>

struct MemAccess;
struct MemoryClient;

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
// The data caches' sync: the client's pushes and set gates drain.
int Cache_sync(MemoryClient* client);
// Every instruction cache of the machine drops the line.
int Cache_icbi(MemoryClient* client, MemAccess* access, uint64_t mask);
