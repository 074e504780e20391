// SPU floating point as plain functions over 32- and 64-bit words.
//
// Single precision follows the SPU's own number rules: a biased exponent of
// 0 is zero whatever the fraction, every other exponent (255 included) is a
// normal number, results are truncated, there are no infinities, NaNs or
// denormals. Double precision is IEEE binary64 in four rounding modes, with
// the denormal and NaN rules selected by the double-precision mode word.
//
// The register-level operations work on 16-byte registers held in SPU byte
// order (byte 0 most significant) and OR their flags into the four FPSCR
// words; the semantic routines (spu_float_semantics.h) only pick the
// registers out of the instruction word.
#pragma once

#include <cstdint>

// Flag set of one single-precision slot, before placement in Fi.
constexpr uint32_t SPU_SP_NONIEEE = 1;
constexpr uint32_t SPU_SP_UNDERFLOW = 4;   // always with SPU_SP_NONIEEE
constexpr uint32_t SPU_SP_OVERFLOW = 8;    // always with SPU_SP_NONIEEE

// Flag set of one double-precision slot, before placement in F1 or F2.
constexpr uint32_t SPU_DP_DENORMAL = 1;
constexpr uint32_t SPU_DP_NAN = 2;
constexpr uint32_t SPU_DP_INVALID = 4;
constexpr uint32_t SPU_DP_INEXACT = 8;
constexpr uint32_t SPU_DP_UNDERFLOW = 32;
constexpr uint32_t SPU_DP_OVERFLOW = 64;

// Bits of the double-precision mode word (`dp_mode`).
constexpr uint32_t SPU_DPMODE_DENORMALS = 1;   // denormal operands are honoured
constexpr uint32_t SPU_DPMODE_NAN_PROPAGATE = 2;

// Rounding modes of the FPSCR's double-precision fields.
enum : uint32_t {
  SPU_ROUND_NEAREST = 0,
  SPU_ROUND_ZERO = 1,
  SPU_ROUND_PLUS = 2,
  SPU_ROUND_MINUS = 3,
};

// Writable bits of the four FPSCR words.
constexpr uint32_t SPU_FPSCR_MASK_F0F3 = 0xF07;
constexpr uint32_t SPU_FPSCR_MASK_F1F2 = 0x3F07;

// Working form of a value: value = fraction / 2^62 * 2^exponent, the leading
// one at bit 62; zero is a zero fraction.
struct SPU_FPUnpacked {
  uint32_t sign;      // 0 or 1
  int32_t exponent;
  uint64_t fraction;
};

struct SPU_SPResult {
  uint32_t word;
  uint32_t flags;     // SPU_SP_* set
};

struct SPU_DPResult {
  uint64_t value;
  uint32_t flags;     // SPU_DP_* set
};

// Placement of a slot's flags into its FPSCR word.
inline uint32_t SPU_PlaceSPFlags(uint32_t flags) { return (flags & 1) | ((flags >> 1) & 6); }
inline uint32_t SPU_PlaceDPFlags(uint32_t flags) {
  return ((flags & 15) | ((flags >> 1) & 48)) << 8;
}
// Rounding mode of doubleword slot `slot` (0 or 1) for an SPU of `version`.
uint32_t SPU_DPRoundingMode(const uint32_t fpscr[4], uint32_t version, unsigned slot);

// ---- single precision -------------------------------------------------

// `nonieee` is ORed with SPU_SP_NONIEEE for a zero-exponent word with a
// fraction and for exponent 255.
SPU_FPUnpacked SPU_SP_Unpack(uint32_t word, uint32_t* nonieee);
// Packs a value already truncated to 24 significant bits.
SPU_SPResult SPU_SP_Pack(const SPU_FPUnpacked& value);

SPU_SPResult SPU_SP_Add(uint32_t a, uint32_t b);
SPU_SPResult SPU_SP_Mul(uint32_t a, uint32_t b);
// a * b + c with one truncation.
SPU_SPResult SPU_SP_Fma(uint32_t a, uint32_t b, uint32_t c);

// Per-slot forms of the six arithmetic instructions.
SPU_SPResult SPU_SP_fa(uint32_t a, uint32_t b);
SPU_SPResult SPU_SP_fs(uint32_t a, uint32_t b);
SPU_SPResult SPU_SP_fm(uint32_t a, uint32_t b);
SPU_SPResult SPU_SP_fma(uint32_t a, uint32_t b, uint32_t c);
SPU_SPResult SPU_SP_fms(uint32_t a, uint32_t b, uint32_t c);
SPU_SPResult SPU_SP_fnms(uint32_t a, uint32_t b, uint32_t c);

// ---- estimates and interpolation --------------------------------------

extern const uint32_t SPU_EstimateTable[96];

uint32_t SPU_ReciprocalEstimate(uint32_t x);
uint32_t SPU_RsqrtEstimate(uint32_t x);
// The floating-interpolate step: RA word `y`, estimate `b`.
SPU_SPResult SPU_FP_FiModel(uint32_t y, uint32_t b);
// Its last step: the interpolated value `r` (exponent field of r plus the
// estimate's exponent field `e` gives the result's scale).
SPU_SPResult SPU_FP_FiScale(uint32_t sign, uint32_t e, uint32_t r);

