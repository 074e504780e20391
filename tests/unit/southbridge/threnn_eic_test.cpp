// The Threnn external interrupt controller: its reset state, line requests
// from source edges, level groups and the mask level, the interrupt packets
// it sends (and offers again when the chip refuses one), and its FPGA-layout
// enable, status and destination registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/message_capture.h"
#include "tests/unit/southbridge/threnn_test_support.h"

using pell_test::MessageCapture;
using sb_test::FakeChip;
using sb_test::ThrennRig;

namespace {

constexpr uint64_t kEic = 0x8000;
constexpr uint64_t SettingA(uint32_t n) { return kEic + 0x200 + 8 * n; }
constexpr uint64_t SettingB(uint32_t n) { return kEic + 0x204 + 8 * n; }
constexpr uint64_t kMaskLevel = kEic + 0x84, kPendingA = kEic + 0x100, kPendingB = kEic + 0x104;
constexpr uint64_t kPacketsA = kEic + 0x400, kPacketsB = kEic + 0x404, kStatus = kEic + 0x144;
constexpr uint64_t kLevelD = kEic + 0x15C;

uint64_t Read(ThrennRig& rig, uint64_t address) {
  uint64_t v = ~0ull;
  EXPECT_EQ(rig.Read(address, 4, &v), 1) << std::hex << address;
  return v;
}

// The interrupt word of a packet for destination, class and priority.
uint64_t Word(uint32_t dest, uint32_t klass, uint32_t priority) {
  return (uint64_t{dest} << 32) | (uint64_t{klass} << 40) | (uint64_t{priority} << 24);
}

TEST(ThrennEic, ResetState) {
  struct Case {
    uint32_t major, minor;
    bool preset;  // lines 51 to 54 set, detection and packet output on
  };
  const Case cases[] = {{0, 0, true}, {0, 1, false}, {0, 2, false}};
  for (const Case& c : cases) {
    ThrennRig rig(c.major, c.minor);
    ASSERT_NE(rig.part(), nullptr);
    for (uint32_t n = 50; n <= 55; ++n) {
      const bool set = c.preset && n >= 51 && n <= 54;
      EXPECT_EQ(Read(rig, SettingA(n)), set ? 0x0007000Eu : 0u) << n;
      EXPECT_EQ(Read(rig, SettingB(n)), set ? 0x00020000u : 0u) << n;
    }
    EXPECT_EQ(Read(rig, kStatus), 0x00010013u);
    EXPECT_EQ(Read(rig, kEic + 0x4), c.preset ? 1u : 0u);
    EXPECT_EQ(Read(rig, kEic + 0x444), c.preset ? 1u : 0u);
    EXPECT_EQ(Read(rig, kEic + 0x150), 0x00010001u);  // levels 7 and 6 empty
  }
}

TEST(ThrennEic, AnEnabledSourceSendsOnePacket) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  rig.Attach(&chip);
  threnn_eic* eic = &rig.part()->eic;
  // An IDE interrupt on pin 1: line 7 with sources 0b11, line 51 with 0b10,
  // before any source is enabled: states change, nothing is requested.
  threnn_eic_rising_edge(eic, 7, 3);
  threnn_eic_rising_edge(eic, 51, 2);
  EXPECT_EQ(eic->lines[7].state, 3u);
  EXPECT_EQ(eic->lines[51].state, 2u);
  EXPECT_EQ(Read(rig, kPendingA), 0u);
  EXPECT_TRUE(chip.sent.empty());
  threnn_eic_falling_edge(eic, 51, 2);
  // Line 51 with source 1 enabled: the next edge requests it.
  ASSERT_EQ(rig.Write(SettingA(51), 4, 0x2007000E), 1);
  threnn_eic_rising_edge(eic, 51, 2);
  EXPECT_EQ(Read(rig, kPendingA), 1u << 19);
  EXPECT_EQ(Read(rig, kPendingB), 0u);
  ASSERT_EQ(chip.sent.size(), 1u);
  EXPECT_EQ(chip.sent[0].command.type, IOIF_CMD_INTERRUPT);
  EXPECT_EQ(chip.sent[0].command.address, Word(0x0E, 2, 0));
  EXPECT_EQ(chip.sent[0].command.length, 0u);
  EXPECT_EQ(Read(rig, kPacketsA), 0u);  // sent
  // Level 7 selected, its group holding line 51 (shown as 51 & 0x2F), no packet pending.
  EXPECT_EQ(Read(rig, kStatus), 0x23000713u);
  // A second edge of the same source changes nothing.
  threnn_eic_rising_edge(eic, 51, 2);
  EXPECT_EQ(chip.sent.size(), 1u);
  EXPECT_EQ(threnn_eic_source_active(eic, 51, 2), 1);
  EXPECT_EQ(threnn_eic_source_active(eic, 51, 1), 0);
  // The falling edge clears the request; a new one sends again.
  threnn_eic_falling_edge(eic, 51, 2);
  EXPECT_EQ(Read(rig, kPendingA), 0u);
  threnn_eic_rising_edge(eic, 51, 2);
  EXPECT_EQ(chip.sent.size(), 2u);
}

