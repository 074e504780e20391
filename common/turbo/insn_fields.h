// Taking PowerPC instruction words apart (bit 0 the most significant, as
// the architecture numbers them).
#pragma once

#include <cstdint>

// The rotate mask of rlwinm: bits mb..me set, wrapping when mb > me; only
// the low 5 bits of each count.
uint32_t mask32(uint32_t mb, uint32_t me);
// The same for 64 bits with 6-bit arguments.
uint64_t mask64(uint32_t mb, uint32_t me);
// The field mb..me of a word, right-aligned.
uint32_t field_extract(uint32_t value, uint32_t mb, uint32_t me);
// The 6-bit shift of an MD or XS form (sh5 in word bit 1).
uint32_t md_sh(uint32_t word);
// The 6-bit mask begin or end of an MD form (its high bit in word bit 5).
uint32_t md_mb(uint32_t word);
