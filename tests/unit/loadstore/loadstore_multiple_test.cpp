// Load and store multiple and string semantics on a thread of a real
// machine: the registers each form moves, the byte placement of strings, the
// invalid forms and the options that shorten, align or check them.
#include "common/processor/core/sem/sem_loadstore.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::D;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::Rig;
using ls_test::X;

// Page-aligned base, so the offsets the tests add decide the alignment of each access.
constexpr uint64_t kArea = 0x300000;
// Sentinel with a nonzero upper half: a load that zero-extends its word, or one that reaches a
// register too many, can be told from no load at all.
constexpr uint64_t kUntouched = 0x5555555555555555ull;

// GoogleTest builds a new fixture, and so a new rig, for each test; options set in one test do not
// reach the next.
class MultipleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.mode(64);
    rig_.option(PROC_OPT_POWERPC_V2, true);
    Bytes pattern(64);
    // Byte i holds 0xA0 + i, so an expected value shows its own offset: 0xA8A9AAAB is the word at
    // offset 8.
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(0xA0 + i);
    rig_.poke(kArea, pattern);
    // This overwrites the base registers too, so a test must set its r3 or r4 after SetUp.
    for (int r = 0; r < 32; r++) rig_.gpr(r) = kUntouched;
  }
  Rig rig_;
};

TEST_F(MultipleTest, LoadMultipleFillsRtToR31) {
  rig_.gpr(3) = kArea;
  ASSERT_EQ(rig_.run(D(46, 30, 3, 8)), 1);  // lmw r30,8(r3)
  // The register just below RT must survive, and the two loaded ones are compared in all 64 bits,
  // so their upper halves must have become zero.
  EXPECT_EQ(rig_.gpr(29), kUntouched);
  EXPECT_EQ(rig_.gpr(30), 0xA8A9AAABu);
  EXPECT_EQ(rig_.gpr(31), 0xACADAEAFu);
  EXPECT_EQ(rig_.thread()->PC.value, 0x10004u);
}

TEST_F(MultipleTest, LoadMultipleWithRtNotAboveRaIsAnInvalidForm) {
  MessageCapture messages(MessageCapture::Form::Console);
  rig_.gpr(30) = kArea;
  // The base register lies in the loaded range r30 to r31. The form is only warned about: the
  // instruction still completes and returns 1.
  ASSERT_EQ(rig_.run(D(46, 30, 30, 0)), 1);  // lmw r30,0(r30)
  EXPECT_TRUE(messages.contains("WARNING: Invalid Form of lmw: lmw with RT <= RA\n")) << messages.text();
}

TEST_F(MultipleTest, StoreMultipleStoresTheLowWords) {
  rig_.gpr(3) = kArea + 0x20;
  // The upper half, 0x11111111, must not reach memory; only 0x22334455 is stored.
  rig_.gpr(29) = 0x1111111122334455ull;
  rig_.gpr(30) = 0x66778899;
  rig_.gpr(31) = 0xAABBCCDD;
  ASSERT_EQ(rig_.run(D(47, 29, 3, 0)), 1);  // stmw r29,0(r3)
  // Three words make 12 bytes. The thirteenth, at offset 0x2C, must still hold the pattern's 0xA0
  // + 0x2C = 0xCC, which shows that the store stopped in time.
  EXPECT_EQ(rig_.peek(kArea + 0x20, 13),
            (Bytes{0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xC0 + 0x0C}));
}

TEST_F(MultipleTest, AnUnalignedMultipleIsRefusedBeforeAnyWordWhenTheOptionAsks) {
  rig_.option(PROC_OPT_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED, true);
  // Two bytes past a word boundary.
  rig_.gpr(3) = kArea + 2;
  MessageCapture messages(MessageCapture::Form::Console);
  Flags exceptions({DEBUG_EXCEPTIONS});
  EXPECT_EQ(rig_.run(D(46, 30, 3, 0)), 0);
  EXPECT_TRUE(messages.contains("Scheduling ALIGNMENT Interrupt: Load Multiple from unaligned address.")) << messages.text();
  // Both targets keep the sentinel, so the refusal came before the first word and not midway.
  EXPECT_EQ(rig_.gpr(30), kUntouched);
  EXPECT_EQ(rig_.gpr(31), kUntouched);
  // The capture is not cleared in between; the words Load and Store in the two messages keep the
  // checks apart.
  EXPECT_EQ(rig_.run(D(47, 30, 3, 0)), 0);
  EXPECT_TRUE(messages.contains("Scheduling ALIGNMENT Interrupt: Store Multiple from unaligned address.")) << messages.text();
}