TEST(ThrennEic, ARefusedPacketStaysPendingAndIsOfferedAgain) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  rig.Attach(&chip);
  chip.accept = 0;
  ASSERT_EQ(rig.Write(SettingA(52), 4, 0x1007000E), 1);
  threnn_eic_rising_edge(&rig.part()->eic, 52, 1);
  ASSERT_EQ(chip.sent.size(), 1u);
  EXPECT_EQ(Read(rig, kPacketsA), 1u << 20);
  chip.accept = 1;
  // The next events pass (a mask level write) offers it again.
  ASSERT_EQ(rig.Write(kMaskLevel, 4, 0), 1);
  ASSERT_EQ(chip.sent.size(), 2u);
  EXPECT_EQ(chip.sent[1].command.address, Word(0x0E, 2, 0));
  EXPECT_EQ(Read(rig, kPacketsA), 0u);
}

TEST(ThrennEic, LevelsAndTheMaskLevel) {
  struct Case {
    uint32_t mask;
    uint32_t selected;
  };
  // Requests at levels 3 and 5 (lines 10 and 20) and 7 (line 40).
  const Case cases[] = {{0, 7}, {6, 7}, {7, 0}, {9, 0}};
  for (const Case& c : cases) {
    ThrennRig rig(0, 1);  // no presets
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    threnn_eic* eic = &rig.part()->eic;
    ASSERT_EQ(rig.Write(kEic + 0x4, 4, 1), 1);
    ASSERT_EQ(rig.Write(kEic + 0x444, 4, 1), 1);
    ASSERT_EQ(rig.Write(SettingA(10), 4, 0x10030001), 1);
    ASSERT_EQ(rig.Write(SettingA(20), 4, 0x10050002), 1);
    ASSERT_EQ(rig.Write(SettingA(40), 4, 0x10070003), 1);
    ASSERT_EQ(rig.Write(kMaskLevel, 4, 7), 1);  // nothing selected while the lines rise
    for (uint32_t n : {10u, 20u, 40u}) threnn_eic_rising_edge(eic, n, 1);
    chip.sent.clear();
    ASSERT_EQ(rig.Write(kMaskLevel, 4, c.mask), 1);
    EXPECT_EQ(eic->selected, c.selected) << c.mask;
    EXPECT_EQ((Read(rig, kStatus) >> 8) & 0xFF, c.selected) << c.mask;
    if (c.selected == 7) {
      ASSERT_EQ(chip.sent.size(), 1u) << c.mask;
      EXPECT_EQ(chip.sent[0].command.address, Word(3, 0, 0));
    } else {
      EXPECT_TRUE(chip.sent.empty()) << c.mask;  // level 0's group is empty
    }
  }
  // Mask level 0 with requests at levels 3 and 5 only selects level 5.
  ThrennRig rig(0, 1);
  ASSERT_NE(rig.part(), nullptr);
  threnn_eic* eic = &rig.part()->eic;
  ASSERT_EQ(rig.Write(kEic + 0x4, 4, 1), 1);
  ASSERT_EQ(rig.Write(SettingA(10), 4, 0x10030001), 1);
  ASSERT_EQ(rig.Write(SettingA(20), 4, 0x10050002), 1);
  for (uint32_t n : {10u, 20u}) threnn_eic_rising_edge(eic, n, 1);
  ASSERT_EQ(rig.Write(kMaskLevel, 4, 0), 1);
  EXPECT_EQ(eic->selected, 5u);
}

TEST(ThrennEic, GroupStatusMasksTheLineWith0x2F) {
  ThrennRig rig(0, 1);
  ASSERT_NE(rig.part(), nullptr);
  FakeChip chip;
  chip.accept = 0;  // the packet stays pending
  rig.Attach(&chip);
  threnn_eic* eic = &rig.part()->eic;
  ASSERT_EQ(rig.Write(kEic + 0x4, 4, 1), 1);
  ASSERT_EQ(rig.Write(kEic + 0x444, 4, 1), 1);
  ASSERT_EQ(rig.Write(SettingA(20), 4, 0x10010000), 1);  // level 1
  threnn_eic_rising_edge(eic, 20, 1);
  // Pinned: line 20 shows as 20 & 0x2F = 4.
  EXPECT_EQ(Read(rig, kLevelD), 0x04020000u);
  EXPECT_EQ(Read(rig, kStatus), 0x04020113u);
}

