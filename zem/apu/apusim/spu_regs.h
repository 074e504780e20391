// Element views of the SPU registers and the local store: byte 0 is the
// most significant byte of the 128-bit value, elements are big-endian.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/utils/guest_endian.h"
#include "zem/apu/apu_record.h"

namespace spu {

inline uint32_t W(const APU_t* a, uint32_t r, int k) { return guest::ld32(&a->reg[r][4 * k]); }
inline void SetW(APU_t* a, uint32_t r, int k, uint32_t v) { guest::st32(&a->reg[r][4 * k], v); }
inline uint16_t H(const APU_t* a, uint32_t r, int k) { return guest::ld16(&a->reg[r][2 * k]); }
inline void SetH(APU_t* a, uint32_t r, int k, uint16_t v) { guest::st16(&a->reg[r][2 * k], v); }
inline uint8_t B(const APU_t* a, uint32_t r, int k) { return a->reg[r][k]; }
inline void SetB(APU_t* a, uint32_t r, int k, uint8_t v) { a->reg[r][k] = v; }
inline uint64_t D(const APU_t* a, uint32_t r, int k) { return guest::ld64(&a->reg[r][8 * k]); }
inline void SetD(APU_t* a, uint32_t r, int k, uint64_t v) { guest::st64(&a->reg[r][8 * k], v); }

// A 16-byte copy of a register, read before the target is written.
struct Quad {
  uint8_t b[16];
};
inline Quad Get(const APU_t* a, uint32_t r) {
  Quad q;
  std::memcpy(q.b, a->reg[r], 16);
  return q;
}
inline void Put(APU_t* a, uint32_t r, const Quad& q) { std::memcpy(a->reg[r], q.b, 16); }
inline uint32_t QW(const Quad& q, int k) { return guest::ld32(&q.b[4 * k]); }
inline void QSetW(Quad& q, int k, uint32_t v) { guest::st32(&q.b[4 * k], v); }
inline uint16_t QH(const Quad& q, int k) { return guest::ld16(&q.b[2 * k]); }
inline void QSetH(Quad& q, int k, uint16_t v) { guest::st16(&q.b[2 * k], v); }

// pc behind the current instruction.
inline void Advance(APU_t* a) { a->pc = (a->pc + 4) & a->lslr & ~3u; }

}  // namespace spu
