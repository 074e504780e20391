// The embedding interface, driven the way an embedding program drives it:
// no Tcl interpreter is ever made here. One instance per test, its memory a
// buffer of the test's own; the freestanding guest is built at test time
// with the cross compiler and judged by the same code run under qemu-ppc64.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/processor/library_sim/library_sim.h"
#include "common/processor/core/decode/disassembler.h"
#include "common/processor/core/processor.h"
#include "common/processor/config/time_domain.h"
#include "common/machines/machine/generic_machine.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "tests/support/outside_tools.h"

namespace {

using outside_tools::FindTool;
using outside_tools::ReadFile;

// Every report of the simulator, through the message hook.
struct Reports {
  std::vector<std::pair<int, std::string>> lines;
  // Matches a substring, so a test can give just the start of a report, or a name such as "GetFPR"
  // to show that no report mentions it. With no reports collected the result is false, whatever
  // the text.
  bool has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.second.find(text) != std::string::npos) return true;
    return false;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& l : lines) n += l.second.find(text) != std::string::npos;
    return n;
  }
};

// The context is the pointer handed to LIBSIM__SetMessageHook, here the fixture's reports_. A null
// text is stored as an empty string, because a std::string must not be built from a null pointer.
void Collect(void* context, int kind, const char* text) {
  static_cast<Reports*>(context)->lines.emplace_back(kind, text ? text : "");
}

// The embedder's memory: one flat buffer from address 0.
struct GuestMemory {
  // 4 MiB, so valid addresses run from 0 to 0x3FFFFF. The vector starts out zeroed, and the 8-byte
  // read in MemoryRegistration counts on that for the bytes no one wrote.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4u << 20);
  int reads = 0, writes = 0;
};
// A global because ResolveMem receives a thread and an address but no context of the embedder's.
// SetUp points it at the running test's buffer and TearDown clears it; while it is null the three
// callbacks refuse every access.
GuestMemory* memory = nullptr;

// Returns 1 when the bytes were copied and 0 when the access is refused. A 4-byte read at 0x3FFFFC
// ends exactly at the buffer's end and is accepted; the same read at 0x3FFFFD is refused. The
// bytes are copied as they lie, so the caller gets them in guest order.
int ReadMem(void*, uint64_t address, int length, void* buffer) {
  if (!memory || address + length > memory->bytes.size()) return 0;
  memory->reads++;
  std::memcpy(buffer, memory->bytes.data() + address, length);
  return 1;
}
// The mirror of ReadMem, with the same bound and the same results. The count rises for accepted
// writes alone, which lets GuestRunMatchesQemu prove that the guest's stores came through here.
int WriteMem(void*, uint64_t address, int length, const void* buffer) {
  if (!memory || address + length > memory->bytes.size()) return 0;
  memory->writes++;
  std::memcpy(memory->bytes.data() + address, buffer, length);
  return 1;
}
// Gives a host pointer into the buffer itself, not a copy, so what is written through it is seen
// by ReadMem. Null stands for an address outside the buffer.
char* ResolveMem(ThreadState*, uint64_t address) {
  if (!memory || address >= memory->bytes.size()) return nullptr;
  return reinterpret_cast<char*>(memory->bytes.data() + address);
}

class LibsimTest : public ::testing::Test {
 protected:
  // googletest calls this once per suite, and LibsimGuestTest inherits it, so LIBSIM__Init can run
  // twice in one process and has to put up with that.
  static void SetUpTestSuite() { LIBSIM__Init(); }

  // The hook goes in before LIBSIM__Create so that reports made during creation are collected too.
  // A failed assertion here keeps the test body from running, so the tests may use lsd_ and
  // thread_ without checking them.
  void SetUp() override {
    LIBSIM__SetMessageHook(Collect, &reports_);
    lsd_ = LIBSIM__Create(1);
    ASSERT_NE(lsd_, nullptr);
    thread_ = LIBSIM__GetThread(lsd_, 0);
    ASSERT_NE(thread_, nullptr);
    memory = &memory_;
  }
  // The debug flag belongs to the process, not to the instance, so it is cleared here or trace
  // lines would leak into the next test. The hook and the memory pointer outlast LIBSIM__Destroy,
  // which may still report or reach memory, but must go before the fixture's members they point to
  // are gone.
  void TearDown() override {
    DebugFlag_Set(DEBUG_LIBSIM, 0);
    LIBSIM__Destroy(lsd_);
    LIBSIM__SetMessageHook(nullptr, nullptr);
    memory = nullptr;
  }

  Reports reports_;
  GuestMemory memory_;
  // Owned by the fixture. A test that destroys it early must put another instance here, as
  // TearDown destroys whatever the member then holds.
  vLIBSIM_data* lsd_ = nullptr;
  ThreadState* thread_ = nullptr;
};

// ---------------------------------------------------------------------------
// Bad indexes and names: the warning and the failure value.

