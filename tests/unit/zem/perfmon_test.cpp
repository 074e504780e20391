// The chip's performance monitor: HID enables attach signal groups to the
// trace bus on first-revision chips, the pervasive controls select them to
// counters, and the counting obeys enable, width, saturation, freeze and
// privilege.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"

using pell_test::MachineRig;
using pell_test::MessageCapture;

namespace {

constexpr int kFpBusy0 = 4;
constexpr uint32_t kPmControl = 201, kPm0_4 = 203, kPm0Control = 208;
constexpr uint64_t kEnable = 1ull << 31, kSaturate = 1ull << 30, kHalf0 = 1ull << 24, kFreeze = 1ull << 20;

// A one-processor machine of the given chip version with its monitor.
class PerfRig : public MachineRig {
 public:
  explicit PerfRig(const char* version) : MachineRig("m", {{"processor/chip_version", version}}) {}
  ZEM_VORN* chip() const { return machine()->mcms[0]->chip; }
  ZEM_Perfmon* pm() const { return chip()->perfmon; }
  uint64_t& reg(uint32_t id) const { return *PMD_Register(chip()->pervasive_area, id); }
  // HID5 bits 48..51 set: the FP and VMX busy signals on words 0 and 2.
  void AttachFpVmx() const {
    cpu()->HID5.value = 1ull << 48;
    PerfCtrs_HIDChanged(&cpu()->threads[0]);
  }
  // PM0 selects PPU_FP_BUSY_THRD0 (bit 0, word 0) under the given control.
  void SelectFp(uint64_t control) const {
    reg(kPm0Control) = 0x20;
    reg(kPmControl) = control;
    PerfCtrs_Select(chip());
  }
};

TEST(ZemPerfmon, RecordStartsResetWithItsNamedSignals) {
  PerfRig rig("DD3.0");
  ZEM_Perfmon* pm = rig.pm();
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->signals[0].name, nullptr);
  EXPECT_EQ(pm->signals[1].bit, PERF_NO_BIT);
  EXPECT_STREQ(pm->signals[2].name, "INST_COMMIT_THRD0");
  EXPECT_EQ(pm->signals[2].bit, 11u);
  EXPECT_STREQ(pm->signals[28].name, "SPUMFC_SLBIE");
  EXPECT_EQ(pm->signals[28].bit, 7u);
  PerfCtrs_Attach(pm, 28, 1, 1);
  pm->signals[28].total = 9;
  pm->frozen = 1;
  PerfCtrs_Reset(pm);
  const PerfSignal& s = pm->signals[28];
  EXPECT_STREQ(s.name, "SPUMFC_SLBIE");
  EXPECT_EQ(s.attached, 0u);
  EXPECT_EQ(s.word, PERF_NO_WORD);
  EXPECT_EQ(s.total, 0u);
  EXPECT_EQ(s.privilege, PERF_PRIVILEGE_ANY);
  EXPECT_EQ(pm->frozen, 0u);
}

TEST(ZemPerfmon, HidEnablesAttachOnlyBeforeTheSecondRevision) {
  struct Case {
    const char* version;
    bool attaches;
  };
  for (const Case& c : {Case{"DD1.0", true}, Case{"DD1.1", true}, Case{"DD2.0", false}, Case{"DD3.0", false}}) {
    PerfRig rig(c.version);
    MessageCapture capture;
    rig.AttachFpVmx();
    for (int signal = 4; signal <= 7; ++signal) {
      EXPECT_EQ(rig.pm()->signals[signal].attached != 0, c.attaches) << c.version << " signal " << signal;
      EXPECT_EQ(rig.pm()->signals[signal].words, c.attaches ? 0x5u : 0u) << c.version << " signal " << signal;
    }
    EXPECT_TRUE(capture.warnings().empty()) << c.version;
    // The MCM's count of attached signals, which the FP unit's busy signal
    // is sent by, follows; a reset leaves none.
    uint32_t& attached = rig.machine()->mcms[0]->perf_signals_attached;
    EXPECT_EQ(attached, c.attaches ? 4u : 0u) << c.version;
    PerfCtrs_Reset(rig.pm());
    EXPECT_EQ(attached, 0u) << c.version;
  }
}

