// Load-and-reserve, store-conditional and the cache-block instructions on the
// threads of a real machine (functional mode, thread-based reservations).
#include "common/processor/core/storage/reservation.h"
#include "common/processor/core/sem/sem_loadstore.h"
#include "tests/unit/loadstore/loadstore_test_support.h"

namespace {

using ls_test::Bytes;
using ls_test::Flags;
using ls_test::MessageCapture;
using ls_test::Rig;
using ls_test::X;

// The summary overflow bit of the XER, which a store-conditional copies into the lowest bit of
// CR0.
constexpr uint32_t kXerSO = 0x80000000;

// lwarx r6,0,r3 / stwcx. r5,0,r4 / ldarx / stdcx.
constexpr uint32_t kLwarx = X(20, 6, 0, 3);
// The last argument is the record bit. RA = 0 means a zero base, not the contents of r0, so the
// effective address is RB alone: r3 for the loads, r4 for the stores.
constexpr uint32_t kStwcx = X(150, 5, 0, 4, 1);
constexpr uint32_t kStwcxNoRc = X(150, 5, 0, 4, 0);
constexpr uint32_t kLdarx = X(84, 6, 0, 3);
constexpr uint32_t kStdcx = X(214, 5, 0, 4, 1);

// CR0 is the top four bits of the 32-bit CR, in the order LT, GT, EQ, SO. A store-conditional
// reports success in EQ, so 0b0010 is success, 0b0011 success with SO set, and 0b0001 failure with
// SO set.
uint32_t CR0(ThreadState* t) { return t->CR.value >> 28; }

// Runs each test in 64-bit mode on a fresh rig with 0x1000 to 0x2FFF zeroed. Tests change options,
// HID4 and MSR bits on that rig as they need.
class ReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.mode(64);
    rig_.option(PROC_OPT_POWERPC_V2, true);
    rig_.fill(0x1000, 0x2000, 0);
  }
  // One larx at RA then one stcx at RB on a thread; the stcx's status.
  int Pair(uint64_t larx_at, uint64_t stcx_at, uint32_t larx = kLwarx, uint32_t stcx = kStwcx,
           ThreadState* t = nullptr) {
    // The addresses go into r3 and r4 because the instruction words above name these registers;
    // any other pair of words passed in has to use them too. The store data in r5 is left to the
    // caller, and the load overwrites r6.
    rig_.gpr(3, t) = larx_at;
    // EXPECT and not ASSERT, since a fatal googletest assertion can only be used in a function
    // returning void. A failed load is therefore recorded and the store-conditional still runs.
    EXPECT_EQ(rig_.run(larx, 0x10000, t), 1);
    rig_.gpr(4, t) = stcx_at;
    return rig_.run(stcx, 0x10004, t);
  }
  Rig rig_;
};