// ---- conversions ------------------------------------------------------

// The scales of the instruction's I8 field.
inline uint32_t SPU_IntToFloatScale(uint32_t i8) { return (155 - i8) & 127; }
inline uint32_t SPU_FloatToIntScale(uint32_t i8) { return (173 - i8) & 127; }

SPU_SPResult SPU_IntToSingle(uint32_t v, uint32_t scale);
SPU_SPResult SPU_UIntToSingle(uint32_t v, uint32_t scale);
uint32_t SPU_SingleToInt(uint32_t x, uint32_t scale);
uint32_t SPU_SingleToUInt(uint32_t x, uint32_t scale);

// ---- compares (results all ones or zero) -------------------------------

uint32_t SPU_SP_CompareEqual(uint32_t a, uint32_t b);
uint32_t SPU_SP_CompareMagnitudeEqual(uint32_t a, uint32_t b);
uint32_t SPU_SP_CompareGreater(uint32_t a, uint32_t b);
uint32_t SPU_SP_CompareMagnitudeGreater(uint32_t a, uint32_t b);

// ---- double precision -------------------------------------------------

// Operand classes of SPU_DP_Unpack.
enum : int {
  SPU_DP_CLASS_ZERO = 0,
  SPU_DP_CLASS_DENORMAL = 1,
  SPU_DP_CLASS_NORMAL = 2,
  SPU_DP_CLASS_INFINITY = 3,
  SPU_DP_CLASS_SNAN = 4,
  SPU_DP_CLASS_QNAN = 5,
};

// `denormal` is ORed with SPU_DP_DENORMAL for a denormal flushed to zero.
SPU_FPUnpacked SPU_DP_Unpack(uint64_t value, uint32_t dp_mode, int* cls, uint32_t* denormal);

SPU_DPResult SPU_DP_Add(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b);
SPU_DPResult SPU_DP_Mul(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b);
// a * b + c with one rounding.
SPU_DPResult SPU_DP_Fma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c);

// Per-slot forms of the seven arithmetic instructions; c is the old RT.
SPU_DPResult SPU_DP_dfa(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b);
SPU_DPResult SPU_DP_dfs(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b);
SPU_DPResult SPU_DP_dfm(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b);
SPU_DPResult SPU_DP_dfma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c);
SPU_DPResult SPU_DP_dfms(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c);
SPU_DPResult SPU_DP_dfnms(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c);
SPU_DPResult SPU_DP_dfnma(uint32_t dp_mode, uint32_t mode, uint64_t a, uint64_t b, uint64_t c);

// fesd: the single read the IEEE way; frds: rounded in `mode`. The single
// of SPU_DP_ToSingle is in the low 32 bits of `value`.
SPU_DPResult SPU_SP_ToDouble(uint32_t dp_mode, uint32_t single);
SPU_DPResult SPU_DP_ToSingle(uint32_t dp_mode, uint32_t mode, uint64_t value);

// ---- whole registers ----------------------------------------------------

// Registers are 16 bytes in SPU byte order; `rt` may be one of the sources.
enum SPU_FloatOp : int {
  SPU_FOP_FA, SPU_FOP_FS, SPU_FOP_FM, SPU_FOP_FMA, SPU_FOP_FMS, SPU_FOP_FNMS,
  SPU_FOP_FREST, SPU_FOP_FRSQEST, SPU_FOP_FI,
  SPU_FOP_FCEQ, SPU_FOP_FCMEQ, SPU_FOP_FCGT, SPU_FOP_FCMGT,
  SPU_FOP_DFA, SPU_FOP_DFS, SPU_FOP_DFM, SPU_FOP_DFMA, SPU_FOP_DFMS, SPU_FOP_DFNMS,
  SPU_FOP_DFNMA, SPU_FOP_FESD, SPU_FOP_FRDS,
};
enum SPU_ConvertOp : int { SPU_COP_CSFLT, SPU_COP_CUFLT, SPU_COP_CFLTS, SPU_COP_CFLTU };

// Exact operations. `rc` is read by the three-source single forms; the
// double fused forms read `rt`. `version` picks the slot rounding modes.
void SPU_FloatExact(SPU_FloatOp op, uint8_t* rt, const uint8_t* ra, const uint8_t* rb,
                    const uint8_t* rc, uint32_t fpscr[4], uint32_t dp_mode, uint32_t version);
void SPU_ConvertExact(SPU_ConvertOp op, uint8_t* rt, const uint8_t* ra, uint32_t i8,
                      uint32_t fpscr[4]);
// Host-arithmetic variants; they never touch the FPSCR.
void SPU_FloatInexact(SPU_FloatOp op, uint8_t* rt, const uint8_t* ra, const uint8_t* rb,
                      const uint8_t* rc);
void SPU_ConvertInexact(SPU_ConvertOp op, uint8_t* rt, const uint8_t* ra, uint32_t i8);

// fscrrd and fscrwr.
void SPU_FPSCRRead(uint8_t* rt, const uint32_t fpscr[4]);
void SPU_FPSCRWrite(uint32_t fpscr[4], const uint8_t* ra);
