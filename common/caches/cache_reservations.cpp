// A cache's reservation list, its intervention list and the release of a
// snooped set.
#include "common/caches/cache_reservations.h"

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

constexpr const char* kFile = "common/caches/cache_reservations";

// The caller passes its own line number, so the message points at the failed condition and not at
// this helper.
void Check(bool ok, const char* condition, int line) {
  if (!ok) INTERNAL_ERROR(kFile, line, "Assert : %s at line %d, file %s", condition, line, kFile);
}

bool Tracing() { return DebugFlag_IsOn(DEBUG_RESERVATIONS); }

const char* CacheName(const CacheImp_s* cache) { return cache->store->name; }
const char* OwnerName(const MemoryClient* record) { return record->name ? record->name : ""; }
unsigned long long Granule(const MemoryClient* record) { return record->reservation_granule; }

// Puts a node at the head without looking for a duplicate, so callers search the list first. The
// node only points at the record; freeing the node later leaves the record untouched.
void List(CacheImp_s* cache, MemoryClient* record) {
  auto* node = static_cast<Reservation_Info_s*>(Tracked_Malloc(sizeof(Reservation_Info_s),
                                                               sizeof(Reservation_Info_s), "Reservation_Info_s",
                                                               __FILE__, __LINE__));
  node->record = record;
  node->next = cache->reservations;
  cache->reservations = node;
}

uint32_t SetOf(const CacheImp_s* cache, uint64_t line_address) {
  // Only the line address is known here, so it stands in for both the effective and the real
  // address when the set is chosen.
  return cs_request_set(cache->store, line_address, line_address);
}

}  // namespace

Reservation_Info_s* Cache_find_reservation(CacheImp_s* cache, MemoryClient* record) {
  for (Reservation_Info_s* r = cache->reservations; r; r = r->next)
    if (r->record == record) return r;
  return nullptr;
}

void Cache_add_reservation(CacheImp_s* cache, MemoryClient* record) {
  // A record that is already listed keeps its reservation. The warning and the clearing below
  // happen only on the first listing, when an active reservation must have been made without this
  // cache knowing of it.
  if (Cache_find_reservation(cache, record)) return;
  List(cache, record);
  if (record->reservation_valid) {
    WARNING(2, "Cache %s activated with an outstanding reservation for %s at address 0x%016llX REMOVING",
            CacheName(cache), OwnerName(record), Granule(record));
    Reservation_Clear(record);
  }
}

void Cache_list_reservation(CacheImp_s* cache, MemoryClient* record) {
  if (!Cache_find_reservation(cache, record)) List(cache, record);
}

void Cache_set_reservation(CacheImp_s* cache, MemoryClient* record, uint64_t address) {
  // Listing comes first: an unlisted record with an active reservation has it cleared there with a
  // warning, so the "lost" trace below appears only for records this cache already knew.
  Cache_add_reservation(cache, record);
  if (record->reservation_valid && Tracing())
    DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr, "Reservation lost for %s to 0x%016llX by new reservation",
                  OwnerName(record), Granule(record));
  if (Tracing())
    DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr, "Reservation set for %s to 0x%016llX", OwnerName(record),
                  static_cast<unsigned long long>(address));
  Reservation_Set(record, address);
}

int Cache_check_reservation(CacheImp_s* cache, MemoryClient* record, uint64_t address) {
  if (!Cache_find_reservation(cache, record)) {
    if (Tracing())
      DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr, "Cache %s checking a reservation made outside the caches for %s ",
                    CacheName(cache), OwnerName(record));
    // Adding the record also clears a reservation that was active, so the test below then returns
    // 0 and a reservation this cache never listed cannot satisfy the check.
    Cache_add_reservation(cache, record);
  }
  if (!record->reservation_valid) return 0;
  // The stored granule is compared with the masked address, so any address within the reserved
  // granule matches, not just the one first loaded from.
  if (record->reservation_granule == (address & RESERVATION_GRANULE_MASK)) return 1;
  if (Tracing())
    DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr,
                  "Cache %s checking a reservation for %s stcxing at address 0x%016llX found different reserved "
                  "address 0x%016llX",
                  CacheName(cache), OwnerName(record), static_cast<unsigned long long>(address), Granule(record));
  return 0;
}

void Cache_release_reservation(CacheImp_s* cache, MemoryClient* record) {
  if (!Cache_find_reservation(cache, record)) {
    WARNING(2, "Cache %s releasing a reservation made outside the caches for %s at address 0x%016llX",
            CacheName(cache), OwnerName(record), Granule(record));
    // Lists the record directly and not through Cache_add_reservation, which would give a second
    // warning for a reservation that is cleared just below anyway.
    List(cache, record);
  }
  Reservation_Clear(record);
}

