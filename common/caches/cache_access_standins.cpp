// TEMPORARY least stand-ins for the cache models' access entry points (see
// cache_access.h): no cache is modelled yet, so a cached access goes straight
// to the memory map and a cache-block operation has no effect. Ordinary
// definitions, so a real definition clashes with its stand-in at link time
// until the stand-in is removed.
#include "common/caches/cache_access.h"

#include "common/mmdevice/memory_map.h"
#include "common/processor/iopdesc.h"


int PA_Read_Memory_Cached(MemoryClient* client, MemAccess* access, uint64_t* value, int, int raise, int) {
  if (!client || !access) return 1;
  return Read_Memory_Reg(client, access->ra, access->length, value, 0, raise) ? 0 : 1;
}

int PA_Write_Memory_Reg_Cached(MemoryClient* client, MemAccess* access, uint64_t value, int raise) {
  if (!client || !access) return 1;
  return Write_Mapped_Memory_Reg(client, access->ra, access->length, value, 0, raise) ? 0 : 1;
}

int Cache_icbi(MemoryClient*, MemAccess*, uint64_t) { return 0; }
int Cache_dcbf(MemoryClient*, MemAccess*, uint64_t) { return 0; }
int Cache_dcbz(MemoryClient* client, MemAccess* access, uint64_t) {
  // Without a cache the block is zeroed in memory, as in the functional modes.
  if (client && access) MemMap_ClearMemory(client, access->ra, static_cast<uint32_t>(access->length), 0);
  return 0;
}
int Cache_dcbst(MemoryClient*, MemAccess*, uint64_t) { return 0; }
int Cache_dcbt(MemoryClient*, MemAccess*, uint64_t) { return 0; }
int Cache_dcbtst(MemoryClient*, MemAccess*, uint64_t) { return 0; }

void Cache_dcbf_range(GenericMachine*, uint64_t, uint64_t) {}
