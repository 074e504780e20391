// Load and store semantics on a thread of a real machine, in 64-bit
// hypervisor real mode: the flags of the table routines, invalid forms,
// update forms, the forced-alignment and cache-inhibited rules, page
// crossings (each byte beyond the first page translated on its own), and the
// effective-address layer's block and string copies.
#include <functional>

#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/storage/real_access.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::D;
using ls_test::DS;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::Rig;
using ls_test::X;

// Offsets are chosen against this alignment. kArea + 0xFFC leaves four bytes before the next page
// at kArea + 0x1000, and kArea + 0x40 starts a 32-byte block. A base with a different alignment
// would move every crossing the cases rely on.
constexpr uint64_t kArea = 0x200000;  // page aligned RAM for the data

// googletest builds a new fixture object for each test, so options, HID4 and registers set in one
// test do not reach the next. Cases looped inside a test do share one machine, which is why the
// loops set again whatever an earlier case may have changed.
class LoadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.mode(64);
    rig_.option(PROC_OPT_POWERPC_V2, true);
    // Clears 0x1FF000 to 0x201FFF, which is the page before kArea, its own page and the one after,
    // so the page-crossing tests start from known bytes on both sides.
    rig_.fill(kArea - 0x1000, 0x3000, 0);
  }
  Rig rig_;
};

// ---------------------------------------------------------------------------
// Loads: widths, sign extension, byte reversal, the index and DS forms.

TEST_F(LoadStoreTest, LoadsOfEveryWidthAndFlag) {
  struct Case {
    const char* name;
    uint32_t word;  // RT 6, RA 3, RB 4
    Bytes memory;   // at kArea + 0x10
    uint64_t expected;
    bool double_reverse = false;
  };
  // The first byte has its top bit set, so the halfword and word cases tell sign from zero
  // extension: lhz gives 0x8012 where lha gives 0xFFFFFFFFFFFF8012 from the same two bytes.
  const Bytes b8 = {0x80, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  const Case cases[] = {
      {"lbz", D(34, 6, 3, 0x10), b8, 0x80},
      {"lhz", D(40, 6, 3, 0x10), b8, 0x8012},
      {"lha", D(42, 6, 3, 0x10), b8, 0xFFFFFFFFFFFF8012ull},
      {"lwz", D(32, 6, 3, 0x10), b8, 0x80123456},
      {"ld", DS(58, 6, 3, 0x10, 0), b8, 0x80123456789ABCDEull},
      {"lwa", DS(58, 6, 3, 0x10, 2), b8, 0xFFFFFFFF80123456ull},
      {"lbzx", X(87, 6, 3, 4), b8, 0x80},
      {"lhzx", X(279, 6, 3, 4), b8, 0x8012},
      {"lhax", X(343, 6, 3, 4), b8, 0xFFFFFFFFFFFF8012ull},
      {"lwzx", X(23, 6, 3, 4), b8, 0x80123456},
      {"lwax", X(341, 6, 3, 4), b8, 0xFFFFFFFF80123456ull},
      {"ldx", X(21, 6, 3, 4), b8, 0x80123456789ABCDEull},
      {"lhbrx", X(790, 6, 3, 4), {0x12, 0x34}, 0x3412},
      // A byte-reversed word is never sign-extended.
      {"lwbrx", X(534, 6, 3, 4), {0x01, 0x00, 0x00, 0x80}, 0x80000001},
      // Without DOUBLE_BYTE_REVERSE_INSTS or POWERPC_V207 ldbrx loads like ldx.
      {"ldbrx", X(532, 6, 3, 4), b8, 0x80123456789ABCDEull},
      {"ldbrx", X(532, 6, 3, 4), b8, 0xDEBC9A7856341280ull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.double_reverse ? " (reversing)" : ""));
    // Set in every pass, because the option stays on the processor until it is written again.
    // ldbrx runs with both settings and must give two different results from the same memory.
    rig_.option(PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS, c.double_reverse);
    rig_.poke(kArea + 0x10, c.memory);
    // Both address forms reach kArea + 0x10 from this base: the D and DS words carry 0x10 as their
    // displacement, the X words add r4. One setup therefore serves the whole table.
    rig_.gpr(3) = kArea;
    rig_.gpr(4) = 0x10;
    // A filler no case expects, with nonzero upper bits. lbz can only give 0x80 if it clears the
    // other seven bytes of the register, so a load that writes just its own width fails.
    rig_.gpr(6) = 0xDEADDEADDEADDEADull;
    ASSERT_EQ(rig_.run(c.word), 1);
    EXPECT_EQ(rig_.gpr(6), c.expected);
    // run() starts at 0x10000 unless told otherwise, so a completed instruction leaves the PC one
    // word further on. Refused instructions leave it at 0x10000.
    EXPECT_EQ(rig_.thread()->PC.value, 0x10004u);
    EXPECT_FALSE(rig_.pending().any);
  }
}

