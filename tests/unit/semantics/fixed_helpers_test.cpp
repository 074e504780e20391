// Helper routines for instruction semantics: the CR and WIMG texts, byte
// parity, the signalling-NaN test, the divide and square-root test rules,
// the store-data routines and the attribute codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/fplib/fp160.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/sem/sem_helpers.h"
#include "common/processor/core/sem/semantics.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/translation/tlb.h"

namespace {

TEST(FixedHelpers, CrToString) {
  // Each CR field becomes one character: 8 is <, 4 is >, 2 is =, 1 is S and 0 is a dot. A field
  // with more than one bit set becomes X, as 3, 5 and F do here.
  const struct {
    uint32_t cr;
    const char* text;
  } rows[] = {
      {0x20000000, "0x20000000  =......."},
      {0x8421F000, "0x8421F000  <>=SX..."},
      {0x00000000, "0x00000000  ........"},
      {0x3579BDEF, "0x3579BDEF  XXXXXXXX"},
  };
  for (const auto& row : rows) {
    const std::string text = CR_To_String(row.cr);
    EXPECT_EQ(text, row.text);
    // Ten characters of hex number, two spaces and eight field characters make up the fixed width
    // of 20.
    EXPECT_EQ(text.size(), 20u);
  }
}

TEST(FixedHelpers, WimgToString) {
  // The names come from the low four bits: 8 Write-Through, 4 Cache-Inhibited, 2 Coherent-Memory
  // and 1 Guarded. Higher bits appear in the number alone, so 0x34 is named like 0x4. With no bit
  // set there is no trailing space.
  const struct {
    uint32_t wimg;
    const char* text;
  } rows[] = {
      {0xA, "0x0A Write-Through, Coherent-Memory"},
      {0x0, "0x00"},
      {0xF, "0x0F Write-Through, Cache-Inhibited, Coherent-Memory, Guarded"},
      {0x1, "0x01 Guarded"},
      {0x34, "0x34 Cache-Inhibited"},
      {0xdeadbeef, "0xDEADBEEF Write-Through, Cache-Inhibited, Coherent-Memory, Guarded"},
  };
  for (const auto& row : rows) EXPECT_STREQ(WIMG_To_String(row.wimg), row.text);
}

TEST(FixedHelpers, ParityOfByteLsbs) {
  const struct {
    uint64_t value;
    // Number of bytes to look at, counted from the least significant one. Zero or less gives
    // parity 0, and 100 acts like 8. With 7 the top byte is left out, so its set bit does not
    // count.
    int n;
    int parity;
  } rows[] = {
      {0x0101, 2, 0}, {0x0101, 1, 1}, {0xFFFF, 0, 0}, {0xFFFF, -3, 0}, {0x0100000000000000ull, 8, 1},
      {0x0100000000000000ull, 7, 0}, {0x0100000000000000ull, 100, 1}, {0xFEFEFEFEFEFEFEFEull, 8, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Parity_Of_Byte_LSBs(row.value, row.n), row.parity) << std::hex << row.value << " " << row.n;
}

TEST(FixedHelpers, SignalingNaN) {
  // A signalling NaN needs the all-ones exponent, a clear quiet bit 0x2000000000000000 and some
  // other fraction bit set in either half. The two bits above the quiet bit are ignored.
  const struct {
    uint32_t exponent;
    uint64_t hi, lo;
    int snan;
  } rows[] = {
      {0xFFFFFFFF, 0, 0, 0},                      // infinity
      {0xFFFFFFFF, 0xC000000000000000ull, 0, 0},  // infinity whatever the two top bits hold
      {0xFFFFFFFF, 0x0000000000000001ull, 0, 1},
      {0xFFFFFFFF, 0, 1, 1},
      {0xFFFFFFFF, 0x2000000000000000ull, 0, 0},  // quiet
      {0xFFFFFFFF, 0x6000000000000001ull, 0, 0},
      {0x7FFFFFFF, 0x0000000000000001ull, 0, 0},  // not a NaN exponent
  };
  for (const auto& row : rows) {
    FP160 v{};
    v.exponent = row.exponent;
    v.sig_hi = row.hi;
    v.sig_lo = row.lo;
    EXPECT_EQ(FP160_IsSignalingNaN(&v), row.snan) << std::hex << row.hi << " " << row.lo;
  }
}

uint64_t Bits(double d) {
  uint64_t b;
  // Copying the bytes gives the bit pattern without breaking the aliasing rules, as a pointer cast
  // would.
  std::memcpy(&b, &d, sizeof b);
  return b;
}

TEST(FixedHelpers, FloatingPointTestRules) {
  const uint64_t m4 = Bits(-4.0), z = Bits(0.0), p4 = Bits(4.0), one = Bits(1.0);
  // The result is a CR nibble in which 8 is set throughout. A negative operand adds 2, giving 10,
  // and a zero operand or divisor adds 4 and 2, giving 14.
  EXPECT_EQ(FP_Test_Sqrt_DP(nullptr, &m4), 10u);
  EXPECT_EQ(FP_Test_Sqrt_DP(nullptr, &z), 14u);
  EXPECT_EQ(FP_Test_Sqrt_DP(nullptr, &p4), 8u);
  EXPECT_EQ(FP_Test_Divide_DP(nullptr, &one, &z), 14u);
  EXPECT_EQ(FP_Test_Divide_DP(nullptr, &one, &p4), 8u);
  // The single-precision routines take 32-bit patterns by value: 0x3F800000 is 1.0, and 0xC0800000
  // below is -4.0.
  EXPECT_EQ(FP_Test_Divide_SP(nullptr, 0x3F800000u, 0x00000000u), 14u);
  EXPECT_EQ(FP_Test_Sqrt_SP(nullptr, 0xC0800000u), 10u);
  EXPECT_EQ(FP_Test_Sqrt_SP(nullptr, 0x40800000u), 8u);
}

TEST(FixedHelpers, StoreDataRoutines) {
  IOPDesc a{}, b{};
  // The bytes run from 1 to 16, so none of them is zero and a byte that was not copied differs
  // from its source.
  for (int i = 0; i < 16; ++i) a.data_value[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(semantic_st_data(&a), 1);  // no paired record: nothing
  a.paired = &b;
  EXPECT_EQ(semantic_st_data(&a), 1);
  EXPECT_EQ(std::memcmp(b.data_value, a.data_value, 8), 0);
  // The plain routine copies eight bytes, so the ninth is still zero. The vector routine after it
  // copies all sixteen.
  EXPECT_EQ(b.data_value[8], 0);
  EXPECT_EQ(semantic_st_vmdata(&a), 1);
  EXPECT_EQ(std::memcmp(b.data_value, a.data_value, 16), 0);
  EXPECT_EQ(semantic_lq_tag(&a), 1);
}

TEST(FixedHelpers, AttributeCodes) {
  // Bits 0x10 and 0x20 give the two letters of the group code independently. Of the serial bits
  // the lowest one set wins: 0x37 holds 1, 2 and 4 and reads SI, while 0x06 reads SD.
  const struct {
    uint32_t attr;
    const char* group;
    const char* serial;
  } rows[] = {
      {0x00, "xx", "xx"}, {0x10, "Fx", "xx"}, {0x20, "xL", "xx"}, {0x30, "FL", "xx"},
      {0x01, "xx", "SI"}, {0x02, "xx", "SD"}, {0x04, "xx", "SE"}, {0x37, "FL", "SI"},
      {0x06, "xx", "SD"},
  };
  for (const auto& row : rows) {
    InstrInfo info{};
    info.attr_bits = row.attr;
    EXPECT_STREQ(InstrInfo_GroupCode(&info), row.group) << row.attr;
    EXPECT_STREQ(InstrInfo_SerialCode(&info), row.serial) << row.attr;
  }
}

TEST(FixedHelpers, TlbInvalidateAll) {
  TLB_ENTRY_t entries[4] = {};
  char name[] = "T0";
  for (auto& e : entries) e.valid = 1;
  TLB_Struct tlb{};
  tlb.name = name;
  tlb.entry = entries;
  // A count below the array size shows that the routine stops at the count: with 2, entries 2 and
  // 3 stay valid. With 0 no entry changes, yet the stamp counter is still cleared and the epoch
  // still advances.
  const struct {
    int32_t count;
  } rows[] = {{4}, {2}, {0}};
  for (const auto& row : rows) {
    for (auto& e : entries) e.valid = 1;
    tlb.entries = row.count;
    tlb.stamp_counter = 55;
    // The epoch is global and grows with each call, so it is read again for each row.
    const uint64_t epoch = Translation_Epoch;
    TLB_Invalidate_All(nullptr, &tlb);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(entries[n].valid, n < row.count ? 0u : 1u) << row.count << " " << n;
    EXPECT_EQ(tlb.stamp_counter, 0u);
    EXPECT_EQ(Translation_Epoch, epoch + 1);
  }
}

}  // namespace