TEST_F(LibsimTest, BadIndexesWarnAndGiveTheFailureValue) {
  LIBSIM__SetGPR(thread_, 5, 0x1122334455667788ull);
  struct Case {
    const char* what;
    uint64_t got, want;
    const char* warning;  // none: no report at all
  };
  // The calls run while the array is being built, in row order, so their reports are already
  // collected when the loop looks for them. The failure value is all ones for GPR, SLBV and SLBE
  // but 0 for FPR, which also gives no report. The SLBV row asks for the index equal to the count,
  // the first one past the end, and the expected text fixes that count at 64.
  const Case cases[] = {
      {"GPR 32", LIBSIM__GetGPR(thread_, 32), ~0ull, "LIBSIM__GetGPR(0:0:0,32) INVALID INDEX.   Returning:0xFFFFFFFFFFFFFFFF"},
      {"GPR -1", LIBSIM__GetGPR(thread_, -1), ~0ull, "LIBSIM__GetGPR(0:0:0,-1) INVALID INDEX."},
      {"FPR 32", LIBSIM__GetFPR(thread_, 32), 0, nullptr},
      {"SLBV count", LIBSIM__GetSLBV(thread_, LIBSIM__SLBV_Count(thread_)), ~0ull, "LIBSIM__GetSLBV(0:0:0,64) INVALID INDEX."},
      {"SLBE -1", LIBSIM__GetSLBE(thread_, -1), ~0ull, "LIBSIM__GetSLBE(0:0:0,-1) INVALID INDEX."},
      {"GPR 5 kept", LIBSIM__GetGPR(thread_, 5), 0x1122334455667788ull, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
    if (c.warning) {
      EXPECT_TRUE(reports_.has(c.warning)) << c.warning;
    }
  }
  // The FPR row has no warning to look for and the loop passes over it, so its silence is checked
  // here.
  EXPECT_FALSE(reports_.has("GetFPR"));
  // A write with a bad index changes no register.
  std::vector<uint64_t> gprs;
  for (int n = 0; n < 32; n++) gprs.push_back(LIBSIM__GetGPR(thread_, n));
  // 32 and -1 are the two neighbours of the valid range 0 to 31. The full set is compared
  // afterwards, so a write that landed in some other register would show as well.
  LIBSIM__SetGPR(thread_, 32, 0xDEAD);
  LIBSIM__SetGPR(thread_, -1, 0xDEAD);
  for (int n = 0; n < 32; n++) EXPECT_EQ(LIBSIM__GetGPR(thread_, n), gprs[n]) << n;
}

TEST_F(LibsimTest, NamesAndTables) {
  // With 77 entries the ids run from 0 to 76, and 77 is the first bad one. A bad id gives the
  // string "Unknown" here, while the exception and debug tables below give a null pointer.
  EXPECT_EQ(LIBSIM__EXSR_Count(), 77);
  EXPECT_STREQ(LIBSIM__EXSR_Name(0), "PVR");
  EXPECT_STREQ(LIBSIM__EXSR_Name(59), "PC");
  EXPECT_STREQ(LIBSIM__EXSR_Name(76), "pending_decrementer_exception");
  EXPECT_STREQ(LIBSIM__EXSR_Name(77), "Unknown");
  EXPECT_TRUE(reports_.has("LIBSIM__EXSR_Name: Unknown EXSR id of 77"));

  EXPECT_EQ(LIBSIM__ExceptionCount(lsd_), 22);
  struct Name {
    const char* name;
    int want;
  } names[] = {{"machine_check", 1}, {"MACHINE_CHECK", 1}, {"no_such_thing", -1}, {"", -1}};
  // The lookup ignores case, and both an unknown and an empty name give -1. The number found is
  // the index that LIBSIM__ExceptionName takes: "machine_check" gives 1, and 1 gives
  // "MACHINE_CHECK".
  for (const Name& n : names) EXPECT_EQ(LIBSIM__FindExceptionNumber(lsd_, n.name), n.want) << n.name;
  EXPECT_STREQ(LIBSIM__ExceptionName(lsd_, 1), "MACHINE_CHECK");
  EXPECT_EQ(LIBSIM__ExceptionName(lsd_, 22), nullptr);

  EXPECT_EQ(LIBSIM__DebugCount(), 179);
  EXPECT_STREQ(LIBSIM__DebugName(0), "ACTIVITY");
  EXPECT_STREQ(LIBSIM__DebugName(178), "XLATE_FAULTS");
  EXPECT_EQ(LIBSIM__DebugName(179), nullptr);
  EXPECT_EQ(LIBSIM__GetDebug(179), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__GetDebug: attempt to get a invalid debug ID (179).  ignoring."));
  EXPECT_TRUE(reports_.has("LIBSIM__GetDebug: valid range 0..179"));
}

// The embedder's debug id is a row position in the name table, whereas DebugFlag_Get takes a
// DEBUG_ constant. The row is therefore searched for by name, and a value set through the row must
// be visible through the constant.
TEST_F(LibsimTest, DebugIdsAreRowsOfTheSortedTable) {
  int id = -1;
  for (int i = 0; i < LIBSIM__DebugCount(); i++)
    if (std::strcmp(LIBSIM__DebugName(i), "SLBS") == 0) id = i;
  ASSERT_GE(id, 0);
  EXPECT_EQ(LIBSIM__GetDebug(id), 0);
  LIBSIM__SetDebug(id, 1);
  EXPECT_EQ(DebugFlag_Get(DEBUG_SLBS), 1);
  EXPECT_EQ(LIBSIM__GetDebug(id), 1);
  LIBSIM__SetDebug(id, 0);
  EXPECT_EQ(DebugFlag_Get(DEBUG_SLBS), 0);
  LIBSIM__SetDebug(-3, 1);
  EXPECT_TRUE(reports_.has("LIBSIM__SetDebug: attempt to set a invalid debug ID (-3).  ignoring."));
}

// The words do not come back as written, because bits that belong to no stored field are lost. In
// the first row the top 0xFFFE and the low digit go; 0x9F in the low byte reads back as 0x90. The
// third row shows that 0x60 is dropped too, so 0x6F reads back as 0.
TEST_F(LibsimTest, SlbWordsAreRebuiltFromTheirFields) {
  struct Case {
    uint64_t v_in, v_out;
  } cases[] = {
      {0xFFFE123456789D9Full, 0x0000123456789D90ull},
      {0x0000000000000200ull, 0x0000000000000200ull},
      {0x000000000000006Full, 0},
  };
  for (const Case& c : cases) {
    LIBSIM__SetSLBV(thread_, 3, c.v_in);
    EXPECT_EQ(LIBSIM__GetSLBV(thread_, 3), c.v_out) << std::hex << c.v_in;
  }
  // Bit 0x8000000 survives and the 27 bits below it are cleared: 0x0123456789ABCDEF reads back as
  // 0x0123456788000000. The second value has that bit clear, so its low half 0x87654321 comes back
  // as 0x80000000.
  LIBSIM__SetSLBE(thread_, 3, 0x123456789ABCDEFull | 0x8000000);
  EXPECT_EQ(LIBSIM__GetSLBE(thread_, 3), 0x0123456788000000ull);
  LIBSIM__SetSLBE(thread_, 3, 0x0123456787654321ull & ~0x8000000ull);
  EXPECT_EQ(LIBSIM__GetSLBE(thread_, 3), 0x0123456780000000ull);
}

// The rows share one instance and their order matters: "zzz" comes after "cyc", so finding CYCLE
// afterwards shows that a refused name leaves the earlier mode in place. The prefix is matched
// without regard to case.
TEST_F(LibsimTest, ModesByNamePrefix) {
  struct Case {
    const char* name;
    int result;
    const char* mode;  // the machine's mode afterwards
  } cases[] = {{"cyc", 1, "CYCLE"}, {"zzz", 0, "CYCLE"}, {"simple_w", 1, "SIMPLE_WARMUP"}, {"f", 1, "FAST"}};
  for (const Case& c : cases) {
    EXPECT_EQ(LIBSIM__SetMode(lsd_, c.name), c.result) << c.name;
    EXPECT_STREQ(LIBSIM__GetMode(lsd_), c.mode) << c.name;
  }
  EXPECT_EQ(LIBSIM__SetMode(nullptr, "cyc"), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__SetMode: called with NULL lsd"));
}

TEST_F(LibsimTest, MemoryRegistration) {
  // Has to come before the registration, since the report is about a missing resolve function.
  EXPECT_EQ(LIBSIM__Resolve(lsd_, 0x100), nullptr);
  EXPECT_TRUE(reports_.has("LIBSIM__Resolve: resolve_func NOT set!"));
  EXPECT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "host"), 1);
  EXPECT_EQ(LIBSIM__Resolve(lsd_, 0x100), reinterpret_cast<char*>(memory_.bytes.data() + 0x100));
  // The second registration is refused as a whole and gives 0; an instance takes its memory
  // callbacks once.
  EXPECT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "again"), 0);
  EXPECT_TRUE(
      reports_.has("LIBSIM__RegisterMemory: read_func already set!  ignoring register memory call"));

  // The map's accesses reach the buffer in guest byte order.
  uint64_t value = 0;
  // The bytes at 0x40 become 11 22 33 44, the most significant first. A 1-byte read then gives
  // 0x11 and a 2-byte read 0x1122; the 8-byte read takes in four zero bytes after them and gives
  // 0x1122334400000000.
  guest::st32(memory_.bytes.data() + 0x40, 0x11223344u);
  struct Read {
    int length;
    uint64_t want;
  } reads[] = {{1, 0x11}, {2, 0x1122}, {4, 0x11223344}, {8, 0x1122334400000000ull}};
  for (const Read& r : reads) {
    ASSERT_EQ(LIBSIM__MMIO_Read(nullptr, lsd_, 0x40, &value, r.length, 0), 1) << r.length;
    EXPECT_EQ(value, r.want) << r.length;
  }
  // A length of 3 is refused, unlike the 1, 2, 4 and 8 read above.
  EXPECT_EQ(LIBSIM__MMIO_Read(nullptr, lsd_, 0x40, &value, 3, 0), 0);
  ASSERT_EQ(LIBSIM__MMIO_Write(nullptr, lsd_, 0x80, 0xA1B2, 2, 0), 1);
  EXPECT_EQ(guest::ld16(memory_.bytes.data() + 0x80), 0xA1B2);
  // The address is the first one past the buffer, so WriteMem returns 0 and that failure must
  // reach the caller.
  EXPECT_EQ(LIBSIM__MMIO_Write(nullptr, lsd_, memory_.bytes.size(), 1, 4, 0), 0);
}

