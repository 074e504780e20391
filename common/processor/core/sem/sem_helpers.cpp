// Helper routines for instruction semantics: trace texts, parity, the
// floating-point test rules, the store-data routines and the attribute
// codes.
#include "common/processor/core/sem/sem_helpers.h"

#include <cstdio>
#include <cstring>

#include "common/fplib/fp160.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/tlb.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/str_utils.h"

// ---------------------------------------------------------------------------
// Trace texts.

const char* CR_To_String(uint32_t cr) {
  // Field characters by the field value (LT 8, GT 4, EQ 2, SO 1).
  static const char kFieldChars[] = ".S=X>XXX<XXXXXXX";
  static char buffer[32];
  snprintf(buffer, sizeof buffer, "0x%08X          ", cr);
  for (int f = 0; f < 8; ++f) buffer[12 + f] = kFieldChars[(cr >> (28 - 4 * f)) & 0xF];
  buffer[20] = '\0';
  return buffer;
}

const char* WIMG_To_String(uint32_t wimg) {
  struct Bit {
    uint32_t bit;
    const char* text;
  };
  static const Bit kBits[] = {
      {0x8, " Write-Through,"},
      {0x4, " Cache-Inhibited,"},
      {0x2, " Coherent-Memory,"},
      {0x1, " Guarded,"},
  };
  static char buffer[96];
  snprintf(buffer, sizeof buffer, "0x%02X", wimg);
  for (const Bit& b : kBits)
    if (wimg & b.bit) strncat(buffer, b.text, sizeof buffer - strlen(buffer) - 1);
  Str_StripTrailing(buffer, ',');
  return buffer;
}

// ---------------------------------------------------------------------------
// Parity.

int Parity_Of_Byte_LSBs(uint64_t value, int n) {
  if (n < 1) return 0;
  if (n > 8) n = 8;
  int parity = 0;
  for (int k = 0; k < n; ++k) parity ^= static_cast<int>((value >> (8 * k)) & 1);
  return parity;
}

// ---------------------------------------------------------------------------
// Floating point.

int FP160_IsSignalingNaN(const FP160* value) {
  if (value->exponent != 0xFFFFFFFFu) return 0;
  const uint64_t fraction_hi = value->sig_hi & 0x3FFFFFFFFFFFFFFFull;
  if (fraction_hi == 0 && value->sig_lo == 0) return 0;
  return (value->sig_hi & 0x2000000000000000ull) ? 0 : 1;
}

namespace {

// The classes and unbiased exponent of an IEEE binary pattern.
struct FP_Class {
  bool nan, inf, zero, denormal, negative;
  int e;  // biased exponent minus the bias (zero and denormals: -bias)
};

FP_Class Classify(uint64_t bits, int exponent_bits, int fraction_bits) {
  const uint64_t fraction = bits & ((1ull << fraction_bits) - 1);
  const int all_ones = (1 << exponent_bits) - 1;
  const int biased = static_cast<int>((bits >> fraction_bits) & static_cast<uint64_t>(all_ones));
  const int bias = all_ones >> 1;
  FP_Class c;
  c.negative = (bits >> (exponent_bits + fraction_bits)) & 1;
  c.nan = biased == all_ones && fraction != 0;
  c.inf = biased == all_ones && fraction == 0;
  c.zero = biased == 0 && fraction == 0;
  c.denormal = biased == 0 && fraction != 0;
  c.e = biased - bias;
  return c;
}

// 0b1 || fg || fe || 0b0.
inline uint32_t Test_Field(bool fg, bool fe) { return 8u | (fg ? 4u : 0u) | (fe ? 2u : 0u); }

// The divide test with the limits of one precision: e_b low/high limits,
// the exponent-difference limits and the dividend's low limit.
uint32_t Test_Divide(const FP_Class& a, const FP_Class& b, int eb_low, int eb_high, int diff_high, int diff_low,
                     int ea_low) {
  bool fe = a.nan || a.inf || b.nan || b.inf || b.zero || b.e <= eb_low || b.e >= eb_high;
  if (!a.zero && (a.e - b.e >= diff_high || a.e - b.e <= diff_low || a.e <= ea_low)) fe = true;
  const bool fg = a.inf || b.zero || b.inf || b.denormal;
  return Test_Field(fg, fe);
}

uint32_t Test_Sqrt(const FP_Class& b, int eb_low) {
  const bool fe = b.zero || b.nan || b.inf || b.negative || b.e <= eb_low;
  const bool fg = b.zero || b.inf || b.denormal;
  return Test_Field(fg, fe);
}

}  // namespace

uint32_t FP_Test_Divide_DP(IOPDesc*, const uint64_t* dividend, const uint64_t* divisor) {
  return Test_Divide(Classify(*dividend, 11, 52), Classify(*divisor, 11, 52), -1022, 1021, 1023, -1021, -970);
}

uint32_t FP_Test_Sqrt_DP(IOPDesc*, const uint64_t* operand) { return Test_Sqrt(Classify(*operand, 11, 52), -970); }

uint32_t FP_Test_Divide_SP(IOPDesc*, uint32_t dividend, uint32_t divisor) {
  return Test_Divide(Classify(dividend, 8, 23), Classify(divisor, 8, 23), -126, 125, 127, -125, -103);
}

uint32_t FP_Test_Sqrt_SP(IOPDesc*, uint32_t operand) { return Test_Sqrt(Classify(operand, 8, 23), -103); }

// ---------------------------------------------------------------------------
// Store-data internal operations: the data value moves to the paired
// record (8 bytes for fixed and floating data, 16 for vector data).

int semantic_st_data(IOPDesc* record) {
  if (record->paired) memcpy(record->paired->data_value, record->data_value, 8);
  return 1;
}

int semantic_st_vmdata(IOPDesc* record) {
  if (record->paired) memcpy(record->paired->data_value, record->data_value, 16);
  return 1;
}

// The tag step of lq has no effect of its own.
int semantic_lq_tag(IOPDesc*) { return 1; }

// ---------------------------------------------------------------------------
// Attribute codes.

const char* InstrInfo_GroupCode(const InstrInfo* info) {
  const uint32_t a = info->attr_bits;
  if ((a & 0x10) && (a & 0x20)) return "FL";
  if (a & 0x10) return "Fx";
  if (a & 0x20) return "xL";
  return "xx";
}

const char* InstrInfo_SerialCode(const InstrInfo* info) {
  const uint32_t a = info->attr_bits;
  if (a & 0x1) return "SI";
  if (a & 0x2) return "SD";
  if (a & 0x4) return "SE";
  return "xx";
}

// ---------------------------------------------------------------------------
// tlbia: every entry of the TLB invalid, the replacement counter restarted,
// and a new translation epoch so that no earlier fetch translation is reused.

void TLB_Invalidate_All(IOPDesc*, TLB_Struct* tlb) {
  for (int32_t n = 0; n < tlb->entries; ++n) tlb->entry[n].valid = 0;
  tlb->stamp_counter = 0;
  if (DebugFlag_Level[DEBUG_TLB] > 0) DEBUG_MESSAGE("TLB", nullptr, nullptr, "%s Clear", tlb->name);
  Translation_Epoch++;
}
