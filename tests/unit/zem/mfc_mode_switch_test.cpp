// A simulation-mode switch while a proxy DMA is in flight: every MFC's DMA
// job checks in to the switch beside the running PowerPC thread, and the
// transfer goes on in the new mode to the same bytes and tag status, with
// no chunk lost or moved twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/tsim/src/tsim.h"
#include "tests/unit/processor/loop_test_support.h"
#include "tests/unit/zem/mfc_test_rig.h"
#include "tests/unit/zem/zem_test_support.h"
#include "zem/apu/apu_record.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/mfc/mfc_stats.h"
#include "zem/chip/vorn_chip.h"

using zem_test::kBase;
using zem_test::kPriv1;
using zem_test::kProblem;

namespace {

constexpr uint64_t kSource = 0x100000;
constexpr uint32_t kLsa = 0x1000;
constexpr uint32_t kSize = 0x4000;  // 128 coherence blocks
constexpr uint32_t kTag = 3;

uint64_t Pattern(uint32_t offset) { return 0x0102030405060708ull * (offset / 8 + 1) ^ 0xA5A5000000000000ull; }

// A running PowerPC thread (every word a no-operation) on a Caldrin
// machine, and SPE 0's registers reached through the chip's address map.
class SwitchRig : public loop_test::Rig {
 public:
  explicit SwitchRig(const pell_test::Keys& keys = {})
      : loop_test::Rig(keys), nop_(&loop_test::kNop), io_(machine()->mcms[0]) {
    start();
  }
  SPUComplexData* mfc(int spe = 0) const { return machine()->mcms[0]->chip->spes[spe].mfc; }
  int spes() const { return machine()->mcms[0]->chip->number_of_spes; }
  uint64_t read(uint64_t address, int length) {
    uint64_t v = 0;
    EXPECT_EQ(io_.read(address, length, &v), 1) << std::hex << address;
    return v;
  }
  void write(uint64_t address, int length, uint64_t value) {
    EXPECT_EQ(io_.write(address, length, value), 1) << std::hex << address;
  }
  uint32_t submit(uint32_t lsa, uint64_t ea, uint32_t size, uint32_t tag, uint32_t opcode) {
    write(kProblem + 0x3004, 4, lsa);
    write(kProblem + 0x3008, 8, ea);
    write(kProblem + 0x3010, 4, (static_cast<uint64_t>(size) << 16) | tag);
    write(kProblem + 0x3014, 4, opcode);
    return static_cast<uint32_t>(read(kProblem + 0x3014, 4));
  }
  const MFC_DMAQEntry* head() const { return reinterpret_cast<const MFC_DMAQEntry*>(mfc()->dmaq.proxy_queue.head); }

