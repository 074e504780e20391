// Load-and-reserve reservations held per requester (thread-based, machine
// modes 9 and below): each hardware thread and each MFC has a MemoryClient
// whose reservation fields say whether it holds a reservation and on which
// 128-byte granule; the memory map of its MCM counts the active ones so that
// stores skip the revocation walk when none exists. In modes 10 to 12 the
// cache models keep reservations per core instead.
//
// The protocol relies on every store holding the memory map's reservation
// gate from its reservation check across the write to the revocation of the
// other requesters' reservations, because a device write may suspend the
// storing job and let another thread's larx or stcx run in between.
#pragma once

#include <cstdint>

struct MemoryClient;
struct MemoryMap;
struct MCM;
struct GenericMachine;
struct tsim_gate;

constexpr uint64_t RESERVATION_GRANULE = 128;
constexpr uint64_t RESERVATION_GRANULE_MASK = ~(RESERVATION_GRANULE - 1);

// The three primitives that keep the memory map's active count equal to the
// number of its clients holding a reservation.
void Reservation_Set_Address(MemoryClient* client, uint64_t real_address);  // granule := RA & ~127
void Reservation_Mark_Active(MemoryClient* client);  // valid 0 -> 1, count + 1
void Reservation_Clear(MemoryClient* client);        // valid 1 -> 0, count - 1

// granule := RA & ~127, the client marked active.
void Reservation_Set(MemoryClient* client, uint64_t real_address);
// 1 and the reservation cleared (its revoke callback called) when the client
// holds one on RA's granule; else 0.
int Reservation_Revoke(MemoryClient* client, uint64_t real_address);
// Revokes every other client's reservation on RA's granule. Only valid while
// reservations are thread-based; a core-based mode is an internal error.
void Reservation_Kill_Others(MCM* mcm, MemoryClient* client, uint64_t real_address);
// The same for every granule the range touches.
void Reservation_Kill_Range(MCM* mcm, MemoryClient* client, uint64_t real_address, uint64_t length);
// Revokes every other client's reservation on each granule the range
// touches, in whatever mode: for a model that has decided a store's effect
// itself (the two above check the mode first).
void Reservation_Revoke_Others(MemoryMap* map, const MemoryClient* client, uint64_t real_address, uint64_t length);

// Teardown: every reservation of the MCM's clients dropped without counting.
void Reservation_Reset(MCM* mcm);
// Clears every reservation on every MCM of the machine (the cache models'
// mode switch); a machine without an MCM table is the fatal error
// "bad mcm number: %d".
void Machine_Clear_Reservations(GenericMachine* machine);

// The memory map whose client list and count the client belongs to.
MemoryMap* Reservation_Map(const MemoryClient* client);

// Holds a memory map's reservation gate for a scope. Inside a job it waits
// for the gate; outside any job (a command between runs) no job can hold
// it, so it is taken only when free.
class Reservation_Gate {
 public:
  explicit Reservation_Gate(MemoryMap* map);
  ~Reservation_Gate() { Leave(); }
  Reservation_Gate(const Reservation_Gate&) = delete;
  Reservation_Gate& operator=(const Reservation_Gate&) = delete;
  // Leaves early (idempotent).
  void Leave();

 private:
  tsim_gate* gate_ = nullptr;
};