TEST_F(LoadStoreTest, UpdateFormsWriteTheEffectiveAddressBackAfterTheTarget) {
  rig_.poke(kArea + 0x20, {0x11, 0x22, 0x33, 0x44});
  // lwzu r6,0x20(r3): the word in r6, the EA in r3.
  rig_.gpr(3) = kArea;
  ASSERT_EQ(rig_.run(D(33, 6, 3, 0x20)), 1);
  EXPECT_EQ(rig_.gpr(6), 0x11223344u);
  EXPECT_EQ(rig_.gpr(3), kArea + 0x20);

  // lwzu r3,0x20(r3) is an invalid form; when it runs, the register ends up
  // holding the EA (RT is written first, then RA).
  MessageCapture messages(MessageCapture::Form::Console);
  // The previous lwzu moved r3 to kArea + 0x20, so the base is set again to reach the same word.
  rig_.gpr(3) = kArea;
  ASSERT_EQ(rig_.run(D(33, 3, 3, 0x20)), 1);
  // This check fixes the write order. The word at kArea + 0x20 is 0x11223344, and r3 would end up
  // holding that value if RA were written before RT.
  EXPECT_EQ(rig_.gpr(3), kArea + 0x20);
  EXPECT_TRUE(messages.contains("WARNING: Invalid Form of lwzu: load (d) with update and RA=0 or RA=RT\n"))
      << messages.text();

  // With INVALID_FORMS_ARE_ILLEGAL the instruction does not run.
  rig_.option(PROC_OPT_INVALID_FORMS_ARE_ILLEGAL, true);
  rig_.gpr(3) = kArea;
  EXPECT_EQ(rig_.run(D(33, 3, 3, 0x20)), 0);
  EXPECT_EQ(rig_.gpr(3), kArea);
  // The routine only schedules the interrupt on the record. The PC still points at the refused
  // instruction, and nothing in run() delivers the interrupt.
  EXPECT_EQ(rig_.thread()->PC.value, 0x10000u);
  EXPECT_EQ(rig_.pending().kind, INTERRUPT_PROGRAM);
}

TEST_F(LoadStoreTest, InvalidUpdateFormsOfTheLoadAndStoreBodies) {
  struct Case {
    uint32_t word;
    const char* warning;  // none: no report
  };
  const Case cases[] = {
      {X(55, 6, 0, 4), "Invalid Form of lwzux: load (x) with update and RA=0 or RA=RT"},
      {DS(58, 6, 6, 0, 1), "Invalid Form of ldu: load (ds) with update and RA=0 or RA=RT"},
      {D(37, 5, 0, 0x20), "Invalid Form of stwu: store (d) with update and RA=0"},
      {DS(62, 5, 0, 0x20, 1), "Invalid Form of stdu: store (ds) with update and RA=0"},
      {X(183, 5, 0, 4), nullptr},  // stwux: the X stores do not check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    MessageCapture messages(MessageCapture::Form::Console);
    // All three registers are set again per case, since an update form may write the address back:
    // with RA=0 it can end up in r0, and ldu r6,0(r6) writes r6 as both target and base.
    rig_.gpr(0) = 0;
    rig_.gpr(4) = kArea + 0x40;
    rig_.gpr(6) = kArea;
    // The status is left unchecked because this test is only about the report. Whether such a form
    // completes is covered by the lwzu and stwux tests.
    rig_.run(c.word);
    if (c.warning)
      EXPECT_TRUE(messages.contains(c.warning)) << messages.text();
    else
      EXPECT_FALSE(messages.contains("Invalid Form")) << messages.text();
  }
}