TEST_F(LibsimTest, TraceLinesWhenTheFlagIsOn) {
  // Done while the flag is still off, to show that the call leaves no trace line. It must stay
  // ahead of DebugFlag_Set, because reports pile up for the whole test.
  LIBSIM__SetGPR(thread_, 1, 1);
  EXPECT_FALSE(reports_.has("LIBSIM__SetGPR"));
  DebugFlag_Set(DEBUG_LIBSIM, 1);
  LIBSIM__SetGPR(thread_, 3, 0xABCDull);
  // Nothing has set the PC in this test, so the traced 0x100 is the value a new thread starts
  // with.
  LIBSIM__GetPC(thread_);
  LIBSIM__SetMode(lsd_, "cyc");
  LIBSIM__GetDebug(0);
  const char* lines[] = {
      "LIBSIM__SetGPR(0:0:0,3,0x000000000000ABCD)",
      "LIBSIM__GetPC(0:0:0) -> 0x0000000000000100",
      "LIBSIM__SetMode(CALDRIN,cyc) -> 1",
      "LIBSIM__GetDebugState(0[ACTIVITY]) -> 0",
  };
  for (const char* l : lines) EXPECT_TRUE(reports_.has(l)) << l;
}

TEST_F(LibsimTest, DisablingEveryThreadStallsTheProcessorAndFreezesItsTimeBase) {
  ProcessorState* p = thread_->processor;
  ASSERT_GE(p->thread_count, 1);
  // Enables all the threads first, so that the loop below starts from a known running state
  // whatever LIBSIM__Create left behind.
  for (int i = 0; i < p->thread_count; i++) ASSERT_EQ(LIBSIM__EnableThread(&p->threads[i]), 1) << i;
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  for (int i = 0; i < p->thread_count; i++) {
    SCOPED_TRACE(i);
    // Checked before each thread is disabled: the processor must keep running, with its time base
    // moving, as long as one thread is left. With two threads, the first disable changes nothing
    // at processor level and the second stalls it.
    EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
    EXPECT_EQ(p->tb_frozen, 0u);
    ASSERT_EQ(LIBSIM__DisableThread(&p->threads[i]), 1);
    EXPECT_EQ(LIBSIM__ThreadEnabled(&p->threads[i]), 0);
    EXPECT_EQ(p->threads[i].run_state, static_cast<uint32_t>(RUN_STATE_STALLED));
  }
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_STALLED));
  EXPECT_NE(p->tb_frozen, 0u);

  // One enabled thread is enough to bring the whole processor back and unfreeze its time base; the
  // others stay disabled.
  ThreadState* last = &p->threads[p->thread_count - 1];
  ASSERT_EQ(LIBSIM__EnableThread(last), 1);
  EXPECT_EQ(LIBSIM__ThreadEnabled(last), 1);
  EXPECT_EQ(last->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  EXPECT_EQ(p->run_state, static_cast<uint32_t>(RUN_STATE_RUNNING));
  EXPECT_EQ(p->tb_frozen, 0u);
}

TEST_F(LibsimTest, ExtendedStateThroughItsAccessors) {
  struct Case {
    int id;
    uint64_t value, want;  // want: the value read back (the register's width and mask)
  } cases[] = {
      {19, 0x1122334455667788ull, 0x1122334455667788ull},  // LR
      {20, 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull},  // CTR
      {26, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},  // SPRG0
      {30, 0x123456789ull, 0x23456789ull},                 // VRSAVE: 32 bits
      {54, 0xAABBCCDD11223344ull, 0x11223344ull},          // CR: 32 bits
      {70, 77, 77},                                        // Instruction_Number
  };
  // Values wider than the register show the cut: VRSAVE takes 0x123456789 and gives back
  // 0x23456789, and CR keeps the low word 0x11223344 of its value.
  for (const Case& c : cases) {
    LIBSIM__EXSR_Set(thread_, c.id, c.value);
    EXPECT_EQ(LIBSIM__EXSR_Get(thread_, c.id), c.want) << LIBSIM__EXSR_Name(c.id);
  }
  // Compares the accessors with the simulator's own records, so that a set and a get which agreed
  // with each other but missed the real field would be caught.
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 19), thread_->LR.value);
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 63), static_cast<uint64_t>(thread_->processor->thread_count));
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 77), ~0ull);
  EXPECT_TRUE(reports_.has("LIBSIM__EXSR_Get: Unknown EXSR id of 77"));
  LIBSIM__EXSR_Set(thread_, 80, 1);
  EXPECT_TRUE(reports_.has("LIBSIM__EXSR_Set: Unknown EXSR id of 80"));
  DebugFlag_Set(DEBUG_LIBSIM, 1);
  LIBSIM__EXSR_Set(thread_, 20, 5);
  EXPECT_TRUE(reports_.has("LIBSIM__EXSR_Set(0:0:0,20[CTR],0x0000000000000005)"));
}

