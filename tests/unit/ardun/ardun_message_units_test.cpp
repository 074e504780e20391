// The MSI controller and the mailbox, reached as the guest reaches them:
// messages through their windows on PLB5 (behind the chip's window in the
// MCM's map), control registers through the register interface by number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ardun/ardun_buses.h"
#include "common/ardun/ardun_pic.h"
#include "common/ardun/message_units.h"
#include "common/mmdevice/devices/ardun.h"
#include "common/mmdevice/maps/memory_map.h"
#include "tests/unit/devices/devices_test_support.h"

namespace {

// The window spans 2^40 bytes, exactly enough for the low 36 address bits plus the four bits that
// carry the chip address's top nibble.
constexpr uint64_t kStart = 0x10000000000ull;
constexpr uint64_t kEnd = 0x1FFFFFFFFFFull;

// Chip address 0x4000004400003000 loses its top nibble, giving 0x4400003000. The nibble 4 is then
// ORed into bits 36-39, which already hold 4 here, and adding kStart gives 0x14400003000.
uint64_t GuestAddress(uint64_t chip) { return kStart + ((chip & ~(0xFull << 60)) | ((chip >> 60) << 36)); }

// What differs between the two units, as the tests see it.
struct UnitKind {
  const char* name;
  uint64_t window;
  // Seven consecutive numbers start here: 0x6F to 0x75 for msi, 0x68 to 0x6E for mailbox. The
  // ranges adjoin, so the number just past the mailbox's last register is the MSI unit's CR.
  uint32_t first;  // the CR's number
  // Printed to stdout, with a newline added, for a message that arrives while the unit is
  // disabled. The next two texts differ in channel: the full-ring one also goes to stdout, the
  // unaligned-base one is a warning.
  const char* kept_when_disabled;
  const char* disabled_on_full;
  const char* unaligned_base;
  // The function names that the units' bad-access warnings begin with.
  const char* read_reg;
  const char* write_reg;
};
const UnitKind kKinds[] = {
    {"msi", 0x4000004400003000ull, 0x6F, "MSIC Buffer recieved. Last message was overwritten.",
     "MSIC Disabled........", "Invalid MSIC buffer address(must be aligned to 16 bytes)", "MSIC_Read_MMIO_Reg",
     "MSIC_Write_MMIO_Reg"},
    {"mailbox", 0x4000004400002000ull, 0x68, "Mailbox Buffer recieved. Last message was overwritten.",
     "Mailbox Disabled........", "Invalid Mailbox buffer address(must be aligned to 16 bytes)", "MBOX_Read_MMIO_Reg",
     "MBOX_Write_MMIO_Reg"},
};

// GoogleTest finds this by argument-dependent lookup and shows the unit's name in failure messages
// instead of dumping the struct's bytes.
void PrintTo(const UnitKind& kind, std::ostream* os) { *os << kind.name; }

// Register ids, added to the unit's first number.
enum Reg : uint32_t { CR = 0, MAH, MAL, BAH, BAL, RO, WO };

constexpr uint32_t kEnable = 1u << 31;
// The ring size is a two-bit code at bit 22, and code n means 0x8000 << n bytes, so code 1 is 64
// KiB.
constexpr uint32_t k64K = 1u << 22;
// With this bit set, the message that fills the ring also makes the unit clear its own enable bit.
constexpr uint32_t kStop = 1u << 27;
// In these tests the bit shows itself only as the "FIFO Full..." line on stdout; no source of the
// interrupt controller becomes pending.
constexpr uint32_t kFullInt = 1u << 30;
// RO and WO hold a byte offset into the ring from bit 14 up, and a message takes 16 bytes, so
// Slot(1) is 0x40000 and Slot(3) is 0xC0000. The last slot of the largest ring, 0x3FFF0 << 14 =
// 0xFFFC0000, still fits in 32 bits.
constexpr uint32_t Slot(uint32_t n) { return (n * 16) << 14; }

class MessageUnitTest : public ::testing::TestWithParam<UnitKind> {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use chip, plb5 and
  // unit without checking them again.
  void SetUp() override {
    m.machine()->ardun_present = 1;
    chip = static_cast<ARDUN*>(MemMap_Define(m.mcm(), "ARDUN", &ARDUN_MMAPI, kStart, kEnd, nullptr));
    ASSERT_NE(chip, nullptr);
    m.mcm()->ardun = chip;
    // The PLB5 bus is taken from the overflow entry of the chip's own map, and both units hang off
    // it.
    plb5 = static_cast<PLB5*>(chip->maplist->overflow->private_data);
    ASSERT_NE(plb5, nullptr);
    // Both units are viewed as MSIC_s, which lets one set of tests read the state of either.
    unit = static_cast<MSIC_s*>(std::string(GetParam().name) == "msi" ? plb5->msi : plb5->mailbox);
    ASSERT_NE(unit, nullptr);
  }
  // TearDown runs before the fixture's members are destroyed, so the MCM is still there to have
  // its pointer cleared.
  void TearDown() override { m.mcm()->ardun = nullptr; }