TEST_F(ReserveTest, AStoreConditionalSucceedsInTheReservedGranule) {
  rig_.poke(0x1000, {0xCA, 0xFE, 0xBA, 0xBE});
  rig_.gpr(5) = 0x11223344;
  // With SO clear, the CR0 check below sees the success bit alone.
  rig_.thread()->XER.value = 0;
  // 0x107C is the last word of the granule reserved through 0x1000: the store need not hit the
  // loaded address, only its 128-byte granule.
  ASSERT_EQ(Pair(0x1000, 0x107C), 1);
  EXPECT_EQ(rig_.gpr(6), 0xCAFEBABEu);
  EXPECT_EQ(CR0(rig_.thread()), 0b0010u);
  EXPECT_EQ(rig_.peek(0x107C, 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(rig_.client()->reservation_valid, 0);
  EXPECT_EQ(rig_.map()->reservations, 0);
  EXPECT_EQ(rig_.thread()->PC.value, 0x10008u);
}

TEST_F(ReserveTest, CR0CarriesTheSummaryOverflowOnSuccessAndFailure) {
  rig_.thread()->XER.value = kXerSO;
  ASSERT_EQ(Pair(0x1000, 0x1000), 1);
  EXPECT_EQ(CR0(rig_.thread()), 0b0011u);
  rig_.gpr(4) = 0x1000;
  // The first store-conditional used up the reservation, so this one fails; EQ drops to 0 while SO
  // is still copied, giving 0b0001.
  ASSERT_EQ(rig_.run(kStwcx, 0x10008), 1);
  EXPECT_EQ(CR0(rig_.thread()), 0b0001u);
}

TEST_F(ReserveTest, AStoreConditionalToAnotherGranuleFailsUnlessTheOptionSaysOtherwise) {
  for (bool differ_ok : {false, true}) {
    SCOPED_TRACE(differ_ok);
    rig_.option(PROC_OPT_STWCX_SUCCEEDS_WHEN_ADDRESSES_DIFFER, differ_ok);
    // The filler is renewed in each round, so bytes still at 0xEE prove that nothing was written.
    rig_.fill(0x1080, 4, 0xEE);
    rig_.gpr(5) = 0x01020304;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags reservations({DEBUG_RESERVATIONS});
    // 0x1080 is the first address past the granule of 0x1000, the nearest possible miss.
    ASSERT_EQ(Pair(0x1000, 0x1080), 1);
    EXPECT_EQ(CR0(rig_.thread()), differ_ok ? 0b0010u : 0u);
    EXPECT_EQ(rig_.peek(0x1080, 4), differ_ok ? (Bytes{1, 2, 3, 4}) : (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(rig_.client()->reservation_valid, 0);  // gone either way
    if (!differ_ok) {
      EXPECT_TRUE(messages.contains("Almost successful stcx for 0:0:0 to 0x0000000000001080 with reservation at "
                                    "0x0000000000001000"))
          << messages.text();
    }
  }
}

TEST_F(ReserveTest, ASecondStoreConditionalFailsWritesNothingAndStillAdvances) {
  ASSERT_EQ(Pair(0x1000, 0x1000), 1);
  // Overwrites what the first store-conditional wrote, so that a write by the second one would
  // show.
  rig_.fill(0x1000, 4, 0xEE);
  MessageCapture messages(MessageCapture::Form::Console);
  Flags reservations({DEBUG_RESERVATIONS});
  rig_.gpr(4) = 0x1000;
  ASSERT_EQ(rig_.run(kStwcx, 0x10008), 1);
  EXPECT_EQ(CR0(rig_.thread()), 0u);
  EXPECT_EQ(rig_.peek(0x1000, 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
  // Failure is a status in CR0 and not an interrupt: run returns 1 and the PC moves on from
  // 0x10008 to 0x1000C.
  EXPECT_EQ(rig_.thread()->PC.value, 0x1000Cu);
  EXPECT_TRUE(messages.contains("Failing stcx for 0:0:0 to 0x0000000000001000.  Nothing reserved.")) << messages.text();
  EXPECT_TRUE(messages.contains(" (failed)")) << messages.text();
}

TEST_F(ReserveTest, DoublewordPairAndTheSameRulesForLdarxStdcx) {
  rig_.poke(0x1800, {1, 2, 3, 4, 5, 6, 7, 8});
  rig_.gpr(5) = 0xA0A1A2A3A4A5A6A7ull;
  ASSERT_EQ(Pair(0x1800, 0x1800, kLdarx, kStdcx), 1);
  // Storage is big-endian: the byte at the lowest address, 1, ends up most significant in r6.
  EXPECT_EQ(rig_.gpr(6), 0x0102030405060708ull);
  EXPECT_EQ(CR0(rig_.thread()), 0b0010u);
  EXPECT_EQ(rig_.peek(0x1800, 8), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
}

TEST_F(ReserveTest, CheckingBeforeTranslationShortCircuitsWithoutAReservation) {
  rig_.option(PROC_OPT_CHECK_RESERVATION_BEFORE_TRANSLATION, true);
  MessageCapture messages(MessageCapture::Form::Console);
  Flags reservations({DEBUG_RESERVATIONS, DEBUG_XLATE});
  rig_.gpr(4) = 0x1000;
  ASSERT_EQ(rig_.run(kStwcx), 1);
  EXPECT_EQ(CR0(rig_.thread()), 0u);
  EXPECT_TRUE(messages.contains("Short-circuit Failing stcx for 0:0:0 to EA=0x0000000000001000.  Nothing reserved."))
      << messages.text();
  // With DEBUG_XLATE on, the missing translation message shows that the reservation check came
  // first. That is also why the failure text names an effective address: no real one has been
  // worked out yet.
  EXPECT_FALSE(messages.contains("Begin Address Translate")) << messages.text();
}

TEST_F(ReserveTest, WithoutTheRecordBitTheStoreConditionalIsAnInvalidForm) {
  MessageCapture messages(MessageCapture::Form::Console);
  ASSERT_EQ(Pair(0x1000, 0x1000, kLwarx, kStwcxNoRc), 1);
  EXPECT_TRUE(messages.contains("WARNING: Invalid Form of stwcx: stwcx with Rc=0\n")) << messages.text();
  // The invalid form only warns. The store is still carried out and CR0 is still written, although
  // the record bit is 0.
  EXPECT_EQ(CR0(rig_.thread()), 0b0010u);
  // Drops the first warning, which would otherwise defeat the check for its absence below.
  messages.clear();
  rig_.option(PROC_OPT_STWCX_IGNORES_RC, true);
  ASSERT_EQ(Pair(0x1000, 0x1000, kLwarx, kStwcxNoRc), 1);
  EXPECT_FALSE(messages.contains("Invalid Form")) << messages.text();
}

TEST_F(ReserveTest, ReservationsToInhibitedStorageTakeTheInterruptAndAreDropped) {
  // Every data access cache-inhibited (HID forcing); no V2 rule refuses it first.
  rig_.option(PROC_OPT_POWERPC_V2, false);
  rig_.option(PROC_OPT_CACHE_INHIBITED_LSWD_ARX, false);
  rig_.option(PROC_OPT_HID_CACHE_INHIBIT, true);
  rig_.cpu()->HID4.value = 1ull << 44;
  struct Case {
    bool alignment;
    uint32_t kind;
    const char* text;
  };
  const Case cases[] = {
      {false, INTERRUPT_DATA_STORAGE, "Scheduling DataStorageAccess Interrupt: Reservation with Cache Inhibited"},
      {true, INTERRUPT_ALIGNMENT, "Scheduling ALIGNMENT Interrupt: Reservation access to cache-inhibited memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // This option selects the interrupt: off gives the data storage interrupt, on gives the
    // alignment interrupt.
    rig_.option(PROC_OPT_WRITE_THRU_LSWD_ARX, c.alignment);
    rig_.gpr(3) = 0x1000;
    // A marker for the target register: the interrupted load must leave r6 alone as well as make
    // no reservation.
    rig_.gpr(6) = 0x99;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags exceptions({DEBUG_EXCEPTIONS});
    EXPECT_EQ(rig_.run(kLwarx), 0);
    EXPECT_EQ(rig_.pending().kind, c.kind);
    // The DSISR value is expected for the data storage interrupt only, so the alignment round does
    // not compare it.
    if (!c.alignment) {
      EXPECT_EQ(rig_.pending().dsisr, 0x04000000u);
    }
    EXPECT_TRUE(messages.contains(c.text)) << messages.text();
    EXPECT_EQ(rig_.gpr(6), 0x99u);
    EXPECT_EQ(rig_.client()->reservation_valid, 0);
    EXPECT_EQ(rig_.map()->reservations, 0);
  }
  rig_.cpu()->HID4.value = 0;
}

TEST_F(ReserveTest, ALarxRecordsTheInstructionCountOfItsReservation) {
  rig_.thread()->instruction_count = 1234;
  rig_.gpr(3) = 0x1010;
  ASSERT_EQ(rig_.run(kLwarx), 1);
  // The reservation keeps the thread's count as it stood before the run, and its address 0x1010 is
  // cut down to granule 0x1000.
  EXPECT_EQ(rig_.client()->reserved_at, 1234u);
  EXPECT_EQ(rig_.client()->reservation_granule, 0x1000u);
  EXPECT_EQ(rig_.map()->reservations, 1);
}

TEST(ReserveThreads, AnotherThreadsStoreInTheGranuleRevokesTheReservation) {
  Rig rig(ls_test::Keys{{"cpus", "2"}});
  ThreadState* a = rig.thread(0);
  ThreadState* b = rig.thread(1);
  rig.mode(64, a);
  rig.mode(64, b);
  rig.option(PROC_OPT_POWERPC_V2, true);
  struct Case {
    uint64_t store_at;  // thread B's byte store
    bool revoked;
  };
  // Thread A's granule covers 0x2000 to 0x207F. A one-byte store by thread B at either end costs A
  // its reservation, while 0x2080 is already the next granule. The store-conditional that closes
  // each round confirms the outcome and uses up a reservation that survived.
  const Case cases[] = {{0x207F, true}, {0x2080, false}, {0x2000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.store_at);
    rig.gpr(3, a) = 0x2000;
    ASSERT_EQ(rig.run(kLwarx, 0x10000, a), 1);
    rig.gpr(3, b) = c.store_at;
    rig.gpr(5, b) = 0x5A;
    ASSERT_EQ(rig.run(ls_test::D(38, 5, 3, 0), 0x20000, b), 1);  // stb r5,0(r3)
    EXPECT_EQ(rig.client(0)->reservation_valid, c.revoked ? 0 : 1);
    rig.gpr(4, a) = 0x2000;
    ASSERT_EQ(rig.run(kStwcx, 0x10004, a), 1);
    EXPECT_EQ(CR0(a), c.revoked ? 0u : 0b0010u);
  }
}

TEST(ReserveThreads, AThreadsOwnStoresKeepItsReservation) {
  Rig rig;
  rig.mode(64);
  rig.gpr(3) = 0x3000;
  ASSERT_EQ(rig.run(kLwarx), 1);
  rig.gpr(5) = 1;
  // The store goes to 0x3004, inside the reserved granule; it would revoke another requester's
  // reservation but spares that of the thread doing the storing.
  ASSERT_EQ(rig.run(ls_test::D(36, 5, 3, 4), 0x10004), 1);  // stw r5,4(r3)
  EXPECT_EQ(rig.client()->reservation_valid, 1);
  rig.gpr(4) = 0x3000;
  ASSERT_EQ(rig.run(kStwcx, 0x10008), 1);
  EXPECT_EQ(CR0(rig.thread()), 0b0010u);
}

// ---------------------------------------------------------------------------
// Cache-block instructions.

TEST_F(ReserveTest, DcbzZeroesItsBlock) {
  struct Case {
    bool dcbz32;
    uint64_t first, last;
  };
  // Both blocks contain the operand 0x10F0. Rounding it down to 128 bytes gives 0x1080, rounding
  // down to 32 bytes gives 0x10E0, and both end at 0x10FF.
  const Case cases[] = {{false, 0x1080, 0x10FF}, {true, 0x10E0, 0x10FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dcbz32);
    rig_.option(PROC_OPT_DCBZ_32, c.dcbz32);
    // The 32-byte round sets the option, the chip version and the HID4 bit together, and the other
    // round changes all three, so this test does not tell which of them matters alone.
    rig_.cpu()->chip_version = c.dcbz32 ? 0x10000 : 0x20000;
    rig_.cpu()->HID4.value = c.dcbz32 ? 1ull << 47 : 0;
    rig_.fill(0x1000, 0x200, 0xEE);
    rig_.gpr(3) = 0x10F0;
    ASSERT_EQ(rig_.run(X(1014, 0, 0, 3)), 1);  // dcbz 0,r3
    const Bytes after = rig_.peek(0x1000, 0x200);
    for (uint64_t a = 0x1000; a < 0x1200; a++) {
      const bool zero = a >= c.first && a <= c.last;
      // ASSERT stops at the first wrong byte instead of reporting up to 512 of them.
      ASSERT_EQ(after[a - 0x1000], zero ? 0 : 0xEE) << std::hex << a;
    }
  }
  rig_.cpu()->HID4.value = 0;
}

TEST_F(ReserveTest, DcbzRevokesOtherReservationsOnItsBlock) {
  MemoryClient* other = MemoryClientCreate(nullptr, rig_.thread()->mcm, "other", 0);
  Reservation_Set(other, 0x1080);
  // The operand lies 0x70 bytes into the block that starts at 0x1080. The other client loses its
  // reservation because dcbz writes the whole block.
  rig_.gpr(3) = 0x10F0;
  ASSERT_EQ(rig_.run(X(1014, 0, 0, 3)), 1);
  EXPECT_EQ(other->reservation_valid, 0);
  MemoryClientDelete(rig_.thread()->mcm, other);
}

TEST_F(ReserveTest, DcbzToInhibitedStorageTakesTheAlignmentInterrupt) {
  rig_.option(PROC_OPT_HID_CACHE_INHIBIT, true);
  struct Case {
    uint32_t chip;
    uint64_t hid4;
    bool refused;
  };
  // HID4 bit 1 << 44 makes the access cache-inhibited, and dcbz is refused. Adding 1 << 46 lifts
  // the refusal on chip 0x10000, but chip 0x20000 refuses all the same.
  const Case cases[] = {{0x20000, 1ull << 44, true},
                        {0x10000, (1ull << 44) | (1ull << 46), false},
                        {0x20000, (1ull << 44) | (1ull << 46), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.chip << " " << c.hid4);
    rig_.cpu()->chip_version = c.chip;
    rig_.cpu()->HID4.value = c.hid4;
    rig_.fill(0x1000, 0x100, 0xEE);
    rig_.gpr(3) = 0x1000;
    MessageCapture messages(MessageCapture::Form::Console);
    Flags exceptions({DEBUG_EXCEPTIONS});
    EXPECT_EQ(rig_.run(X(1014, 0, 0, 3)), c.refused ? 0 : 1);
    EXPECT_EQ(messages.contains("Scheduling ALIGNMENT Interrupt: dcbz cache inhibited (zvq3)"), c.refused)
        << messages.text();
    // One byte tells the outcome: a refused dcbz leaves the 0xEE filler, a completed one has
    // zeroed it.
    EXPECT_EQ(rig_.peek(0x1000, 1)[0], c.refused ? 0xEE : 0);
  }
  rig_.cpu()->HID4.value = 0;
}

TEST_F(ReserveTest, TouchHintsCompleteWithoutTranslatingOrFaulting) {
  MessageCapture messages(MessageCapture::Form::Console);
  Flags xlate({DEBUG_XLATE});
  rig_.gpr(3) = 0x1000;
  rig_.option(PROC_OPT_DCBT_EXTENDED_SUPPORTED, false);
  ASSERT_EQ(rig_.run(X(278, 10, 0, 3)), 0);  // dcbt with TH = 10 needs the extended form
  EXPECT_EQ(rig_.pending().kind, INTERRUPT_PROGRAM);
  rig_.option(PROC_OPT_DCBT_EXTENDED_SUPPORTED, true);
  messages.clear();
  ASSERT_EQ(rig_.run(X(278, 10, 0, 3)), 1);
  EXPECT_FALSE(rig_.pending().any);
  EXPECT_FALSE(messages.contains("Begin Address Translate")) << messages.text();
  // Relocated without a segment: no interrupt, the touch completes.
  rig_.thread()->MSR.value |= MSR_DR;
  // The same state, MSR_DR on with no segment, gives the cache operations of the next test a
  // segment fault. A touch is only a hint, so it completes and the PC advances.
  ASSERT_EQ(rig_.run(X(278, 0, 0, 3), 0x10004), 1);
  EXPECT_FALSE(rig_.pending().any);
  EXPECT_EQ(rig_.thread()->PC.value, 0x10008u);
  ASSERT_EQ(rig_.run(X(246, 0, 0, 3), 0x10008), 1);  // dcbtst
  EXPECT_FALSE(rig_.pending().any);
}

TEST_F(ReserveTest, TheOtherCacheOperationsOnlyTranslateInTheFunctionalModes) {
  struct Case {
    const char* name;
    uint32_t word;
  };
  const Case cases[] = {{"dcbf", X(86, 0, 0, 3)},
                        {"dcbst", X(54, 0, 0, 3)},
                        {"icbi", X(982, 0, 0, 3)},
                        {"dcbi", X(470, 0, 0, 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The end of the previous round turned data relocation on; without this reset the first run of
    // the next operation would fault.
    rig_.thread()->MSR.value &= ~uint64_t{MSR_DR};
    rig_.fill(0x1000, 8, 0xEE);
    rig_.gpr(3) = 0x1000;
    ASSERT_EQ(rig_.run(c.word), 1);
    // Memory keeps its contents even for dcbi, which on hardware may discard modified data.
    EXPECT_EQ(rig_.peek(0x1000, 8), Bytes(8, 0xEE));
    // An untranslatable address takes the storage interrupt.
    rig_.thread()->MSR.value |= MSR_DR;
    EXPECT_EQ(rig_.run(c.word), 0);
    EXPECT_EQ(rig_.pending().kind, INTERRUPT_DATA_SEG_FAULT);
  }
}

TEST_F(ReserveTest, DcbfDropsTheReservationWhenTheOptionSaysSo) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost);
    rig_.option(PROC_OPT_RESERVATION_LOST_FOR_DCBF, lost);
    rig_.gpr(3) = 0x1000;
    ASSERT_EQ(rig_.run(kLwarx), 1);
    rig_.gpr(3) = 0x1F00;  // whatever the granule
    // 0x1F00 is in another granule than the reserved 0x1000, so with the option on dcbf drops the
    // thread's reservation without comparing addresses.
    ASSERT_EQ(rig_.run(X(86, 0, 0, 3), 0x10004), 1);
    EXPECT_EQ(rig_.client()->reservation_valid, lost ? 0 : 1);
    // With the option off the reservation survives the dcbf, so it is released by hand before the
    // next round.
    Reservation_Clear(rig_.client());
  }
}

TEST(CacheOpNames, TheTableKeepsItsStoredOrder) {
  const char* expected[] = {"INVALID", "LOAD",  "STORE",  "DCBT",  "DCBTP",  "DCBTST", "DCBST",
                            "DCBF",    "DCBI",  "DCBZ",   "UC_LD", "UC_STR", "ICBI",   "TLBIE",
                            "TLBIA",   "SYNC",  "PTESYN", "LWSYNC", "EIEIO", "NMP",    "AMO"};
  int n = 0;
  // The table ends at the row whose name is null. Its rows are compared by position, so a new or
  // moved row needs the same change in the expected list and in the count of 21.
  for (const Cache_Op_Name* row = Cache_Op_Names; row->name; row++, n++) EXPECT_STREQ(row->name, expected[n]);
  EXPECT_EQ(n, 21);
  // The lookup goes by the code stored in a row, not by the row's position. ICBI is at index 12
  // but has code 14, and AMO is at index 20 but has code 13; indexing directly would give TLBIA
  // and TLBIE.
  EXPECT_STREQ(Cache_Op_Name_Of(14), "ICBI");
  EXPECT_STREQ(Cache_Op_Name_Of(13), "AMO");
  // An unknown code yields a readable text and not a null pointer.
  EXPECT_STREQ(Cache_Op_Name_Of(42), "Name for 42 not found");
}

}  // namespace
