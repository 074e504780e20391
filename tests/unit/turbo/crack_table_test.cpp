// The translator's crack table: pinned words, the special rows, the branch
// flag, and a corpus assembled by the cross assembler whose every word must
// crack to the number of its mnemonic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/turbo/crack_table.h"
#include "common/utils/guest_endian.h"
#include "tests/support/asm_corpus.h"
#include "tests/support/outside_tools.h"

namespace {

class CrackTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { crack_table_init_once(); }
};

struct WordCase {
  uint32_t word;
  uint32_t number;
  const char* what;
};

TEST_F(CrackTable, PinnedWordsAndSpecialRows) {
  const WordCase cases[] = {
      {0x7C000214, 1, "add r0,r0,r0"},
      {0x7C000215, 2, "add. r0,r0,r0"},
      {0x38000000, 13, "addi, no operands"},
      {0x3BFFFFFF, 13, "addi, every operand bit set"},
      {0xFC00002B, 0, "fadd. has no number"},
      {0xEC00002B, 0, "fadds. has no number"},
      {0xFC000019, 0, "frsp. has no number"},
      {0xFC00002A, 113, "fadd"},
      {0x7C000000, 43, "cmp"},
      {0x7C000001, 43, "cmp with the record bit"},
      {0x7C000040, 45, "cmpl"},
      {0x7C000041, 45, "cmpl with the record bit"},
      {0x4C000183, 59, "crxor with the record bit"},
      {0x44000002, 276, "sc"},
      {0x44000003, 276, "sc, bit 0 set"},
      {0x44000001, 277, "sc form with bit 1 clear"},
      {0x44000000, 0, "primary 17 with bits 1..0 clear"},
      {0x78000008, 262, "rldic, sh5 = 0"},
      {0x7800000A, 262, "rldic, sh5 = 1"},
      {0x78000009, 263, "rldic., sh5 = 0"},
      {0x7800000B, 263, "rldic., sh5 = 1"},
      {0x78000010, 258, "rldcl"},
      {0x78000013, 261, "rldcr."},
      {0x78000018, 278, "selii"},
      {0x7800001F, 285, "selrr."},
      {0xE8000003, 189, "lmd"},
      {0xF8000003, 332, "stmd"},
      {0xE8000002, 191, "lwa"},
      {0x7C00046A, 195, "lsdx"},
      {0x7C00056B, 329, "stsdx, bit 0 set"},
      {0x7C0006D8, 205, "lxvd2ux"},
      {0x7C0007D9, 337, "stxvd2ux, bit 0 set"},
      {0x000006B0, 374, "support"},
      {0x000006B3, 375, "support_halt, bit 0 set"},
      {0x7C0003E4, 286, "slbia"},
      {0x7C000364, 287, "slbie"},
      {0x10000086, 503, "vcmpequw"},
      {0x10000486, 0, "vcmpequw. has no number"},
      {0x100002C6, 504, "vcmpgtfp"},
      {0x100006C6, 0, "vcmpgtfp. has no number"},
      {0x100007EC, 505, "vsldoi, shift bits set"},
      {0x7C00012D, 346, "stwcx."},
      {0x7C00012C, 0, "stwcx. without the record bit"},
      {0x7C0001AD, 312, "stdcx."},
      {0x7C000670, 301, "srawi"},
      {0x7C000674, 297, "sradi, sh5 = 0"},
      {0x7C000676, 297, "sradi, sh5 = 1"},
      {0x7C000677, 298, "sradi., sh5 = 1"},
      {0x48000000, 31, "b"},
      {0x48000003, 42, "bla"},
      {0x40000001, 34, "bcl"},
      {0x40000002, 35, "bca"},
      {0x00000000, 0, "the zero word"},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(crack_lookup(c.word), c.number) << c.what << " (0x" << std::hex << c.word << ")";
  }
}

TEST_F(CrackTable, NamesOfNumbers) {
  const struct {
    uint32_t number;
    const char* name;
  } cases[] = {
      {0, "unknown"},   {1, "add"},          {56, "unknown"}, {97, "unknown"},  {114, "unknown"},
      {116, "unknown"}, {130, "unknown"},    {132, "unknown"}, {152, "unknown"}, {154, "unknown"},
      {156, "unknown"}, {159, "unknown"},    {161, "unknown"}, {192, "unknown"}, {276, "sc"},
      {277, "sc"},      {374, "support"},    {375, "support_halt"}, {505, "vsldoi"}, {506, "unknown"},
  };
  for (const auto& c : cases) EXPECT_STREQ(crack_name(c.number), c.name) << c.number;
}

// The numbers of a name, in ascending order: several for a name some rows
// share, none for a name no row has.
TEST_F(CrackTable, NumbersOfNames) {
  const struct {
    const char* name;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {"add", {1}}, {"sc", {276, 277}}, {"vsldoi", {505}}, {"support_halt", {375}}, {"ad", {}}, {"vsldoiz", {}},
  };
  for (const auto& c : cases) {
    const std::span<const uint32_t> numbers = crack_numbers_of(c.name);
    EXPECT_EQ(std::vector<uint32_t>(numbers.begin(), numbers.end()), c.numbers) << c.name;
  }
}

