// The read-claim machine of a cache: the GateBox a request holds while it
// works on a block, the processing of each request type, and the insertion
// of a line fetched from below.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"
#include "common/caches/cache_stats.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"

// Request types of the read-claim machine.
enum : uint32_t {
  RC_SIZED_READ = 0,
  RC_SIZED_WRITE = 1,
  RC_READ_BYTES = 2,
  RC_WRITE_BYTES = 3,
  RC_READ_RESERVE = 4,
  RC_WRITE_CONDITIONAL = 5,
  RC_WRITE_MFC = 6,
  RC_ZERO_LINE = 7,
  RC_STORE_LINE = 8,
  RC_FLUSH_LINE = 9,
  RC_ICBI = 10,
  RC_LOAD_LINE = 13,
  RC_RELOAD_LINE = 14,
};

// The read-claim trace ("CRC#n: label Cache: name. what") under the CACHES
// debug flag, shared by the machine and the sized operations.
bool CacheRC_tracing();
const char* CacheRC_name(const CacheImp_s* cache);
void CacheRC_trace(int64_t sequence, const char* label, const CacheImp_s* cache, const char* what);

// What the read-claim machine is asked to do.
struct RcCall {
  CacheImp_s* upper;          // the upper cache passing the request on, or none
  MemoryClient* client;
  MemAccess* access;
  uint32_t type;
  uint64_t address2;          // the second address (reloads, line stores)
  uint64_t* value_location;   // where a sized read puts its value
  uint64_t store_value;       // a sized write's value
  uint32_t shared_only;       // a fill an upper cache takes shared
  uint32_t synchronous;
  uint8_t* buffer;            // bytes of a byte access, or a whole line
  uint32_t* result;           // the state a line fill gives the upper cache
  CacheImp_s* release_caller; // the write-through cache whose GateBox this request gives back
  uint32_t reserve;           // a line fill that carries a load-and-reserve down
  uint64_t reserve_address;
  int64_t sequence;
};

// Takes the block's set and an RC machine, charges the tag access, then runs
// the request now (its result) or hands it to the cache's RC port (0).
int schedule_RC_Request(CacheImp_s* cache, const RcCall& call);

// Writes the line into the cache in the state after choosing and removing a
// victim; the line index, or -1 when the block was already there.
int insertLineIntoCache(CacheImp_s* cache, CacheImp_s* upper, uint64_t effective, uint64_t line_address,
                        const uint8_t* data, uint32_t state, int64_t sequence, int32_t replacement_class);

// Leaves the GateBox a write-through cache kept for the request (the set of
// the effective and real address, one RC machine).
void Cache_release_gatebox(CacheImp_s* cache, uint64_t effective, uint64_t real, int64_t sequence);

// Whether the machine charges the caches' delays (FULL, CACHE_ONLY, CYCLE).
inline bool Cache_charges_delays(const CacheImp_s* cache) {
  return cache->mcm && cache->mcm->machine && cache->mcm->machine->mode > 9;
}
// Delays the current job by cycles of the machine's base clock. Inline: the
// tag and data delays of every snoop step and request come through here.
inline void Cache_charge(const CacheImp_s* cache, uint64_t cycles) {
  const time_domain* clock = cache->mcm && cache->mcm->machine ? cache->mcm->machine->base_domain : nullptr;
  if (clock && cycles && tsim_current_job()) Cache_delay_cycles(cycles, clock);
}
