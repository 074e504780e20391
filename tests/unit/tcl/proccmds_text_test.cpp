// Text forms of the processor-state commands: 128-bit vector values in and
// out, vector elements, SPR name aliases and mode names by prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/machines/machine/machine_modes.h"
#include "common/processor/core/registers/registers.h"
#include "common/tcl/commands/mode_cmds.h"
#include "common/tcl/commands/register_cmds.h"

namespace {

// Renders the whole vector as one element so it compares as a single string; 0x plus 32 digits is
// 34 characters, which fits the buffer with its terminator.
std::string hex16(const uint8_t b[16]) {
  char text[64];
  VMX_FormatValue(b, 16, text, sizeof text);
  return text;
}

// Digits are right-aligned: the last one lands in the low half of byte 15 and bytes without digits
// become zero. The 0x prefix is optional, and a text without digits parses as zero instead of
// failing.
TEST(ProccmdsVmxText, ParseFillsFromTheRight) {
  struct Case {
    const char* text;
    bool ok;
    const char* value;  // as one 16-byte element
  };
  const Case cases[] = {
      {"0x1", true, "0x00000000000000000000000000000001"},
      {"0xabc", true, "0x00000000000000000000000000000ABC"},
      {"abc", true, "0x00000000000000000000000000000ABC"},
      {"0XaBc", true, "0x00000000000000000000000000000ABC"},
      {"", true, "0x00000000000000000000000000000000"},
      {"0x", true, "0x00000000000000000000000000000000"},
      {"0x0102030405060708090a0b0c0d0e0f10", true, "0x0102030405060708090A0B0C0D0E0F10"},
      {"0x1g", false, nullptr},
      {"0x 1", false, nullptr},
      {"-1", false, nullptr},
      {"0x0x1", false, nullptr},
      // 33 digits do not fit the register.
      {"0x1000000000000000000000000000000000", false, nullptr},
  };
  for (const Case& c : cases) {
    uint8_t bytes[16];
    // The fill serves both outcomes: on success the leading zeros must have been written by the
    // parser, and on refusal byte 0 must still read 0xEE.
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(VMX_ParseValue(c.text, bytes) != 0, c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(hex16(bytes), c.value) << c.text;
    else
      EXPECT_EQ(bytes[0], 0xEE) << "a refused value must leave the bytes alone: " << c.text;
  }
}

TEST(ProccmdsVmxText, FormatCutsElementsFromByteZero) {
  uint8_t b[16];
  // Byte i repeats its index in both hex digits, so a swapped byte or a wrong cut between elements
  // shows in the text.
  for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i * 0x11);
  const struct {
    int size;
    const char* text;
  } cases[] = {
      {1, "0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF"},
      {2, "0x0011, 0x2233, 0x4455, 0x6677, 0x8899, 0xAABB, 0xCCDD, 0xEEFF"},
      {4, "0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF"},
      {8, "0x0011223344556677, 0x8899AABBCCDDEEFF"},
      {16, "0x00112233445566778899AABBCCDDEEFF"},
  };
  for (const auto& c : cases) {
    char text[128];
    ASSERT_EQ(VMX_FormatValue(b, c.size, text, sizeof text), 1) << c.size;
    EXPECT_STREQ(text, c.text);
  }
  char text[128] = "untouched";
  for (int size : {0, 3, 5, 32, -1}) {
    EXPECT_EQ(VMX_FormatValue(b, size, text, sizeof text), 0) << size;
    EXPECT_STREQ(text, "untouched");
  }
  // A short buffer is cut and stays terminated.
  char small[8];
  // Eight bytes hold seven characters and the terminator; the cut is not reported, since the
  // result is still 1.
  ASSERT_EQ(VMX_FormatValue(b, 16, small, sizeof small), 1);
  EXPECT_STREQ(small, "0x00112");
}

// An element starts at byte 16 - (index + 1) * size: size 4 puts index 0 at byte 12 and index 3 at
// byte 0. An index past the last element returns 0 and changes nothing. A value wider than its
// element keeps the low bytes, so 0x1FF stored in one byte becomes 0xFF.
TEST(ProccmdsVmxText, ElementsCountFromTheLeastSignificantEnd) {
  const struct {
    int size;
    uint64_t index;
    uint64_t value;
    bool changed;
    const char* after;
  } cases[] = {
      {4, 0, 0x11223344, true, "0x00000000000000000000000011223344"},
      {4, 3, 0xAABBCCDD, true, "0xAABBCCDD000000000000000000000000"},
      {4, 4, 0x55, false, "0x00000000000000000000000000000000"},
      {1, 0, 0x1FF, true, "0x000000000000000000000000000000FF"},
      {1, 15, 0x99, true, "0x99000000000000000000000000000000"},
      {2, 7, 0xBEEF, true, "0xBEEF0000000000000000000000000000"},
      {8, 1, 0x0102030405060708, true, "0x01020304050607080000000000000000"},
      {8, 2, 1, false, "0x00000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    uint8_t b[16] = {0};
    EXPECT_EQ(VMX_SetElement(b, c.size, c.index, c.value) != 0, c.changed) << c.size << "/" << c.index;
    EXPECT_EQ(hex16(b), c.after) << c.size << "/" << c.index;
  }
}

// value[0] supplies bytes 0 to 7, most significant first, and value[1] the other eight, so the
// bytes must count from 1 to 16.
TEST(ProccmdsVmxText, RegisterBytesAreBigEndian) {
  Reg128 reg{};
  reg.value[0] = 0x0102030405060708ull;
  reg.value[1] = 0x090A0B0C0D0E0F10ull;
  uint8_t b[16];
  VMX_RegToBytes(&reg, b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], i + 1) << i;
  Reg128 back{};
  VMX_BytesToReg(b, &back);
  EXPECT_EQ(back.value[0], reg.value[0]);
  EXPECT_EQ(back.value[1], reg.value[1]);
}

// Matching ignores case, but a name that is no alias comes back as typed: hid2 stays in lower case
// although Hid_G yields HID2.
TEST(ProccmdsSprAlias, OnlyTheThreeAliasesChange) {
  EXPECT_STREQ(SPR_Alias("dma_u"), "dmau");
  EXPECT_STREQ(SPR_Alias("DMA_L"), "dmal");
  EXPECT_STREQ(SPR_Alias("Hid_G"), "HID2");
  EXPECT_STREQ(SPR_Alias("hid2"), "hid2");
  EXPECT_STREQ(SPR_Alias("lr"), "lr");
}

// Where several names fit, the earlier table entry wins: s gives SIMPLE although SIMPLE_WARMUP
// also starts with it. A word that runs past a name, such as simplex, matches nothing and gives 0.
TEST(ProccmdsModeNames, PrefixesFollowTheTableOrder) {
  const struct {
    const char* word;
    int32_t mode;
  } cases[] = {
      {"s", SIM_MODE_SIMPLE},       {"f", SIM_MODE_FAST},          {"spu", SIM_MODE_SPU_TURBO},
      {"fastest", SIM_MODE_TURBO},  {"warmup", SIM_MODE_WARMUP},   {"CYCLE", SIM_MODE_CYCLE},
      {"simple_w", SIM_MODE_SIMPLE_WARMUP}, {"c", SIM_MODE_CACHE_ONLY}, {"l", SIM_MODE_LOOSE},
      {"spu_turbo", 0},             {"simplex", 0},                {"x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SimMode_FromPrefix(c.word), c.mode) << c.word;
  EXPECT_STREQ(SimMode_NameText(SIM_MODE_TURBO), "TURBO");
  EXPECT_STREQ(SimMode_NameText(SIM_MODE_SPU_TURBO), "SPU TURBO");
  EXPECT_STREQ(SimMode_NameText(9), "Name for 9 not found");
}

}  // namespace