  const UnitKind& K() const { return GetParam(); }
  // Sends one message by writing at offset 0x10 of the unit's window, through the chip's own write
  // entry so that the buses in between are exercised too. Returns the entry's result, 1 when the
  // write was handled.
  int Message(uint64_t value, int length = 4) {
    MemMapAccess access{0, 0, m.client()};
    return ARDUN_MMAPI.write(&access, chip, GuestAddress(K().window + 0x10), value, length, 0);
  }
  // Takes one message by reading offset 0x800 of the window. The read has a side effect: it moves
  // RO on by one slot, even when the ring is empty or the unit disabled. The 0xDEAD preset would
  // show a read that stored nothing.
  uint64_t Take(int* handled = nullptr) {
    uint64_t v = 0xDEAD;
    MemMapAccess access{0, 0, m.client()};
    const int h = ARDUN_MMAPI.read(&access, chip, GuestAddress(K().window + 0x800), &v, 8, 0);
    if (handled) *handled = h;
    return v;
  }
  bool Msi() const { return std::string(K().name) == "msi"; }
  // Calls the unit's register interface directly, with the register number where an address would
  // go; the window is not involved. The result is 1 for an accepted write and 0 for a refused one,
  // and status separately reports a bad access.
  int SetReg(uint32_t number, uint64_t value, uint32_t* status = nullptr) {
    MemMapAccess access{0, 0, m.client()};
    const int r = Msi() ? msi_WRITE_MMAPI_FUNCTION(&access, unit, number, value, 4)
                        : mbox_WRITE_MMAPI_FUNCTION(&access, unit, number, value, 4);
    if (status) *status = access.status;
    return r;
  }
  // Takes an id relative to the unit's CR, unlike SetReg, which wants the full number. A failed
  // read is recorded as a test failure and the caller carries on with the value as it stands.
  uint32_t Get(uint32_t id) {
    uint64_t v = 0;
    MemMapAccess access{0, 0, m.client()};
    const int r = Msi() ? msi_READ_MMAPI_FUNCTION(&access, unit, K().first + id, &v, 4)
                        : mbox_READ_MMAPI_FUNCTION(&access, unit, K().first + id, &v, 4);
    EXPECT_EQ(r, 1) << id;
    return static_cast<uint32_t>(v);
  }
  // A 64 KiB ring at 0x44_0001_0000.
  void Enable(uint32_t extra) {
    // The base goes in before CR because alignment is checked at the moment of enabling, and the
    // base registers are locked from then on. The reset BAL of 0x2000 is not a multiple of 64 KiB,
    // so it would not do for this size. A failed ASSERT leaves only this helper, not the calling
    // test.
    ASSERT_EQ(SetReg(K().first + BAL, 0x10000), 1);
    ASSERT_EQ(SetReg(K().first + BAH, 0x44), 1);
    ASSERT_EQ(SetReg(K().first + CR, k64K | kEnable | extra), 1);
  }
  // Nothing of the interrupt controller is pending.
  void ExpectNothingRaised() {
    auto* pic = static_cast<MPIC_s*>(chip->pic);
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->state, nullptr);
    for (int i = 0; i < ARDUN_PIC_N_SOURCES; ++i)
      EXPECT_EQ(ARDUN_PIC_SourcePending(&pic->state->source[i]), 0) << "source " << i;
    for (int i = 0; i < ARDUN_PIC_N_IPI; ++i) EXPECT_EQ(ARDUN_PIC_SourcePending(&pic->state->ipi[i]), 0) << "ipi " << i;
    for (int i = 0; i < ARDUN_PIC_N_TIMERS; ++i)
      EXPECT_EQ(ARDUN_PIC_SourcePending(&pic->state->timer[i]), 0) << "timer " << i;
  }

  DeviceMachine m;
  ARDUN* chip = nullptr;
  PLB5* plb5 = nullptr;
  MSIC_s* unit = nullptr;
};

TEST_P(MessageUnitTest, StartsDisabledWithItsResetValues) {
  // Listed in the order of the Reg ids, which the loop depends on. Both units reset to the same
  // values: MAL is 0x2000 even for msi, whose window is at 0x3000.
  const uint32_t want[] = {0, 0x40000044, 0x00002000, 0x00000044, 0x00002000, 0, 0};
  for (uint32_t id = CR; id <= WO; ++id) EXPECT_EQ(Get(id), want[id]) << id;
  EXPECT_EQ(unit->state, MSGUNIT_DISABLED);
}

