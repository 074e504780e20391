// A machine reads its cores' records when it is made; records it cannot
// take refuse the machine before anything of it exists.
#include <set>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "core_config_fixture.h"

namespace core_test {
namespace {

// The blocks of the core's records and of the machine's part holding them.
const std::set<std::string> kRecordTags = {"CycleCoreMachine", "CycleCoreConfig", "CycleCoreConfig *"};

TEST_F(CoreConfigTest, MachineReadsOneRecordPerCoreAndFreesThemAtQuit) {
  LiveBlocks live;
  GenericMachine* m = sim_.machine("core_m", {{"cpus", "2"}, {"core/1/configured", "yes"}, {"core/1/gct_size", "64"}});
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(SettingsOf(m).num_cores, 2u);
  ASSERT_NE(SettingsOf(m).configs, nullptr);
  EXPECT_EQ(SettingsOf(m).configs[0]->gct_size, 200);
  EXPECT_EQ(SettingsOf(m).configs[1]->gct_size, 64);
  // Each own record runs on its core's clock.
  ASSERT_NE(m->cores, nullptr);
  EXPECT_EQ(SettingsOf(m).configs[0]->clock, m->cores[0].domain);
  EXPECT_EQ(SettingsOf(m).configs[1]->clock, m->cores[1].domain);
  EXPECT_NE(SettingsOf(m).configs[0]->clock, nullptr);
  EXPECT_EQ(live.count(kRecordTags), 4) << "the part, the array and the two cores' own records";
  Machine_Quit(m);
  EXPECT_EQ(live.count(kRecordTags), 0);
}

TEST_F(CoreConfigTest, RefusedRecordsLeaveNoMachine) {
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"core/gct_size", "70000", "core/gct_size (70000) does not fit in 16 bits"},
      {"core/1/num_fxus", "0", "There must be at least one FXUs"},
      {"core/iq2_port0_fus", "LSU7", "CycleCore_parse_fu_spec: bad string LSU7."},
  };
  for (const auto& c : cases) {
    pell_test::MessageCapture capture;
    LiveBlocks live;
    GenericMachine* m = sim_.machine("core_bad", {{"cpus", "2"}, {"core/1/configured", "yes"}, {c.key, c.value}});
    EXPECT_EQ(m, nullptr) << c.key;
    EXPECT_EQ(Machine_FindByName("core_bad"), nullptr) << c.key;
    EXPECT_EQ(capture.count(c.message), 1) << c.key << ": " << capture.text();
    EXPECT_EQ(live.count(kRecordTags), 0) << c.key;
  }
  // The simulator goes on: a machine that can take its records is made.
  GenericMachine* m = sim_.machine("core_good");
  ASSERT_NE(m, nullptr);
  Machine_Quit(m);
}

}  // namespace
}  // namespace core_test
