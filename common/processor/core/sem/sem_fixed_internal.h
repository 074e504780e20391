// Pieces shared by the fixed-point semantic files: the common routine
// shape, rotate and mask helpers in the architecture's bit numbering, and
// the trace test. Internal to common/processor.
//
// A counted routine tests IOPDesc_Quiet once. In that case (no replay, no
// rename slots, no trace or signature log, no register trigger) it runs its
// core with the quiet forms (plain loads and stores of the thread's
// registers) and Quiet_Complete, in a straight line; else the core with the
// full accessors and Complete, out of line. The core is written once, as a
// template over the two kinds of access.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/decoder_fields.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/reg_override.h"
#include "common/processor/core/sem/fixed_values.h"
#include "common/processor/core/sem/sem_fixed_point.h"
#include "common/processor/core/sem/semantics.h"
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

// A counted routine outside the quiet case, out of line: the full core,
// then the full count and PC step.
template <int (*core)(IOPDesc*), int kind>
[[gnu::noinline, gnu::cold]] int Full_Routine(IOPDesc* r) {
  if (!core(r)) return 0;
  return Complete(r, kind);
}

// ---- Quiet forms of the result writes (only under IOPDesc_Quiet).

// The FXCC field of the XER follows compares and record forms.
inline bool Fxcc_In_XER(const IOPDesc* r) {
  return Option(r, PROC_OPT_FXCC_FIELD_IN_XER) && Option(r, PROC_OPT_FXCC_ALWAYS_SET);
}

// CR field 0 of a record form as Record_CR0 leaves it: LT, GT or EQ of the
// result in the MSR's width (also into FXCC where the XER has it), then SO.
[[gnu::always_inline]] inline void Quiet_CR0(IOPDesc* r, uint64_t result) {
  ThreadState* t = r->thread;
  uint32_t c = fxval::Result_Bits(result, (t->MSR.value & MSR_SF) != 0);
  if (__builtin_expect(Fxcc_In_XER(r), 0))
    t->XER.value = (t->XER.value & ~XER_FXCC) | (static_cast<uint64_t>(c) << 24);
  if (t->XER.value & XER_SO) c |= 1;
  t->CR.value = (t->CR.value & 0x0FFFFFFFu) | (c << 28);
}

// XER CA := ca with OC := oc where the processor has OC (XER_OC_BEHAVIOR),
// else OC kept: one read-modify-write (Write_XER_CA_OC).
[[gnu::always_inline]] inline void Quiet_XER_CA_OC(IOPDesc* r, int ca, int oc) {
  ThreadState* t = r->thread;
  const uint64_t xer = t->XER.value;
  const uint64_t oc_bit = Option(r, PROC_OPT_XER_OC_BEHAVIOR) ? (oc ? XER_OC : 0) : (xer & XER_OC);
  t->XER.value = (xer & ~XER_CA_OC) | (ca ? XER_CA : 0) | oc_bit;
}
// XER CA := ca, OC kept (Write_XER_CA).
[[gnu::always_inline]] inline void Quiet_XER_CA(IOPDesc* r, int ca) {
  ThreadState* t = r->thread;
  t->XER.value = (t->XER.value & ~XER_CA) | (ca ? XER_CA : 0);
}

// The record-form and carry writes of the template cores: the quiet forms
// when Q, else the full ones.
template <bool Q>
[[gnu::always_inline]] inline void CR0(IOPDesc* r, uint64_t result) {
  if constexpr (Q)
    Quiet_CR0(r, result);
  else
    Record_CR0(r, result);
}
template <bool Q>
[[gnu::always_inline]] inline void Set_CA_OC(IOPDesc* r, int ca, int oc) {
  if constexpr (Q)
    Quiet_XER_CA_OC(r, ca, oc);
  else
    Write_XER_CA_OC(r, ca, oc);
}
template <bool Q>
[[gnu::always_inline]] inline void Set_CA(IOPDesc* r, int ca) {
  if constexpr (Q)
    Quiet_XER_CA(r, ca);
  else
    Write_XER_CA(r, ca);
}

// The rotate and mask helpers of the architecture's bit numbering.
using fxval::Mask;
using fxval::Rotl32;
using fxval::Rotl64;

}  // namespace fxsem

// A core written once as a template over the accessors of its file (Q: the
// quiet forms), and the core fx_X as the full one.
#define FX_CORE(name, ...)                                                \
  namespace {                                                             \
  template <bool Q>                                                       \
  [[gnu::always_inline]] inline int Fx_##name([[maybe_unused]] IOPDesc* r) { \
    __VA_ARGS__                                                           \
  }                                                                       \
  }                                                                       \
  int fx_##name(IOPDesc* r) { return Fx_##name<false>(r); }

// A counted routine over a template core: in the quiet case the quiet core
// and completion, straight; else `full` (a Full_Routine), out of line.
#define FX_COUNTED(routine, core, kind, full)                             \
  int routine(IOPDesc* r) {                                               \
    if (__builtin_expect(IOPDesc_Quiet(r), 1)) {                          \
      if (!core<true>(r)) return 0;                                       \
      return Quiet_Complete<kind>(r);                                     \
    }                                                                     \
    return full(r);                                                       \
  }

// semantic_X: the core fx_X, then PS_ALU counting and the PC step.
#define FX_SEMANTIC(name) \
  FX_COUNTED(semantic_##name, Fx_##name, PS_ALU, (::fxsem::Full_Routine<fx_##name, PS_ALU>))