TEST_F(LibsimTest, TranslationInRealModeAndItsRefusals) {
  ASSERT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "host"), 1);
  // Decoding reads the word from the embedder's memory.
  guest::st32(memory_.bytes.data() + 0x2000, 0x7C632214);  // add r3,r3,r4
  guest::st32(memory_.bytes.data() + 0x2004, 0x38600001);  // li r3,1
  const InstrInfo* add = LIBSIM__ThreadDecode(thread_, 0x2000);
  const InstrInfo* li = LIBSIM__ThreadDecode(thread_, 0x2004);
  ASSERT_NE(add, nullptr);
  ASSERT_NE(li, nullptr);
  // The two words differ and so must their records, while decoding the same address again gives
  // the same pointer. Callers may thus compare instructions by pointer.
  EXPECT_NE(add, li);
  EXPECT_EQ(add, LIBSIM__ThreadDecode(thread_, 0x2000));
  // In real mode the real address equals the effective one for loads, stores and fetches alike.
  // The result variable starts at 0 in each round, so a call that returned 1 without storing an
  // address would be noticed.
  for (int kind : {LIBSIM_LOAD, LIBSIM_STORE, LIBSIM_IFETCH}) {
    uint64_t ra = 0;
    EXPECT_EQ(LIBSIM__ThreadTranslate(thread_, 0x12340, &ra, kind), 1) << kind;
    EXPECT_EQ(ra, 0x12340u) << kind;
  }
  uint64_t ra = 0;
  EXPECT_EQ(LIBSIM__ThreadTranslate(thread_, 0x100, &ra, 3), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__ThreadTranslate: got passed an invalid func of 3"));
  EXPECT_EQ(LIBSIM__ThreadTranslate(thread_, 0x100, nullptr, 0), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__ThreadTranslate: got passed a PA pointer that is NULL!"));
  EXPECT_EQ(LIBSIM__ThreadTranslate(nullptr, 0x100, &ra, 0), 0);
  EXPECT_TRUE(reports_.has("LIBSIM__ThreadTranslate: got passed a NULL thread pointer"));

  // The report to look for carries the name LIBSIM__ThreadState, not that of the function called.
  EXPECT_EQ(LIBSIM__ThreadDecode(nullptr, 0x2000), nullptr);
  EXPECT_TRUE(reports_.has("LIBSIM__ThreadState: called with NULL thread pointer"));
}

TEST_F(LibsimTest, SprsByNameAndNumber) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"lr", 8}, {"CTR", 9}, {"srr0", 26}, {"no_such_spr", -1}};
  for (const Case& c : cases) EXPECT_EQ(LIBSIM__Find_SPR_Number(lsd_, c.name), c.number) << c.name;
  EXPECT_STREQ(LIBSIM__Find_SPR_Name(lsd_, 9), "CTR");
  // One CTR is seen three ways: as the thread's field, as SPR 9 and as extended-state id 20. The
  // value needs more than 32 bits, so a path that cut it to a word would fail.
  LIBSIM__SetSPR(thread_, 9, 0x123456789ABCull);
  EXPECT_EQ(thread_->CTR.value, 0x123456789ABCull);
  EXPECT_EQ(LIBSIM__GetSPR(thread_, 9), 0x123456789ABCull);
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 20), 0x123456789ABCull);
}

TEST_F(LibsimTest, ReservationGranuleAndFlag) {
  // The address is rounded down to a 128-byte boundary by clearing its low seven bits: 0x12345FF
  // ends in 0xFF, which becomes 0x80, giving 0x1234580.
  LIBSIM__SetReservationAddress(thread_, 0x12345FFull);
  EXPECT_EQ(LIBSIM__GetReservationAddress(thread_), 0x1234580ull);
  // Any nonzero value sets the flag, and it reads back as 1 and not as the 5 written.
  LIBSIM__SetReservationBit(thread_, 5);
  EXPECT_EQ(LIBSIM__GetReservationBit(thread_), 1);
  LIBSIM__SetReservationBit(thread_, 0);
  EXPECT_EQ(LIBSIM__GetReservationBit(thread_), 0);
}

TEST_F(LibsimTest, ExternalInterruptLine) {
  // The slot pointer is null as long as no external interrupt is pending, so raising the line must
  // fill it.
  EXPECT_EQ(thread_->external_slot, nullptr);
  LIBSIM__RaiseInterrupt(thread_);
  EXPECT_NE(thread_->external_slot, nullptr);
  LIBSIM__LowerInterrupt(thread_);
  EXPECT_EQ(LIBSIM__RaiseInterrupt(nullptr), 0);
}

TEST_F(LibsimTest, AllocatingAThreadGrowsTheMachine) {
  const int before = LIBSIM__ProcNum(thread_);
  EXPECT_EQ(before, 0);
  int count = 0;
  while (LIBSIM__GetThread(lsd_, count)) count++;
  ASSERT_GE(count, 1);
  // Asking for an index that already exists hands back the existing thread and makes nothing.
  EXPECT_EQ(LIBSIM__AllocThread(lsd_, count - 1), LIBSIM__GetThread(lsd_, count - 1));
  // One past the last: a processor more, with its threads numbered on.
  ThreadState* next = LIBSIM__AllocThread(lsd_, count);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(LIBSIM__ProcNum(next), count);
  EXPECT_NE(next->processor, thread_->processor);
  EXPECT_EQ(LIBSIM__GetThread(lsd_, count), next);
  EXPECT_EQ(LIBSIM__ProcNum(nullptr), -1);

  // The three ways to be refused: an index too high, a negative one, and a null instance with an
  // index that would otherwise do. The report gives the index in each case.
  struct Refused {
    vLIBSIM_data* lsd;
    int index;
    const char* warning;
  } refused[] = {
      {lsd_, 512, "LIBSIM__AllocThread: unable to allocate thread index 512"},
      {lsd_, -1, "LIBSIM__AllocThread: unable to allocate thread index -1"},
      {nullptr, 0, "LIBSIM__AllocThread: unable to allocate thread index 0"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(LIBSIM__AllocThread(r.lsd, r.index), nullptr) << r.index;
    EXPECT_TRUE(reports_.has(r.warning)) << r.warning;
  }
  EXPECT_EQ(LIBSIM__GetThread(lsd_, 512), nullptr);
}

TEST_F(LibsimTest, ADetachedThreadHandsItsWrittenRegistersOver) {
  // A detached thread has a processor of its own but no machine. That is why processor registers
  // such as TB and HRMOR can be written to it before it is tied to anything.
  ThreadState* detached = LIBSIM__CallocThread();
  ASSERT_NE(detached, nullptr);
  ASSERT_NE(detached->processor, nullptr);
  EXPECT_EQ(detached->machine, nullptr);
  // CTR is not written on the detached thread and GPR 7 is, but neither may change on the
  // machine's thread. Their values are noted now for the comparison after the copy.
  const uint64_t ctr = LIBSIM__EXSR_Get(thread_, 20);
  const uint64_t gpr7 = LIBSIM__GetGPR(thread_, 7);
  struct Item {
    int id;
    uint64_t value, want;  // want: what the machine thread reads afterwards
  } items[] = {
      {19, 0x1122334455667788ull, 0x1122334455667788ull},  // LR, a thread register
      {30, 0x123456789ull, 0x23456789ull},                 // VRSAVE: 32 bits
      {47, 0x4000, 0x4000},                                // DEC, through its write routine
      {9, 0x0000000100000020ull, 0x0000000100000020ull},   // TB, a processor register
      {13, 0x8000000ull, 0x8000000ull},                    // HRMOR
  };
  for (const Item& i : items) {
    LIBSIM__EXSR_Set(detached, i.id, i.value);
    EXPECT_EQ(LIBSIM__EXSR_Get(detached, i.id), i.want) << LIBSIM__EXSR_Name(i.id);
  }
  LIBSIM__SetPC(detached, 0x3000);
  // Not registers: they stay behind.
  LIBSIM__SetGPR(detached, 7, 0x77);
  LIBSIM__EXSR_Set(detached, 70, 1234);

  // Moves over the registers that were written, then frees the detached thread, so the pointer
  // must not be used below this line. CTR was left unwritten and keeps the machine thread's value,
  // where a copy of the whole state would have overwritten it.
  LIBSIM__CopyAndFreeThreadState(detached, thread_);
  for (const Item& i : items) EXPECT_EQ(LIBSIM__EXSR_Get(thread_, i.id), i.want) << LIBSIM__EXSR_Name(i.id);
  EXPECT_EQ(LIBSIM__GetPC(thread_), 0x3000u);
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 20), ctr);
  EXPECT_EQ(LIBSIM__GetGPR(thread_, 7), gpr7);
  EXPECT_EQ(LIBSIM__InstCount(thread_), 0u);
  // A null source is nothing to do.
  LIBSIM__CopyAndFreeThreadState(nullptr, thread_);
}

