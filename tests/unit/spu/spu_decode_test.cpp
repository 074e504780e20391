// The descriptor table and its decode tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_float_semantics.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/chip/mfc/mfc_channels.h"

namespace {

// The reference: a linear search of the table; the longest opcode that
// matches wins (no two rows of one length match one word).
const SPU_InsnDesc* LinearDecode(uint32_t word) {
  // Starting from the illegal descriptor with length 0 means a word that matches no row comes back
  // as illegal, and any real match replaces it.
  const SPU_InsnDesc* best = SPU_IllegalDesc();
  int best_bits = 0;
  // The table ends at a row with an empty mnemonic.
  for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d) {
    const int bits = SPU_OpcodeBits(d->format);
    // Opcodes are stored left-aligned in the word, so masking is enough to compare. An opcode of
    // 11 bits gives the mask 0xFFE00000. The length must not be 0, since a shift by 32 is
    // undefined.
    const uint32_t mask = ~0u << (32 - bits);
    if ((word & mask) == d->opcode && bits > best_bits) {
      best = d;
      best_bits = bits;
    }
  }
  return best;
}

class SpuDecode : public ::testing::Test {
 protected:
  // The table and the routines in it are set up when a machine is made, so a rig must exist before
  // a test looks at them.
  spu_test::SpuRig rig_;
};

}  // namespace

TEST_F(SpuDecode, WordsOfNote) {
  // Includes words at the edges of an opcode. 0x3E000000 is orx, but setting bit 14, the lowest of
  // the 18 deciding bits, makes it illegal. The short opcode of shufb takes the whole range from
  // 0xB0000000 to 0xBFFFFFFF.
  struct Case {
    uint32_t word;
    const char* mnemonic;
  } cases[] = {
      {0x00000000, "stop"},    {0x00200000, "lnop"},    {0x40200000, "nop"},     {0x3E000000, "orx"},
      {0x3E004000, "illegal"}, {0xB0000000, "shufb"},   {0xBFFFFFFF, "shufb"},   {0xB1234567, "shufb"},
      {0x00800000, "illegal"}, {0x34008085, "lqd"},     {0x18000000, "a"},       {0xE0000000, "fma"},
      {0x01000000, "r60"},     {0x3EE00000, "cdd"},     {0x35000000, "bi"},      {0x35800000, "hbr"},
      {0x0C000000, "sfi"},     {0x35400000, "iret"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(SPU_Decode(c.word)->mnemonic), c.mnemonic) << std::hex << c.word;
}

TEST_F(SpuDecode, EveryOpcodePrefixAgreesWithTheLinearSearch) {
  // The longest opcode has 18 bits: the top 18 bits decide every word.
  for (uint32_t prefix = 0; prefix < (1u << 18); ++prefix) {
    // The 262144 prefixes are tried with the low 14 bits all clear and all set. Rows are compared
    // by address, so two rows with equal contents would still be told apart.
    const uint32_t word = prefix << 14;
    ASSERT_EQ(SPU_Decode(word), LinearDecode(word)) << std::hex << word;
    ASSERT_EQ(SPU_Decode(word | 0x3FFF), LinearDecode(word | 0x3FFF)) << std::hex << word;
  }
}

TEST_F(SpuDecode, EveryRowDecodesToItselfAtItsIndex) {
  int rows = 0;
  for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d, ++rows) {
    // A bare opcode has zero operand fields. If a longer opcode with the same leading bits matched
    // it as well, the row could not be reached this way and the check would fail.
    EXPECT_EQ(SPU_Decode(d->opcode), d) << d->mnemonic;
    EXPECT_EQ(d->index, static_cast<uint32_t>(d - SPU_DescTable())) << d->mnemonic;
  }
  // The terminating row is not counted.
  EXPECT_EQ(rows, SPU_DESCRIPTOR_ROWS);
}

