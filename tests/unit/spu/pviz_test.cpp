// The pipeline visualizer's state on a machine made with the graphical
// interface's option on (no BLT in this process, so no vectors): the axis
// delta a compression doubles, and a machine with more SPUs than its tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/utils/cmdline_options.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/pviz.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/chip/spe/spe_run.h"

using namespace spu_test;
using pell_test::MessageCapture;

namespace {

// The option is on from before the machine is made until after it quits.
class Pviz : public ::testing::Test {
 protected:
  void SetUp() override { CL_Option_enable_gui = 1; }
  void TearDown() override {
    rig_.reset();
    CL_Option_enable_gui = 0;
  }
  void Make(const pell_test::Keys& keys) { rig_ = std::make_unique<SpuRig>(keys); }

  pell_test::Simulator sim_;  // started before the option is set
  std::unique_ptr<SpuRig> rig_;
};

}  // namespace

TEST_F(Pviz, CompressDoublesTheDeltaUpToItsLimitAndNeverShrinksIt) {
  Make({{"vorn/number_of_spes", "2"}});
  ASSERT_NE(rig_->machine(), nullptr);
  PVIZ_View* v = PVIZ_GetView();
  ASSERT_NE(v, nullptr);
  const struct {
    uint32_t before, after;
  } cases[] = {
      {1, 2},
      {1000000, 2000000},
      {0x40000000u, 0x80000000u},
      {0x40000001u, 0x80000000u},
      {0x7FFFFFFFu, 0x80000000u},
      {0x80000000u, 0x80000000u},
      {0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    v->delta = c.before;
    v->start = 5;
    PVIZ_Compress(rig_->machine());
    EXPECT_EQ(v->delta, c.after);
    EXPECT_EQ(v->bin, 50);
    EXPECT_EQ(v->current_bin, 49);
    EXPECT_EQ(v->start, 5u);
  }
}

// Nine SPUs: the visualizer says it shows eight; the ninth's start in the
// cycle model is not visualised and touches nothing outside the tables.
TEST_F(Pviz, AMachineLargerThanTheTablesIsVisualisedInPartWithAWarning) {
  const std::string warning = "PVIZ: the visualizer shows 4 chips of 8 SPUs; the others are not visualised";
  for (const char* spes : {"8", "9"}) {
    SCOPED_TRACE(spes);
    std::vector<std::string> warnings;
    {
      MessageCapture capture;
      Make({{"vorn/number_of_spes", spes}});
      warnings = capture.warnings();
    }
    ASSERT_NE(rig_->machine(), nullptr);
    int said = 0;
    for (const std::string& w : warnings) said += w == warning;
    EXPECT_EQ(said, std::string(spes) == "9" ? 1 : 0);
    APU_t* last = rig_->apu(std::stoi(spes) - 1);
    ASSERT_NE(last, nullptr);
    SPU_SetModel(last, SPU_MODEL_PIPELINE);
    SPU_SetStatus(last, SPU_RUN);
    const int index = static_cast<int>(last->index);
    EXPECT_EQ(PVIZ_Enabled(0, index), index < PVIZ_SPUS);
    EXPECT_EQ(PVIZ_GetView()->enabled_count, index < PVIZ_SPUS ? 1u : 0u);
    SPU_SetStatus(last, 0);
    EXPECT_EQ(PVIZ_GetView()->enabled_count, 0u);
    rig_.reset();
  }
}
