// Calls this module makes into the storage-access layer and the translator,
// whose own headers do not exist yet. When they do, this header gives way to
// them; the signatures are theirs.
#pragma once

#include <cstdint>

struct MCM;
struct MemoryMap;
struct MemoryClient;
struct segtab;
struct IPT;

// A segment-table pool for a new memory map, linked on the program's list.
segtab* segtab_new();
// The inverted page table of translated frames of a map (the map is its owner).
IPT* ipt_new(MemoryMap* owner);
// Drops every frame and releases the table.
void ipt_free(IPT* table);
// Drops the translated code of the physical page that holds the address.
void xframe_flush_pa(uint64_t physical_address, IPT* table, MemoryMap* map);
// Revokes every other requester's reservation on the address's 128-byte granule.
void Reservation_Kill_Others(MCM* mcm, MemoryClient* client, uint64_t physical_address);
