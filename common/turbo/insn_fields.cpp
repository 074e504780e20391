/*
 * Builds rotate masks and pulls big-endian-numbered bit fields out of 32-bit instruction words,
 * keeping no state.
 */
#include "common/turbo/insn_fields.h"

uint32_t mask32(uint32_t mb, uint32_t me) {
  mb &= 31;
  me &= 31;
  const uint32_t from_mb = 0xFFFFFFFFu >> mb;
  const uint32_t to_me = 0xFFFFFFFFu << (31 - me);
  // With mb above me the two runs join round the ends: mb 30, me 1 gives 0x00000003 | 0xC0000000 =
  // 0xC0000003.
  return mb <= me ? (from_mb & to_me) : (from_mb | to_me);
}

uint64_t mask64(uint32_t mb, uint32_t me) {
  mb &= 63;
  me &= 63;
  const uint64_t from_mb = ~0ull >> mb;
  const uint64_t to_me = ~0ull << (63 - me);
  return mb <= me ? (from_mb & to_me) : (from_mb | to_me);
}

uint32_t field_extract(uint32_t value, uint32_t mb, uint32_t me) {
  return (value & mask32(mb, me)) >> (31 - (me & 31));
}

uint32_t md_sh(uint32_t word) { return ((word & 2) ? 32u : 0u) + ((word >> 11) & 31); }

uint32_t md_mb(uint32_t word) { return ((word & 32) ? 32u : 0u) + ((word >> 6) & 31); }
