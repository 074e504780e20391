// Pieces shared by the fixed-point semantic files: the common routine
// shape, rotate and mask helpers in the architecture's bit numbering, and
// the trace test. Internal to common/processor.
#pragma once

#include <cstdint>

#include "common/processor/decoder_fields.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/processor/reg_override.h"
#include "common/processor/sem_fixed_point.h"
#include "common/processor/semantics.h"
#include "common/utils/bit_utils.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace fxsem {

using ull = unsigned long long;

inline bool Gpr_Trace() { return DebugFlag_Level[DEBUG_GPR] > 0; }

#define FX_TRACE(thread, ...)                                               \
  do {                                                                      \
    if (::fxsem::Gpr_Trace()) DEBUG_MESSAGE("GPR", nullptr, (thread), __VA_ARGS__); \
  } while (0)

inline bool Option(const IOPDesc* r, ProcessorOptionIndex option) {
  return r->thread->processor->options[option] != 0;
}

// The end of every counted routine: count, advance the PC, completed.
[[gnu::always_inline]] inline int Complete(IOPDesc* r, int kind) {
  PPCStats_Count_Instruction(r, kind, 1, r->fetch.ea, 0);
  Sem_Advance_PC(r);
  return 1;
}

// MASK(b, e) with ones from bit b to bit e (bit 0 the most significant),
// wrapping when e < b.
inline uint64_t Mask(unsigned b, unsigned e) { return Mask64(b & 63, e & 63); }
// ROTL64 by n modulo 64.
inline uint64_t Rotl64(uint64_t x, unsigned n) { return PPC_ROTL64(x, n & 63); }
// ROTL64 of the low word copied into both halves.
inline uint64_t Rotl32(uint64_t x, unsigned n) {
  const uint64_t low = x & 0xFFFFFFFFull;
  return Rotl64((low << 32) | low, n);
}

}  // namespace fxsem

// semantic_X: the core fx_X, then PS_ALU counting and the PC step.
#define FX_SEMANTIC(name)                          \
  int semantic_##name(IOPDesc* r) {                \
    if (!fx_##name(r)) return 0;                   \
    return ::fxsem::Complete(r, PS_ALU);           \
  }
