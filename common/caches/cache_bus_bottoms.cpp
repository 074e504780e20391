// The bottoms of a cache that sits on the coherent bus (the L2s), and the
// cache-inhibited bottoms to memory. Until the caches join the bus as its
// agents, a line read or claim is served straight from simulated memory
// after the other L2s of the machine were snooped directly: a modified copy
// elsewhere is written back first, and a claim for writing drops every
// other copy, so that two L2s stay coherent. Castouts and pushes write
// their line into memory at once.
#include <vector>

#include "common/caches/cache_access.h"
#include "common/caches/cache_config.h"
#include "common/caches/cache_ops.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/iopdesc.h"
#include "common/utils/debug_flags.h"

namespace {

using ull = unsigned long long;

MemoryClient McmClient(const CacheImp_s* cache) {
  MemoryClient client{};
  client.mcm = cache->mcm;
  return client;
}

// Calls the function once for every bus-side cache of the machine other
// than this one.
template <typename Fn>
void ForEachOtherL2(CacheImp_s* self, Fn fn) {
  GenericMachine* machine = self->mcm ? self->mcm->machine : nullptr;
  if (!machine || !machine->mcms) return;
  CacheImp_s* last = nullptr;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) {
      CacheImp_s* other = mcm->caches->handles[i].l2;
      if (!other || other == self || other == last || other->bottom != CACHE_BOTTOM_BUS) continue;
      last = other;
      fn(other);
    }
  }
}

void WriteLine(CacheImp_s* cache, uint64_t line_address, const uint8_t* data) {
  MemoryClient client = McmClient(cache);
  PA_copy_buffer_directly_to(&client, line_address, data, cache->line_size, 0);
}

// The other caches give up a modified copy (written to memory) and, for a
// claim, every copy. True when another cache keeps a copy.
bool SnoopOthers(CacheImp_s* self, uint64_t line_address, bool claim) {
  bool shared = false;
  ForEachOtherL2(self, [&](CacheImp_s* other) {
    Cache_wait_line_free(other, line_address);
    uint32_t state = 0;
    const int line = cs_find_real(other->store, line_address, &state, nullptr);
    if (line == -1) return;
    if (cs_state_is_dirty(state)) WriteLine(other, line_address, cs_line_data(other->store, line));
    if (claim) {
      // The store-through caches above drop their copies now, so that no
      // processor reads the old data once the claim is done.
      for (UpperCache_s* u = other->uppers; u; u = u->next)
        if (u->upper->flags & CACHE_FLAG_STORE_THROUGH)
          for (int held; (held = cs_find_real(u->upper->store, line_address, nullptr, nullptr)) != -1;)
            cs_replace_state(u->upper->store, held, line_address, nullptr, cs_State_Invalid);
      AbandonLine(other, line, line_address, nullptr, 0);
      Cache_revoke_reservations(other, line_address);
    } else {
      cs_set_state(other->store, line, line_address, cs_State_S);
      shared = true;
    }
  });
  return shared;
}

// A cache-inhibited access first makes the cache give up its own copy.
void SnoopSelf(CacheImp_s* cache, uint64_t address) {
  uint32_t state = 0;
  const uint64_t line_address = cs_line_base(cache->store, address);
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  if (line == -1) return;
  if (cs_state_is_dirty(state)) WriteLine(cache, line_address, cs_line_data(cache->store, line));
  AbandonLine(cache, line, line_address, nullptr, 0);
}

int NcRead(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  uint64_t scratch = 0;
  uint64_t* value = args->value_out ? args->value_out : &scratch;
  return Read_Memory_Reg(args->client, a->ra, a->length, value, 0, 1) ? 0 : CACHE_ACCESS_FAILED;
}

int NcWrite(CacheImp_s* cache, CacheOpArgs* args) {
  MemAccess* a = args->access;
  if (a->wimg & MEM_WIMG_M) SnoopSelf(cache, a->ra);
  return Write_Mapped_Memory_Reg(args->client, a->ra, a->length, args->value, 0, 1) ? 0 : CACHE_ACCESS_FAILED;
}

}  // namespace

int CO_Get_Line_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = args->line_address;
  Cache_wait_line_free(cache, line_address);
  const bool shared = SnoopOthers(cache, line_address, false);
  if (args->buffer) {
    MemoryClient client = McmClient(cache);
    PA_copy_buffer_directly_from(&client, line_address, args->buffer, cache->line_size, 0);
  }
  if (args->state_out) *args->state_out = shared || args->request_flag ? cs_State_S : cs_State_E;
  return 0;
}

int CO_Get_Line_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  const uint64_t line_address = args->line_address;
  Cache_wait_line_free(cache, line_address);
  SnoopOthers(cache, line_address, true);
  const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (args->index_out) *args->index_out = line == -1 ? ~uint64_t{0} : static_cast<uint64_t>(line);
  if (line == -1 && args->buffer) {
    MemoryClient client = McmClient(cache);
    PA_copy_buffer_directly_from(&client, line_address, args->buffer, cache->line_size, 0);
  }
  if (args->state_out) *args->state_out = cs_State_M;
  if (args->status_out) *args->status_out = 1;
  return 0;
}

int CO_Castout_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (args->buffer && cs_state_is_dirty(static_cast<uint32_t>(args->value)))
    WriteLine(cache, args->line_address, args->buffer);
  return 0;
}

int CO_Push_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (args->buffer) WriteLine(cache, args->line_address, args->buffer);
  return 0;
}

// A store (clean) or flush of a line: a line in E needs nothing; a dirty
// line's data reach memory.
int CO_Store_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  const uint32_t state = static_cast<uint32_t>(args->value);
  if (state == cs_State_E) return 0;
  if (cs_state_is_dirty(state) && args->buffer) WriteLine(cache, args->line_address, args->buffer);
  return 0;
}

int CO_Flush_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  return CO_Store_Line_bottom_imp_bus(cache, args);
}

int CO_NC_Sized_Read_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) { return NcRead(cache, args); }
int CO_NC_Sized_Write_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) { return NcWrite(cache, args); }
int CO_NC_Sized_Read_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args) { return NcRead(cache, args); }
int CO_NC_Sized_Write_bottom_imp_memory(CacheImp_s* cache, CacheOpArgs* args) { return NcWrite(cache, args); }

// IKILL reaches every instruction cache of the machine.
int CO_Invalidate_Instruction_Line_bottom_imp_bus(CacheImp_s* cache, CacheOpArgs* args) {
  if (!args->access) return 0;
  const uint64_t address = args->access->ra;
  GenericMachine* machine = cache->mcm ? cache->mcm->machine : nullptr;
  if (!machine || !machine->mcms) return 0;
  for (int32_t m = 0; m < machine->mcm_count; m++) {
    MCM* mcm = machine->mcms[m];
    if (!mcm || !mcm->caches) continue;
    for (uint32_t i = 0; i < mcm->caches->handle_count; i++) {
      CacheImp_s* l1i = mcm->caches->handles[i].l1i;
      if (!l1i) continue;
      for (int line; (line = cs_find_real(l1i->store, address, nullptr, nullptr)) != -1;)
        cs_replace_state(l1i->store, line, cs_line_base(l1i->store, address), nullptr, cs_State_Invalid);
    }
  }
  return 0;
}

int CO_Sync_bottom_imp_bus(CacheImp_s*, CacheOpArgs*) { return 0; }

int CO_Do_Special_Request_imp(CacheImp_s*, CacheOpArgs*) { return static_cast<int>(CACHE_RESP_NULL); }