TEST_F(SpuDecode, DerivedFields) {
  // Neighbouring flags are easy to confuse, and the rows are picked to separate them. hbcz is
  // nop-like but not a hint, and lnop is nop-like but not marked as having no result, while nop is
  // both. In these rows pipe is 0 exactly where even_pipe is 1.
  struct Case {
    const char* mnemonic;
    uint32_t is_ls, is_branch, even_pipe, nop_like, is_hint, no_result, pipe;
  } cases[] = {
      {"lqd", 1, 0, 0, 0, 0, 0, 1},   {"hbr", 0, 0, 0, 1, 1, 0, 1},  {"hbrr", 0, 0, 0, 1, 1, 0, 1},
      {"hbcz", 0, 0, 0, 1, 0, 0, 1},  {"nop", 0, 0, 1, 1, 0, 1, 0},  {"lnop", 0, 0, 0, 1, 0, 0, 1},
      {"heqi", 0, 0, 1, 0, 0, 1, 0},  {"fscrwr", 0, 0, 1, 0, 0, 1, 0}, {"br", 0, 1, 0, 0, 0, 0, 1},
      {"a", 0, 0, 1, 0, 0, 0, 0},     {"shufb", 0, 0, 0, 0, 0, 0, 1}, {"dfa", 0, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const SPU_InsnDesc* d = nullptr;
    for (const SPU_InsnDesc* r = SPU_DescTable(); r->mnemonic[0]; ++r)
      if (c.mnemonic == std::string(r->mnemonic)) d = r;
    ASSERT_NE(d, nullptr) << c.mnemonic;
    EXPECT_EQ(d->is_ls, c.is_ls) << c.mnemonic;
    EXPECT_EQ(d->is_branch, c.is_branch) << c.mnemonic;
    EXPECT_EQ(d->even_pipe, c.even_pipe) << c.mnemonic;
    EXPECT_EQ(d->nop_like, c.nop_like) << c.mnemonic;
    EXPECT_EQ(d->is_hint, c.is_hint) << c.mnemonic;
    EXPECT_EQ(d->no_result, c.no_result) << c.mnemonic;
    EXPECT_EQ(d->pipe, c.pipe) << c.mnemonic;
  }
}

TEST_F(SpuDecode, RoutinesAreInstalledAndReplaced) {
  EXPECT_EQ(SPU_Decode(0x00800000)->routine, spu_illegal);
  // The chip put the MFC's channel routines in place of the placeholders.
  EXPECT_EQ(SPU_Decode(0x01A00000)->routine, spu_rdch);
  EXPECT_EQ(SPU_Decode(0x01E00000)->routine, spu_rchcnt);
  EXPECT_EQ(SPU_Decode(0x21A00000)->routine, spu_wrch);
  // Without SPU_SIM_INEXACT every row keeps its exact routine.
  ASSERT_EQ(std::getenv("SPU_SIM_INEXACT"), nullptr);
  EXPECT_EQ(SPU_Decode(0x58800000)->routine, spu_fa);
  EXPECT_EQ(SPU_Decode(0x78400000)->routine, spu_fceq);
  // Replacing moves every row that had the old routine, and only those.
  SPU_ReplaceSemanticRoutine(spu_wrch, spu_rdch);
  EXPECT_EQ(SPU_Decode(0x01A00000)->routine, spu_wrch);
  EXPECT_EQ(SPU_Decode(0x01E00000)->routine, spu_rchcnt);
  EXPECT_EQ(SPU_Decode(0x21A00000)->routine, spu_wrch);
  // The row is picked by its opcode this time. Replacing by routine could not undo the step above,
  // because it would move the real wrch row along with the rdch row.
  SPU_SetSemanticRoutine(9, 0x01A00000, spu_rdch);
  EXPECT_EQ(SPU_Decode(0x01A00000)->routine, spu_rdch);
  EXPECT_EQ(SPU_Decode(0x21A00000)->routine, spu_wrch);
}

// A pair whose exact routine no row carries would replace nothing under
// SPU_SIM_INEXACT, without a word.
TEST_F(SpuDecode, EveryRoutineTheInexactVariantsReplaceIsARowsRoutine) {
  // With the variable set the table would already hold the inexact routines, and the search for
  // the exact ones below would fail for the wrong reason.
  ASSERT_EQ(std::getenv("SPU_SIM_INEXACT"), nullptr);
  int count = 0;
  const SPU_InexactPair* pairs = SPU_InexactPairs(&count);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    int rows = 0;
    // One exact routine may serve several rows, so at least one is asked for and not exactly one.
    for (const SPU_InsnDesc* d = SPU_DescTable(); d->mnemonic[0]; ++d) rows += d->routine == pairs[i].exact ? 1 : 0;
    EXPECT_GE(rows, 1) << "pair " << i;
    EXPECT_NE(pairs[i].inexact, pairs[i].exact) << "pair " << i;
  }
}

TEST_F(SpuDecode, ChannelNames) {
  // Channels without a name of their own print as "$ch" and their number, up to 127. From 128 the
  // number is out of range and gives the error name.
  struct Case {
    uint32_t channel;
    const char* name;
  } cases[] = {{0, "$SPU_RdEventStat"}, {5, "$ch5"},   {10, "$ch10"},          {28, "$SPU_WrOutMbox"},
               {29, "$SPU_RdInMbox"},    {31, "$ch31"}, {36, "$SPU_L1CacheAccess"}, {127, "$ch127"},
               {128, "$ch_error!"}};
  for (const Case& c : cases) EXPECT_EQ(std::string(SPU_ChannelName(c.channel)), c.name) << c.channel;
}

TEST_F(SpuDecode, SinglesReadWithTheSpuRules) {
  struct Case {
    uint32_t bits;
    uint64_t expect;
  } cases[] = {
      {0x3F800000, 0x3FF0000000000000ull},  // 1.0
      {0x80000000, 0x8000000000000000ull},  // -0
      {0x00400000, 0x0000000000000000ull},  // a denormal reads as +0
      {0x807FFFFF, 0x8000000000000000ull},
  };
  for (const Case& c : cases) {
    // Bits are copied in and out with memcpy, and the result is compared as an integer. A
    // floating-point comparison would treat -0 and +0 as equal and miss a lost sign.
    float f;
    std::memcpy(&f, &c.bits, 4);
    const double d = SPU_SingleToDouble(f);
    uint64_t out;
    std::memcpy(&out, &d, 8);
    EXPECT_EQ(out, c.expect) << std::hex << c.bits;
  }
}
