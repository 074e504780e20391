// The `spu N` words that hand work to the SPU simulator: `command` gives its
// words to the SPU's own interpreter unchanged, and `sync` with the C bit
// restarts the first-revision decrementer check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/machines/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"
#include "tests/unit/spu/spu_rig.h"
#include "tests/unit/spu/spu_words.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/zem_hooks.h"

using namespace spu_test;
using pell_test::MessageCapture;

namespace {

struct Handed {
  const APU_t* apu = nullptr;
  std::vector<std::string> words;
  int calls = 0;
};
Handed gHanded;

void RecordCommand(APU_t* apu, int argc, const char** argv) {
  gHanded.apu = apu;
  gHanded.words.assign(argv, argv + argc);
  gHanded.calls += 1;
}

}  // namespace

TEST(SpuCommandWord, TheWordsAfterItGoToTheInterpreter) {
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin c; define machine c m"), TCL_OK) << sim.result();
  const auto saved = Zem_Hooks.spu.do_command;
  Zem_Hooks.spu.do_command = RecordCommand;
  struct Case {
    const char* script;
    std::vector<std::string> words;
    int spe;
  } cases[] = {
      {"m spu 1 command step 5", {"step", "5"}, 1},
      {"m spu 0 command {b 0x100} x", {"b 0x100", "x"}, 0},
      {"m spu 0 command", {"command"}, 0},
  };
  GenericMachine* machine = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    gHanded = Handed{};
    int status = -1;
    EXPECT_EQ(sim.result_of(c.script, &status), "");
    EXPECT_EQ(status, TCL_OK);
    EXPECT_EQ(gHanded.calls, 1);
    EXPECT_EQ(gHanded.words, c.words);
    if (!machine) machine = Machine_FindByName("m");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(gHanded.apu, machine->mcms[0]->chip->spes[c.spe].spu);
  }
  Zem_Hooks.spu.do_command = saved;
  // The instruction mix is the SPU simulator's, whatever the case of its word.
  MessageCapture capture;
  int status = -1;
  EXPECT_EQ(sim.result_of("m spu 0 display statistics HIST", &status), "");
  EXPECT_EQ(status, TCL_OK);
  EXPECT_TRUE(capture.contains(" mnemonic")) << capture.text();
  EXPECT_TRUE(capture.contains("     shufb        0 ")) << capture.text();
  if (machine) Machine_Quit(machine);
  sim.eval("c quit");
}

TEST(SpuSync, TheChannelFormRestartsTheEarlyChipsDecrementerCheck) {
  struct Case {
    const char* chip_version;
    bool c_bit;
    uint64_t mark_after;
  } cases[] = {
      {"DD1.0", true, 0}, {"DD1.1", true, 0}, {"DD2.0", true, 77}, {"DD1.0", false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chip_version << (c.c_bit ? " sync.ch" : " sync"));
    SpuRig rig(pell_test::Keys{{"vorn/number_of_spes", "1"}, {"processor/chip_version", c.chip_version}});
    APU_t* apu = rig.apu();
    ASSERT_NE(apu, nullptr);
    const uint32_t word = Opcode("sync") | (c.c_bit ? 1u << 20 : 0);
    apu->errata_mark = 77;
    apu->pc = 0x40;
    SPU_Decode(word)->routine(apu, word);
    EXPECT_EQ(apu->errata_mark, c.mark_after);
    EXPECT_EQ(apu->pc, 0x44u);
  }
}

TEST(SpuDisplayVersion, TheArchitectureLevelFollowsTheChip) {
  struct Case {
    const char* chip_version;
    const char* level;
  } cases[] = {{"DD1.0", "1"}, {"DD1.1", "1"}, {"DD2.0", "2"}, {"DD3.0", "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip_version);
    pell_test::Simulator sim;
    ASSERT_EQ(sim.eval(std::string("define dup caldrin c; c config processor/chip_version ") + c.chip_version +
                       "; define machine c m"),
              TCL_OK)
        << sim.result();
    int status = -1;
    EXPECT_EQ(sim.result_of("m spu 0 display version", &status), c.level);
    EXPECT_EQ(status, TCL_OK);
    if (GenericMachine* machine = Machine_FindByName("m")) Machine_Quit(machine);
    sim.eval("c quit");
  }
}
