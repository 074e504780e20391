// FP160: the internal value of every floating-point computation: a sign, a
// 32-bit biased exponent and a 128-bit significand, wide enough that products
// and quotients of doubles keep their full width until the one final rounding.
// Routines work in place on caller-owned records and never allocate.
//
// Significand bits are numbered from the most significant bit of sig_hi
// (bit 0, the carry position) to the least significant bit of sig_lo
// (bit 127); bit 1 is the integer bit, bit 2 the quiet bit of a NaN.
#pragma once

#include <cstdint>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct FP160 {
  uint32_t sign;            // 0 positive, 1 negative
  uint32_t exponent;        // unbiased + 0x7FFFFFFF; 0 zero class; 0xFFFFFFFF Inf/NaN
  uint64_t sig_hi;          // significand bits 0..63
  uint64_t sig_lo;          // significand bits 64..127
  uint32_t exceptions;      // FP160_EXC_* collected while computing this value
  uint32_t invalid_detail;  // FP160_INV_* of an invalid operation
  uint32_t op_kind;         // FP160_OP_*
  uint32_t denorm_loss;     // 1 once a denormalising shift dropped set bits
  uint32_t eff_subtract;    // 1 when an addition saw operands of opposite sign
  const char* label;        // trace name, not owned
};

constexpr uint32_t FP160_BIAS = 0x7FFFFFFF;
constexpr uint32_t FP160_EXP_SPECIAL = 0xFFFFFFFF;
constexpr uint32_t FP160_EXP_DP_OFFSET = 0x7FFFFC00;  // double biased E -> exponent
constexpr uint32_t FP160_EXP_SP_OFFSET = 0x7FFFFF80;  // single biased E -> exponent

constexpr uint64_t FP160_CARRY_BIT = 0x8000000000000000ULL;    // bit 0
constexpr uint64_t FP160_INTEGER_BIT = 0x4000000000000000ULL;  // bit 1
constexpr uint64_t FP160_QUIET_BIT = 0x2000000000000000ULL;    // bit 2

// Exception flags.
enum : uint32_t {
  FP160_EXC_OVERFLOW = 0x001,
  FP160_EXC_UNDERFLOW = 0x002,
  FP160_EXC_INEXACT = 0x004,
  FP160_EXC_ROUND_UP = 0x008,
  FP160_EXC_INVALID = 0x010,
  FP160_EXC_ZERO_DIVIDE = 0x020,
  FP160_EXC_QNAN = 0x040,
  FP160_EXC_SNAN = 0x080,
  FP160_EXC_INEXACT_RE = 0x100,
};

// Kinds of invalid operation (invalid_detail).
enum : uint32_t {
  FP160_INV_INF_MINUS_INF = 0x002,
  FP160_INV_INF_DIV_INF = 0x004,
  FP160_INV_ZERO_DIV_ZERO = 0x008,
  FP160_INV_ZERO_TIMES_INF = 0x010,
  FP160_INV_SQRT_NEG = 0x020,
  FP160_INV_SQRT_NEG_INF = 0x040,
  FP160_INV_COMPARE = 0x080,
  FP160_INV_CONVERT = 0x100,
  FP160_INV_SOFTWARE = 0x200,
};

enum : uint32_t {
  FP160_OP_NONE = 0,
  FP160_OP_ADD = 1,
  FP160_OP_MULTIPLY = 2,
  FP160_OP_DIVIDE = 4,
};

// Rounding modes.
enum : uint32_t {
  FP_ROUND_NEAREST_EVEN = 0,
  FP_ROUND_TOWARD_ZERO = 1,
  FP_ROUND_TOWARD_PLUS_INF = 2,
  FP_ROUND_TOWARD_MINUS_INF = 3,
  FP_ROUND_NEAREST_ODD = 4,
  FP_ROUND_NEAREST_AWAY = 5,
};

// Incremented per denormal double converted in, per FPSCR update that sets
// OX or UX and per integer-conversion overflow; the cycle-level core clears
// it around each semantic routine and totals it per thread.
extern uint64_t FP_Special_Event_Count;

// --- 128-bit bit helpers (two words, high first) ---------------------------
int Bits128_GetBit(uint64_t hi, uint64_t lo, unsigned n);
void Bits128_SetBit(uint64_t* hi, uint64_t* lo, unsigned n, int value);
uint64_t Bits128_Get(uint64_t hi, uint64_t lo, unsigned first, unsigned last);
void Bits128_Set(uint64_t* hi, uint64_t* lo, unsigned first, unsigned last, uint64_t value);
void Bits128_ShiftLeft(uint64_t* hi, uint64_t* lo, int n);
void Bits128_ShiftRight(uint64_t* hi, uint64_t* lo, int n);