TEST_F(LoadStoreTest, InThirtyTwoBitModeTheAddressWrapsAndTheUpdateCutsOnlyWithTheOption) {
  // lwzu r6,0x20(r3) from 0xFFFFFFF0: EA 0x1_0000_0010, read at 0x10. The
  // updated RA keeps the whole EA unless the processor zeroes the upper
  // word in 32-bit mode.
  for (const bool zero_upper : {false, true}) {
    SCOPED_TRACE(zero_upper ? "M64IN32_ZERO_UPPERBIT on" : "M64IN32_ZERO_UPPERBIT off");
    rig_.mode(32);
    rig_.option(PROC_OPT_M64IN32_ZERO_UPPERBIT, zero_upper);
    rig_.poke(0x10, {0x0A, 0x0B, 0x0C, 0x0D});
    // Set again in each pass, because the first pass leaves the updated address in r3. With the
    // upper half clear, the carry out of bit 31 comes from the displacement alone.
    rig_.gpr(3) = 0x00000000FFFFFFF0ull;
    ASSERT_EQ(rig_.run(D(33, 6, 3, 0x20)), 1);
    EXPECT_EQ(rig_.gpr(6), 0x0A0B0C0Du);
    EXPECT_EQ(rig_.gpr(3), zero_upper ? 0x10ull : 0x100000010ull);
    EXPECT_EQ(rig_.record()->data.ea, 0x100000010ull);  // address generation does not cut
  }
}

// RA=0 means a base of zero, not the contents of r0. With r0 = 0x1234 added in, the word would
// land at kArea + 0x1274 instead of kArea + 0x40. The update, however, does go to the real r0.
TEST_F(LoadStoreTest, StwuxWithRaZeroStoresAtRbAndGivesGpr0TheAddress) {
  rig_.gpr(0) = 0x1234;
  rig_.gpr(4) = kArea + 0x40;
  rig_.gpr(5) = 0xA1B2C3D4;
  ASSERT_EQ(rig_.run(X(183, 5, 0, 4)), 1);
  EXPECT_EQ(rig_.peek(kArea + 0x40, 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(rig_.gpr(0), kArea + 0x40);
}

// ---------------------------------------------------------------------------
// Stores.

TEST_F(LoadStoreTest, StoresWriteOnlyTheirLengthInBigEndianOrder) {
  struct Case {
    const char* name;
    uint32_t word;  // RS 5, RA 3, RB 4
    // Each list ends with one 0xEE from the background, one byte past the stored data. The check
    // peeks exactly this many bytes, so stb reads back two: 0x08 as stored and 0xEE to show that
    // the store stopped there.
    Bytes expected;
    bool double_reverse = false;
  };
  const Case cases[] = {
      {"stb", D(38, 5, 3, 0x10), {0x08, 0xEE}},
      {"sth", D(44, 5, 3, 0x10), {0x07, 0x08, 0xEE}},
      {"stw", D(36, 5, 3, 0x10), {0x05, 0x06, 0x07, 0x08, 0xEE}},
      {"std", DS(62, 5, 3, 0x10, 0), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xEE}},
      {"stwx", X(151, 5, 3, 4), {0x05, 0x06, 0x07, 0x08, 0xEE}},
      {"sthbrx", X(918, 5, 3, 4), {0x08, 0x07, 0xEE}},
      {"stwbrx", X(662, 5, 3, 4), {0x08, 0x07, 0x06, 0x05, 0xEE}},
      {"stdbrx", X(660, 5, 3, 4), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xEE}},
      {"stdbrx", X(660, 5, 3, 4), {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xEE}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.double_reverse ? " (reversing)" : ""));
    rig_.option(PROC_OPT_DOUBLE_BYTE_REVERSE_INSTS, c.double_reverse);
    // Refilled for every case, or the bytes of a longer store would remain behind a shorter one
    // and hide the 0xEE that marks its end.
    rig_.fill(kArea + 0x10, 16, 0xEE);
    rig_.gpr(3) = kArea;
    rig_.gpr(4) = 0x10;
    // All eight bytes differ, so memory shows both which part of the register was stored and in
    // what order: stw takes the low word as 05 06 07 08, and stwbrx turns it into 08 07 06 05.
    rig_.gpr(5) = 0x0102030405060708ull;
    ASSERT_EQ(rig_.run(c.word), 1);
    EXPECT_EQ(rig_.peek(kArea + 0x10, c.expected.size()), c.expected);
    EXPECT_EQ(rig_.thread()->PC.value, 0x10004u);
  }
}