TEST_P(MessageUnitTest, AMessageWhileDisabledIsOverwrittenByTheNext) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Message(0x0001000A), 1);
  EXPECT_EQ(Message(0x0002000B), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(K().kept_when_disabled) + "\n" + K().kept_when_disabled + "\n");
  // WO has not moved, so the second message went into the same slot as the first.
  EXPECT_EQ(Get(WO), 0u);
  int handled = 0;
  EXPECT_EQ(Take(&handled), 0x000Bu);  // the low 16 bits, zero-extended
  EXPECT_EQ(handled, 1);
  // Taking a message advances RO even though the unit was never enabled.
  EXPECT_EQ(Get(RO), Slot(1));
  ExpectNothingRaised();
}

TEST_P(MessageUnitTest, MessagesComeOutInTheOrderWritten) {
  Enable(0);
  // The values carry bits above the low 16 to show that they are dropped: 0xFFFF1234 comes back as
  // 0x1234.
  for (uint64_t v : {0x0001000Aull, 0xFFFF1234ull, 0x7ull}) EXPECT_EQ(Message(v, 2), 1);
  EXPECT_EQ(Get(WO), Slot(3));
  for (uint64_t v : {0x000Aull, 0x1234ull, 0x7ull}) EXPECT_EQ(Take(), v);
  EXPECT_EQ(Get(RO), Slot(3));
  // An empty ring gives the slot's old content and RO runs past WO.
  Take();
  // Nothing holds RO back at WO, so a reader that takes too many messages passes the writer: RO is
  // at slot 4 with WO still at slot 3.
  EXPECT_EQ(Get(RO), Slot(4));
  EXPECT_EQ(Get(WO), Slot(3));
  ExpectNothingRaised();
}

// Register writes, in order, with what each gives and warns.
struct Step {
  uint32_t id;           // added to the first number; kBad for a number of no register
  uint32_t value;
  int result;
  const char* warning;   // "" for none; %U stands for the unit's unaligned-base text
};
// Well outside the ids 0 to 6, so it cannot be mistaken for a register; the loop turns it into the
// number just below the unit's first.
constexpr uint32_t kBad = 100;

TEST_P(MessageUnitTest, RegisterWritesFollowTheUnitsState) {
  // The steps build on each other, so their order matters. BAL accepts 0x2008 while disabled, and
  // only the enabling write finds it unaligned. 0x4000 passes the 16-byte rule but is no multiple
  // of 64 KiB or 256 KiB. A refused enable leaves the unit disabled, which is why BAL can be
  // written again afterwards. Once enabled, a CR write that still has the enable bit is refused
  // without a warning.
  const Step steps[] = {
      {BAL, 0x2008, 1, ""},
      {CR, kEnable, 0, "%U"},
      {BAL, 0x4000, 1, ""},
      {CR, k64K | kEnable, 0, "Invalid Base Address(must be aligned to 64K-fifo size-)"},
      {CR, (3u << 22) | kEnable, 0, "Invalid Base Address(must be aligned to 256K-fifo size-)"},
      {CR, k64K, 1, ""},  // without the enable bit the control word is simply stored
      {BAL, 0x10000, 1, ""},
      {CR, k64K | kEnable | (1u << 28) | (1u << 29), 0, "Either Direct or indirect interrupts can be Enabled"},
      {CR, k64K | kEnable | (1u << 29), 1, ""},
      // Enabled: only RO and a disabling CR write are taken.
      {MAH, 1, 0, "Can't set register with offset 0x%8X while device is enabled"},
      {WO, 1, 0, "Can't set register with offset 0x%8X while device is enabled"},
      {CR, kEnable, 0, ""},
      {RO, Slot(5) | 3, 1, ""},
      {kBad, 1, 1, ""},  // numbers of no register pass unseen while enabled
      {CR, 0, 1, ""},
      // Disabled again: the others are writable.
      {MAH, 0x12345678, 1, ""},
      {kBad, 1, 0, "%W: bad access at offset=0x%016llX"},
  };
  // The disabling write of 0 clears only the enable bit: CR goes from 0xA0400000 to 0x20400000,
  // keeping the size code and bit 29 from the enabling write.
  const uint32_t want_cr = k64K | (1u << 29);
  MessageCapture out;
  for (const Step& s : steps) {
    // Drops the previous step's warnings, so that the count below belongs to this step alone.
    out.clear();
    // For msi this is 0x6E, the mailbox's WO, so the step also shows that a unit does not answer
    // to its neighbour's numbers.
    const uint32_t number = s.id == kBad ? K().first - 1 : K().first + s.id;
    uint32_t status = 0;
    EXPECT_EQ(SetReg(number, s.value, &status), s.result) << number << " " << s.value;
    std::string want = s.warning;
    char buf[160];
    // The table is shared by both units, so texts that hold a unit's name or a register number are
    // filled in here.
    if (want == "%U") {
      want = K().unaligned_base;
    } else if (want.rfind("%W", 0) == 0) {
      std::snprintf(buf, sizeof buf, "%s: bad access at offset=0x%016llX", K().write_reg,
                    static_cast<unsigned long long>(number));
      want = buf;
    } else if (want.find("%8X") != std::string::npos) {
      // The number is padded with spaces to eight places: MAH of msi appears as "0x      70".
      std::snprintf(buf, sizeof buf, "Can't set register with offset 0x%8X while device is enabled", number);
      want = buf;
    }
    const std::vector<std::string> warnings = out.warnings();
    if (want.empty()) {
      EXPECT_TRUE(warnings.empty()) << number << ": " << (warnings.empty() ? "" : warnings[0]);
    } else {
      ASSERT_EQ(warnings.size(), 1u) << number;
      EXPECT_EQ(warnings[0], want);
    }
    // Only a refused number of no register sets status. A refused write to a real register leaves
    // it 0, and so does the bad number that passes while the unit is enabled.
    EXPECT_EQ(status, s.id == kBad && s.result == 0 ? 1u : 0u) << number;
  }
  EXPECT_EQ(Get(CR), want_cr);
  EXPECT_EQ(Get(MAH), 0x12345678u);
  // Still 0, so the WO write refused while enabled had no effect.
  EXPECT_EQ(Get(WO), 0u);
  EXPECT_EQ(Get(RO), Slot(5) | 3);
  EXPECT_EQ(unit->state, MSGUNIT_DISABLED);
  ExpectNothingRaised();
}

