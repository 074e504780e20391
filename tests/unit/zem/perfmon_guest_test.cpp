// The performance monitor counting a guest's floating-point instructions on
// a first-revision chip: the guest (tests/guest/chip/perf_fp.c, built now
// with the cross compiler) writes HID5 itself, which attaches the FP busy
// signals; the counter's controls are set beforehand in the pervasive
// area's record, since that area ignores the guest's writes before DD3.0.
// objdump's count of the binary's floating-point instructions, times the
// guest's rounds, is the second computation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/loaders/loader/elf_loader.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/run/run_control.h"
#include "common/utils/debug_flags.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "zem/chip/perfmon/perfmon.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"

using pell_test::DebugFlagsOn;
using pell_test::MachineRig;
using pell_test::MessageCapture;

namespace {

constexpr int kRounds = 25;
constexpr uint32_t kPmControl = 201, kPm0_4 = 203, kPm0Control = 208;
constexpr uint64_t kEnable = 1ull << 31;

struct Guest {
  std::string why;  // empty when built
  std::string image;
  int fp_instructions = 0;  // objdump: floating-point instructions in the binary
};

const Guest& Built(const outside_tools::ScratchDir& scratch) {
  static Guest guest;
  using namespace outside_tools;
  const std::string objdump = FindTool("powerpc64-linux-gnu-objdump");
  if (objdump.empty()) {
    guest.why = "missing the cross tools (make deps installs them)";
    return guest;
  }
  guest.image = BuildFreestandingGuest(scratch, std::string(PELL_SOURCE_DIR) + "/tests/guest/chip/perf_fp.c",
                                       {"-DROUNDS=" + std::to_string(kRounds)}, &guest.why);
  if (guest.image.empty()) return guest;
  if (Run({objdump, "-d", guest.image}, scratch.file("dis"), scratch.file("dis.err")) != 0) {
    guest.why = "objdump fails";
    return guest;
  }
  // Lines "  addr:\tbytes \tmnemonic operands".
  std::istringstream lines(ReadFile(scratch.file("dis")));
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t'), second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (second == std::string::npos) continue;
    std::istringstream rest(line.substr(second + 1));
    std::string mnemonic;
    rest >> mnemonic;
    // Every instruction that needs MSR[FP]: the unit's arithmetic, moves
    // and compares, and the floating-point loads and stores.
    if (mnemonic.rfind('f', 0) == 0 || mnemonic.rfind("lf", 0) == 0 || mnemonic.rfind("stf", 0) == 0)
      guest.fp_instructions++;
  }
  return guest;
}

TEST(ZemPerfmonGuest, ACounterCountsTheGuestsFloatingPointInstructions) {
  outside_tools::ScratchDir scratch("perf-fp");
  const Guest& guest = Built(scratch);
  if (!guest.why.empty()) GTEST_SKIP() << guest.why;
  ASSERT_GT(guest.fp_instructions, 0);

  MachineRig rig("m", {{"processor/chip_version", "DD1.1"}, {"memory_size", "64M"}});
  ASSERT_NE(rig.machine(), nullptr);
  ZEM_VORN* chip = rig.machine()->mcms[0]->chip;
  ASSERT_NE(chip, nullptr);
  // PM0 takes input code 32 (bit 0 on word 0: PPU_FP_BUSY_THRD0) once
  // counting is enabled; nothing is attached yet.
  *PMD_Register(chip->pervasive_area, kPm0Control) = 0x20;
  *PMD_Register(chip->pervasive_area, kPmControl) = kEnable;
  PerfCtrs_Select(chip);
  ASSERT_EQ(chip->perfmon->signals[4].attached, 0u);

  ThreadState* thread = &rig.cpu()->threads[0];
  ASSERT_EQ(Load_Elf(thread, guest.image.c_str(), 0, 1, 0), 1);
  DebugFlagsOn flags({DEBUG_PERF_CTRS});
  MessageCapture capture;
  Machine_Start_And_Run(rig.machine());

  EXPECT_NE(Sim_StopWord, 0u);
  EXPECT_TRUE(capture.contains(
      "PerfCtrs: signal(        PPU_FP_BUSY_THRD0)/bit( 0) is now attached to the trace bus, word 0."))
      << capture.text();
  EXPECT_TRUE(capture.contains(
      "PerfCtrs: signal(       PPU_VMX_BUSY_THRD0)/bit( 8) is now attached to the trace bus, word 2."))
      << capture.text();
  EXPECT_EQ(chip->perfmon->signals[4].selected, 1u);
  EXPECT_EQ(*PMD_Register(chip->pervasive_area, kPm0_4), static_cast<uint64_t>(guest.fp_instructions) * kRounds);
  EXPECT_EQ(chip->perfmon->signals[4].total, static_cast<uint32_t>(guest.fp_instructions * kRounds));
}

}  // namespace