// --- Record operations ------------------------------------------------------
void FP160_Init(FP160* fp, const char* label);
void FP160_SetSignificand(FP160* fp, int double_flag, uint64_t fraction);
void FP160_MakeQNaN(FP160* fp);
void FP160_ClearSignificand(FP160* fp);
void FP160_Normalize(FP160* fp);
void FP160_Denormalize(FP160* fp, uint32_t n);
int FP160_CheckSNaN_Operand(FP160* result, const FP160* operand);
int FP160_CheckNaN_Operand(FP160* result, const FP160* operand);

// Classes (bit 0 of the significand is ignored).
bool FP160_IsZero(const FP160* fp);
bool FP160_IsInf(const FP160* fp);
bool FP160_IsNaN(const FP160* fp);
bool FP160_IsSNaN(const FP160* fp);
bool FP160_IsQNaN(const FP160* fp);

// Trace of a value under the FP flag; format may be none.
void FP160_Print(const FP160* fp, const char* label, const char* format, ...) PELL_PRINTF(3, 4);
// The short value line "%s:[s=..., e=..., f=...]" under the FP flag.
void FP160_TraceValue(const char* name, const FP160* fp);

// --- Conversions in -----------------------------------------------------------
void FP160_From_DP(FP160* fp, const uint64_t* bits, const char* label);
void FP160_From_SP(FP160* fp, const uint64_t* container, int flush_a, int flush_b, const char* label);
void FP160_From_SI64(FP160* fp, int64_t v, const char* label);
void FP160_From_UI64(FP160* fp, uint64_t v, const char* label);
void FP160_From_SI32(FP160* fp, int64_t v, const char* label);
void FP160_From_UI32(FP160* fp, uint32_t v, const char* label);

// --- Rounding and conversion out ------------------------------------------
int FP_Round_Incr_Fract(uint32_t mode, uint32_t sign, uint32_t lsb, uint32_t grx);
int FP160_RoundSignificand(FP160* fp, uint32_t mode, int double_flag, uint32_t* exp_out,
                           uint64_t* frac_out, int keep_positions);
uint64_t FP160_Convert64(FP160* fp, uint32_t mode, uint64_t* destination, int no_wrap);
int FP160_Convert32(FP160* fp, uint32_t mode, uint64_t* destination, int graph);
int FP160_Convert32_Flush(FP160* fp, uint32_t mode, uint64_t* destination, int flush, int graph);

// Field setters on bit patterns (PowerPC numbering).
void DP_SetExponent(uint64_t* d, uint32_t e);
void DP_SetFraction(uint64_t* d, uint64_t f);
void DP_SetInf(uint64_t* d);
void SP_SetInf(uint64_t* container);
uint32_t SP_SetBits(uint32_t* word, unsigned first, unsigned last, uint32_t value);

// --- Integral values and integers ------------------------------------------
void FP160_MakeIntegral(FP160* fp, uint32_t mode, int keep_nan);
uint64_t FP160_Make_UInt64(FP160* fp, uint32_t mode);
int64_t FP160_Make_Int64(FP160* fp, uint32_t mode);
uint32_t FP160_Make_UInt32(FP160* fp);
int32_t FP160_Make_Int32(FP160* fp);

// --- Arithmetic (the result replaces the first operand) ----------------------
void FP160_Add_GMode(FP160* a, const FP160* b, uint32_t mode, int gmode);
void FP160_Add(FP160* a, const FP160* b, uint32_t mode);
void FP160_Multiply_GMode(FP160* a, const FP160* b, int gmode);
void FP160_Multiply(FP160* a, const FP160* b);
void FP160_Divide(FP160* a, const FP160* b, int gmode);
void FP160_Quotient(FP160* a, const FP160* b);
void FP160_Sqrt(FP160* a);

// --- Exception marks -----------------------------------------------------------
void Mark_Exception(FP160* fp, uint32_t flags, uint32_t detail, const char* name,
                    const char* format, ...) PELL_PRINTF(5, 6);
void UnMark_Exception(FP160* fp, uint32_t flags, const char* name, const char* format, ...)
    PELL_PRINTF(4, 5);
void Describe_FP_Exceptions(char* buffer, unsigned size, uint32_t flags, uint32_t detail);
