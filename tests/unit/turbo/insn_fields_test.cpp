// The instruction-field helpers at the edges of their masks and fields.
#include <gtest/gtest.h>

#include "common/turbo/insn_fields.h"

namespace {

TEST(InsnFields, Masks) {
  const struct {
    uint32_t mb, me, mask;
  } cases32[] = {
      {0, 31, 0xFFFFFFFFu}, {0, 0, 0x80000000u},  {31, 31, 0x00000001u}, {16, 23, 0x0000FF00u},
      {30, 1, 0xC0000003u}, {31, 30, 0xFFFFFFFFu}, {1, 0, 0xFFFFFFFFu},  {32 + 4, 32 + 7, 0x0F000000u},
  };
  for (const auto& c : cases32) EXPECT_EQ(mask32(c.mb, c.me), c.mask) << c.mb << ".." << c.me;
  const struct {
    uint32_t mb, me;
    uint64_t mask;
  } cases64[] = {
      {0, 63, ~0ull},  {0, 0, 0x8000000000000000ull}, {63, 63, 1}, {32, 63, 0xFFFFFFFFull},
      {62, 1, 0xC000000000000003ull}, {63, 62, ~0ull}, {64 + 60, 64 + 63, 0xF},
  };
  for (const auto& c : cases64) EXPECT_EQ(mask64(c.mb, c.me), c.mask) << c.mb << ".." << c.me;
}

TEST(InsnFields, FieldsOfWords) {
  const uint32_t word = 0x7C641A14;  // add r3,r4,r3
  EXPECT_EQ(field_extract(word, 0, 5), 31u);
  EXPECT_EQ(field_extract(word, 6, 10), 3u);
  EXPECT_EQ(field_extract(word, 11, 15), 4u);
  EXPECT_EQ(field_extract(word, 22, 30), 266u);
  EXPECT_EQ(field_extract(word, 31, 31), 0u);
  EXPECT_EQ(md_sh(0x7883F802), 63u);  // rldicl r3,r4,63,0: 32 from word bit 1, 31 from bits 16..20
  EXPECT_EQ(md_mb(0x7883F802), 0u);
  EXPECT_EQ(md_mb(0x7883FFC2), 31u);  // rldicl r3,r4,63,31: word bit 5 clear
  EXPECT_EQ(md_sh(0x78830020), 0u);   // rldicl r3,r4,0,32
  EXPECT_EQ(md_mb(0x78830020), 32u);
  EXPECT_EQ(md_sh(0x7C83FE76), 63u);  // sradi r3,r4,63 (XS form)
}

}  // namespace
