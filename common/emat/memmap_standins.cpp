// TEMPORARY stand-ins (memory maps): the segment-table pool and the inverted
// page table that every memory map keeps. Nothing translates into frames yet,
// so a table only records its owner (what a map's address lookup hands out).
// The effective-address map replaces this file.
#include "common/mmdevice/memmap_neighbours.h"
#include "common/utils/tracked_alloc.h"

struct segtab {
  segtab* next;  // the program's list of pools
};

struct IPT {
  MemoryMap* owner;
};

namespace {
segtab* g_segtabs = nullptr;
}

segtab* segtab_new() {
  auto* pool = static_cast<segtab*>(Tracked_Calloc(sizeof(segtab), sizeof(segtab), "segtab", __FILE__, __LINE__));
  if (pool) {
    pool->next = g_segtabs;
    g_segtabs = pool;
  }
  return pool;
}

IPT* ipt_new(MemoryMap* owner) {
  auto* table = static_cast<IPT*>(Tracked_Calloc(sizeof(IPT), sizeof(IPT), "IPT", __FILE__, __LINE__));
  if (table) table->owner = owner;
  return table;
}

void ipt_free(IPT* table) { Tracked_Free(table, __FILE__, __LINE__); }