TEST_F(LibsimTest, ExtendedStateFieldsAndTheirWidths) {
  ProcessorState* p = thread_->processor;
  struct Case {
    int id;
    uint64_t value, want;
  } cases[] = {
      {64, 1, 1},                                   // pending_HV_decrementer_exception
      {65, 0x1FFFFFFFFull, 0xFFFFFFFFull},          // hypervisor_read_restricted: 32 bits
      {67, 1, 1},                                   // wake_me_up_if_my_priority_changes
      {71, 0x123456789ABCull, 0x123456789ABCull},   // inst_xlate_version: 64 bits
      {73, 0x1FF, 0xFF},                            // x_smt_priority: 8 bits
      {74, 0x102, 0x02},                            // x_smt_internal_priority: 8 bits
      {75, 1, 1},                                   // x_smt_run_latch
      {76, 1, 1},                                   // pending_decrementer_exception
  };
  // Each value goes through a field of its own width: 0x1FF in an 8-bit field reads 0xFF, and
  // 0x102 reads 0x02. The checks after the loop find the same values in the processor and thread
  // records.
  for (const Case& c : cases) {
    LIBSIM__EXSR_Set(thread_, c.id, c.value);
    EXPECT_EQ(LIBSIM__EXSR_Get(thread_, c.id), c.want) << LIBSIM__EXSR_Name(c.id);
  }
  EXPECT_EQ(p->hdec_pending, 1u);
  EXPECT_EQ(thread_->set_priority, 0xFF);
  EXPECT_EQ(thread_->current_priority, 0x02);
  EXPECT_EQ(thread_->dec_pending, 1u);
  // The identity numbers read as signed and are not stored: other records
  // are indexed by them.
  const struct {
    int id;
    uint64_t want;
  } ids[] = {{60, static_cast<uint64_t>(p->cpu_number)},
             {63, static_cast<uint64_t>(p->thread_count)},
             {66, thread_->index}};
  for (const auto& i : ids) {
    // All ones in 32 bits differs from any plausible number here, so a write that was stored would
    // show in the read that follows.
    LIBSIM__EXSR_Set(thread_, i.id, 0xFFFFFFFFull);
    EXPECT_EQ(LIBSIM__EXSR_Get(thread_, i.id), i.want) << LIBSIM__EXSR_Name(i.id);
  }
  EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 61), p->type_id);
}

TEST_F(LibsimTest, ClockAndTimeBaseFrequencies) {
  int threads = 0;
  ProcessorState* p = thread_->processor;
  for (int i = 0; LIBSIM__GetThread(lsd_, i); i++) threads++;
  const uint64_t hz = 1600000000ull;
  // The result is the number of threads the new frequency reached. The clock is the machine's, so
  // one call through one thread covers them all, and the time base follows the clock until it is
  // given a rate of its own below.
  EXPECT_EQ(LIBSIM__Set_ClockFreq_hz(thread_, hz), threads);
  EXPECT_EQ(LIBSIM__Get_ClockFreq_hz(thread_), hz);
  EXPECT_EQ(Clock_FrequencyHz(&lsd_->machine->base_clock), hz);
  EXPECT_EQ(LIBSIM__Get_TimeBase_Frequency_hz(thread_), hz);
  // The expected text is built with the simulator's own formatter, so this test does not fix how a
  // frequency is spelled.
  const std::string text = Format_Frequency(hz);
  EXPECT_TRUE(reports_.has("LIBSIM__Set_ClockFreq_hz: " + text + " for 0:0:0"));
  EXPECT_TRUE(reports_.has("LIBSIM__Set_ClockFreq_hz: " + text + " for 1 processors"));

  DebugFlag_Set(DEBUG_LIBSIM, 1);
  EXPECT_EQ(LIBSIM__Set_TimeBase_Frequency_hz(thread_, 14318180), 1);
  EXPECT_EQ(Clock_FrequencyHz(&p->timebase_clock), 14318180u);
  EXPECT_EQ(LIBSIM__Get_TimeBase_Frequency_hz(thread_), 14318180u);
  EXPECT_TRUE(reports_.has(std::string("LIBSIM__Get_TimeBase_Frequency_hz(0:0:0) -> ") + Format_Frequency(14318180)));
  EXPECT_EQ(LIBSIM__Set_ClockFreq_hz(nullptr, hz), 0);
  EXPECT_EQ(LIBSIM__Set_TimeBase_Frequency_hz(nullptr, hz), 0);
}