TEST(ZemPerfmon, AnotherGroupOnAHeldWordWarnsAndTakesItOver) {
  PerfRig rig("DD1.1");
  ZEM_Perfmon* pm = rig.pm();
  rig.AttachFpVmx();
  {
    MessageCapture capture;
    PerfCtrs_HIDChanged(&rig.cpu()->threads[0]);  // the same enables again
    EXPECT_TRUE(capture.warnings().empty());
  }
  MessageCapture capture;
  PerfCtrs_AttachGroup(pm, 2, 1, 0);
  EXPECT_EQ(capture.warnings(), std::vector<std::string>{"2: word 0 on the trace bus is still in use."});
  EXPECT_NE(pm->signals[10].words & 1u, 0u);
  // Group 3's signals left word 0 and keep word 2.
  EXPECT_EQ(pm->signals[kFpBusy0].words, 0x4u);
  // Group 3 giving up word 0 now leaves group 2's signals there.
  PerfCtrs_AttachGroup(pm, 3, 0, 0);
  EXPECT_NE(pm->signals[10].words & 1u, 0u);
  EXPECT_EQ(pm->signals[kFpBusy0].words, 0x4u);
  PerfCtrs_AttachGroup(pm, 3, 0, 2);
  EXPECT_EQ(pm->signals[kFpBusy0].attached, 0u);
  EXPECT_NE(rig.machine()->mcms[0]->perf_signals_attached, 0u);
  PerfCtrs_AttachGroup(pm, 2, 0, 0);
  EXPECT_EQ(rig.machine()->mcms[0]->perf_signals_attached, 0u);
}

TEST(ZemPerfmon, CountingFollowsTheControlWord) {
  struct Case {
    const char* name;
    uint64_t control;
    uint64_t counter_before;
    int events;
    uint64_t counter_after;
    bool frozen;
  };
  const Case cases[] = {
      {"enabled, 32-bit", kEnable, 0, 3, 3, false},
      {"disabled", 0, 0, 3, 0, false},
      {"16-bit in the upper half", kEnable | kHalf0, 0x1234, 2, 0x00021234, false},
      {"16-bit full, saturating", kEnable | kHalf0 | kSaturate, 0xFFFF0000, 1, 0xFFFF0000, false},
      {"16-bit full, wrapping", kEnable | kHalf0, 0xFFFF0007, 1, 0x00000007, false},
      {"16-bit reaching full with freeze", kEnable | kHalf0 | kFreeze, 0xFFFE0000, 1, 0xFFFF0000, true},
      {"32-bit past full, saturating", kEnable | kSaturate, 0xFFFFFFFE, 5, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    PerfRig rig("DD1.1");
    rig.AttachFpVmx();
    rig.reg(kPm0_4) = c.counter_before;
    rig.SelectFp(c.control);
    for (int i = 0; i < c.events; ++i) PerfCtrs_AlterSignal(rig.chip(), nullptr, kFpBusy0, 1);
    EXPECT_EQ(rig.reg(kPm0_4), c.counter_after) << c.name;
    EXPECT_EQ(rig.pm()->frozen != 0, c.frozen) << c.name;
    EXPECT_EQ(rig.pm()->signals[kFpBusy0].total, static_cast<uint32_t>(c.events)) << c.name;
  }
}

TEST(ZemPerfmon, FreezeStopsAllCountingUntilASelectionFindsItClear) {
  PerfRig rig("DD1.1");
  rig.AttachFpVmx();
  rig.reg(kPm0_4) = 0xFFFE0000;
  rig.SelectFp(kEnable | kHalf0 | kFreeze);
  PerfCtrs_AlterSignal(rig.chip(), nullptr, kFpBusy0, 1);
  ASSERT_EQ(rig.pm()->frozen, 1u);
  PerfCtrs_AlterSignal(rig.chip(), nullptr, 6, 1);  // another signal: nothing while frozen
  EXPECT_EQ(rig.pm()->signals[6].total, 0u);
  rig.SelectFp(kEnable | kHalf0 | kFreeze);  // bit 20 still set: still frozen
  EXPECT_EQ(rig.pm()->frozen, 1u);
  rig.SelectFp(kEnable | kHalf0);
  EXPECT_EQ(rig.pm()->frozen, 0u);
  PerfCtrs_AlterSignal(rig.chip(), nullptr, kFpBusy0, 1);
  EXPECT_EQ(rig.reg(kPm0_4), 0x00000000u);  // the full field wraps without saturate
}

TEST(ZemPerfmon, PrivilegeModesQualifyByTheThreadsMsr) {
  struct Case {
    uint64_t mode;
    uint64_t msr;
    bool counts;
  };
  const uint64_t hv = MSR_HV, pr = 0x4000;
  const Case cases[] = {
      {0x40000, hv, true},  {0x40000, hv | pr, false}, {0x40000, 0, false},
      {0x80000, pr, true},  {0x80000, hv, false},      {0, 0, true},
      {0, pr, false},       {0xC0000, pr, true},       {0xC0000, hv, true},
  };
  for (const Case& c : cases) {
    PerfRig rig("DD1.1");
    rig.AttachFpVmx();
    rig.SelectFp(kEnable | c.mode);
    ThreadState* t = &rig.cpu()->threads[0];
    t->MSR.value = c.msr;
    IOPDesc record{};
    record.thread = t;
    PerfCtrs_AlterSignal(rig.chip(), &record, kFpBusy0, 1);
    EXPECT_EQ(rig.reg(kPm0_4), c.counts ? 1u : 0u) << std::hex << "mode 0x" << c.mode << " msr 0x" << c.msr;
  }
}

TEST(ZemPerfmon, ASignalOffAnotherWordOrCodeIsNotSelected) {
  struct Case {
    uint64_t control;  // PM0_CONTROL
    bool selected;
  };
  // PPU_FP_BUSY_THRD0 (bit 0) sits on words 0 and 2.
  const Case cases[] = {{0x20, true}, {0xA0, true}, {0x60, false}, {0x21, false}, {0x00, false}};
  for (const Case& c : cases) {
    PerfRig rig("DD1.1");
    rig.AttachFpVmx();
    rig.reg(kPm0Control) = c.control;
    rig.reg(kPmControl) = kEnable;
    PerfCtrs_Select(rig.chip());
    EXPECT_EQ(rig.pm()->signals[kFpBusy0].selected != 0, c.selected) << std::hex << c.control;
  }
}

}  // namespace