TEST_F(MultipleTest, LoadStringPlacesFourBytesARegisterAndWrapsToR0) {
  // The last pair of a case names a register that must stay untouched, normally the one after the
  // last loaded; with a count of 0 that is already RT.
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t xer;
    std::vector<std::pair<int, uint64_t>> expected;
  };
  const Case cases[] = {
      // lswi r6,r3,0: 32 bytes into eight registers.
      {"lswi 32",
       X(597, 6, 3, 0),
       0,
       {{6, 0xA0A1A2A3}, {7, 0xA4A5A6A7}, {8, 0xA8A9AAAB}, {9, 0xACADAEAF}, {10, 0xB0B1B2B3},
        {11, 0xB4B5B6B7}, {12, 0xB8B9BABB}, {13, 0xBCBDBEBF}, {14, kUntouched}}},
      // lswi r31,r3,5: r31 full, one byte in bits 32-39 of r0, zeros below.
      {"lswi wrap", X(597, 31, 3, 5), 0, {{31, 0xA0A1A2A3}, {0, 0xA4000000}, {1, kUntouched}}},
      // lswx r6,r3,r4 with 6 bytes from XER.
      {"lswx 6", X(533, 6, 3, 4), 6, {{6, 0xA0A1A2A3}, {7, 0xA4A50000}, {8, kUntouched}}},
      // lswx with a count of 0 changes no register.
      {"lswx 0", X(533, 6, 3, 4), 0, {{6, kUntouched}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases loaded some of the same registers, so the sentinels are renewed before the
    // operands are set.
    for (int r = 0; r < 32; r++) rig_.gpr(r) = kUntouched;
    rig_.gpr(3) = kArea;
    // r4 is RB of the lswx cases; zero makes the effective address r3 alone.
    rig_.gpr(4) = 0;
    rig_.thread()->XER.value = c.xer;
    ASSERT_EQ(rig_.run(c.word), 1);
    for (const auto& [reg, value] : c.expected) EXPECT_EQ(rig_.gpr(reg), value) << "r" << reg;
    EXPECT_EQ(rig_.thread()->PC.value, 0x10004u);
  }
}

TEST_F(MultipleTest, LoadStringInvalidFormsAndTheShortenedForm) {
  MessageCapture messages(MessageCapture::Form::Console);
  rig_.gpr(7) = kArea;  // lswi r6,r7,8: RA lies in r6..r7
  // Eight bytes fill r6 and r7, and r7 is the base. As with lmw, the warning does not keep the
  // instruction from completing.
  ASSERT_EQ(rig_.run(X(597, 6, 7, 8)), 1);
  EXPECT_TRUE(messages.contains("Invalid Form of lswi: lswi with RA in range RT, ..., RT+n")) << messages.text();
  messages.clear();
  rig_.gpr(6) = kArea;  // lswx r6,r6,r4
  rig_.gpr(4) = 0;
  rig_.thread()->XER.value = 4;
  ASSERT_EQ(rig_.run(X(533, 6, 6, 4)), 1);
  EXPECT_TRUE(messages.contains("Invalid Form of lswx: lswx with RA==RT or RB==RT")) << messages.text();

  // LSWX_SHORTENED: 12 bytes into r5 with RA = r6 load only r5.
  rig_.option(PROC_OPT_LSWX_SHORTENED, true);
  // With this option set as well, the overlapping form must run without a warning.
  rig_.option(PROC_OPT_NO_INVALID_FORM_LSXXX_INST, true);
  for (int r = 0; r < 32; r++) rig_.gpr(r) = kUntouched;
  rig_.gpr(6) = kArea;
  rig_.gpr(4) = 0;
  // Unshortened, 12 bytes would fill r5, r6 and r7; stopping before RA leaves the base and r7 as
  // they were.
  rig_.thread()->XER.value = 12;
  // Without this the two earlier warnings would fail the check below that no invalid form is
  // reported.
  messages.clear();
  ASSERT_EQ(rig_.run(X(533, 5, 6, 4)), 1);
  EXPECT_EQ(rig_.gpr(5), 0xA0A1A2A3u);
  EXPECT_EQ(rig_.gpr(6), kArea);
  EXPECT_EQ(rig_.gpr(7), kUntouched);
  EXPECT_FALSE(messages.contains("Invalid Form")) << messages.text();
  // The arguments after the thread are byte count, RA, RB and RT. From r5 the next register is r6,
  // which is RA, so one register's 4 bytes remain.
  EXPECT_EQ(String_Shorten(rig_.thread(), 12, 6, 4, 5, 4), 4);
  EXPECT_EQ(String_Shorten(rig_.thread(), 12, 0, 7, 5, 4), 8);  // RB stops when RA is 0
  EXPECT_EQ(String_Shorten(rig_.thread(), 8, 3, 0, 31, 4), 4);   // r0, reached after the wrap, is RB
  // Neither r20 nor r21 is among r5 and r6, so the count stays whole.
  EXPECT_EQ(String_Shorten(rig_.thread(), 8, 20, 21, 5, 4), 8);
}

TEST_F(MultipleTest, StoreStringTakesTheHighBytesOfEachLowWord) {
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t xer;
    // The final byte is one the store must not touch: 0xA3 follows three stored bytes, 0xA6
    // follows six, and 0xA0 stands alone for a count of 0.
    Bytes expected;
  };
  const Case cases[] = {
      {"stswi 3", X(725, 4, 3, 3), 0, {0x11, 0x22, 0x33, 0xA3}},
      {"stswx 6", X(661, 4, 3, 9), 6, {0x11, 0x22, 0x33, 0x44, 0x99, 0xAA, 0xA6}},
      {"stswx 0", X(661, 4, 3, 9), 0, {0xA0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case stored into this area, so the pattern is written afresh.
    Bytes pattern(16);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(0xA0 + i);
    rig_.poke(kArea, pattern);
    rig_.gpr(3) = kArea;
    rig_.gpr(9) = 0;
    // The upper halves of r4 and r5 differ from the low words, so a store that took its bytes from
    // the top of the 64-bit register would show. Six bytes take 11 22 33 44 from r4, then 99 AA
    // from r5.
    rig_.gpr(4) = 0xFFFFFFFF11223344ull;
    rig_.gpr(5) = 0x5566778899AABBCCull;
    rig_.thread()->XER.value = c.xer;
    ASSERT_EQ(rig_.run(c.word), 1);
    EXPECT_EQ(rig_.peek(kArea, c.expected.size()), c.expected);
    // The access record is left with a length of 1, not with the string's count of 3 or 6.
    EXPECT_EQ(rig_.record()->data.length, 1);
  }
}

TEST_F(MultipleTest, AStringStoreThatRunsOutOfMemoryEndsWithTheBytesBeforeStored) {
  const uint64_t end = rig_.machine()->memory_size;
  // The last two bytes of memory; a four-byte string starting here has room for only half of
  // itself.
  rig_.fill(end - 2, 2, 0xEE);
  rig_.gpr(3) = end - 2;
  rig_.gpr(4) = 0x11223344;
  MessageCapture messages(MessageCapture::Form::Console);
  EXPECT_EQ(rig_.run(X(725, 4, 3, 4)), 0);  // stswi r4,r3,4
  EXPECT_EQ(rig_.peek(end - 2, 2), (Bytes{0x11, 0x22}));
  // The instruction did not complete, so the PC stays on it although two bytes are already stored.
  EXPECT_EQ(rig_.thread()->PC.value, 0x10000u);
  // This word is not part of the rig and would outlive it, so it is cleared for the tests that
  // follow.
  Sim_StopWord = 0;
}

TEST(MultiplePages, AStoreMultipleAcrossPagesOfDifferentAttributesStopsAtTheSecondPage) {
  // The store crosses the 256 MB line, so this test needs a rig of its own with memory on both
  // sides of it.
  Rig rig(ls_test::Keys{{"memory_size", "512M"}});
  rig.mode(64);
  rig.option(PROC_OPT_POWERPC_V2, false);
  rig.option(PROC_OPT_RMSC_EXISTS, true);
  rig.option(PROC_OPT_WIMG_CHECK_ON_PAGE_CROSSINGS, true);
  // Turned off so that the refusal comes from the page-crossing check alone.
  rig.option(PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED, false);
  rig.cpu()->HID6.value = 1ull << 34;  // storage from 256 MB on is guarded and inhibited
  rig.thread()->LPCR.value = 0x2;
  const uint64_t boundary = 0x10000000;
  rig.fill(boundary - 4, 8, 0xEE);
  // The word for r30 ends exactly at the boundary and the word for r31 begins there.
  rig.gpr(3) = boundary - 4;
  rig.gpr(30) = 0x11223344;
  rig.gpr(31) = 0x55667788;
  MessageCapture messages(MessageCapture::Form::Console);
  Flags exceptions({DEBUG_EXCEPTIONS});
  EXPECT_EQ(rig.run(D(47, 30, 3, 0)), 0);  // stmw r30,0(r3)
  EXPECT_TRUE(messages.contains(
      "Scheduling ALIGNMENT Interrupt: Store Multiple spans pages with different Storage Attributes (WIMG)"))
      << messages.text();
  EXPECT_TRUE(messages.contains("Store Multiple spans pages with different Storage Attributes (WIMG).")) << messages.text();
  // Unlike the alignment refusal, this one comes midway: the first word stays in memory and the
  // second page keeps its fill.
  EXPECT_EQ(rig.peek(boundary - 4, 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
