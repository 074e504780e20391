// TEMPORARY least stand-ins of the cache flows not built yet: the locked
// lines, the L3 victim cache's castout acceptance, the write claim through a
// cache below, and the coherence handlers of a bus-bottom cache. Nothing in
// the hierarchy built today reaches the first three; one that did would stop
// as an empty slot does. The coherence handlers answer the bus with the
// least that keeps two L2s coherent, without the protocol's set
// reservations and intervention list.
#include <cstring>

#include "common/caches/cache_bus_trans.h"
#include "common/caches/cache_ops_later.h"
#include "common/caches/cache_queues.h"
#include "common/caches/cache_reservations.h"
#include "common/mmdevice/memory_map.h"
#include "common/processor/iopdesc.h"
#include "common/utils/sim_error.h"

#define CACHE_OP_NOT_BUILT(name)                                                      \
  int name(CacheImp_s*, CacheOpArgs*) {                                               \
    INTERNAL_ERROR(__FILE__, __LINE__, "Method %s not implemented!", #name);          \
  }

CACHE_OP_NOT_BUILT(CO_Locked_Line_Reload_imp)
CACHE_OP_NOT_BUILT(CO_DMA_Line_Store_imp)
CACHE_OP_NOT_BUILT(CO_Accept_Castout_imp)
CACHE_OP_NOT_BUILT(CO_Get_Snoop_Response_victim)
CACHE_OP_NOT_BUILT(CO_Set_Snoop_Result_victim)
CACHE_OP_NOT_BUILT(CO_Get_Line_Write_bottom_imp_cache)

namespace {

bool StandinDirty(uint32_t state) { return state == cs_State_M || state == cs_State_Mu || state == cs_State_T; }

void StandinWriteBack(CacheImp_s* cache, uint64_t line_address, const uint8_t* data) {
  MemoryClient client{};
  client.mcm = cache->mcm;
  PA_copy_buffer_directly_to(&client, line_address, data, cache->line_size, 0);
}

// The line leaves the cache, the store-through caches above and the
// reservations of its granule.
void StandinDrop(CacheImp_s* cache, int line, uint64_t line_address) {
  for (UpperCache_s* u = cache->uppers; u; u = u->next)
    if (u->upper->flags & CACHE_FLAG_STORE_THROUGH)
      for (int held; (held = cs_find_real(u->upper->store, line_address, nullptr, nullptr)) != -1;)
        cs_replace_state(u->upper->store, held, line_address, nullptr, cs_State_Invalid);
  AbandonLine(cache, line, line_address, nullptr, 0);
}

}  // namespace

// until SNOOP lands: CO_Get_Snoop_Response_imp
// A line whose castout or push is under way, or that the cache's own
// transaction won and has not yet put in place, answers RETRY. A read makes an
// E line S and a modified one T (so that no store changes it unseen) and
// answers MODINTV for a modified line, which then supplies the data, SHR
// for a clean one. A claim or a write of the line revokes the granule's
// reservations and drops a clean copy at once; a modified copy supplies an
// RWITM and is written back first for the others. A read without intent to
// cache or a clean writes a modified copy back and keeps it clean.
int CO_Get_Snoop_Response_imp(CacheImp_s* cache, CacheOpArgs* args) {
  if (!(args->snoop_wimg & MEM_WIMG_M)) return CACHE_RESP_NULL;
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  if (CacheQueue_pending_entry(cache, line_address)) return CACHE_RESP_RETRY;
  // The line this cache's own transaction has won but not yet put in place.
  if (const CacheQueueEntry_s* own = CacheQueue_rc_entry(cache, line_address); own && own->cresp_received)
    return CACHE_RESP_RETRY;
  uint32_t state = 0;
  const int line = cs_find_real(cache->store, line_address, &state, nullptr);
  const bool dirty = line != -1 && StandinDirty(state);
  switch (args->snoop_type) {
    case CACHE_SNOOP_READ:
    case CACHE_SNOOP_READ_ATOMIC:
      if (line == -1) return CACHE_RESP_NULL;
      if (dirty) {
        cs_set_state(cache->store, line, line_address, cs_State_T);
        return CACHE_RESP_MODINTV;
      }
      if (state == cs_State_E) cs_set_state(cache->store, line, line_address, cs_State_S);
      return CACHE_RESP_SHR;
    case CACHE_SNOOP_RWITM:
    case CACHE_SNOOP_DCLAIM:
    case CACHE_SNOOP_WRITE_W_KILL:
    case CACHE_SNOOP_WRITE_W_FLUSH:
    case CACHE_SNOOP_FLUSH:
      Cache_revoke_reservations(cache, line_address);
      if (line == -1) return CACHE_RESP_NULL;
      if (dirty && args->snoop_type == CACHE_SNOOP_RWITM) {
        cs_set_state(cache->store, line, line_address, cs_State_T);
        return CACHE_RESP_MODINTV;
      }
      if (dirty) StandinWriteBack(cache, line_address, cs_line_data(cache->store, line));
      StandinDrop(cache, line, line_address);
      return CACHE_RESP_NULL;
    case CACHE_SNOOP_RWNITC:
    case CACHE_SNOOP_CLEAN:
      if (dirty) {
        StandinWriteBack(cache, line_address, cs_line_data(cache->store, line));
        cs_set_state(cache->store, line, line_address, state == cs_State_T ? cs_State_S : cs_State_E);
      }
      return CACHE_RESP_NULL;
    default:
      return CACHE_RESP_NULL;
  }
}

// until SNOOP lands: CO_Set_Snoop_Result_imp
// The cache the bus chose to supply the data copies its line (or the copy
// its castout or push still holds) into the transaction's buffer; a line
// read atomically or for a claim then leaves it.
int CO_Set_Snoop_Result_imp(CacheImp_s* cache, CacheOpArgs* args) {
  if (!args->buffer || args->cresp == CACHE_RESP_RETRY || args->cresp == CACHE_RESP_RSC_RTY) return 0;
  const uint64_t line_address = cs_line_base(cache->store, args->line_address);
  const int line = cs_find_real(cache->store, line_address, nullptr, nullptr);
  if (line != -1) {
    std::memcpy(args->buffer, cs_line_data(cache->store, line), cache->line_size);
  } else if (CacheQueueEntry_s* e = CacheQueue_pending_entry(cache, line_address); e && e->data) {
    std::memcpy(args->buffer, e->data, cache->line_size);
  } else {
    MemoryClient client{};
    client.mcm = cache->mcm;
    PA_copy_buffer_directly_from(&client, line_address, args->buffer, cache->line_size, 0);
  }
  if (line != -1 && (args->snoop_type == CACHE_SNOOP_RWITM || args->snoop_type == CACHE_SNOOP_READ_ATOMIC)) {
    Cache_revoke_reservations(cache, line_address);
    StandinDrop(cache, line, line_address);
  }
  return 0;
}
