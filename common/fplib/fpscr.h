// FPSCR bookkeeping: the library's FPSCR read and write path for an
// instruction, the per-bit exception update with its FX/VX/FEX summaries,
// the result class (FPRF), the integer-overflow setters, and the delivery of
// a computed FP160 value as the architected result.
#pragma once

#include <cstdint>

#include "common/fplib/fp160.h"
#include "common/fplib/fp_instr.h"

// FPSCR bits (PowerPC bit 0 is the most significant).
enum : uint32_t {
  FPSCR_FX = 0x80000000,
  FPSCR_FEX = 0x40000000,
  FPSCR_VX = 0x20000000,
  FPSCR_OX = 0x10000000,
  FPSCR_UX = 0x08000000,
  FPSCR_ZX = 0x04000000,
  FPSCR_XX = 0x02000000,
  FPSCR_VXSNAN = 0x01000000,
  FPSCR_VXISI = 0x00800000,
  FPSCR_VXIDI = 0x00400000,
  FPSCR_VXZDZ = 0x00200000,
  FPSCR_VXIMZ = 0x00100000,
  FPSCR_VXVC = 0x00080000,
  FPSCR_FR = 0x00040000,
  FPSCR_FI = 0x00020000,
  FPSCR_C = 0x00010000,
  FPSCR_FL = 0x00008000,
  FPSCR_FG = 0x00004000,
  FPSCR_FE = 0x00002000,
  FPSCR_FU = 0x00001000,
  FPSCR_VXSOFT = 0x00000400,
  FPSCR_VXSQRT = 0x00000200,
  FPSCR_VXCVI = 0x00000100,
  FPSCR_VE = 0x00000080,
  FPSCR_OE = 0x00000040,
  FPSCR_UE = 0x00000020,
  FPSCR_ZE = 0x00000010,
  FPSCR_XE = 0x00000008,
  FPSCR_NI = 0x00000004,
  FPSCR_RN = 0x00000003,
  FPSCR_FPRF = 0x0001F000,
  // The invalid-operation bits that make VX.
  FPSCR_VX_ALL = 0x01F80700,
  // The exception bits whose 0 -> 1 change sets FX.
  FPSCR_FX_SOURCES = 0x1FF80300,
};

// FPRF kinds of a result: 0 single in the low word; 1 double holding a
// single result (exponent fields 873..896 denormal); 2 double; 3 or more
// double holding a single result (exponent fields 1..896 denormal).
enum : int {
  FPRF_KIND_SINGLE = 0,
  FPRF_KIND_DOUBLE_OF_SINGLE = 1,
  FPRF_KIND_DOUBLE = 2,
  FPRF_KIND_DOUBLE_OF_SINGLE_WIDE = 3,
};

const char* FPSCR_ToString(uint32_t value);

// True when an exception and its enable are both set: one of the pairs
// VX/VE, OX/OE, UX/UE, ZX/ZE, XX/XE (what FEX summarises).
[[gnu::always_inline]] inline bool FPSCR_Enabled_Exception(uint32_t v) {
  const uint32_t raised = v & (FPSCR_VX | FPSCR_OX | FPSCR_UX | FPSCR_ZX | FPSCR_XX);
  // VE..XE (0x80..0x08) moved onto VX..XX (0x20000000..0x02000000).
  return (raised & ((v & (FPSCR_VE | FPSCR_OE | FPSCR_UE | FPSCR_ZE | FPSCR_XE)) << 22)) != 0;
}

// VX from the invalid-operation bits, then FEX.
[[gnu::always_inline]] inline uint32_t FPSCR_With_Summaries(uint32_t v) {
  v = (v & FPSCR_VX_ALL) ? (v | FPSCR_VX) : (v & ~FPSCR_VX);
  return FPSCR_Enabled_Exception(v) ? (v | FPSCR_FEX) : (v & ~FPSCR_FEX);
}

// One per-bit update of an FPSCR value, without the read and the write:
// the value Update_FPSCR_Exceptions(record, bits, set) writes when it reads
// `old`, for an instruction whose FPSCR-bits word is `allowed`. The bits it
// marks modified are ORed into *modified; force_fx and vxcvi_clears_fr_fi
// are the processor options FP_EXCEPTIONS_FORCE_FX and VXCVI_SETS_FR_FI_ZERO.
[[gnu::always_inline]] inline uint32_t FPSCR_Updated(uint32_t old, uint32_t allowed, uint32_t bits, int set,
                                                    bool force_fx, bool vxcvi_clears_fr_fi, uint32_t* modified) {
  const uint32_t M = allowed;
  const uint32_t m = bits & M;
  uint32_t v = old & ~m;
  uint32_t mod = m;
  if (set) {
    if ((bits & FPSCR_FI) && (M & FPSCR_XX)) {
      // FI implies XX; FX follows XX's 0 -> 1 change.
      mod |= FPSCR_XX;
      if ((M & FPSCR_FX) && (!(old & FPSCR_XX) || force_fx)) {
        v |= FPSCR_FX;
        mod |= FPSCR_FX;
      }
      v |= FPSCR_XX;
    } else if ((m & FPSCR_FX_SOURCES) && (M & FPSCR_FX) && (!(old & bits) || force_fx)) {
      v |= FPSCR_FX;
      mod |= FPSCR_FX;
    }
    if ((m & FPSCR_VXCVI) && vxcvi_clears_fr_fi) v &= ~(FPSCR_FR | FPSCR_FI);
    v |= m;
  }
  *modified |= mod | FPSCR_VX | FPSCR_FEX;
  return FPSCR_With_Summaries(v);
}

