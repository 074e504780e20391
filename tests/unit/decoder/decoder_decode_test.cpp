// Decoding words to instruction records: the program's own encodings, the
// splits the tree makes beyond the mnemonic, and the words that decode to
// nothing; then every encoding and a large sample of words checked against a
// plain search of the encoding list.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"

namespace {

const InstrInfo* Decode(uint32_t word) { return Decoder_Slot(InstrInfo_Static.records, 0, word); }

// The index a plain search of the encoding list gives: the most specific
// pattern the word matches, INVALID when none does.
uint32_t Search(uint32_t word) {
  size_t n = 0;
  const Decoder_Pattern* p = Decoder_Patterns(&n);
  uint32_t best = 0;
  int best_bits = -1;
  for (size_t i = 0; i < n; ++i) {
    if ((word & p[i].mask) != p[i].value) continue;
    const int bits = std::popcount(p[i].mask);
    if (bits > best_bits) {
      best = p[i].index;
      best_bits = bits;
    }
  }
  return best;
}

// The index of the nth record of a name (two records are named "sc").
uint32_t Index_Of(const char* name, int nth = 0) {
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i)
    if (std::strcmp(InstrInfo_Static.records[i].name, name) == 0 && nth-- == 0) return i;
  return ~0u;
}

struct Case {
  uint32_t word;
  const char* name;
  int nth;  // which record of that name
};

