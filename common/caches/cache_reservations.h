// What a cache keeps for its coherence flows: the load-reservations it has
// seen (the records themselves are the requesters' clients), the
// intervention list that keeps a set locked while a line is handed over,
// and the release of a snooped set.
#pragma once

#include <cstdint>

#include "common/caches/cache_records.h"

struct MemoryClient;

// One node of a cache's reservation list (newest first, never shrinks).
struct Reservation_Info_s {
  MemoryClient* record;
  Reservation_Info_s* next;
};

Reservation_Info_s* Cache_find_reservation(CacheImp_s* cache, MemoryClient* record);
// Lists the record; one active at that moment is warned about and cleared.
void Cache_add_reservation(CacheImp_s* cache, MemoryClient* record);
// Lists the record without touching its reservation (a reservation the
// processor made for the access under way).
void Cache_list_reservation(CacheImp_s* cache, MemoryClient* record);
void Cache_set_reservation(CacheImp_s* cache, MemoryClient* record, uint64_t address);
// For a store-conditional: 1 when the record holds the address's granule.
int Cache_check_reservation(CacheImp_s* cache, MemoryClient* record, uint64_t address);
void Cache_release_reservation(CacheImp_s* cache, MemoryClient* record);
void Cache_revoke_reservations(CacheImp_s* cache, uint64_t address);
void Cache_revoke_other_reservations(CacheImp_s* cache, MemoryClient* except, uint64_t address);
// 1 when a listed record is active on the address's granule.
int Cache_reservation_covers(CacheImp_s* cache, uint64_t address);
// Frees the list (the cache's teardown).
void Cache_free_reservations(CacheImp_s* cache);

int intv_slot_available(const CacheImp_s* cache);
// 1 when a used slot holds a line of the same set as the line address.
int intv_slot_contains_set_for(const CacheImp_s* cache, uint64_t line_address);
void Cache_intervention_add(CacheImp_s* cache, uint64_t line_address);
// 1 when a slot held the address (now free), else 0.
int Cache_intervention_remove(CacheImp_s* cache, uint64_t line_address);
// After a snoop answer: an intervention response (TAG to L3ACK) keeps the
// reserved set locked through the intervention list; any other response
// leaves the set's gate when the set was reserved.
void Cache_snoop_set_release(CacheImp_s* cache, uint64_t line_address, uint32_t response, int set_reserved,
                             int32_t set);
int Cache_has_pending_work(const CacheImp_s* cache);

// Cache response codes of a snoop answer.
enum : uint32_t {
  CACHE_RESP_NULL = 0,
  CACHE_RESP_RETRY = 1,
  CACHE_RESP_RSC_RTY = 2,
  CACHE_RESP_SHR = 3,
  CACHE_RESP_MOD = 4,
  CACHE_RESP_TAG = 5,
  CACHE_RESP_SHRINTV = 6,
  CACHE_RESP_MODINTV = 7,
  CACHE_RESP_L3ACK = 8,
  CACHE_RESP_SHRTAG = 9,
};
