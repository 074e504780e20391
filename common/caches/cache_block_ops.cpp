// The processor's ways into its caches in the cache modes: the sized reads,
// writes and fetches of the storage layer, and the block instructions.
#include "common/caches/cache_block_ops.h"

#include <initializer_list>

#include "common/caches/cache_access.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_records.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/iopdesc.h"
#include "common/tsim/src/tsim.h"

namespace {

CacheOpArgs Args(MemoryClient* client, MemAccess* access) {
  CacheOpArgs args{};
  args.client = client;
  args.access = access;
  args.sequence = 0;
  return args;
}

// The block as a run of 8-byte zero writes through the caches, for a block
// that is not one line of the caches.
int ZeroByWords(MemoryClient* client, const MemAccess* access) {
  MemAccess word = *access;
  word.length = 8;
  for (int32_t offset = 0; offset < access->length; offset += 8) {
    word.ea = access->ea + static_cast<uint64_t>(offset);
    word.ra = access->ra + static_cast<uint64_t>(offset);
    if (const int status = PA_Write_Memory_Reg_Cached(client, &word, 0, 1); status != 0) return status;
  }
  return 0;
}

// Accesses made outside the kernel's jobs (commands, the debugger) read and
// write the newest copies without time or state change.
int Timed() { return tsim_current_job() ? 1 : 0; }

}  // namespace

int Cache_processor_read(MemoryClient* client, MemAccess* access, uint64_t* value, int, int, int) {
  return PA_Read_Memory_Cached(client, access, value, 0, Timed(), 1);
}

int Cache_processor_read_newest(MemoryClient* client, MemAccess* access, uint64_t* value) {
  return PA_Read_Memory_Cached(client, access, value, 0, 0, 1);
}

int Cache_processor_write(MemoryClient* client, MemAccess* access, uint64_t value, int) {
  return PA_Write_Memory_Reg_Cached(client, access, value, Timed());
}

int Cache_processor_fetch(MemoryClient* client, MemAccess* fetch, uint64_t* value) {
  MemAccess access = *fetch;
  access.length = 4;
  return PA_Read_Memory_Cached(client, &access, value, 1, Timed(), 1);
}

int Cache_dcbz(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access) return 0;
  if (!Timed()) return ZeroByWords(client, access);
  const cache_s* caches = client->caches;
  CacheImp_s* top = caches ? (caches->l1d ? caches->l1d : caches->l2) : nullptr;
  if (!top) {
    MemMap_ClearMemory(client, access->ra, static_cast<uint32_t>(access->length), 0);
    return 0;
  }
  if (static_cast<uint32_t>(access->length) != top->line_size || !Cache_has_operation(top, SLOT_CO_Zero_Line))
    return ZeroByWords(client, access);
  CacheOpArgs args = Args(client, access);
  return Cache_dispatch(top, SLOT_CO_Zero_Line, &args);
}

int Cache_dcbst(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !client->caches || !client->caches->l2 || !Timed()) return 0;
  CacheImp_s* l2 = client->caches->l2;
  CacheOpArgs args = Args(client, access);
  return Cache_dispatch(l2, SLOT_CO_Store_line, &args);
}

int Cache_dcbf(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !client->caches || !Timed()) return 0;
  const cache_s* caches = client->caches;
  for (CacheImp_s* cache : {caches->l1d, caches->l2}) {
    if (!cache || !Cache_has_operation(cache, SLOT_Cache_dcbf)) continue;
    CacheOpArgs args = Args(client, access);
    Cache_dispatch(cache, SLOT_Cache_dcbf, &args);
  }
  return 0;
}

int Cache_sync(MemoryClient* client) {
  if (!client || !client->caches || !Timed()) return 0;
  CacheImp_s* top = client->caches->l1d ? client->caches->l1d : client->caches->l2;
  if (!top || !Cache_has_operation(top, SLOT_CO_Sync)) return 0;
  MemAccess none = MemAccess_Template;
  CacheOpArgs args = Args(client, &none);
  return Cache_dispatch(top, SLOT_CO_Sync, &args);
}

int Cache_icbi(MemoryClient* client, MemAccess* access, uint64_t) {
  if (!client || !access || !client->caches) return 0;
  const cache_s* caches = client->caches;
  CacheImp_s* l1i = caches->l1i;
  if (l1i && Timed() && Cache_has_operation(l1i, SLOT_Cache_icbi)) {
    CacheOpArgs args = Args(client, access);
    Cache_dispatch(l1i, SLOT_Cache_icbi, &args);
  }
  // Every other processor's instruction cache drops the line too.
  CacheImp_s* below = caches->l2;
  if (below && Cache_has_operation(below, SLOT_CO_Invalidate_Instruction_Line_bottom)) {
    CacheOpArgs args = Args(client, access);
    Cache_dispatch(below, SLOT_CO_Invalidate_Instruction_Line_bottom, &args);
  }
  return 0;
}