 private:
  loop_test::Decoder nop_;
  zem_test::ChipAccess io_;
};

TEST(MfcModeSwitch, DmaInFlightCompletesOnceAcrossTheSwitch) {
  struct Case {
    const char* what;
    int32_t first;   // the mode the DMA starts in (SIMPLE at creation)
    int32_t second;  // the mode switched to while it is in flight
  } cases[] = {
      {"simple to full", SIM_MODE_SIMPLE, SIM_MODE_FULL},
      {"simple to simple warmup", SIM_MODE_SIMPLE, SIM_MODE_SIMPLE_WARMUP},
      {"full back to simple", SIM_MODE_FULL, SIM_MODE_SIMPLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwitchRig rig;
    GenericMachine* m = rig.machine();
    ASSERT_NE(rig.mfc(), nullptr);
    ASSERT_GT(rig.spes(), 1);
    if (c.first != m->mode) {
      Machine_RequestModeSwitch(m, c.first);
      Run_For_Ticks(m, 100);
      ASSERT_EQ(m->mode, c.first);
    }
    rig.write(kPriv1, 8, 0x21);
    for (uint32_t i = 0; i < kSize; i += 8) rig.write(kSource + i, 8, Pattern(i));
    ASSERT_EQ(rig.submit(kLsa, kSource, kSize, kTag, 0x40), 0u);  // GET
    rig.write(kProblem + 0x321C, 4, 1u << kTag);                  // query mask
    // Let some of it move, then ask for the switch with the rest queued.
    for (int round = 0; round < 100 && rig.head() && rig.head()->bytes_done == 0; ++round) Run_For_Ticks(m, 1000);
    ASSERT_NE(rig.head(), nullptr) << "the GET finished before the switch";
    ASSERT_GT(rig.head()->bytes_done, 0u);
    ASSERT_LT(rig.head()->bytes_done, kSize);
    {
      pell_test::DebugFlagsOn flags({DEBUG_SIM_MODE});
      pell_test::MessageCapture out;
      Machine_RequestModeSwitch(m, c.second);
      ASSERT_EQ(m->pending_mode, c.second) << out.text();
      Run_For_Ticks(m, 2000);
      EXPECT_EQ(m->mode, c.second);
      EXPECT_EQ(m->pending_mode, 0);
      const std::string name = SimulationMode_Name(c.second);
      EXPECT_EQ(out.count("!!!!!! Simulator now in " + name + " mode !!!!!!"), 1) << out.text();
      // One running thread and one DMA job per SPE check in.
      EXPECT_TRUE(out.contains("Machine_switch_mode: expected core job count with DMAQ jobs: " +
                               std::to_string(1 + rig.spes())))
          << out.text();
      EXPECT_EQ(counter_value(m->switch_mode_status), 0);
      EXPECT_EQ(counter_value(m->switch_mode_done), 0);
    }
    for (int round = 0; round < 100 && rig.head(); ++round) Run_For_Ticks(m, 10000);
    ASSERT_EQ(rig.head(), nullptr) << "the GET never completed";
    for (uint32_t i = 0; i < kSize; i += 8) ASSERT_EQ(rig.read(kBase + kLsa + i, 8), Pattern(i)) << std::hex << i;
    EXPECT_EQ(rig.read(kBase + kLsa + kSize, 8), 0u);  // nothing past the GET
    // One chunk per coherence block, each counted once.
    EXPECT_EQ(rig.mfc()->stats[MFC_STAT_DMA_GET], kSize / 128);
    EXPECT_EQ(rig.mfc()->stats[MFC_STAT_DMA_GET_BYTES], kSize);
    EXPECT_EQ(rig.mfc()->dmaq.proxy_tag_count[kTag], 0u);
    EXPECT_EQ(rig.mfc()->dmaq.inflight, 0);
    EXPECT_EQ(rig.read(kProblem + 0x322C, 4) & (1u << kTag), 1u << kTag);  // Prxy_TagStatus
    EXPECT_EQ(rig.read(kProblem + 0x3104, 4), 0x80000008u);                 // MFC_QStatus: empty
    // The thread ran on in the new mode.
    EXPECT_EQ(rig.thread()->run_state, RUN_STATE_RUNNING);
  }
}

// The stand-alone setting, which a machine's creation sets, put back
// afterwards.
class KeepStandAlone {
 public:
  KeepStandAlone() : saved_(Sim_StandaloneApp) {}
  ~KeepStandAlone() { Sim_StandaloneApp = saved_; }
  KeepStandAlone(const KeepStandAlone&) = delete;
  KeepStandAlone& operator=(const KeepStandAlone&) = delete;

 private:
  int32_t saved_;
};

// Switches asked for after the machine has run, in stand-alone mode: the
// running thread leads each one without counting itself, every SPE's DMA
// job checks in, and the machine lands in the mode named, once, switch
// after switch (a DMA job left over would lead a second switch, to mode 0).
TEST(MfcModeSwitch, StandAloneSwitchesAfterARunLandInTheModeNamed) {
  KeepStandAlone keep;
  SwitchRig rig(pell_test::Keys{{"standalone-app", "on"}});
  ASSERT_EQ(Sim_StandaloneApp, 1);
  GenericMachine* m = rig.machine();
  ASSERT_GT(rig.spes(), 0);
  Run_For_Ticks(m, 100);
  ASSERT_NE(Machine_Current_Cycles(m), 0u);
  const int32_t plan[] = {SIM_MODE_TURBO, SIM_MODE_SIMPLE, SIM_MODE_FAST, SIM_MODE_LOOSE, SIM_MODE_TURBO,
                          SIM_MODE_SIMPLE};
  for (int32_t mode : plan) {
    const std::string name = SimulationMode_Name(mode);
    SCOPED_TRACE(name);
    pell_test::DebugFlagsOn flags({DEBUG_SIM_MODE});
    pell_test::MessageCapture out;
    Machine_RequestModeSwitch(m, mode);
    ASSERT_EQ(m->pending_mode, mode) << out.text();
    Run_For_Ticks(m, 2000);
    EXPECT_EQ(m->mode, mode);
    EXPECT_EQ(m->pending_mode, 0);
    EXPECT_EQ(out.count("!!!!!! Simulator now in "), 1) << out.text();
    EXPECT_EQ(out.count("!!!!!! Simulator now in " + name + " mode !!!!!!"), 1) << out.text();
    EXPECT_EQ(out.count(") master"), 1) << out.text();
    // No thread counted, one DMA job per SPE.
    EXPECT_TRUE(out.contains("Machine_switch_mode: expected core job count with DMAQ jobs: " +
                             std::to_string(rig.spes())))
        << out.text();
    EXPECT_EQ(counter_value(m->switch_mode_status), 0);
    EXPECT_EQ(counter_value(m->switch_mode_done), 0);
    EXPECT_EQ(rig.thread()->run_state, RUN_STATE_RUNNING);
  }
}

}  // namespace
