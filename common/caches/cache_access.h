// The cache models' entry points for memory accesses in the cache modes
// and for the layers above the processor.
#pragma once

#include <cstdint>

struct CacheImp_s;
struct GenericMachine;
struct MCM;
struct MemAccess;
struct MemoryClient;
struct cache_s;

// Status of an access the caches refuse or cannot make (a sized access of
// more than 8 bytes, or a cache-inhibited one that failed in memory).
constexpr int CACHE_ACCESS_FAILED = 3;

// Whether the address has a host byte in one of the machine's RAM regions
// (a direct copy is made only there).
bool Cache_in_simulated_memory(const GenericMachine* machine, uint64_t address);

// The next number of the operation sequence the CACHES traces print.
int64_t Cache_next_sequence();

// The cache that serves a client's access: the L1I for an instruction
// read, else the L1D; the L2 when that level is missing or the access is
// cache-inhibited. None when the client has no such cache.
CacheImp_s* Cache_choose(const cache_s* caches, int instruction, uint32_t wimg);

// A physical read of up to 8 bytes through the client's caches. With timed
// clear it is an untimed read of the newest copy; an access that crosses a
// line is read byte by byte.
int PA_Read_Memory_Cached(MemoryClient* client, MemAccess* access, uint64_t* value, int instruction, int timed,
                          int flag);
int PA_Write_Memory_Reg_Cached(MemoryClient* client, MemAccess* access, uint64_t value, int timed);

// A write and a read of up to one line of bytes through the client's L1D
// (or L2): the MFC's lock-line commands. An access that crosses a line, or
// is longer than one, gives 1; a cache-inhibited one is fatal and gives 1.
// A conditional write gives 4 when the reservation was lost; `further`
// marks the MFC's unconditional lock-line store. Outside a job the bytes
// come from or go to the newest copies untimed, and a conditional write or
// a reserving read gives 1. A client with no caches reaches memory.
int PA_Write_Memory_Cached(MemoryClient* client, MemAccess* access, const uint8_t* bytes, int conditional,
                           uint32_t further);
int PA_Read_Memory_Bytes(MemoryClient* client, MemAccess* access, uint8_t* bytes, int reserve);

// The newest copy of the bytes wherever a processor's cache holds them,
// else memory; no state changes and no time passes. 0 when done.
int Cache_NoEffect_Read(MCM* mcm, MemAccess* access, uint64_t* value);
// Writes every data-side copy of the bytes and memory; no state changes.
int Cache_NoEffect_Write(MCM* mcm, MemAccess* access, uint64_t value);

// Flushes every cache block of the real-address range to memory (after a
// loader or a service wrote guest memory).
void Cache_dcbf_range(GenericMachine* machine, uint64_t real_address, uint64_t length);
// The same without a job: the newest words go to memory, then every copy
// of the lines is dropped.
void Cache_flush_range_no_job(MCM* mcm, uint64_t real_address, uint64_t length);
// The newest words of the range go to memory; the caches keep their lines.
void Cache_write_back_range(MCM* mcm, uint64_t real_address, uint64_t length);
// Drops the line from every processor's caches without writing it back.
void Cache_invalidate_line_all(MCM* mcm, uint64_t line_address);

// The cache statistics of every processor of the MCM's machine.
void Cache_print_all_stats(MCM* mcm);
void Cache_reset_all_stats(MCM* mcm);