TEST_P(MessageUnitTest, AReadOfANumberOfNoRegisterIsABadAccess) {
  MessageCapture out;
  uint64_t v = 0x55;
  MemMapAccess access{0, 0, m.client()};
  // One past WO. For the mailbox this is 0x6F, the MSI unit's CR, which the mailbox must not
  // answer.
  const uint32_t number = K().first + 7;
  const int r = Msi() ? msi_READ_MMAPI_FUNCTION(&access, unit, number, &v, 4)
                      : mbox_READ_MMAPI_FUNCTION(&access, unit, number, &v, 4);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(access.status, 1u);
  // A refused read leaves the caller's value untouched.
  EXPECT_EQ(v, 0x55u);
  char want[96];
  std::snprintf(want, sizeof want, "%s: bad access at offset=0x%016llX", K().read_reg,
                static_cast<unsigned long long>(number));
  ASSERT_EQ(out.warnings().size(), 1u);
  EXPECT_EQ(out.warnings()[0], want);
}

// A full 64 KiB ring: 4096 messages bring WO round to RO.
struct FullCase {
  const char* what;
  // Bits passed to Enable on top of the size code and the enable bit.
  uint32_t cr;
  // Whether the filling message prints "FIFO Full...".
  bool full_line;
  // Whether the filling message turns the unit off.
  bool disables;
};
const FullCase kFull[] = {
    {"goes on, quiet", 0, false, false},
    {"goes on, says so", kFullInt, true, false},
    {"stops, quiet", kStop, false, true},
    {"stops, says so", kStop | kFullInt, true, true},
};