TEST_F(LoadStoreTest, AnEightByteStoreAcrossAPageWritesFourBytesOnEachPageTranslatingEveryByteBeyond) {
  // The 16 bytes leave a margin of four on either side of the store, which covers kArea + 0xFFC to
  // kArea + 0x1003. A write outside that range would show.
  rig_.fill(kArea + 0xFF8, 16, 0xEE);
  rig_.gpr(3) = kArea + 0xFFC;
  rig_.gpr(4) = 0;
  rig_.gpr(5) = 0x1122334455667788ull;
  MessageCapture messages(MessageCapture::Form::Console);
  {
    Flags xlate({DEBUG_XLATE});
    ASSERT_EQ(rig_.run(X(149, 5, 3, 4)), 1);  // stdx
  }
  EXPECT_EQ(rig_.peek(kArea + 0xFF8, 16),
            (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xEE, 0xEE, 0xEE, 0xEE}));
  // Looks for one request per byte at kArea + 0x1000 to 0x1003, the four bytes on the second page.
  // A single four-byte translation of that page would not print these lines.
  for (int i = 0; i < 4; i++) {
    char line[96];
    snprintf(line, sizeof line, "ea=0x%016llX (1 bytes) requested",
             static_cast<unsigned long long>(kArea + 0x1000 + i));
    EXPECT_TRUE(messages.contains(line)) << line;
  }
  // The record is put back on its first byte after the split.
  EXPECT_EQ(rig_.record()->data.ea, kArea + 0xFFC);
  EXPECT_EQ(rig_.record()->data.length, 8);
  EXPECT_EQ(rig_.record()->data.split, 0);
}

TEST_F(LoadStoreTest, ALoadAcrossAPageReadsBothPages) {
  // Two bytes sit on each side of the boundary: AB CD end the first page and EF 01 begin the next.
  // The register can only hold 0xABCDEF01 if both parts are read and joined in order.
  rig_.poke(kArea + 0xFFE, {0xAB, 0xCD, 0xEF, 0x01});
  rig_.gpr(3) = kArea + 0xFFE;
  ASSERT_EQ(rig_.run(D(32, 6, 3, 0)), 1);  // lwz
  EXPECT_EQ(rig_.gpr(6), 0xABCDEF01u);
}