// The embedder's allocator: the C library's, recording the tags it sees.
std::map<std::string, int>* seen_tags = nullptr;
// A request for 0 bytes becomes one for 1, since malloc(0) may return null and the caller could
// take that for a failure.
void* CountingMalloc(size_t total, size_t, const char* tag, const char*, int) {
  if (seen_tags && tag) (*seen_tags)[tag]++;
  return std::malloc(total ? total : 1);
}
void* CountingCalloc(size_t total, size_t, const char* tag, const char*, int) {
  if (seen_tags && tag) (*seen_tags)[tag]++;
  return std::calloc(1, total ? total : 1);
}
void* CountingRealloc(void* p, size_t total, size_t, const char* tag, const char*, int) {
  if (seen_tags && tag) (*seen_tags)[tag]++;
  return std::realloc(p, total ? total : 1);
}
void PlainFree(void* p, const char*, int) { std::free(p); }

TEST_F(LibsimTest, TheEmbeddersAllocatorSeesEveryTag) {
  // One machine at a time: the fixture's goes first.
  LIBSIM__Destroy(lsd_);
  std::map<std::string, int> tags;
  seen_tags = &tags;
  LIBSIM__ChangeMemMgmtCalls(PlainFree, CountingMalloc, CountingCalloc, CountingRealloc);
  lsd_ = LIBSIM__Create(1);
  LIBSIM__ChangeMemMgmtCalls(nullptr, nullptr, nullptr, nullptr);
  // Cleared before the assertion below, which can leave the function at once: tags is a local, and
  // a later allocation would otherwise count into a map that no longer exists.
  seen_tags = nullptr;
  ASSERT_NE(lsd_, nullptr);
  EXPECT_EQ(tags["vLIBSIM_data"], 1);
  EXPECT_GE(tags["GenericMachine"], 1);
  EXPECT_GE(tags["ThreadState"], 1);
}

// ---------------------------------------------------------------------------
// A guest run, judged by qemu.

struct Program {
  bool ok = false;
  // Set when ok is false; the guest fixture prints it as the reason for skipping.
  std::string why;
  std::string image;
  std::map<std::string, uint64_t> symbols;  // nm: name -> address
  std::map<std::string, uint64_t> sizes;
  // Seventeen values: index 0 is the result of mix, and table word i is at index 1 + i.
  std::vector<uint64_t> qemu;  // the fold, then the table
  std::map<uint64_t, int> executed;  // qemu's executed PCs and how often
  std::map<uint32_t, std::string> mnemonics;  // objdump -d: word -> mnemonic
};

// Builds and runs the guest once per process, on the first call, and keeps the outcome in a
// function-local static. A failure is kept as well, so later tests skip with the same reason and
// do not try the tools again.
const Program& GuestProgram() {
  static const Program program = [] {
    Program p;
    const std::string gcc = FindTool("powerpc64-linux-gnu-gcc");
    const std::string nm = FindTool("powerpc64-linux-gnu-nm");
    const std::string qemu = FindTool("qemu-ppc64");
    if (gcc.empty() || nm.empty() || qemu.empty()) {
      p.why = "the cross tools or qemu-ppc64 are not installed";
      return p;
    }
    outside_tools::ScratchDir dir("libsim");
    const std::string exe = dir.file("mix");
    const std::string src = std::string(PELL_SOURCE_DIR) + "/tests/guest/libsim/mix.c";
    // The text segment address places the image at 1 MiB, inside the 4 MiB buffer, because
    // LoadSegments copies to the linked addresses and relocates nothing. The program is static and
    // has no C library, as the simulator offers neither a loader nor an operating system to the
    // guest.
    if (outside_tools::Run({gcc, "-O1", "-ffreestanding", "-fno-builtin", "-nostdlib", "-static", "-I",
                            PELL_SOURCE_DIR, "-Wl,-Ttext-segment=0x100000", "-o", exe, src},
                           dir.file("cc.out"), dir.file("cc.err")) != 0) {
      p.why = "building the guest failed: " + ReadFile(dir.file("cc.err"));
      return p;
    }
    if (outside_tools::Run({qemu, exe}, dir.file("q.out"), dir.file("q.err")) != 0) {
      p.why = "the guest failed under qemu";
      return p;
    }
    // With -singlestep each translated block holds one instruction, and nochain makes qemu log
    // every block it enters. One log line is then one executed instruction; otherwise a line could
    // cover several, and chained blocks would go by without one.
    if (outside_tools::Run({qemu, "-singlestep", "-d", "nochain,exec", "-D", dir.file("exec.log"), exe},
                           dir.file("qx.out"), dir.file("qx.err")) != 0) {
      p.why = "the traced guest failed under qemu";
      return p;
    }
    std::istringstream log(ReadFile(dir.file("exec.log")));
    for (std::string line; std::getline(log, line);) {
      // "Trace 0: 0x... [0000000000000000/<pc>/...]"
      const size_t at = line.find("[");
      const size_t slash = line.find('/', at);
      if (at == std::string::npos || slash == std::string::npos) continue;
      // Takes the 16 hex digits after the first slash inside the bracket, so
      // ".../0000000000100148/..." counts one execution of 0x100148.
      p.executed[std::stoull(line.substr(slash + 1, 16), nullptr, 16)]++;
    }
    std::istringstream q(ReadFile(dir.file("q.out")));
    for (std::string word; q >> word;) p.qemu.push_back(std::stoull(word, nullptr, 16));
    if (outside_tools::Run({nm, "-S", exe}, dir.file("nm.out"), dir.file("nm.err")) != 0) {
      p.why = "nm failed";
      return p;
    }
    std::istringstream n(ReadFile(dir.file("nm.out")));
    for (std::string line; std::getline(n, line);) {
      std::istringstream l(line);
      std::vector<std::string> w;
      for (std::string x; l >> x;) w.push_back(x);
      // nm -S prints address, size, type and name, but leaves the size out where a symbol has
      // none. The name is therefore the fourth word or the third; undefined symbols have no
      // address, give two words and are passed over.
      if (w.size() == 4) {
        p.symbols[w[3]] = std::stoull(w[0], nullptr, 16);
        p.sizes[w[3]] = std::stoull(w[1], nullptr, 16);
      } else if (w.size() == 3) {
        p.symbols[w[2]] = std::stoull(w[0], nullptr, 16);
      }
    }
    const std::string objdump = FindTool("powerpc64-linux-gnu-objdump");
    // objdump is optional: without it the mnemonics stay empty and the program still counts as
    // built, so the tests that run the guest can go on.
    if (!objdump.empty() &&
        outside_tools::Run({objdump, "-d", exe}, dir.file("od.out"), dir.file("od.err")) == 0) {
      // "  100148:\t48 00 00 00 \tb       100148 <halt>"
      std::istringstream od(ReadFile(dir.file("od.out")));
      for (std::string line; std::getline(od, line);) {
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        std::istringstream bytes(line.substr(t1 + 1, t2 - t1 - 1));
        uint32_t word = 0;
        int n = 0;
        // Joins the bytes with the first as the most significant, so "48 00 00 00" becomes
        // 0x48000000.
        for (std::string b; bytes >> b; n++) word = word << 8 | std::stoul(b, nullptr, 16);
        std::istringstream text(line.substr(t2 + 1));
        std::string mnemonic;
        // Keeps full four-byte instructions and drops directives such as .long, which objdump
        // prints for words it cannot decode. A word that occurs several times has one entry.
        if (n == 4 && text >> mnemonic && mnemonic[0] != '.') p.mnemonics[word] = mnemonic;
      }
    }
    p.image = ReadFile(exe);
    p.ok = p.qemu.size() == 17 && p.symbols.count("mix") && p.symbols.count("halt") && p.symbols.count("table");
    if (!p.ok) p.why = "unexpected guest output or symbols";
    return p;
  }();
  return program;
}