TEST_P(MessageUnitTest, AFullRingGoesOnOrStops) {
  for (const FullCase& c : kFull) {
    SCOPED_TRACE(c.what);
    // The rounds share one unit, and the previous one may have left it enabled. Disabling comes
    // first because WO refuses writes until then.
    SetReg(K().first + CR, 0);
    SetReg(K().first + RO, 0);
    SetReg(K().first + WO, 0);
    Enable(c.cr);
    testing::internal::CaptureStdout();
    // These fill slots 0 to 4094 and leave WO at Slot(4095), one message short of full, so nothing
    // may be printed yet.
    for (int i = 0; i < 4095; ++i) ASSERT_EQ(Message(i), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // The 4096th message brings the offset to 65536, which wraps to 0 and meets RO. The value
    // 0x4095 is only a marker.
    EXPECT_EQ(Message(0x4095), 1);
    std::string want;
    if (c.full_line) want += "FIFO Full...\n";
    if (c.disables) want += std::string(K().disabled_on_full) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    // Equal offsets also describe an empty ring, so the registers alone do not tell a full ring
    // from an empty one.
    EXPECT_EQ(Get(WO), Get(RO));
    // Stopping removes the enable bit and leaves the rest of CR as configured.
    EXPECT_EQ(Get(CR), k64K | c.cr | (c.disables ? 0 : kEnable));
    EXPECT_EQ(unit->state, c.disables ? MSGUNIT_DISABLED : MSGUNIT_ENABLED);
    // The next message goes on past RO, or is kept at WO while disabled.
    testing::internal::CaptureStdout();
    // Either way the message lands in slot 0, over the oldest unread one. An enabled unit then
    // moves WO to slot 1, while a disabled one leaves it at 0. RO is still 0, so the next take
    // returns 0x4096 in both cases.
    EXPECT_EQ(Message(0x4096), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.disables ? std::string(K().kept_when_disabled) + "\n" : std::string());
    EXPECT_EQ(Get(WO), c.disables ? 0u : Slot(1));
    EXPECT_EQ(Take(), 0x4096u);
  }
  // This holds even after the rounds that set kFullInt.
  ExpectNothingRaised();
}

TEST_P(MessageUnitTest, RingSizesWrapTheOffsets) {
  struct Case {
    uint32_t code;
    uint32_t bytes;
  };
  const Case cases[] = {{0, 0x8000}, {1, 0x10000}, {2, 0x20000}, {3, 0x40000}};
  for (const Case& c : cases) {
    // BAH, BAL and WO below can be written only while the unit is disabled, and the previous size
    // left it enabled.
    SetReg(K().first + CR, 0);
    ASSERT_EQ(SetReg(K().first + BAH, 0x44), 1);
    // A low base of 0 is aligned for the four ring sizes.
    ASSERT_EQ(SetReg(K().first + BAL, 0), 1);
    // Puts WO at the ring's last slot with marker bits below the offset. For 32 KiB that is 0x7FF0
    // << 14 | 0x2A = 0x1FFC002A, and one message must wrap it to 0x2A. WO then also meets RO at 0,
    // but without the stop bit the unit stays enabled.
    ASSERT_EQ(SetReg(K().first + WO, ((c.bytes - 16) << 14) | 0x2A), 1);
    ASSERT_EQ(SetReg(K().first + CR, (c.code << 22) | kEnable), 1) << c.code;
    EXPECT_EQ(Message(1), 1);
    EXPECT_EQ(Get(WO), 0x2Au) << c.code;  // wrapped, the low bits kept
  }
}

// The lambda puts the unit's name in place of an index at the end of the test names; GoogleTest
// needs such names to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Units, MessageUnitTest, ::testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<UnitKind>& info) { return std::string(info.param.name); });

TEST(MessageUnits, AWindowOfAnotherSizeIsWarnedAboutAndFixed) {
  MessageCapture out;
  // Start and end are both wrong for the unit. It warns once and then uses its own 0x1000-byte
  // window instead of the values passed.
  auto* unit = static_cast<MSIC_s*>(msi_INIT_MMAPI_FUNCTION("msic", nullptr, nullptr, 0x40000044, 8191));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->start, 0x4000004400003000ull);
  EXPECT_EQ(unit->end, 0x4000004400003FFFull);
  ASSERT_EQ(out.warnings().size(), 1u);
  EXPECT_EQ(out.warnings()[0],
            "msi_INIT_MMAPI_FUNCTION: MMIO Address Space does not conform to Ardun Specs (start = 0x40000044, end = "
            "0x1fff. Size should be 0x1000 bytes)");
  msi_QUIT_MMAPI_FUNCTION(unit);
}