void Cache_revoke_reservations(CacheImp_s* cache, uint64_t address) {
  for (Reservation_Info_s* r = cache->reservations; r; r = r->next) Reservation_Revoke(r->record, address);
  // The hook runs even when this cache's list is empty, since it works on the MCM and not on the
  // listed records.
  Processor_Hooks.chip.mfc_revoke_reservations(cache->mcm, address);
}

void Cache_revoke_other_reservations(CacheImp_s* cache, MemoryClient* except, uint64_t address) {
  // The exception holds for the list only; the hook below gets the address without being told
  // which record to spare.
  for (Reservation_Info_s* r = cache->reservations; r; r = r->next)
    if (r->record != except) Reservation_Revoke(r->record, address);
  Processor_Hooks.chip.mfc_revoke_reservations(cache->mcm, address);
}

int Cache_reservation_covers(CacheImp_s* cache, uint64_t address) {
  for (Reservation_Info_s* r = cache->reservations; r; r = r->next)
    if (r->record->reservation_valid && r->record->reservation_granule == (address & RESERVATION_GRANULE_MASK))
      return 1;
  return 0;
}

void Cache_free_reservations(CacheImp_s* cache) {
  // The head is moved on before its node is freed, so the list stays valid at each step and ends
  // empty; a second call then does nothing.
  while (Reservation_Info_s* r = cache->reservations) {
    cache->reservations = r->next;
    Tracked_Free(r, __FILE__, __LINE__);
  }
}

int intv_slot_available(const CacheImp_s* cache) {
  return cache->intervention_used < cache->intervention_max;
}

int intv_slot_contains_set_for(const CacheImp_s* cache, uint64_t line_address) {
  if (cache->intervention_used == 0) return 0;
  const uint32_t set = SetOf(cache, line_address);
  // Free slots have to be skipped before the set is computed, as CACHE_FREE_BLOCK is no line
  // address and the set derived from it could match by accident.
  for (uint64_t slot : cache->intervention)
    if (slot != CACHE_FREE_BLOCK && SetOf(cache, slot) == set) return 1;
  return 0;
}

void Cache_intervention_add(CacheImp_s* cache, uint64_t line_address) {
  // Both conditions are checked before anything changes: there must be room, and a set may be held
  // by one slot only, because each slot stands for one reserved set.
  Check(intv_slot_available(cache), "intv_slot_available(cimp)", __LINE__);
  Check(!intv_slot_contains_set_for(cache, line_address), "! intv_slot_contains_set_for (cimp, mem_block)",
        __LINE__);
  for (uint64_t& slot : cache->intervention) {
    if (slot != CACHE_FREE_BLOCK) continue;
    slot = line_address;
    cache->intervention_used++;
    return;
  }
  // Reached only when the count and the array disagree, which is why every change of a slot must
  // change intervention_used with it.
  FATAL_ERROR(__FILE__, __LINE__, "No free slot found in intervention_list although used_count < max");
}

// Frees the slot only. The set's gate, left entered by Cache_snoop_set_release, is not touched
// here, so a caller has to leave it separately. The address must equal the one that was added.
int Cache_intervention_remove(CacheImp_s* cache, uint64_t line_address) {
  for (uint64_t& slot : cache->intervention) {
    if (slot != line_address) continue;
    slot = CACHE_FREE_BLOCK;
    cache->intervention_used--;
    return 1;
  }
  return 0;
}

void Cache_snoop_set_release(CacheImp_s* cache, uint64_t line_address, uint32_t response, int set_reserved,
                             int32_t set) {
  // The range test relies on the codes 5 to 8 being contiguous. MODINTV (7) keeps the set locked,
  // while SHR (3) and SHRTAG (9) fall outside and give the gate back. An intervention without a
  // reserved set would have no lock to keep, hence the check.
  if (response >= CACHE_RESP_TAG && response <= CACHE_RESP_L3ACK) {
    Check(set_reserved != 0, "cset_is_reserved", __LINE__);
    Cache_intervention_add(cache, line_address);
  } else if (set_reserved) {
    gate_leave(pgatebox_gate(&cache->gatebox, set));
  }
}

int Cache_has_pending_work(const CacheImp_s* cache) {
  // One coherent snoop in progress does not count as pending work, but two do; a single unfinished
  // push is enough.
  return cache->intervention_count > 1 || counter_value(&cache->push_queue.counter) > 0;
}