// Copies the PT_LOAD segments of the (big-endian, 64-bit) image into the
// buffer; false when a segment does not fit.
bool LoadSegments(const std::string& image, std::vector<uint8_t>& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(image.data());
  // 64 bytes is the size of the 64-bit ELF header, so the reads of its fields below stay inside
  // the image.
  if (image.size() < 64) return false;
  const uint64_t phoff = guest::ld64(p + 0x20);
  const unsigned phentsize = guest::ld16(p + 0x36), phnum = guest::ld16(p + 0x38);
  for (unsigned i = 0; i < phnum; i++) {
    const uint8_t* ph = p + phoff + static_cast<uint64_t>(i) * phentsize;
    // Checks that the whole program header entry lies in the image before any field of it is read.
    if (phoff + (i + 1ull) * phentsize > image.size()) return false;
    // Type 1 is PT_LOAD; other segments hold nothing to be placed in memory.
    if (guest::ld32(ph) != 1) continue;
    const uint64_t offset = guest::ld64(ph + 8), vaddr = guest::ld64(ph + 16);
    const uint64_t filesz = guest::ld64(ph + 32), memsz = guest::ld64(ph + 40);
    if (vaddr + memsz > bytes.size() || offset + filesz > image.size()) return false;
    std::memcpy(bytes.data() + vaddr, p + offset, filesz);
    // A segment can be larger in memory than in the file, and the rest must read as zero. With
    // 0x100 bytes in the file and 0x180 in memory, the last 0x80 are cleared here.
    std::memset(bytes.data() + vaddr + filesz, 0, memsz - filesz);
  }
  return true;
}

// Loads the guest into the buffer, registers it and readies mix(0x1234)
// with its return on halt.
class LibsimGuestTest : public LibsimTest {
 protected:
  void SetUp() override {
    LibsimTest::SetUp();
    // The skip returns from SetUp and keeps the body from running, so tests may use the program
    // without checking ok. TearDown still runs and destroys the instance made above.
    if (!prog().ok) GTEST_SKIP() << prog().why;
    ASSERT_TRUE(LoadSegments(prog().image, memory_.bytes));
    ASSERT_EQ(LIBSIM__RegisterMemory(lsd_, ReadMem, WriteMem, ResolveMem, 0, "host"), 1);
    // In this ABI the symbol of a function names a descriptor, not its code: the first doubleword
    // is the entry address and the second the TOC pointer for r2. Without r2 the guest could not
    // find its globals, table among them.
    const uint64_t descriptor = prog().symbols.at("mix");
    entry_ = guest::ld64(memory_.bytes.data() + descriptor);
    LIBSIM__SetPC(thread_, entry_);
    // The stack grows down from 0x3FFE00. The 512 bytes kept above it are for what a function
    // stores in its caller's frame, such as the saved link register.
    LIBSIM__SetGPR(thread_, 1, memory_.bytes.size() - 512);
    LIBSIM__SetGPR(thread_, 2, guest::ld64(memory_.bytes.data() + descriptor + 8));
    LIBSIM__SetGPR(thread_, 3, 0x1234);
    // Unlike mix, halt is used as a code address directly. It is a branch to itself, so a finished
    // guest stays there until a limit ends the run, and a PC equal to halt proves that mix
    // returned.
    thread_->LR.value = prog().symbols.at("halt");
    // Comes last, once the registers are set, so that the thread does not become runnable with a
    // half-made state.
    ASSERT_EQ(LIBSIM__EnableThread(thread_), 1);
  }
  static const Program& prog() { return GuestProgram(); }
  uint64_t entry_ = 0;
};

struct Fired {
  std::map<uint64_t, int> at;  // address -> count
  std::vector<uint32_t> lengths;
  std::vector<int> flags;
};

// The argument is the pointer given when the trigger was set, so each test chooses which Fired its
// triggers fill.
int Record(void* argument, ThreadState*, uint64_t address, uint32_t length, int flag) {
  auto* f = static_cast<Fired*>(argument);
  f->at[address]++;
  f->lengths.push_back(length);
  f->flags.push_back(flag);
  return 0;
}

TEST_F(LibsimGuestTest, PcTriggersFireAsOftenAsQemuExecutesThePc) {
  // nm gives the size of the code even though the symbol's address is that of the descriptor, so
  // the size is counted from entry_ and not from the symbol.
  const uint64_t size = prog().sizes.at("mix");
  ASSERT_GT(size, 0u);
  Fired fired;
  for (uint64_t pc = entry_; pc < entry_ + size; pc += 4)
    ASSERT_EQ(LIBSIM__SetCallbackTrigger_PC(lsd_, pc, Record, &fired), 1);
  LIBSIM__StepLimit(thread_, 5000);
  LIBSIM__Run(lsd_);
  ASSERT_EQ(LIBSIM__GetPC(thread_), prog().symbols.at("halt"));
  // A PC trigger is checked as the instruction before it completes, so the
  // run's first instruction (mix's entry, reached once) is not among them.
  int total = 0;
  for (uint64_t pc = entry_ + 4; pc < entry_ + size; pc += 4) {
    const auto q = prog().executed.find(pc);
    const auto f = fired.at.find(pc);
    // An address absent from either side counts as 0, so an instruction that qemu never reached
    // must not have fired here.
    EXPECT_EQ(f == fired.at.end() ? 0 : f->second, q == prog().executed.end() ? 0 : q->second)
        << std::hex << pc;
    total += f == fired.at.end() ? 0 : f->second;
  }
  // Guards against a comparison of zeros with zeros, which would pass if nothing had run.
  EXPECT_GT(total, 100);
  for (uint32_t l : fired.lengths) EXPECT_EQ(l, 4u);
  for (int f : fired.flags) EXPECT_EQ(f, 1);
}

