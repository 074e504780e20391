// The SPE register names of the `spu N` words `display spr`, `display smf2`,
// `set spr` and `set smf`: the name table, its lookup and the value of
// each index through the SPU's MFC.
#pragma once

#include <cstddef>
#include <cstdint>

struct SPE_t;

// The indices past the registers.
constexpr int SPR_NOT_FOUND = 16000;
constexpr int SPR_LIST = 16001;
constexpr int SPR_VALUES = 16002;
// Indices 0 to SPR_LAST have a value.
constexpr int SPR_LAST = 27;
constexpr int SPR_NAMES = 30;

struct SprName {
  int index;
  const char* name;
};

// Sorts the table and fills the hash once; a repeated spelling is fatal.
void SPR_Init();
// The table in its sorted order (SPR_NAMES rows; "list" and "values" first).
const SprName* SPR_Table();
// The index of a word: the hash (all-upper or all-lower spelling), a number
// from 0 to 1023, "spu_amr" or "spu_pc", else SPR_NOT_FOUND.
int SPR_Lookup(const char* word);
// The value of index 0 to SPR_LAST into buffer; false for any other index.
bool SPR_Value(const SPE_t* spe, int index, char* buffer, size_t size);
// Writes the value into the index's image (read-only ones stay as they are);
// false for an index outside 0 to SPR_LAST.
bool SPR_Set(SPE_t* spe, int index, uint64_t value);
