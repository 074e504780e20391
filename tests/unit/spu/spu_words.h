// SPU instruction words made from a mnemonic and its fields, through the
// descriptor table's opcodes.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "zem/apu/apusim/spu_decode.h"

namespace spu_test {

// Scans the descriptor table until the entry whose mnemonic is empty and takes the first exact
// match. An unknown name throws, so a misspelt one cannot yield a word.
inline uint32_t Opcode(const char* mnemonic) {
  for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d)
    if (!std::strcmp(d->mnemonic, mnemonic)) return d->opcode;
  throw std::runtime_error(std::string("no such mnemonic ") + mnemonic);
}

inline uint32_t RR(const char* m, uint32_t rt, uint32_t ra, uint32_t rb) {
  return Opcode(m) | (rb & 0x7F) << 14 | (ra & 0x7F) << 7 | (rt & 0x7F);
}
// RT moves up to bit 21 here and RC takes the low seven bits, which hold RT in the other forms.
inline uint32_t RRR(const char* m, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t rc) {
  return Opcode(m) | (rt & 0x7F) << 21 | (rb & 0x7F) << 14 | (ra & 0x7F) << 7 | (rc & 0x7F);
}
// The cast before the mask keeps a negative immediate in two's complement: -1 becomes 0x7F. Bits
// beyond the field are dropped without an error.
inline uint32_t RI7(const char* m, uint32_t rt, uint32_t ra, int32_t i7) {
  return Opcode(m) | (static_cast<uint32_t>(i7) & 0x7F) << 14 | (ra & 0x7F) << 7 | (rt & 0x7F);
}
inline uint32_t RI10(const char* m, uint32_t rt, uint32_t ra, int32_t i10) {
  return Opcode(m) | (static_cast<uint32_t>(i10) & 0x3FF) << 14 | (ra & 0x7F) << 7 | (rt & 0x7F);
}
inline uint32_t RI16(const char* m, uint32_t rt, int32_t i16) {
  return Opcode(m) | (static_cast<uint32_t>(i16) & 0xFFFF) << 7 | (rt & 0x7F);
}
inline uint32_t RI18(const char* m, uint32_t rt, uint32_t i18) { return Opcode(m) | (i18 & 0x3FFFF) << 7 | (rt & 0x7F); }

}  // namespace spu_test
