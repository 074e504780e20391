// Helpers shared by the files of the effective-address map; not for use
// outside common/emat.
#pragma once

#include <cstdint>

#include "common/emat/emat.h"
#include "common/utils/debug_flags.h"

using ull = unsigned long long;

// A debug flag's level is above 0 (tested before any argument is built).
#define EMAT_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)

emat_region_stats* emat_regions_mutable();

// Frees every table of the map (active entries invalidated, free entries,
// second levels and the first level released); the map itself stays.
void emat_free_tables(emat_s* map);

// The IPT of the map's owner, or none.
IPT* emat_owner_ipt(const emat_s* map);
segtab* emat_owner_pool(const emat_s* map);

// Region sizes.
constexpr size_t EMAT_LEVEL_BYTES = EMAT_LEVEL_ENTRIES * sizeof(uint64_t);