TEST(ThrennEic, ASettingThatNoLongerCoversTheActiveSourcesClearsTheRequest) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  threnn_eic* eic = &rig.part()->eic;
  ASSERT_EQ(rig.Write(SettingA(53), 4, 0x2007000E), 1);
  threnn_eic_rising_edge(eic, 53, 2);
  EXPECT_EQ(Read(rig, kPendingA), 1u << 21);
  // Source 0 enabled instead of source 1.
  ASSERT_EQ(rig.Write(SettingA(53), 4, 0x1007000E), 1);
  EXPECT_EQ(Read(rig, kPendingA), 0u);
  // Enabling source 1 again requests the line once more.
  ASSERT_EQ(rig.Write(SettingA(53), 4, 0x2007000E), 1);
  EXPECT_EQ(Read(rig, kPendingA), 1u << 21);
}

TEST(ThrennEic, LinesOf64AndAboveAreIgnored) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  threnn_eic* eic = &rig.part()->eic;
  const threnn_eic before = *eic;
  for (uint32_t n : {64u, 65u, 1000u, 0xFFFFFFFFu}) {
    threnn_eic_rising_edge(eic, n, 0xF);
    threnn_eic_falling_edge(eic, n, 0xF);
    EXPECT_EQ(threnn_eic_source_active(eic, n, 0xF), 0) << n;
  }
  EXPECT_EQ(std::memcmp(&before, eic, sizeof before), 0);
}

TEST(ThrennEic, FpgaEnableStatusAndDestination) {
  struct Case {
    uint32_t minor;
    uint64_t enable, status, dest;
    uint32_t size;
    uint32_t bit;
  };
  const Case cases[] = {{1, 0xF8040000, 0xF8040010, 0xF8000020, 1, 0x80}, {0, 0xF8040000, 0xF8040004, 0xF8000020, 4, 1}};
  for (const Case& c : cases) {
    ThrennRig rig(1, c.minor);
    ASSERT_NE(rig.part(), nullptr);
    FakeChip chip;
    rig.Attach(&chip);
    threnn_eic* eic = &rig.part()->eic;
    uint64_t v = ~0ull;
    ASSERT_EQ(rig.Read(c.enable, c.size, &v), 1);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(rig.Write(c.enable, c.size, c.bit), 1);
    EXPECT_EQ(eic->lines[51].a, 0x2007000Eu) << c.minor;
    ASSERT_EQ(rig.Read(c.enable, c.size, &v), 1);
    EXPECT_EQ(v, c.bit);
    threnn_eic_rising_edge(eic, 51, 2);
    ASSERT_EQ(rig.Read(c.status, c.size, &v), 1);
    EXPECT_EQ(v, c.bit);
    EXPECT_EQ(chip.sent.size(), 1u) << c.minor;
    // The destination register rewrites line 7's destination.
    ASSERT_EQ(rig.Write(c.dest, 4, 0x0000020F), 1);
    EXPECT_EQ(eic->lines[7].a & 0xFF, (0x0Fu & 0x7F) | (0x10u << 2));
    ASSERT_EQ(rig.Read(c.dest, 4, &v), 1);
    EXPECT_EQ(v, 0x20Fu);
    ASSERT_EQ(rig.Write(c.enable, c.size, 0), 1);
    EXPECT_EQ(eic->lines[51].a, 0x0007000Eu) << c.minor;
  }
}

TEST(ThrennEic, RefusedRegisters) {
  ThrennRig rig;
  ASSERT_NE(rig.part(), nullptr);
  const uint64_t refused[] = {kEic + 0x0C0, kEic + 0x408, kEic + 0x454, kEic + 0x484, kEic + 0x508, kEic + 0x000,
                              kEic + 0x600};
  for (uint64_t address : refused) {
    MessageCapture quiet;
    uint64_t v = 0;
    EXPECT_EQ(rig.Write(address, 4, 1), 0) << std::hex << address;
    EXPECT_EQ(rig.Read(address, 4, &v), 0) << std::hex << address;
  }
  MessageCapture quiet;
  EXPECT_EQ(rig.Write(kPendingA, 4, 1), 0);          // read-only
  EXPECT_EQ(rig.Write(SettingA(1), 2, 1), 0);         // 4 bytes only
  EXPECT_EQ(rig.part()->eic.lines[1].a, 0u);
}

}  // namespace
