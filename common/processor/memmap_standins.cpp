// TEMPORARY stand-in (memory maps): the storage layer's revocation of other
// requesters' reservations, which the memory map's fills call. No
// reservation can be held before the storage layer exists. It replaces this
// file.
#include "common/mmdevice/memmap_neighbours.h"

void Reservation_Kill_Others(MCM* mcm, MemoryClient* client, uint64_t physical_address) {}