namespace {

// The SPE's trace-select, DMA-performance and SMM settings attach their
// groups on their words (no chip-version condition), and clearing the bit
// detaches them again.
TEST(ZemPerfmon, SpeSettingsAttachTheirGroups) {
  PerfRig rig("0x20000");  // a later chip: the SPE enables still count
  SPUComplexData* mfc = rig.chip()->spes[0].mfc;
  ASSERT_NE(mfc, nullptr);
  struct Case {
    uint64_t trace_sel, dmac_pmcr, smm_hid;
    std::vector<std::pair<int, uint32_t>> attached;  // signal, its words (bit w for word w)
  };
  const Case cases[] = {
      {1ull << 12, 0, 0, {{16, 0x3}, {17, 0x3}, {18, 0x3}}},
      {1ull << 4, 0, 0, {{16, 0xC}, {17, 0xC}, {18, 0xC}}},
      {0, 1ull << 22, 0, {{19, 0x1}, {20, 0x1}}},
      {0, 1ull << 20, 0, {{23, 0x4}, {24, 0x4}}},
      {0, 0, 1ull << 52, {{25, 0x1}}},
      {0, 0, 1ull << 51, {{25, 0x4}}},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.trace_sel) + " " + std::to_string(c.dmac_pmcr) + " " + std::to_string(c.smm_hid));
    PerfCtrs_Reset(rig.pm());
    mfc->SPU_trace_sel = c.trace_sel;
    mfc->DMAC_PMCR = c.dmac_pmcr;
    mfc->SMM_HID = c.smm_hid;
    PerfCtrs_SPUChanged(mfc);
    PerfCtrs_SPUMFCChanged(mfc);
    std::vector<std::pair<int, uint32_t>> got;
    for (int s = 16; s <= 28; ++s)
      if (rig.pm()->signals[s].attached) got.emplace_back(s, rig.pm()->signals[s].words);
    EXPECT_EQ(got, c.attached);
  }
}

}  // namespace