// Each unit has a ring of its own: two chips' units (or a self-test's
// unit beside a live one) never see each other's messages, and quitting one
// leaves the other's ring as it was.
TEST(MessageUnits, EveryUnitKeepsItsOwnRing) {
  struct Kind {
    const char* name;
    void* (*init)(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t);
    void (*quit)(void*);
    // The unit's own window entry. Called directly, it takes the unit as its handle and an offset
    // into the window as the address, so no chip or bus is needed.
    MMAPIentry_s* window;
    uint64_t start;
  };
  const Kind kinds[] = {
      {"msi", msi_INIT_MMAPI_FUNCTION, msi_QUIT_MMAPI_FUNCTION, &ARDUN_msi_MMAPI, 0x4000004400003000ull},
      {"mailbox", mbox_INIT_MMAPI_FUNCTION, mbox_QUIT_MMAPI_FUNCTION, &ARDUN_mailbox_MMAPI, 0x4000004400002000ull},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    testing::internal::CaptureStdout();  // the units are disabled: each message says it was kept
    // Both units exist before either is written. Each message goes to slot 0 of a disabled unit,
    // so with a common ring 0x2222 would replace 0x1111.
    void* a = k.init(k.name, nullptr, nullptr, k.start, k.start + 0xFFF);
    void* b = k.init(k.name, nullptr, nullptr, k.start, k.start + 0xFFF);
    ASSERT_TRUE(a && b);
    MemMapAccess access{0, 0, nullptr};
    EXPECT_EQ(k.window->write(&access, a, 0x10, 0x1111, 4, 0), 1);
    EXPECT_EQ(k.window->write(&access, b, 0x10, 0x2222, 4, 0), 1);
    uint64_t v = 0;
    EXPECT_EQ(k.window->read(&access, a, 0x800, &v, 8, 0), 1);
    EXPECT_EQ(v, 0x1111u);
    // Quitting the first unit before reading the second shows that the second's ring outlives it.
    k.quit(a);
    EXPECT_EQ(k.window->read(&access, b, 0x800, &v, 8, 0), 1);
    EXPECT_EQ(v, 0x2222u);
    k.quit(b);
    // The text is not needed, but the capture has to be ended: GoogleTest allows one stdout
    // capture at a time, and the next round starts another.
    testing::internal::GetCapturedStdout();
  }
}

