// Thread-based load-and-reserve reservations kept in the requesters'
// MemoryClient records.
#include "common/processor/core/storage/reservation.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/storage/loadstore_internal.h"
#include "common/processor/core/mcm.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"

namespace {

// Reservations live in the requesters only while the machine's mode is 9 or
// below; above, the cache models keep them per core and nobody may walk the
// clients for them.
void Assert_Thread_Based(MCM* mcm, int line) {
  // A null MCM, or one without a machine, passes the check, so callers still test for a missing
  // map themselves.
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  if (machine && machine->mode > 9)
    INTERNAL_ERROR("common/processor/memory_ops", line, "Assert : %s at line %d, file %s",
                   "RESERVATIONS_CORE_BASED(InstanceLink__GetMachine(mcm->ilink))", line,
                   "common/processor/memory_ops");
}

const char* Name(const MemoryClient* client) { return client && client->name ? client->name : ""; }

}  // namespace

MemoryMap* Reservation_Map(const MemoryClient* client) {
  // May be null for a client not attached to an MCM. Its valid flag is then still kept, but
  // nothing counts it.
  return client && client->mcm ? client->mcm->memory_map : nullptr;
}

void Reservation_Set_Address(MemoryClient* client, uint64_t real_address) {
  // Clears the low 7 bits: RA 0x12F4 gives granule 0x1280. The valid flag is left alone, so this
  // by itself neither makes nor drops a reservation.
  if (client) client->reservation_granule = real_address & RESERVATION_GRANULE_MASK;
}

void Reservation_Mark_Active(MemoryClient* client) {
  // Counting only the 0 to 1 change keeps a repeated reservation from being counted twice.
  if (!client || client->reservation_valid) return;
  client->reservation_valid = 1;
  if (MemoryMap* map = Reservation_Map(client)) map->reservations++;
}

void Reservation_Clear(MemoryClient* client) {
  if (!client || !client->reservation_valid) return;
  client->reservation_valid = 0;
  if (MemoryMap* map = Reservation_Map(client)) map->reservations--;
}

void Reservation_Set(MemoryClient* client, uint64_t real_address) {
  if (!client) return;
  // A client holds at most one reservation: a second one on another granule replaces the address,
  // and the count stays the same.
  Reservation_Set_Address(client, real_address);
  Reservation_Mark_Active(client);
  if (LS_ON(RESERVATIONS))
    DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr, "Reservation for %s set to PA=0x%016llX", Name(client),
                  static_cast<ull>(real_address));
}

int Reservation_Revoke(MemoryClient* client, uint64_t real_address) {
  if (!client || !client->reservation_valid) return 0;
  if (client->reservation_granule != (real_address & RESERVATION_GRANULE_MASK)) return 0;
  if (LS_ON(RESERVATIONS))
    DEBUG_MESSAGE("RESERVATIONS", nullptr, nullptr, "Reservation revoked for %s to PA=0x%016llX", Name(client),
                  static_cast<ull>(real_address));
  // Cleared before the callback runs, so the callback finds the client without a reservation and
  // the map's count already lowered.
  Reservation_Clear(client);
  if (client->revoke) client->revoke(client, client->revoke_argument);
  return 1;
}

void Reservation_Kill_Others(MCM* mcm, MemoryClient* client, uint64_t real_address) {
  Assert_Thread_Based(mcm, 166);
  MemoryMap* map = mcm ? mcm->memory_map : nullptr;
  if (!map) return;
  // The next link is read after the revoke callback has returned, so a callback must not unlink or
  // free its client.
  for (MemoryClient* other = map->clients; other; other = other->next)
    if (other != client) Reservation_Revoke(other, real_address);
}

void Reservation_Revoke_Others(MemoryMap* map, const MemoryClient* client, uint64_t real_address, uint64_t length) {
  // A zero length has to stop here, because the last byte's address below would fall before the
  // first.
  if (!map || map->reservations <= 0 || length == 0) return;
  const uint64_t first = real_address & RESERVATION_GRANULE_MASK;
  // Taken from the last byte, not the end: 0x20 bytes at 0x1070 end at 0x108F and touch granules
  // 0x1000 and 0x1080.
  const uint64_t last = (real_address + length - 1) & RESERVATION_GRANULE_MASK;
  if (first > last) return;
  // Stops early once no reservation is left. One held by the storing client itself still counts,
  // so the walk may then go on to the last granule.
  for (uint64_t granule = first; map->reservations > 0; granule += RESERVATION_GRANULE) {
    for (MemoryClient* other = map->clients; other; other = other->next)
      if (other != client) Reservation_Revoke(other, granule);
    if (granule == last) break;  // also ends a range that reaches the top of the address space
  }
}

void Reservation_Kill_Range(MCM* mcm, MemoryClient* client, uint64_t real_address, uint64_t length) {
  Assert_Thread_Based(mcm, 201);
  Reservation_Revoke_Others(mcm ? mcm->memory_map : nullptr, client, real_address, length);
}

void Reservation_Reset(MCM* mcm) {
  MemoryMap* map = mcm ? mcm->memory_map : nullptr;
  if (!map) return;
  // Neither counts down nor calls the revoke callbacks; the count is simply zeroed afterwards.
  for (MemoryClient* client = map->clients; client; client = client->next) client->reservation_valid = 0;
  map->reservations = 0;
}

void Machine_Clear_Reservations(GenericMachine* machine) {
  if (!machine || !machine->mcms) {
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", 0);
    return;
  }
  for (int i = 0; i < machine->mcm_count; i++) {
    MCM* mcm = machine->mcms[i];
    MemoryMap* map = mcm ? mcm->memory_map : nullptr;
    if (!map) continue;
    // Uses the clear, not the revoke, so the counts stay right but no revoke callback is called.
    // The mode is not checked either.
    for (MemoryClient* client = map->clients; client; client = client->next) Reservation_Clear(client);
  }
}

Reservation_Gate::Reservation_Gate(MemoryMap* map) {
  // Without a ready gate the object holds nothing, and leaving it does nothing.
  if (!map || !map->gate_ready) return;
  if (tsim_current_job()) {
    gate_enter(&map->gate);
    gate_ = &map->gate;
  } else if (gate_try_enter(&map->gate)) {
    // Recorded only when the gate was really entered, so the destructor never leaves a gate held
    // by somebody else.
    gate_ = &map->gate;
  }
}

void Reservation_Gate::Leave() {
  if (!gate_) return;
  tsim_gate* gate = gate_;
  // Forgotten before the gate is left, so a later call or the destructor does not leave it a
  // second time.
  gate_ = nullptr;
  gate_leave(gate);
}