TEST_F(LibsimGuestTest, RealReadAndWriteTriggersSeeTheArrayAccesses) {
  const uint64_t table = prog().symbols.at("table"), size = prog().sizes.at("table");
  Fired reads, writes;
  // The end address is inclusive, hence the - 1: a table of 128 bytes is watched from its first
  // byte to its byte 127.
  ASSERT_EQ(LIBSIM__SetCallbackTrigger_RealRead(lsd_, table, table + size - 1, Record, &reads), 1);
  ASSERT_EQ(LIBSIM__SetCallbackTrigger_RealWrite(lsd_, table, table + size - 1, Record, &writes), 1);
  LIBSIM__StepLimit(thread_, 5000);
  LIBSIM__Run(lsd_);
  ASSERT_EQ(LIBSIM__GetPC(thread_), prog().symbols.at("halt"));
  // The first loop stores each word once, the fold loads each once.
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(writes.at[table + 8 * i], 1) << i;
    EXPECT_EQ(reads.at[table + 8 * i], 1) << i;
  }
  // Sixteen distinct addresses, all found in the loop above, mean that no trigger fired anywhere
  // but at the start of a table word.
  EXPECT_EQ(writes.at.size(), 16u);
  EXPECT_EQ(reads.at.size(), 16u);
  for (uint32_t l : writes.lengths) EXPECT_EQ(l, 8u);
  for (int f : reads.flags) EXPECT_EQ(f, 0);

  // Cleared, they fire no more.
  LIBSIM__ClearAllBreakpoints_Real(lsd_);
  // Sends the guest through mix a second time, whose first loop stores the table again. The count
  // of 16 can stay the same only if the write trigger is really gone.
  LIBSIM__SetPC(thread_, entry_);
  thread_->LR.value = prog().symbols.at("halt");
  LIBSIM__StepLimit(thread_, 5000);
  LIBSIM__Run(lsd_);
  EXPECT_EQ(writes.lengths.size(), 16u);
}

// objdump's extended mnemonics that the simulator's disassembler prints in
// their base form (it rewrites only nop, li and mr); a branch's prediction
// hint (+/-) is left out of the comparison.
std::string BaseMnemonic(std::string m) {
  static const std::map<std::string, std::string> base = {
      {"lis", "addis"},     {"clrlwi", "rlwinm"}, {"rotlwi", "rlwinm"}, {"slwi", "rlwinm"},
      {"srwi", "rlwinm"},   {"clrldi", "rldicl"}, {"rotldi", "rldicl"}, {"srdi", "rldicl"},
      {"sldi", "rldicr"},   {"clrrdi", "rldicr"}, {"cmpw", "cmp"},      {"cmpd", "cmp"},
      {"cmplw", "cmpl"},    {"cmpld", "cmpl"},
  };
  // The hint goes first so that the lookup sees the bare name: "bdnz+" becomes "bdnz". A name that
  // is not in the table is returned as it is, while "clrlwi" becomes "rlwinm".
  if (!m.empty() && (m.back() == '+' || m.back() == '-')) m.pop_back();
  const auto b = base.find(m);
  return b == base.end() ? m : b->second;
}

TEST_F(LibsimGuestTest, DisassemblyGivesObjdumpsMnemonics) {
  // Makes sure there is something to compare, as an empty map would let the loop pass without a
  // check.
  ASSERT_GT(prog().mnemonics.size(), 40u);
  char text[DISASSEMBLY_MAX];
  for (const auto& [word, mnemonic] : prog().mnemonics) {
    // The result must be the caller's own buffer. The address given is 0 and not the word's real
    // place, so branch targets can differ from objdump's; that is why the first word of the text
    // alone is compared.
    ASSERT_EQ(LIBSIM__ThreadDisassemble(thread_, 0, word, text), text);
    std::istringstream ours(text);
    std::string first;
    ours >> first;
    EXPECT_EQ(first, BaseMnemonic(mnemonic)) << std::hex << word << ": " << text;
  }
  EXPECT_EQ(LIBSIM__ThreadDisassemble(nullptr, 0, 0x60000000, text), nullptr);
  EXPECT_TRUE(reports_.has("LIBSIM__ThreadDisassemble: called with NULL thread pointer"));
}

TEST_F(LibsimGuestTest, ACycleLimitStopsTheRun) {
  const uint64_t start = LIBSIM__GetCycleCount(lsd_);
  // The call returns the present cycle count, and the limit is counted from there. The run may
  // overshoot a little to finish what is in progress, so the end is accepted from 300 up to 309
  // cycles later.
  EXPECT_EQ(LIBSIM__CycleLimit(lsd_, 300), start);
  LIBSIM__Run(lsd_);
  const uint64_t after = LIBSIM__GetCycleCount(lsd_);
  EXPECT_GE(after, start + 300);
  EXPECT_LT(after, start + 310);
  // Each instruction takes a cycle at least; the embedder's memory is slower.
  EXPECT_GT(LIBSIM__InstCount(thread_), 100u);
  EXPECT_LE(LIBSIM__InstCount(thread_), 300u);
}

TEST_F(LibsimGuestTest, TheTimeBaseKeepsItsCountAcrossAFrequencyChange) {
  LIBSIM__CycleLimit(lsd_, 2000);
  LIBSIM__Run(lsd_);
  const uint64_t tb = LIBSIM__EXSR_Get(thread_, 9);
  const uint64_t dec = LIBSIM__EXSR_Get(thread_, 47);
  ASSERT_GT(tb, 0u);
  const uint64_t hz = LIBSIM__Get_TimeBase_Frequency_hz(thread_);
  ASSERT_GT(hz, 0u);
  // Nothing runs between the changes, so TB and DEC must read the same at every rate. A count
  // worked out anew from elapsed time and the new rate would jump, to about four times tb at hz *
  // 4. The second rate is half the original one, not half of the first change.
  for (uint64_t f : {hz * 4, hz / 2}) {
    LIBSIM__Set_TimeBase_Frequency_hz(thread_, f);
    EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 9), tb) << f;
    EXPECT_EQ(LIBSIM__EXSR_Get(thread_, 47), dec) << f;
  }
}

TEST_F(LibsimGuestTest, GuestRunMatchesQemu) {
  const Program& prog = GuestProgram();
  const uint64_t halt = prog.symbols.at("halt");
  // Returns the instructions executed so far, 0 for a fresh thread. 20000 is more than mix needs;
  // the rest is spent on the branch at halt, so the count at the end is exactly the limit.
  const uint64_t start = LIBSIM__StepLimit(thread_, 20000);
  EXPECT_EQ(start, 0u);
  LIBSIM__Run(lsd_);
  EXPECT_EQ(LIBSIM__GetPC(thread_), halt);
  EXPECT_EQ(LIBSIM__GetGPR(thread_, 3), prog.qemu[0]);
  const uint64_t table = prog.symbols.at("table");
  // Reads the table from the embedder's buffer and not through the simulator, which shows that the
  // guest's results really arrived there and in guest byte order.
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(guest::ld64(memory_.bytes.data() + table + 8 * i), prog.qemu[1 + i]) << i;
  EXPECT_GT(memory_.writes, 0);
  EXPECT_EQ(LIBSIM__InstCount(thread_), 20000u);
}

}  // namespace