TEST(MessageUnits, BitSpecifications) {
  struct Case {
    const char* text;
    uint32_t want;
  };
  // A specification is a list of bit:value pairs, each value shifted left by its bit and ORed into
  // the result. "22:1,1" sets bit 22, then reads the bare 1 as bit 1 with the value 1 carried
  // over, giving 0x00400002.
  const Case cases[] = {
      {"0:10", 10},
      {"0:32767", 32767},
      {"22:0,31:1", 0x80000000u},
      {"22:1,31:1,27:1", (1u << 22) | (1u << 31) | (1u << 27)},
      {"22:1,1", (1u << 22) | (1u << 1)},  // a bare bit takes the value before it
      {"22:1,1,31:1,27:1,30:1", (1u << 22) | 2u | (1u << 31) | (1u << 27) | (1u << 30)},
      {"3:1,,", 1u << 3},                   // empty pairs repeat the one before
      {"40:1", 0},                          // bits from 32 on give nothing
      {"30:3", 0xC0000000u},                // what is shifted out is lost
      {"30:0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MSIC_ParseBitSpec(c.text), c.want) << c.text;
}

TEST(MessageUnits, RegisterPrints) {
  struct Case {
    bool msi;
    const char* want;
  };
  // 0x98400000 has bits 31, 28, 27 and 22 set, printed as enabled, indirect interrupt on, stop on
  // full and size code 1. Bits 29 and 30 are clear and print as 0. The registers not set below
  // print their reset values.
  const Case cases[] = {
      {true,
       "\n-----------MSIC_CR   = 0x98400000    MSIC_MSICSize   = 0x       1    MSIC_StopIncOnFF   = 0x       1\n "
       "MSIC_IndirectIntEn   = 0x       1    MSIC_DirectIntEn   = 0x       0    MSIC_FifoFullIntEn   = 0x       0"
       "    MSIC_CR_E   = 0x       1n\nMSIC_MAH   = 0x40000044\nMSIC_MAL   = 0x    2000\nMSIC_BAH   = 0x      44\n"
       "MSIC_BAL   = 0x    2000\nMSIC_RO   = 0x      20\nMSIC_WO   = 0x      30\n\n"},
      {false,
       "\n-----------MBOX_CR   = 0x98400000    MBOX_MailboxSize   = 0x       1    MBOX_StopIncOnFF   = 0x       1\n "
       "MBOX_IndirectIntEn   = 0x       1    MBOX_DirectIntEn   = 0x       0    MBOX_FifoFullIntEn   = 0x       0"
       "    MBOX_CR_E   = 0x       1n\nMBOX_MAH   = 0x40000044\nMBOX_MAL   = 0x    2000\nMBOX_BAH   = 0x      44\n"
       "MBOX_BAL   = 0x    2000\nMBOX_RO   = 0x      20\nMBOX_WO   = 0x      30\n\n"},
  };
  for (const Case& c : cases) {
    MBOX_s unit{};
    MSIC_Reset(&unit);
    unit.CR = 0x98400000;
    // The print shows the offset without the 14 bits below it, so 0x80005 comes out as 20 and the
    // 5 is not seen.
    unit.RO = Slot(2) | 5;
    unit.WO = Slot(3);
    testing::internal::CaptureStdout();
    if (c.msi)
      MSIC_PrintRegs(&unit);
    else
      MBOX_PrintRegs(&unit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
  }
}

}  // namespace

namespace {

// The verdicts of a self-test's output, in order.
std::vector<std::string> Verdicts(const std::string& out) {
  // A verdict counts only directly after a newline and a tab. Both words have six letters, so six
  // characters are compared, and other indented lines such as "Setting register" are passed over.
  std::vector<std::string> v;
  for (size_t at = out.find("\n\t"); at != std::string::npos; at = out.find("\n\t", at + 2)) {
    const std::string word = out.substr(at + 2, 6);
    if (word == "PASSED" || word == "FAILED") v.push_back(word);
  }
  return v;
}

const std::string kRule = "+******************************************************************************+";

TEST(MessageUnits, TheMsiSelfTestRunsItsBuiltInCases) {
  MessageCapture warnings;
  testing::internal::CaptureStdout();
  const int all = MSIC_RunSelfTest();
  const std::string out = testing::internal::GetCapturedStdout();
  // The result is 1 only if no case fails, and two of the built-in ones do.
  EXPECT_EQ(all, 0);
  // The invalid configuration fails, and so does the last case, which writes
  // WO while the unit is enabled.
  const std::vector<std::string> want = {"FAILED", "PASSED", "PASSED", "PASSED",
                                         "PASSED", "PASSED", "PASSED", "FAILED"};
  EXPECT_EQ(Verdicts(out), want);
  // rfind with position 0 matches only at the start, so this is a prefix test. 0x73 is the MSI
  // unit's BAL, the first register the test sets.
  EXPECT_EQ(out.rfind(kRule + "\n| MSIC Testing                                                                 |\n" + kRule +
                          "\n\tSetting register at offset 0x      73\n",
                      0),
            0u);
  EXPECT_NE(out.find("\tError setting register at offset 0x      6F\n\n\tFAILED\n" + kRule + "\n"), std::string::npos);
  // The address is printed in decimal: 292057841664 is 0x4400010000, BAH 0x44 with BAL 0x10000.
  EXPECT_NE(out.find("\tChecking memory at address 292057841664\n"), std::string::npos);
  // 0x75 is the MSI unit's WO, the write that is refused while enabled.
  EXPECT_NE(out.find("\tError setting register at offset 0x      75\n"), std::string::npos);
  const std::string done = "| MSIC Testing Done!                                                           |\n" + kRule + "\n";
  EXPECT_EQ(out.substr(out.size() - done.size()), done);
  // The size warning of the test's own unit, and the unaligned base.
  ASSERT_GE(warnings.warnings().size(), 2u);
  EXPECT_EQ(warnings.warnings()[0].rfind("msi_INIT_MMAPI_FUNCTION: MMIO Address Space does not conform", 0), 0u);
  EXPECT_EQ(warnings.warnings()[1], "Invalid MSIC buffer address(must be aligned to 16 bytes)");
}

class MailboxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char name[] = "/tmp/mbox_tests_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the name is needed; Write and the self-test open the file by path.
    close(fd);
    path = name;
    // The self-test takes the path of its case file from this variable.
    setenv("PELL_MBOX_TESTS", path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELL_MBOX_TESTS");
    std::remove(path.c_str());
  }
  // Mode "w" empties the file first, so a loop can write one case after another without leftovers.
  void Write(const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string path;
};

TEST_F(MailboxFileTest, CasesComeFromTheFile) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> verdicts;
    const char* shows;  // a piece of the output
  };
  // A case is "test:", a step count, the steps and "end;". A step reads
  // kind:target;value;repeat;bits, and a value of -1 means the bits field supplies it. Kind 0 sets
  // a register by decimal number, so 108 is 0x6C, the mailbox's BAL, and 104 its CR; target 7
  // sends a message. Kind 1 checks memory at target << 32 plus value: 68 and 65536 give
  // 0x4400010000. Kind 3 ends the case, so the bad register 999 after it is not reached.
  const Case cases[] = {
      {"a message into the ring and its check",
       "test:\n5\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;-1;1;0:77\n1:68;65536;1;0:77\nend;\n",
       {"PASSED"}, "\tChecking memory at address 292057841664\n"},
      {"a check that does not match",
       "test:\n5\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;5;1;x\n1:0;16;2;0:6\nend;\n",
       {"FAILED"}, "\tError: Memory at address 0x10 not matching expected value\n"},
      {"an unaligned ring base, then a case that stops at kind 3",
       "test:\n2\n0:108;8200;1;x\n0:104;-1;1;31:1\nend;\ntest:\n3\n3:\n0:999;1;1;x\nend;\n",
       {"FAILED", "PASSED"}, "\tError setting register at offset 0x      68\n"},
      {"a case cut off by the end of the file does not run",
       "test:\n2\n0:108;65536;1;x\nend;\ntest:\n2\n0:108;65536;1;x\n",
       {"PASSED"}, "| MBOX Testing Done!"},
      // A check reads the slot its address names in the ring at BAH:BAL,
      // then the next slot at each repeat.
      {"two messages checked slot by slot",
       "test:\n6\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;-1;2;0:77\n1:68;65536;2;0:77\n"
       "1:68;65552;1;0:77\nend;\n",
       {"PASSED"}, "\tChecking memory at address 292057841680\n"},
      {"a check of a slot no message reached",
       "test:\n5\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;-1;1;0:77\n1:68;65552;1;0:77\nend;\n",
       {"FAILED"}, "\tError: Memory at address 0x4400010010 not matching expected value\n"},
      {"a check before the ring's base",
       "test:\n5\n0:108;65536;1;x\n0:107;68;1;x\n0:104;-1;1;22:1,31:1\n0:7;-1;1;0:77\n1:68;65520;1;0:77\nend;\n",
       {"FAILED"}, "\tError: Memory at address 0x440000fff0 not matching expected value\n"},
      {"lines past the declared steps are dropped",
       "test:\n1\n0:108;65536;1;x\n0:999;1;1;x\nend;\n",
       {"PASSED"}, "\tSetting register at offset 0x      6C\n\n\tPASSED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file);
    MessageCapture warnings;
    testing::internal::CaptureStdout();
    MBOX_RunSelfTest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Verdicts(out), c.verdicts);
    // The verdict alone could come from another step, so a line of the output is matched too.
    EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    EXPECT_EQ(out.rfind(kRule + "\n| MBOX Testing                                                                 |\n" + kRule, 0),
              0u);
  }
}

// Declared step counts out of range are refused (the case does not run
// and the self-test fails); step lines past the declared count are ignored,
// each with a warning, and never overflow the steps.
TEST_F(MailboxFileTest, StepCountsAreBoundedAndExtraStepsWarn) {
  struct Case {
    const char* what;
    const char* file;
    // 1 only when no case was refused or failed; surplus step lines do not count against it.
    int result;
    std::vector<std::string> verdicts;
    std::vector<std::string> warnings;
  };
  // The first two inputs sit on either side of the accepted range. A refused case still has its
  // lines read up to "end;", without a warning for its steps, so a later case runs normally but
  // cannot bring the result back to 1.
  const Case cases[] = {
      {"a negative count", "test:\n-3\n0:108;65536;1;x\nend;\n", 0, {},
       {"MBOX test file: step count -3 out of range (0 to 65536), case not run"}},
      {"an oversized count", "test:\n2147483647\n0:108;65536;1;x\nend;\n", 0, {},
       {"MBOX test file: step count 2147483647 out of range (0 to 65536), case not run"}},
      {"a refused case, then one that runs",
       "test:\n-1\nend;\ntest:\n1\n0:108;65536;1;x\nend;\n", 0, {"PASSED"},
       {"MBOX test file: step count -1 out of range (0 to 65536), case not run"}},
      {"two lines past the declared one",
       "test:\n1\n0:108;65536;1;x\n0:999;1;1;x\n0:999;1;1;x\nend;\n", 1, {"PASSED"},
       {"MBOX test file: step beyond the declared 1 ignored", "MBOX test file: step beyond the declared 1 ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file);
    MessageCapture warnings;
    testing::internal::CaptureStdout();
    const int result = MBOX_RunSelfTest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Verdicts(out), c.verdicts);
    std::vector<std::string> got;
    // Only the file reader's own warnings are compared; others raised during the run are left out.
    for (const std::string& w : warnings.warnings())
      if (w.rfind("MBOX test file:", 0) == 0) got.push_back(w);
    EXPECT_EQ(got, c.warnings);
  }
}

// Without the setting there is no case file: no built-in name is tried.
TEST_F(MailboxFileTest, WithoutTheSettingNoFileIsRead) {
  // SetUp has set the variable and created the file, so the file is still there and only the
  // setting is gone.
  unsetenv("PELL_MBOX_TESTS");
  EXPECT_EQ(MBOX_TestFilePath(), nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(MBOX_RunSelfTest(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tError reading test file"), std::string::npos) << out;
}

TEST_F(MailboxFileTest, AFileThatCannotBeOpenedRunsNoCase) {
  // The variable now names a file that does not exist, which is a different path from having no
  // setting.
  std::remove(path.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(MBOX_RunSelfTest(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(Verdicts(out).empty());
  // No newline comes between the error and the closing banner, so the two are matched as one
  // string.
  EXPECT_NE(out.find("\tError reading test file| MBOX Testing Done!"), std::string::npos) << out;
}

}  // namespace