TEST(DecoderDecode, WordsDecodeToTheirRecords) {
  const Case cases[] = {
      // nop is one word; the rest of primary 24 is ori.
      {0x60000000, "nop", 0},
      {0x60000001, "ori", 0},
      {0x60210000, "ori", 0},
      // SPR moves: 1, 8 and 9 have records of their own.
      {0x7C0802A6, "mflr", 0},
      {0x7C6102A6, "mfxer", 0},
      {0x7C0902A6, "mfctr", 0},
      {0x7C7A02A6, "mfspr", 0},  // SPR 26
      {0x7C7F42A6, "mfspr", 0},  // SPR 287
      {0x7C6803A6, "mtlr", 0},
      {0x7C6903A6, "mtctr", 0},
      {0x7C0103A6, "mtxer", 0},
      {0x7C0043A6, "mtspr", 0},  // SPR 256
      {0x7C000026, "mfcr", 0},
      {0x7C100026, "mfcrf", 0},
      // Conditional branches: the lowest BO bit is ignored.
      {0x42800000, "bc_uncond", 0},
      {0x42A00000, "bc_uncond", 0},
      {0x43000000, "bc", 0},
      {0x40000000, "bc", 0},
      {0x40800000, "bf", 0},
      {0x40A00010, "bf", 0},
      {0x41800000, "bt", 0},
      {0x42000000, "bdnz", 0},
      {0x42400000, "bdz", 0},
      {0x42800001, "bcl_uncond", 0},
      {0x40000001, "bcl", 0},
      {0x42000001, "bcl", 0},
      {0x42800002, "bca", 0},
      {0x42800003, "bcla", 0},
      {0x48000000, "b", 0},
      {0x48000001, "bl", 0},
      {0x48000002, "ba", 0},
      {0x48000003, "bla", 0},
      {0x4E800020, "bclr", 0},
      {0x4E800021, "bclrl", 0},
      {0x4E800420, "bcctr", 0},
      {0x4E800421, "bcctrl", 0},
      // The simulator's own instructions.
      {0x000006B0, "support", 0},
      {0x000EAEB0, "support", 0},
      {0x000006B1, "INVALID", 0},
      {0x000006B2, "support_halt", 0},
      {0x00000200, "attn", 0},
      {0x00000201, "attn", 0},
      {0x7C0007CA, "rtascall", 0},
      {0x7C0007CB, "rtascall", 0},
      {0x7C0007CC, "icread", 0},
      {0x7C0007CE, "breakpt", 0},
      {0xEC00018A, "fexptes", 0},
      {0xEC0001CA, "floges", 0},
      {0xEC00018B, "INVALID", 0},
      // The Rc bit: ignored by X forms without a record form.
      {0x7C00002E, "lwzx", 0},
      {0x7C00002F, "lwzx", 0},
      {0x7C0004AD, "sync", 0},
      {0x7C00012C, "stwcx", 0},
      {0x7C00012D, "stwcx.", 0},
      {0x7C0001AC, "stdcx", 0},
      {0x7C0001AD, "stdcx.", 0},
      {0x7C000038, "and", 0},
      {0x7C000039, "and.", 0},
      // XO forms: OE and Rc select the record.
      {0x7C000214, "add", 0},
      {0x7C000215, "add.", 0},
      {0x7C000614, "addo", 0},
      {0x7C000615, "addo.", 0},
      {0x7C000096, "mulhw", 0},
      {0x7C000496, "mulhw", 0},  // no overflow form: bit 21 is not decoded
      // System calls.
      {0x44000002, "sc", 0},
      {0x44000000, "sc", 1},
      {0x44000001, "scv", 0},
      {0x44000003, "sc", 0},
      // Compares: the L bit splits the immediate forms only.
      {0x2C200000, "cmpdi", 0},
      {0x2C000000, "cmpwi", 0},
      {0x28200000, "cmpldi", 0},
      {0x28000000, "cmplwi", 0},
      {0x7C000000, "cmp", 0},
      {0x7C200000, "cmp", 0},
      {0x7C200040, "cmpl", 0},
      // Data streams: bit 0x02000000 selects the "all" / transient form.
      {0x7C00066C, "dss", 0},
      {0x7E00066C, "dssall", 0},
      {0x7C0002AC, "dst", 0},
      {0x7E0002AC, "dstt", 0},
      {0x7C0002EC, "dstst", 0},
      {0x7E0002EC, "dststt", 0},
      // Left and right vector loads and stores.
      {0x7C00040E, "lvlx", 0},
      {0x7C00060E, "lvlxl", 0},
      {0x7C00044E, "lvrx", 0},
      {0x7C00064E, "lvrxl", 0},
      {0x7C00050E, "stvlx", 0},
      {0x7C00070E, "stvlxl", 0},
      {0x7C00054E, "stvrx", 0},
      {0x7C00074E, "stvrxl", 0},
      // Rotates: the MD forms ignore sh[5], the MDS forms decode bit 1.
      {0x78000000, "rldicl", 0},
      {0x78000002, "rldicl", 0},
      {0x78000010, "rldcl", 0},
      {0x78000012, "rldcr", 0},
      {0x7C000674, "sradi", 0},
      {0x7C000676, "sradi", 0},
      // isel ignores the condition bit field.
      {0x7C00001E, "isel", 0},
      {0x7C0007DE, "isel", 0},
      // Words of no instruction.
      {0x00000000, "INVALID", 0},
      {0x04000000, "INVALID", 0},
      {0x14000000, "INVALID", 0},
      {0x18000000, "INVALID", 0},
      {0x24000000, "INVALID", 0},
      {0x58000000, "INVALID", 0},
      {0xE0000000, "INVALID", 0},
      {0xE4000000, "INVALID", 0},
      {0xF0000000, "INVALID", 0},
      {0xF4000000, "INVALID", 0},
      {0xE8000003, "INVALID", 0},
      {0xF8000002, "INVALID", 0},
      {0xFFFFFFFF, "fnmadd.", 0},
  };
  for (const Case& c : cases) {
    const InstrInfo* info = Decode(c.word);
    const uint32_t want = Index_Of(c.name, c.nth);
    ASSERT_NE(want, ~0u) << c.name;
    EXPECT_EQ(info->index, want) << std::hex << "0x" << c.word << " gave " << info->name << ", want " << c.name;
    EXPECT_EQ(info, &InstrInfo_Static.records[want]);
  }
}

TEST(DecoderDecode, PrimaryOpcodesWithoutInstructionsAreInvalid) {
  for (uint32_t primary : {1u, 5u, 6u, 9u, 22u, 56u, 57u, 60u, 61u})
    for (uint32_t low : {0u, 1u, 0x12345u, 0x3FFFFFFu})
      EXPECT_EQ(Decode(primary << 26 | low)->index, 0u) << primary << " " << low;
}

TEST(DecoderDecode, EveryEncodingDecodesBackToItsRecord) {
  size_t n = 0;
  const Decoder_Pattern* p = Decoder_Patterns(&n);
  ASSERT_EQ(n, size_t{INSTR_TABLE_COUNT - INSTR_TABLE_INTERNAL_OPS - 1});
  std::mt19937 rng(0x5EED);
  for (size_t i = 0; i < n; ++i) {
    const char* name = InstrInfo_Static.records[p[i].index].name;
    // The pattern's own value, unless a more specific pattern claims it
    // (0x60000000 is nop, not ori); then the word with every undecoded bit set.
    const uint32_t own = Search(p[i].value) == p[i].index ? p[i].value : (p[i].value | ~p[i].mask);
    EXPECT_EQ(Search(own), p[i].index) << name;
    EXPECT_EQ(Decoder_Index(own), p[i].index) << name;
    // Undecoded operand bits do not change the record, unless they make a
    // more specific encoding (nop inside ori, mflr inside mfspr).
    for (int k = 0; k < 64; ++k) {
      const uint32_t word = p[i].value | (static_cast<uint32_t>(rng()) & ~p[i].mask);
      EXPECT_EQ(Decoder_Index(word), Search(word)) << std::hex << "0x" << word;
    }
  }
}