// FPRF := code (the class of a result, SetFPSCR_ResultBits).
[[gnu::always_inline]] inline uint32_t FPSCR_With_Class(uint32_t v, uint32_t code) {
  return (v & ~FPSCR_FPRF) | (code << 12);
}

uint32_t FP_Read_FPSCR(FPInstr* record);
uint32_t FP_Read_FPSCR_VE(FPInstr* record);
void FP_Write_FPSCR(FPInstr* record, uint32_t value);
uint64_t FP_Current_PC(FPInstr* record);

void Update_FPSCR_Exceptions(FPInstr* record, uint32_t bits, int set);
// The fatal report of a signalling NaN result; returns code 0.
[[gnu::cold]] uint32_t FPSCR_SNaN_Result();
// The FPRF code of a result of the kind (FPRF_KIND_*), inline so that the
// short road's constant kinds fold.
[[gnu::always_inline]] inline uint32_t SetFPSCR_ResultBits(const uint64_t* value, int kind) {
  enum : uint32_t {
    QNAN = 0x11, NEG_INF = 0x09, POS_INF = 0x05, NEG_NORM = 0x08, POS_NORM = 0x04,
    NEG_ZERO = 0x12, POS_ZERO = 0x02, NEG_DENORM = 0x18, POS_DENORM = 0x14,
  };
  // A normal value first, by the exponent field alone: the class of
  // nearly every result.
  if (kind <= 0) {
    const uint32_t w = static_cast<uint32_t>(*value);
    if (((w >> 23) & 0xFF) - 1u < 254u) return POS_NORM << (w >> 31);
  } else {
    const uint32_t E = static_cast<uint32_t>((*value >> 52) & 0x7FF);
    const uint32_t first_normal = kind == FPRF_KIND_DOUBLE ? 1u : 897u;
    if (E - first_normal < 2047u - first_normal) return POS_NORM << (*value >> 63);
  }
  bool neg = false, special = false, zero = false, denorm = false, quiet = false;
  if (kind <= 0) {
    uint32_t w = static_cast<uint32_t>(*value);
    uint32_t E = (w >> 23) & 0xFF, F = w & 0x7FFFFF;
    neg = w >> 31;
    special = E == 255;
    quiet = (F & 0x400000) != 0;
    zero = !special && E == 0 && F == 0;
    denorm = E == 0 && F != 0;
    if (special && F == 0) return neg ? NEG_INF : POS_INF;
    if (special && !quiet) goto snan;
  } else {
    uint64_t d = *value;
    uint32_t E = static_cast<uint32_t>((d >> 52) & 0x7FF);
    uint64_t F = d & 0xFFFFFFFFFFFFFULL;
    neg = d >> 63;
    special = E == 2047;
    quiet = (F & 0x8000000000000ULL) != 0;
    zero = E == 0 && F == 0;
    if (special && F == 0) return neg ? NEG_INF : POS_INF;
    if (special && !quiet) goto snan;
    if (kind == FPRF_KIND_DOUBLE) {
      denorm = E == 0 && F != 0;
    } else if (kind == FPRF_KIND_DOUBLE_OF_SINGLE) {
      denorm = (E == 0 && F != 0) || (E >= 873 && E <= 896);
    } else {
      denorm = E >= 1 && E <= 896;
      if (E == 0 && F != 0) denorm = true;
    }
  }
  if (special) return QNAN;
  if (zero) return neg ? NEG_ZERO : POS_ZERO;
  if (denorm) return neg ? NEG_DENORM : POS_DENORM;
  return neg ? NEG_NORM : POS_NORM;
snan:
  return FPSCR_SNaN_Result();
}

void Set_FPSCR_FPRF(FPInstr* record, const uint64_t* value, int kind);
int Set_Signed_Integer_Overflow(FPInstr* record, uint64_t* result, int negative);
int Set_Unsigned_Integer_Overflow(FPInstr* record, uint64_t* result, int negative);

// Delivery of fp as the instruction's result: 1 delivered, 0 an enabled
// exception (VE or ZE) suppresses the target, 2 a single result delivered
// exponent-adjusted in double format (not to be widened again).
int FP_Convert_ExceptionHandler(FPInstr* record, FP160* fp, uint64_t* destination, int negate,
                                int precision, uint32_t mode, int keep_positions);

// Conversions of a double to an integer for one instruction; 1 when the
// instruction may complete, 0 when an enabled invalid operation was raised.
int FloatConvertToUnsignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                  int width, const char* label);
int FloatConvertToSignedInteger(FPInstr* record, uint64_t* result, uint64_t bits, uint32_t mode,
                                int width, const char* label);