TEST_F(LoadStoreTest, PageCrossingsTakeTheAlignmentInterruptWhereTheOptionsAsk) {
  struct Case {
    bool v2, crossing_alignment;
    uint32_t word;
    const char* text;
  };
  // With POWERPC_V2 on, the crossing option asks for the interrupt, and loads and stores report it
  // with their own texts. With POWERPC_V2 off, the load is refused although that option is off,
  // under a different text.
  const Case cases[] = {
      {true, true, D(32, 6, 3, 0), "(Fixed point) load crosses page boundary"},
      {true, true, D(36, 5, 3, 0), "(Fixed point) store crosses page boundary"},
      {false, false, D(32, 6, 3, 0), "Crosses 4K Page Boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rig_.option(PROC_OPT_POWERPC_V2, c.v2);
    rig_.option(PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION, c.crossing_alignment);
    rig_.fill(kArea + 0xFF0, 32, 0xEE);
    rig_.gpr(3) = kArea + 0xFFE;
    rig_.gpr(5) = 0x01020304;
    rig_.gpr(6) = 0x77;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags exceptions({DEBUG_EXCEPTIONS});
    EXPECT_EQ(rig_.run(c.word), 0);
    EXPECT_EQ(rig_.pending().kind, INTERRUPT_ALIGNMENT);
    EXPECT_TRUE(messages.contains(std::string("Scheduling ALIGNMENT Interrupt: ") + c.text)) << messages.text();
    // Both checks run for every row: the load rows show that r6 keeps 0x77, the store row that no
    // byte changed. The refusal comes before any part of the access is done, even on the first
    // page.
    EXPECT_EQ(rig_.gpr(6), 0x77u);
    EXPECT_EQ(rig_.peek(kArea + 0xFFE, 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(rig_.thread()->PC.value, 0x10000u);
  }
}

// The test builds its own Rig because it needs RAM on both sides of 256 MB, where the storage
// attributes change. The options and registers the fixture would set are therefore set here.
TEST(LoadStorePages, AStoreSpanningPagesOfDifferentAttributesWritesTheFirstPageThenTakesTheInterrupt) {
  // 512 MB of RAM; real-mode storage control makes every page at or above
  // 256 MB guarded and cache-inhibited (HID6 limit 1, LPCR RMI).
  Rig rig(ls_test::Keys{{"memory_size", "512M"}});
  rig.mode(64);
  rig.option(PROC_OPT_POWERPC_V2, true);
  rig.option(PROC_OPT_RMSC_EXISTS, true);
  rig.option(PROC_OPT_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY, true);
  // The doubleword at boundary - 4 is not aligned, and its second half lies in cache-inhibited
  // storage. This rule is switched off so that the check on differing attributes is the one that
  // refuses the store.
  rig.option(PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED, false);
  rig.cpu()->HID6.value = 1ull << 34;
  rig.thread()->LPCR.value = 0x2;
  const uint64_t boundary = 0x10000000;
  rig.fill(boundary - 8, 16, 0xEE);
  rig.gpr(3) = boundary - 4;
  rig.gpr(4) = 0;
  rig.gpr(5) = 0x1122334455667788ull;
  MessageCapture messages(MessageCapture::Form::Console);
  Flags exceptions({DEBUG_EXCEPTIONS});
  EXPECT_EQ(rig.run(X(149, 5, 3, 4)), 0);  // stdx
  EXPECT_EQ(rig.pending().kind, INTERRUPT_ALIGNMENT);
  EXPECT_TRUE(
      messages.contains("Scheduling ALIGNMENT Interrupt: Store spans pages with different Storage Attributes (WIMG)"))
      << messages.text();
  // The store is left half done: 11 22 33 44 reach the first page, and the second keeps its 0xEE.
  // A crossing refused by the options, as in the previous test, writes nothing at all.
  EXPECT_EQ(rig.peek(boundary - 8, 16),
            (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  // The record keeps the byte where the split stopped (an interrupt is pending).
  EXPECT_EQ(rig.record()->data.ea, boundary);
  EXPECT_EQ(rig.record()->data.length, 1);
}

// ---------------------------------------------------------------------------
// The instruction-level alignment rules.

TEST_F(LoadStoreTest, ForcedAlignmentRefusesAccessesThatCrossThirtyTwoBytes) {
  rig_.cpu()->HID4.value = HID4_FORCE_ALIGNMENT;
  struct Case {
    uint32_t word;
    // With four-byte accesses, offset 30 ends at 34 and crosses the block, while offset 28 ends
    // exactly at 32 and completes.
    uint64_t offset;  // within a 32-byte block
    const char* text;  // none: completes
  };
  const Case cases[] = {
      {D(32, 6, 3, 0), 30, "load crosses 32-byte boundary (with forced alignment)"},
      {D(32, 6, 3, 0), 28, nullptr},
      {D(36, 5, 3, 0), 30, "store crosses 32-byte boundary (with forced alignment)"},
      {D(36, 5, 3, 0), 28, nullptr},
      {X(20, 6, 0, 3), 30, "load crosses 32-byte boundary (with forced alignment)"},  // lwarx
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " at " << c.offset);
    // The base is a multiple of 32, so the offset is also the position within the block. Every
    // word in the table has a zero displacement or RA=0, so r3 alone gives the address.
    rig_.gpr(3) = kArea + 0x40 + c.offset;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags exceptions({DEBUG_EXCEPTIONS});
    const int status = rig_.run(c.word);
    if (c.text) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(messages.contains(std::string("Scheduling ALIGNMENT Interrupt: ") + c.text)) << messages.text();
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(rig_.pending().any);
    }
  }
  rig_.cpu()->HID4.value = 0;
}

TEST_F(LoadStoreTest, CacheInhibitedRulesOfTheAlignmentTables) {
  rig_.option(PROC_OPT_SARNEL7_ALIGNMENT_INTERRUPTS, true);
  rig_.option(PROC_OPT_HID_CACHE_INHIBIT, true);
  // Without the translation rules that refuse these accesses first.
  rig_.option(PROC_OPT_POWERPC_V2, false);
  rig_.option(PROC_OPT_INHIBITED_MEMORY_MUST_BE_ALIGNED, false);
  struct Case {
    uint32_t word;
    // Most refused rows use an address that is not a multiple of the access size, such as 0x14 for
    // std. stmw is refused even at the aligned 0x10, where stw completes. The lwbrx row names r0
    // as its index, so its address holds only while r0 is zero.
    uint64_t ea;
    bool inhibited;
    const char* text;  // none: completes
  };
  const Case cases[] = {
      {DS(58, 6, 3, 0, 0), kArea + 0x1004 - 0x1000, true, "ld/ldu in cache-inhibited & crosses natural alignment 8-byte boundary"},
      {DS(58, 6, 3, 0, 0), kArea + 0x1004 - 0x1000, false, nullptr},
      {D(40, 6, 3, 0), kArea + 0x11, true, "lh(a|z)[u] in cache-inhibited & crosses natural alignment 2-byte boundary"},
      {X(534, 6, 3, 0), kArea + 0x12, true, "lwa*, lwbrx, lwz* in cache-inhibited & crosses natural alignment 4-byte boundary"},
      {D(44, 5, 3, 0), kArea + 0x11, true, "sth, sthu in cache-inhibited & crosses natural alignment 2-byte boundary"},
      {DS(62, 5, 3, 0, 0), kArea + 0x14, true, "std/stdu in cache-inhibited & crosses natural alignment 8-byte boundary"},
      {D(47, 30, 3, 0), kArea + 0x10, true, "stmw in cache-inhibited"},
      {D(36, 5, 3, 0), kArea + 0x10, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << (c.inhibited ? " inhibited" : ""));
    // This bit makes the real-mode accesses cache-inhibited. The same misaligned ld appears with
    // and without it and completes when it is clear, so misalignment alone is not what refuses it.
    rig_.cpu()->HID4.value = c.inhibited ? 1ull << 44 : 0;
    rig_.gpr(3) = c.ea;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags exceptions({DEBUG_EXCEPTIONS});
    const int status = rig_.run(c.word);
    if (c.text) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(messages.contains(std::string("Scheduling ALIGNMENT Interrupt: ") + c.text)) << messages.text();
    } else {
      EXPECT_EQ(status, 1) << messages.text();
    }
  }
  rig_.cpu()->HID4.value = 0;
}

// ---------------------------------------------------------------------------
// The effective-address layer's copies.

TEST_F(LoadStoreTest, ABlockWriteTranslatesOncePerPage) {
  // From offset 0x800, 5000 bytes run to offset 0x1B88: 2048 on the first page and 2952 on the
  // second. That gives the two translations counted below, the second at the page start 0x201000.
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  MessageCapture messages(MessageCapture::Form::Console);
  {
    Flags trace({DEBUG_EA_MEMTRACE});
    EXPECT_EQ(EA_Write_Memory_Block(rig_.record(), kArea + 0x800, data.data(), 5000, 1), 1);
  }
  EXPECT_EQ(messages.count("ADDRESS_TRANSLATE_DATA(ea="), 2) << messages.text();
  EXPECT_TRUE(messages.contains("ADDRESS_TRANSLATE_DATA(ea=0x0000000000200800 length=1)"));
  EXPECT_TRUE(messages.contains("ADDRESS_TRANSLATE_DATA(ea=0x0000000000201000 length=1)"));
  EXPECT_EQ(rig_.peek(kArea + 0x800, 5000), data);
  std::vector<uint8_t> back(5000);
  EXPECT_EQ(EA_Read_Memory_Block(rig_.record(), kArea + 0x800, back.data(), 5000, 0), 1);
  EXPECT_EQ(back, data);
  // An empty block counts as done and returns 1.
  EXPECT_EQ(EA_Write_Memory_Block(rig_.record(), kArea, data.data(), 0, 1), 1);
}

TEST_F(LoadStoreTest, ABlockWriteThatTheMemoryRefusesIsNotReportedAsDone) {
  // The last page of RAM, then nothing: the bytes beyond it cannot be written.
  const uint64_t end = rig_.machine()->memory_size;
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  MessageCapture messages(MessageCapture::Form::Console);
  EXPECT_EQ(EA_Write_Memory_Block_NoException(rig_.record(), end - 8, data, 16, 0), 0);
  // The failed copy is not undone: the eight bytes that fit stay in RAM, although the call returns
  // 0 for the whole block.
  EXPECT_EQ(rig_.peek(end - 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  Sim_StopWord = 0;
}

// Copies without exceptions that reach past RAM fail as an untranslatable
// page does: no machine check, no fatal error, no interrupt for the caller.
TEST_F(LoadStoreTest, CopiesWithoutExceptionsPastRamFailWithoutAMachineCheck) {
  const uint64_t end = rig_.machine()->memory_size;
  // The three characters fill the last bytes of RAM with no terminator, so the string copy has to
  // step past the end to look for one.
  rig_.poke(end - 3, {'a', 'b', 'c'});
  uint8_t data[16] = {};
  char text[16];
  struct Copy {
    const char* name;
    std::function<int()> run;
  } copies[] = {
      {"block read", [&] { return EA_Read_Memory_Block_NoException(rig_.record(), end - 8, data, 16, 0); }},
      {"block read, raise 0", [&] { return EA_Read_Memory_Block(rig_.record(), end, data, 4, 0); }},
      {"block write", [&] { return EA_Write_Memory_Block_NoException(rig_.record(), end, data, 16, 0); }},
      {"string", [&] { return EA_Read_String(rig_.record(), end - 3, text, sizeof text); }},
      {"string past RAM", [&] { return EA_Read_String(rig_.record(), end + 0x1000, text, sizeof text); }},
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.name);
    MessageCapture messages(MessageCapture::Form::Console);
    // The stop word is global. Clearing it before each copy ties the check after the call to that
    // copy alone.
    Sim_StopWord = 0;
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(Sim_StopWord, 0u);
    EXPECT_EQ(rig_.record()->pending_exceptions, nullptr);
    EXPECT_FALSE(messages.contains("non-existent")) << messages.text();
  }
}

TEST_F(LoadStoreTest, TheProbeTellsWhetherEveryByteOfABlockIsMemory) {
  const uint64_t end = rig_.machine()->memory_size;
  struct Case {
    uint64_t ea;
    uint64_t length;
    // The limit is exact: eight bytes from end - 8 are held, a ninth is not. The last row would
    // wrap past the top of the address space to address 3, and the low RAM there must not make it
    // pass.
    int status;
  } cases[] = {
      {kArea, 16, EA_PROBE_OK},
      {kArea, 0, EA_PROBE_OK},
      {end - 8, 8, EA_PROBE_OK},
      {end - 4096 - 8, 4096 + 8, EA_PROBE_OK},  // across a page, up to the last byte
      {end - 8, 9, EA_PROBE_NOT_HELD},
      {end - 4096, 8192, EA_PROBE_NOT_HELD},
      {end, 1, EA_PROBE_NOT_HELD},
      {~0ull - 3, 8, EA_PROBE_NOT_HELD},  // the top of the real address space
  };
  for (const Case& c : cases) {
    // Probing for a load and for a store must give the same answer in each row, and neither may
    // leave an exception on the record.
    for (int store : {0, 1}) {
      MessageCapture messages(MessageCapture::Form::Console);
      EXPECT_EQ(EA_Probe_Block_NoException(rig_.record(), c.ea, c.length, store), c.status)
          << std::hex << c.ea << " length " << c.length << " store " << store;
      EXPECT_EQ(rig_.record()->pending_exceptions, nullptr);
    }
  }
}

TEST_F(LoadStoreTest, StringReadsAreCutAndAlwaysTerminated) {
  rig_.poke(kArea, {'h', 'e', 'l', 'l', 'o', 0});
  struct Case {
    uint64_t ea;
    // The size includes the terminator, so 3 yields "he" and 1 yields an empty string. A size of
    // 0, like an address of 0, returns 1 without touching the buffer.
    int size;
    int result;
    std::string expected;  // the buffer's string ("~" for untouched)
  };
  const Case cases[] = {
      {kArea, 32, 1, "hello"}, {kArea, 3, 1, "he"}, {kArea, 1, 1, ""},
      {0, 32, 1, "~"},          {kArea, 0, 1, "~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ea << " size " << c.size);
    char buffer[32];
    memset(buffer, 0, sizeof buffer);
    // The marker separates two outcomes that would otherwise look alike: an untouched buffer reads
    // "~", while a copy of zero characters replaces it with the terminator and reads "".
    buffer[0] = '~';
    EXPECT_EQ(EA_Read_String(rig_.record(), c.ea, buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer), c.expected);
  }
  // A string that runs into storage that cannot be read: 0, and the buffer
  // still ends where the copy stopped.
  const uint64_t end = rig_.machine()->memory_size;
  rig_.poke(end - 3, {'a', 'b', 'c'});
  char buffer[32];
  // Filled with a nonzero byte this time, so the zero that ends "abc" can only come from the copy
  // itself.
  memset(buffer, 'x', sizeof buffer);
  MessageCapture messages(MessageCapture::Form::Console);
  EXPECT_EQ(EA_Read_String(rig_.record(), end - 3, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), "abc");
  Sim_StopWord = 0;
}

TEST_F(LoadStoreTest, LongReadsGoInPiecesOfAtMostEightBytes) {
  struct Case {
    int length;
    // The pieces in address order: 12 bytes give 8 at kArea + 0x100 and then 4 at kArea + 0x108.
    std::vector<int> pieces;
  };
  const Case cases[] = {{16, {8, 8}}, {3, {3}}, {12, {8, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    MemAccess access = MemAccess_Template;
    access.ea = access.origin_ea = kArea + 0x100;
    access.length = static_cast<int16_t>(c.length);
    access.owner = rig_.record();
    uint8_t buffer[16] = {};
    MessageCapture messages(MessageCapture::Form::Console);
    {
      Flags trace({DEBUG_MEMREF_CALLS});
      // Returns 0 when every piece has been read, whereas the block copies return 1 for success.
      EXPECT_EQ(EA_Read_Memory(rig_.record(), &access, buffer, 1), 0);
    }
    // The count rules out extra pieces, and the loop below then checks the address and length of
    // each expected one.
    EXPECT_EQ(messages.count("PA_Read_Memory_Reg [addr="), static_cast<int>(c.pieces.size())) << messages.text();
    uint64_t at = kArea + 0x100;
    for (int n : c.pieces) {
      char line[96];
      snprintf(line, sizeof line, "PA_Read_Memory_Reg [addr=0x%016llX, length=%d]", static_cast<unsigned long long>(at), n);
      EXPECT_TRUE(messages.contains(line)) << line;
      at += static_cast<uint64_t>(n);
    }
  }
}

TEST_F(LoadStoreTest, ARelocatedAccessWithoutASegmentFailsAndTheLoadKeepsItsTarget) {
  // Turns on data relocation with no segment entry set up, so the load finds no segment for its
  // address and faults before it can write r6.
  rig_.thread()->MSR.value |= MSR_DR;
  rig_.gpr(3) = 0x10000;
  rig_.gpr(6) = 0x55;
  EXPECT_EQ(rig_.run(D(32, 6, 3, 0)), 0);
  EXPECT_EQ(rig_.pending().kind, INTERRUPT_DATA_SEG_FAULT);
  EXPECT_EQ(rig_.gpr(6), 0x55u);
  EXPECT_EQ(rig_.thread()->PC.value, 0x10000u);
  // The string copy translates without exceptions: nothing stays pending.
  Exception_DiscardPending(rig_.record(), 0);
  char buffer[8];
  EXPECT_EQ(EA_Read_String(rig_.record(), 0x10000, buffer, sizeof buffer), 0);
  EXPECT_FALSE(rig_.pending().any);
}

}  // namespace
