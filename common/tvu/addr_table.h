// One 64-bit value per pair of 64-bit keys.
#pragma once

#include <cstdint>

int AddrTable_Set(uint64_t first, uint64_t second, int64_t value);
// Writes the value stored under both keys and gives 1, or gives 0 and
// creates nothing.
int AddrTable_Get(uint64_t first, uint64_t second, int64_t* value);