// Every number's name leads back to it, among numbers of that name only.
TEST_F(CrackTable, EveryNameLeadsBackToItsNumbers) {
  for (uint32_t n = 1; n < static_cast<uint32_t>(CRACK_COUNT); ++n) {
    const std::string_view name = crack_name(n);
    const std::span<const uint32_t> numbers = crack_numbers_of(name);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), n), numbers.end()) << n << " " << name;
    for (const uint32_t other : numbers) EXPECT_EQ(std::string_view(crack_name(other)), name) << other;
  }
}

TEST_F(CrackTable, EveryNumberInUseIsReachedAndOnlyThose) {
  std::vector<bool> reached(CRACK_COUNT, false);
  for (uint32_t key = 0; key < CRACK_TABLE_SIZE; ++key) {
    const uint32_t word = ((key >> 11) << 26) | (key & 0x7FF);
    const uint32_t number = crack_lookup(word);
    ASSERT_LT(number, static_cast<uint32_t>(CRACK_COUNT));
    reached[number] = true;
  }
  for (uint32_t n = 1; n < static_cast<uint32_t>(CRACK_COUNT); ++n) {
    const bool named = std::string(crack_name(n)) != "unknown";
    EXPECT_EQ(reached[n], named) << "crack number " << n << " (" << crack_name(n) << ")";
  }
}

TEST_F(CrackTable, BranchFlagExactlyOnTheBranches) {
  for (uint32_t n = 0; n <= static_cast<uint32_t>(CRACK_COUNT); ++n) {
    EXPECT_EQ(crack_is_branch(n), (n >= 31 && n <= 42) ? 1 : 0) << n;
  }
  EXPECT_EQ(insn_is_branch(0x4E800020), 1);  // blr
  EXPECT_EQ(insn_is_branch(0x4C00012C), 0);  // isync, same primary opcode
  EXPECT_EQ(insn_is_branch(0x44000002), 0);  // sc
}

TEST_F(CrackTable, SecondInitialisationPrintsNothingAndChangesNothing) {
  std::vector<uint32_t> before(CRACK_TABLE_SIZE);
  for (uint32_t key = 0; key < CRACK_TABLE_SIZE; ++key) before[key] = crack_lookup(((key >> 11) << 26) | (key & 0x7FF));
  testing::internal::CaptureStderr();
  crack_table_init();
  crack_table_init_once();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (uint32_t key = 0; key < CRACK_TABLE_SIZE; ++key) {
    ASSERT_EQ(crack_lookup(((key >> 11) << 26) | (key & 0x7FF)), before[key]) << key;
  }
}

// Nothing needs to set the table up: whichever query a process makes first
// answers. Each case runs in a child of a process that has made none.
TEST(CrackTableFirstUse, EachQueryAnswersWhenItComesFirst) {
  struct Case {
    const char* what;
    bool (*first)();
  } cases[] = {
      {"crack_lookup", [] { return crack_lookup(0x7C000214) == 1; }},  // add
      {"crack_name", [] { return std::string(crack_name(13)) == "addi"; }},
      {"crack_is_branch", [] { return crack_is_branch(31) == 1; }},
      {"insn_is_branch", [] { return insn_is_branch(0x4E800020) == 1; }},  // blr
  };
  for (const Case& c : cases) EXPECT_EXIT(std::exit(c.first() ? 0 : 1), testing::ExitedWithCode(0), "") << c.what;
}

TEST_F(CrackTable, AssembledMnemonicsCrackToTheirNumbers) {
  namespace ot = outside_tools;
  const std::string as = ot::FindTool("powerpc64-linux-gnu-as"), objcopy = ot::FindTool("powerpc64-linux-gnu-objcopy");
  if (as.empty() || objcopy.empty()) GTEST_SKIP() << "the powerpc64 binutils are not installed";
  const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/turbo/crack_corpus.S";
  ot::ScratchDir dir("crack_corpus");
  ASSERT_TRUE(dir.ok());
  const std::string object = dir.file("corpus.o"), binary = dir.file("corpus.bin");
  ASSERT_EQ(ot::Run({as, "-many", "-o", object, source}, dir.file("as.out"), dir.file("as.err")), 0)
      << ot::ReadFile(dir.file("as.err"));
  ASSERT_EQ(ot::Run({objcopy, "-O", "binary", "-j", ".text", object, binary}, dir.file("oc.out"),
                    dir.file("oc.err")),
            0)
      << ot::ReadFile(dir.file("oc.err"));
  const std::vector<std::string> names = pell_test::AsmCorpusNames(ot::ReadFile(source));
  const std::string bytes = ot::ReadFile(binary);
  ASSERT_FALSE(names.empty());
  ASSERT_EQ(bytes.size(), 4 * names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const uint32_t word = guest::ld32(bytes.data() + 4 * i);
    EXPECT_EQ(crack_name(crack_lookup(word)), names[i]) << "line " << i << ": 0x" << std::hex << word;
  }
}

}  // namespace
