/*
 * Compares the mask, bit-field, logarithm, carry, byte-order, range-check and random-number
 * helpers with written-out tables and with slow reference functions that handle one bit at a time.
 * The references do not call the helpers they check, so an error in a helper cannot hide in the
 * expected value. Bits are numbered from the most significant end, so bit i of a doubleword has
 * the weight 1 << (63 - i). Helpers that warn run while a MessageCapture is in scope; the fatal
 * variants run in death tests, whose child process sends its output to stderr.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/utils/bit_utils.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::MessageCapture;

// Independent reference: walk the bits from mb to me, wrapping past the last
// bit of the word, and set each one (PowerPC numbering: bit 0 is the MSB).
uint64_t ReferenceMask(unsigned mb, unsigned me, unsigned width) {
  uint64_t m = 0;
  // The end test comes after the bit is set, so mb == me gives one bit and mb == me + 1 goes round
  // the whole word: 4 and 3 set bits 4..31, then 0..3. Both arguments must be below width; an me
  // outside it would never be met.
  for (unsigned i = mb;; i = (i + 1) % width) {
    m |= 1ull << (width - 1 - i);
    if (i == me) break;
  }
  return m;
}

TEST(UtilsMask, Mask32MatchesBitWalkForEveryPair) {
  for (unsigned mb = 0; mb < 32; ++mb) {
    for (unsigned me = 0; me < 32; ++me) {
      // ASSERT stops at the first wrong pair, so one broken mask does not print a failure for
      // every later pair.
      ASSERT_EQ(Mask32(mb, me), ReferenceMask(mb, me, 32)) << "mb=" << mb << " me=" << me;
    }
  }
}

TEST(UtilsMask, Mask64MatchesBitWalkForEveryPair) {
  for (unsigned mb = 0; mb < 64; ++mb) {
    for (unsigned me = 0; me < 64; ++me) {
      ASSERT_EQ(Mask64(mb, me), ReferenceMask(mb, me, 64)) << "mb=" << mb << " me=" << me;
    }
  }
}

// The tables also hold mb values of 32 and 64 and above, which ReferenceMask cannot take because
// width - 1 - i would wrap below zero. There the mask starts at bit 0, as in Mask32(32, 3) =
// 0xF0000000.
TEST(UtilsMask, ArchitecturalCases) {
  struct Case32 { unsigned mb, me; uint32_t mask; const char* what; };
  const Case32 c32[] = {
      {0, 31, 0xFFFFFFFFu, "full word"},
      {4, 3, 0xFFFFFFFFu, "wrapped to all ones"},
      {31, 0, 0x80000001u, "bits 31 and 0"},
      {28, 3, 0xF000000Fu, "rlwinm wrap: low nibble and high nibble"},
      {16, 31, 0x0000FFFFu, "rlwinm clrlwi 16"},
      {0, 15, 0xFFFF0000u, "high half"},
      {32, 3, 0xF0000000u, "mb above 31 gives bits 0..me"},
      {40, 0, 0x80000000u, "mb above 31, me 0"},
  };
  for (const Case32& c : c32) EXPECT_EQ(Mask32(c.mb, c.me), c.mask) << c.what;

  struct Case64 { unsigned mb, me; uint64_t mask; const char* what; };
  const Case64 c64[] = {
      {0, 0, 0x8000000000000000ull, "only the most significant bit"},
      {0, 63, ~0ull, "full doubleword"},
      {32, 63, 0x00000000FFFFFFFFull, "rldicl clrldi 32"},
      {0, 31, 0xFFFFFFFF00000000ull, "rldicr keep high word"},
      {63, 0, 0x8000000000000001ull, "wrap: bits 63 and 0"},
      {60, 3, 0xF00000000000000Full, "wrap across the doubleword"},
      {64, 7, 0xFF00000000000000ull, "mb above 63 gives bits 0..me"},
  };
  for (const Case64& c : c64) EXPECT_EQ(Mask64(c.mb, c.me), c.mask) << c.what;
}

// Reference field move, one bit at a time.
uint64_t ReferenceInsert(uint64_t target, unsigned ts, uint64_t source, unsigned ss, unsigned se) {
  for (unsigned i = ss; i <= se; ++i) {
    const unsigned t = ts + (i - ss);
    // Source bits that would land past bit 63 are dropped, not wrapped. With ts = 56 and ss = 0, i
    // = 8 gives t = 64, so eight of the sixteen bits are moved.
    if (t > 63) break;
    const uint64_t bit = (source >> (63 - i)) & 1;
    // The target bit is cleared before the OR, or a zero in the source could not replace a one.
    // Moving 1010 to bit 60 of an all-ones word must end in the hex digit A, not F.
    target = (target & ~(1ull << (63 - t))) | (bit << (63 - t));
  }
  return target;
}

TEST(UtilsFieldInsert, MatchesBitByBitMove) {
  struct Case { uint64_t target; unsigned ts; uint64_t source; unsigned ss, se; };
  const Case cases[] = {
      {0, 0, 0xF000000000000000ull, 0, 3},                      // same place
      {~0ull, 60, 0xA000000000000000ull, 0, 3},                 // moved right, ones cleared first
      {0, 0, 0x000000000000000Bull, 60, 63},                    // moved left to the top
      {0x123456789ABCDEF0ull, 16, 0xFEDCBA9876543210ull, 40, 55},
      {0, 56, 0xFFFF000000000000ull, 0, 15},                    // runs off the end: cut
      {0x5555555555555555ull, 0, ~0ull, 0, 63},                 // whole word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Field_Insert(c.target, c.ts, c.source, c.ss, c.se), ReferenceInsert(c.target, c.ts, c.source, c.ss, c.se))
        << "ts=" << c.ts << " ss=" << c.ss << " se=" << c.se;
  }
}

TEST(UtilsLog2, Tables) {
  struct Case { uint64_t n; int ceil, of_pow2, exact; };
  // In this table Log2_OfPow2 and Log2_Exact differ at zero alone, -2 against -1; both give -1 for
  // other values that are not powers of 2. Log2_Ceil rounds up, so 9 gives 4, and anything above 1
  // << 63 gives 64. Its result for zero is 63.
  const Case cases[] = {
      {0, 63, -2, -1},
      {1, 0, 0, 0},
      {2, 1, 1, 1},
      {3, 2, -1, -1},
      {6, 3, -1, -1},
      {8, 3, 3, 3},
      {9, 4, -1, -1},
      {1ull << 40, 40, 40, 40},
      {(1ull << 40) + 1, 41, -1, -1},
      {1ull << 63, 63, 63, 63},
      {(1ull << 63) + 1, 64, -1, -1},
      {~0ull, 64, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Log2_Ceil(c.n), c.ceil) << c.n;
    EXPECT_EQ(Log2_OfPow2(c.n), c.of_pow2) << c.n;
    EXPECT_EQ(Log2_Exact(c.n), c.exact) << c.n;
  }
}

TEST(UtilsRoundUpPow2, Table) {
  struct Case { int64_t n; uint64_t r; };
  // Zero and negative input give 0. The result is unsigned because (1 << 62) + 1 rounds up to 1 <<
  // 63, which int64_t cannot hold.
  const Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {100, 128},
                        {(1ll << 40) + 1, 1ull << 41}, {(1ll << 62) + 1, 1ull << 63}};
  for (const Case& c : cases) EXPECT_EQ(RoundUp_Pow2(c.n), c.r) << c.n;
}

TEST(UtilsAdd64, CarryAndOverflow) {
  struct Case { uint64_t a, b; unsigned cin; uint64_t sum; int carry, overflow; };
  // Carry is the unsigned bit out of position 63, overflow the signed result leaving its range;
  // neither implies the other. All ones plus a carry in of 1 is -1 + 1 = 0: carry, no overflow.
  // The largest positive value plus a carry in overflows although b is 0, so overflow has to take
  // the carry in into account.
  const Case cases[] = {
      {~0ull, 0, 1, 0, 1, 0},                                         // carry out without overflow
      {1, 2, 0, 3, 0, 0},
      {0x7FFFFFFFFFFFFFFFull, 1, 0, 0x8000000000000000ull, 0, 1},    // positive overflow
      {0x8000000000000000ull, 0x8000000000000000ull, 0, 0, 1, 1},    // negative overflow
      {~0ull, ~0ull, 1, ~0ull, 1, 0},                                 // -1 + -1 + 1
      {0x7FFFFFFFFFFFFFFFull, 0, 1, 0x8000000000000000ull, 0, 1},    // overflow through the carry in
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Add64_Result r{};
    Add64_WithCarry(&r, c.a, c.b, c.cin);
    EXPECT_EQ(r.sum, c.sum) << c.a << "+" << c.b << "+" << c.cin;
    EXPECT_EQ(r.carry, c.carry) << c.a << "+" << c.b << "+" << c.cin;
    EXPECT_EQ(r.overflow, c.overflow) << c.a << "+" << c.b << "+" << c.cin;
  }
}

TEST(UtilsPercent, SinglePrecisionAndZeros) {
  EXPECT_EQ(Percent(0, 5), 0.0f);
  EXPECT_EQ(Percent(5, 0), 0.0f);
  EXPECT_EQ(Percent(50, 200), 25.0f);
  // The comparison is exact, so the expected value is worked out in float and in this order,
  // multiplication first; another order may round differently.
  EXPECT_EQ(Percent(1, 3), 100.0f * 1.0f / 3.0f);
}

TEST(UtilsBigEndianBytes, RoundTripAndBounds) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(Bytes_To_Uint_BigEndian(bytes, 3), 0x010203u);
  EXPECT_EQ(Bytes_To_Uint_BigEndian(bytes, 8), 0x0102030405060708ull);
  EXPECT_EQ(Bytes_To_Uint_BigEndian(bytes, 0), 0u);
  // A negative count reads nothing, like a count of zero.
  EXPECT_EQ(Bytes_To_Uint_BigEndian(bytes, -1), 0u);

  uint8_t out[6];
  // The fill value makes a write before out[1] or after out[3] visible in the comparison below.
  std::memset(out, 0xEE, sizeof out);
  Uint_To_Bytes_BigEndian(0xAABBCCDDull, out + 1, 3);  // the low three bytes only
  const uint8_t want[] = {0xEE, 0xBB, 0xCC, 0xDD, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(out, want, sizeof out), 0);
  Uint_To_Bytes_BigEndian(0x11, out, 0);
  EXPECT_EQ(out[0], 0xEE);
}

// Reference bit-field access, one bit at a time.
uint64_t ReferenceGet(const uint8_t* b, unsigned first, unsigned last) {
  uint64_t v = 0;
  // Bit i lies in byte i / 8 at shift 7 - i % 8, so bit 0 is the top bit of the first byte and the
  // field's first bit ends up most significant in the result.
  for (unsigned i = first; i <= last; ++i) v = (v << 1) | ((b[i / 8] >> (7 - i % 8)) & 1);
  return v;
}
void ReferenceSet(uint8_t* b, unsigned first, unsigned last, uint64_t value) {
  // Runs from last down to first because value gives up its lowest bit first. The decrement sits
  // in the condition so that the unsigned index still stops correctly when first is 0.
  for (unsigned i = last + 1; i-- > first;) {
    const uint8_t bit = static_cast<uint8_t>(1u << (7 - i % 8));
    b[i / 8] = static_cast<uint8_t>((value & 1) ? (b[i / 8] | bit) : (b[i / 8] & ~bit));
    value >>= 1;
  }
}

TEST(UtilsBitFields, NibbleAcrossTwoBytes) {
  uint8_t bytes[] = {0xA5, 0x0F};
  // Bits 4..11 are the low nibble of 0xA5 and the high nibble of 0x0F, 5 and 0. The write of 0xFF
  // below must leave the outer nibbles A and F as they are.
  EXPECT_EQ(Bits_Get(bytes, 4, 11), 0x50u);
  Bits_Set(bytes, 4, 11, 0xFF);
  EXPECT_EQ(bytes[0], 0xAF);
  EXPECT_EQ(bytes[1], 0xFF);
}

TEST(UtilsBitFields, MatchBitByBitAccess) {
  // Fields up to 57 bits anywhere, and a 64-bit field ending on a byte.
  struct Case { unsigned first, last; uint64_t value; };
  const Case cases[] = {
      {0, 0, 1},     {7, 8, 0x2},   {3, 60, 0x0123456789ABCDEull}, {13, 69, 0x1FFFFFFFFFFFFFFull},
      {8, 71, 0xFEDCBA9876543210ull}, {0, 63, 0x8000000000000001ull}, {21, 21, 0}, {5, 30, 0x3FFFFFFull},
  };
  for (const Case& c : cases) {
    uint8_t got[12], want[12];
    // Both arrays start with the same uneven pattern, so the memcmp after the write also catches a
    // change outside the field. The highest field ends at bit 71, in byte 8, which leaves three
    // bytes to watch behind it.
    for (int i = 0; i < 12; ++i) got[i] = want[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    EXPECT_EQ(Bits_Get(got, c.first, c.last), ReferenceGet(got, c.first, c.last)) << c.first << ".." << c.last;
    Bits_Set(got, c.first, c.last, c.value);
    ReferenceSet(want, c.first, c.last, c.value);
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << c.first << ".." << c.last;
    // The value read back can hold no more bits than the field: 5..30 is 26 bits wide, mask
    // 0x3FFFFFF. A width of 64 is handled apart because shifting a 64-bit value by 64 is
    // undefined.
    const uint64_t width_mask = c.last - c.first + 1 >= 64 ? ~0ull : (1ull << (c.last - c.first + 1)) - 1;
    EXPECT_EQ(Bits_Get(got, c.first, c.last), c.value & width_mask) << c.first << ".." << c.last;
  }
}

TEST(UtilsPopcount, Ends) {
  EXPECT_EQ(Popcount(0), 0);
  EXPECT_EQ(Popcount(~0ull), 64);
  EXPECT_EQ(Popcount(0x8000000000000001ull), 2);
}

TEST(UtilsPow2Check, KeepsPowersAndRoundsOthersUp) {
  MessageCapture capture;
  // Zero passes without a warning and is returned unchanged, like a real power of 2.
  EXPECT_EQ(Pow2_Check(0, "size", 0), 0);
  EXPECT_EQ(Pow2_Check(64, "size", 0), 64);
  EXPECT_TRUE(capture.texts(MSG_KIND_WARNING).empty());
  // With a last argument of 0 a bad size is replaced, not rejected: 100 becomes 128, the next
  // power up, and one warning reports the old value in decimal and hex.
  EXPECT_EQ(Pow2_Check(100, "size", 0), 128);
  ASSERT_EQ(capture.texts(MSG_KIND_WARNING).size(), 1u);
  EXPECT_EQ(capture.texts(MSG_KIND_WARNING)[0], "Reset size (100) (0x64) to a power of 2.");
}

TEST(UtilsPow2CheckDeathTest, FatalEndsTheProcess) {
  EXPECT_DEATH(
      {
        Sim_OutputStream = stderr;
        Pow2_Check(100, "lines", 1);
      },
      "lines \\(100\\) \\(0x64\\) must be a power of 2\\.");
}

TEST(UtilsRangeCheck, WarnsOutsideTheRange) {
  MessageCapture capture;
  // Both bounds belong to the range, so 0 and 3 stay silent, while 5 and -1 warn once each.
  Range_Check(0, 0, 3, "units", 0);
  Range_Check(3, 0, 3, "units", 0);
  EXPECT_TRUE(capture.texts(MSG_KIND_WARNING).empty());
  Range_Check(5, 0, 3, "units", 0);
  Range_Check(-1, 0, 3, "units", 0);
  const auto w = capture.texts(MSG_KIND_WARNING);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], "units (5) is out of range [0, 3]");
  EXPECT_EQ(w[1], "units (-1) is out of range [0, 3]");
}

TEST(UtilsRangeCheckDeathTest, FatalEndsTheProcess) {
  EXPECT_DEATH(
      {
        Sim_OutputStream = stderr;
        Range_Check(17, 0, 16, "Unsupported number of FXUs", 1);
      },
      "Unsupported number of FXUs \\(17\\) is out of range \\[0, 16\\]");
}

// The sequence from the seed the process starts with. The check runs in a
// freshly started copy of this program, so draws made by other tests (or
// earlier repeats) cannot move the seed first.
TEST(UtilsRandomDeathTest, SequenceFromTheInitialSeed) {
  // The fast style would fork this process, and the child would inherit whatever seed the earlier
  // draws left.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = Random_Next() == -740551042;  // 0xD3DC167E
        uint32_t seed = 0xD3DC167Eu;
        for (int i = 0; i < 5; ++i) {
          // The product is formed in 64 bits and cut to 32, so the sequence runs modulo 2^32. Each
          // returned value is the whole state: -740551042 is 0xD3DC167E read as signed, and that
          // is what the next step starts from.
          seed = static_cast<uint32_t>(static_cast<uint64_t>(seed) * 1103515245u + 12345u);
          ok = ok && static_cast<uint32_t>(Random_Next()) == seed;
        }
        std::fputs(ok ? "sequence ok\n" : "sequence wrong\n", stderr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "sequence ok");
}

}  // namespace