TEST(DecoderDecode, AgreesWithAPlainSearchOverManyWords) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t word = static_cast<uint32_t>(rng());
    ASSERT_EQ(Decoder_Index(word), Search(word)) << std::hex << "0x" << word;
  }
  // Every word of the low eleven bits under each primary opcode.
  for (uint32_t primary = 0; primary < 64; ++primary)
    for (uint32_t low = 0; low < 0x800; ++low) {
      const uint32_t word = primary << 26 | low;
      ASSERT_EQ(Decoder_Index(word), Search(word)) << std::hex << "0x" << word;
    }
}

// The memo's answers are the tree's, for words met once, met again, and
// met after others took their entries (more words than the memo holds).
TEST(DecoderDecode, TheMemoAnswersAsTheTreeAsItsEntriesAreReplaced) {
  std::mt19937 rng(20261230);
  std::vector<uint32_t> words(2u << DECODER_MEMO_BITS);
  for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
  for (int pass = 0; pass < 2; ++pass)
    for (const uint32_t word : words) ASSERT_EQ(Decoder_Index_Cached(word), Decoder_Index(word)) << std::hex << word;
  for (const uint32_t word : {0u, 0x60000000u, 0x7C0802A6u, 0x4E800020u})
    ASSERT_EQ(Decoder_Index_Cached(word), Decoder_Index(word)) << std::hex << word;
}

TEST(DecoderDecode, InternalOperationsAreReachedByNoWord) {
  size_t n = 0;
  const Decoder_Pattern* p = Decoder_Patterns(&n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(InstrInfo_Static.records[p[i].index].internal_op, 0) << p[i].index;
  // The patterns name 584 distinct records with INVALID, each once.
  std::string seen(INSTR_TABLE_COUNT, '0');
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(seen[p[i].index], '0') << p[i].index;
    seen[p[i].index] = '1';
  }
}

// The walk of one word, counting the nodes it visits.
int Visits(uint32_t word) {
  size_t size = 0;
  const uint32_t* tree = Decoder_Tree(&size);
  uint32_t node = 0;
  for (int visits = 1;; ++visits) {
    const uint32_t header = tree[node];
    const uint32_t count = header & 0xFFFF;
    int32_t child;
    if ((header >> 24) == 1) {
      uint32_t index = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = tree[node + 1 + i];
        index |= (word >> ((d >> 16) & 0x3F)) & (d & 0xFFFF);
      }
      child = static_cast<int32_t>(tree[node + 1 + count + index]);
    } else {
      child = -1;
      const uint32_t selector = word & tree[node + 1];
      bool found = false;
      for (uint32_t i = count; i-- > 0;)
        if (tree[node + 3 + 2 * i] == selector) {
          child = static_cast<int32_t>(tree[node + 4 + 2 * i]);
          found = true;
          break;
        }
      if (!found) return visits;
    }
    if (child >= 0) return visits;
    node = static_cast<uint32_t>(-child);
    if (node >= size) return 99;
  }
}

TEST(DecoderTree, ShapeAndBoundedWalk) {
  size_t size = 0;
  const uint32_t* tree = Decoder_Tree(&size);
  ASSERT_GT(size, 64u);
  // Root: a field node on the primary opcode with 64 children.
  EXPECT_EQ(tree[0], 0x01000001u);
  EXPECT_EQ(tree[1], (26u << 16) | 0x3Fu);
  // Header bits 16-23 are zero in every node reached.
  size_t n = 0;
  const Decoder_Pattern* p = Decoder_Patterns(&n);
  int deepest = 0;
  for (size_t i = 0; i < n; ++i) deepest = std::max(deepest, Visits(p[i].value));
  EXPECT_LE(deepest, 4);
  std::mt19937 rng(7);
  for (int i = 0; i < 50000; ++i) ASSERT_LE(Visits(static_cast<uint32_t>(rng())), 4);
}

}  // namespace
