// The memory controllers a machine builds in its memory phase: their
// indices, interleave ids and address ranges, the queue sets bound to the
// ports, the command list and the rings sized from it, the jobs' names, the
// mode counter, and their tear-down at the machine's quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/utils/fast_malloc.h"
#include "cyclesim/memory/mu_model.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

class MuModelTest : public ::testing::Test {
 protected:
  GenericMachine* Make(const pell_test::Keys& keys) {
    machine_ = sim_.machine("mu_m", keys);
    return machine_;
  }
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
  }
  static std::string Name(const tsim_job* job) { return job ? job_name(job) : "(none)"; }

  pell_test::Simulator sim_;
  GenericMachine* machine_ = nullptr;
};

TEST_F(MuModelTest, TwoChipsOfTwoControllersGetTheirIdsAndRanges) {
  struct Case {
    const char* policy;
    unsigned ids[4];
    bool whole;  // every controller covers all of memory
  };
  for (const Case& t : {Case{"31", {0, 1, 0, 1}, false}, Case{"33", {0, 2, 1, 3}, true}}) {
    SCOPED_TRACE(t.policy);
    GenericMachine* m = Make({{"chips", "2"}, {"chip/memory_controllers", "2"}, {"bus/mcs", "2"}, {"mu/interlv_policy", t.policy}});
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(MU_Globals.chips, 2);
    ASSERT_EQ(MU_Globals.controllers, 4);
    ASSERT_NE(MU_Models.models, nullptr);
    const uint64_t S = m->memory_start, M = m->memory_size;
    for (int k = 0; k < 4; ++k) {
      const MuModel& mu = MU_Models.models[k];
      const int chip = k / 2;
      EXPECT_EQ(mu.index, k);
      EXPECT_EQ(mu.interleave_id, t.ids[k]) << k;
      EXPECT_EQ(mu.machine, m);
      EXPECT_EQ(mu.config, MU_Globals.configs[k]);
      EXPECT_EQ(mu.first_address, t.whole ? S : S + chip * (M / 2)) << k;
      EXPECT_EQ(mu.last_address, t.whole ? S + M - 1 : S + (chip + 1) * (M / 2) - 1) << k;
    }
    Machine_Quit(m);
    machine_ = nullptr;
  }
}

TEST_F(MuModelTest, PerPortQueueSetsShareTheSequencerOfTheirArray) {
  for (const char* overlap : {"off", "on"}) {
    SCOPED_TRACE(overlap);
    ASSERT_NE(Make({{"mu/per_port_reorderq", "on"},
                    {"mu/channels_per_mc", "2"},
                    {"mu/ports_per_array", "2"},
                    {"mu/no_write_overlap", overlap}}),
              nullptr);
    const MuModel& mu = MU_Models.models[0];
    ASSERT_EQ(mu.config->sets, 4);
    MemQSet* s = mu.qsets;
    EXPECT_EQ(Name(s[0].job), "MU-0-ReorderQ-0");
    EXPECT_EQ(Name(s[2].job), "MU-0-ReorderQ-2");
    EXPECT_NE(s[0].job, s[2].job);
    EXPECT_EQ(s[1].job, s[0].job);
    EXPECT_EQ(s[3].job, s[2].job);
    const bool partners = std::string(overlap) == "on";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i].partner, partners ? &s[i ^ 1] : nullptr) << i;
    // Set i serves port i mod 2 of channel i / 2.
    for (int i = 0; i < 4; ++i) {
      const MemPort& port = mu.channels[i / 2].arrays[0].ports[i % 2];
      EXPECT_EQ(port.qset, &s[i]) << i;
      EXPECT_EQ(port.id, i) << i;
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(MuModelTest, QueueSetsPerChannelAndForTheWholeController) {
  struct Case {
    pell_test::Keys keys;
    unsigned sets;
  };
  const std::vector<Case> cases = {
      {{{"mu/channels_per_mc", "2"}, {"mu/ports_per_array", "2"}, {"mu/per_channel_reorderq", "off"}}, 1},
      {{{"mu/channels_per_mc", "2"}, {"mu/ports_per_array", "2"}, {"mu/per_channel_reorderq", "on"}}, 2},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.sets);
    ASSERT_NE(Make(t.keys), nullptr);
    const MuModel& mu = MU_Models.models[0];
    ASSERT_EQ(mu.config->sets, t.sets);
    for (int ch = 0; ch < 2; ++ch)
      for (int p = 0; p < 2; ++p)
        EXPECT_EQ(mu.channels[ch].arrays[0].ports[p].qset, &mu.qsets[t.sets == 1 ? 0 : ch]) << ch << "/" << p;
    for (unsigned i = 0; i < t.sets; ++i) {
      EXPECT_NE(mu.qsets[i].job, nullptr) << i;
      EXPECT_EQ(mu.qsets[i].partner, nullptr) << i;
    }
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(MuModelTest, CommandListCapacityAndTheRingsThatHoldItsWrites) {
  struct Case {
    const char* max_requests;
    unsigned capacity;
    bool scoreboard;
    unsigned scoreboard_size;
  };
  for (const Case& t : {Case{"0", 32, false, 0}, Case{"64", 64, true, 64}, Case{"40", 40, true, 64}}) {
    SCOPED_TRACE(t.max_requests);
    ASSERT_NE(Make({{"mu/max_requests", t.max_requests},
                    {"mu/max_writes", "64"},
                    {"mu/mem_is_lcp", "on"},
                    {"mu/do_sw_xlate", "on"}}),
              nullptr);
    const MuModel& mu = MU_Models.models[0];
    EXPECT_EQ(mu.capacity, t.capacity);
    EXPECT_EQ(mu.count, 0);
    ASSERT_EQ(mu.scoreboard != nullptr, t.scoreboard);
    if (mu.scoreboard) {
      EXPECT_EQ(mu.scoreboard->size, t.scoreboard_size);
      unsigned free_entries = 0;
      for (const MuHashElm* e = mu.scoreboard->free; e; e = e->next) ++free_entries;
      EXPECT_EQ(free_entries, t.scoreboard_size);
    }
    // The ring is full when its tail meets its head: its mask (slots - 1)
    // is the number of writes it holds, every admitted one included.
    EXPECT_GE(mu.wr_release_mask, t.capacity);
    EXPECT_EQ(mu.wr_release_mask & (mu.wr_release_mask + 1), 0u) << "a power of two of slots";
    ASSERT_NE(mu.xlate, nullptr);
    EXPECT_GE(mu.xlate->miss_size, t.capacity);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

TEST_F(MuModelTest, JobsAndPoolsCarryTheirNames) {
  ASSERT_NE(Make({{"chip/memory_controllers", "2"}, {"bus/mcs", "2"}, {"mu/do_sw_xlate", "on"}, {"mu/1/configured", "yes"}}), nullptr);
  const MuModel& mu = MU_Models.models[1];
  const struct {
    const tsim_job* job;
    const char* name;
  } jobs[] = {
      {mu.reflect_job, "MU-1-reflect"},   {mu.cresp_job, "MU-1-cresp"},       {mu.qsets[0].job, "MU-1-ReorderQ-0"},
      {mu.outb_job, "mu-outb"},           {mu.wr_release_job, "wr-release"},  {mu.channels[0].done_job, "dram-done"},
      {mu.dummy->rd_job, "mu-rd"},        {mu.dummy->st_job, "mu-st"},        {mu.xlate->job, "xlate-1-waitq"},
  };
  for (const auto& j : jobs) EXPECT_EQ(Name(j.job), j.name);
  EXPECT_STREQ(mu.trans_pool->name, "Mu-1-TransPool");
  EXPECT_STREQ(mu.conflict_pool->name, "Mu-1-CnflctPool");
  EXPECT_EQ(Name(MU_Models.models[0].reflect_job), "MU-0-reflect");
}

TEST_F(MuModelTest, ChannelTreeIdentitiesAndFirstTimes) {
  ASSERT_NE(Make({{"mu/channels_per_mc", "2"},
                  {"mu/arrays_per_channel", "2"},
                  {"mu/ports_per_array", "2"},
                  {"mu/ranks_per_port", "2"},
                  {"mu/hub_wr_buffers", "3"}}),
            nullptr);
  const MuModel& mu = MU_Models.models[0];
  const MuConfig* c = mu.config;
  const uint64_t first = c->dram.timing[DRAM_tRCD] + c->dram.timing[DRAM_tCL] + c->dram.timing[DRAM_tRC];
  for (int ch = 0; ch < 2; ++ch) {
    const MemChannel& channel = mu.channels[ch];
    EXPECT_EQ(channel.index, ch);
    EXPECT_EQ(channel.mu, &mu);
    for (int a = 0; a < 2; ++a) {
      const MemArray& array = channel.arrays[a];
      const int A = ch * 2 + a;
      EXPECT_EQ(array.id, A);
      EXPECT_EQ(array.channel, &channel);
      for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(array.ports[p].id, 2 * A + p);
        EXPECT_EQ(array.ports[p].last_rank, 65535);
        EXPECT_EQ(array.ports[p].free_hub_wr_buffers, 3u);
        EXPECT_EQ(array.ports[p].data_bus_free, first);
      }
      for (int r = 0; r < 4; ++r) {
        const MemRank& rank = array.ranks[r];
        EXPECT_EQ(rank.id, A * 4 + r);
        EXPECT_EQ(rank.port, &array.ports[r & 1]) << "ranks are dealt to the ports in turn";
        EXPECT_EQ(rank.banks, nullptr);
        EXPECT_EQ(rank.next_refresh, c->dram.timing[DRAM_tREFI]);
        EXPECT_EQ(rank.last_activate, first);
      }
    }
  }
}

TEST_F(MuModelTest, SecondMemoryPhaseBuildsNothing) {
  GenericMachine* m = Make({});
  ASSERT_NE(m, nullptr);
  MuModel* models = MU_Models.models;
  tsim_job* reflect = models[0].reflect_job;
  const int next_id = m->sim->next_job_id;
  Callback_Run_Machine(CALLBACK_LIST_MEMORY, m);
  EXPECT_EQ(MU_Models.models, models);
  EXPECT_EQ(models[0].reflect_job, reflect);
  EXPECT_EQ(m->sim->next_job_id, next_id) << "no job was made";
}

TEST_F(MuModelTest, ModeCounterFollowsEveryModeSwitch) {
  GenericMachine* m = Make({});
  ASSERT_NE(m, nullptr);
  ASSERT_NE(MU_Models.mode_counter, nullptr);
  EXPECT_EQ(counter_value(MU_Models.mode_counter), 1);
  const struct {
    int mode, value;
  } steps[] = {{10, 0}, {9, 1}, {11, 0}, {6, 1}, {12, 0}, {7, 1}};
  for (const auto& s : steps) {
    Callback_Run_SwitchMode(m, s.mode);
    EXPECT_EQ(counter_value(MU_Models.mode_counter), s.value) << s.mode;
  }
}

TEST_F(MuModelTest, QuitFreesTheControllersAndLaterMachinesBuildAgain) {
  GenericMachine* m = Make({{"chip/memory_controllers", "2"}, {"bus/mcs", "2"}});
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(MU_Globals.built, 1);
  Machine_Quit(m);
  machine_ = nullptr;
  EXPECT_EQ(MU_Globals.built, 0);
  EXPECT_EQ(MU_Models.models, nullptr);
  EXPECT_EQ(MU_Models.mode_counter, nullptr);
  m = Make({});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MU_Globals.built, 1);
  ASSERT_NE(MU_Models.models, nullptr);
  EXPECT_EQ(MU_Models.models[0].machine, m);
}

TEST_F(MuModelTest, AllSettingsListEveryControllerOfTheMachine) {
  GenericMachine* m = Make({{"chip/memory_controllers", "2"}, {"bus/mcs", "2"}});
  ASSERT_NE(m, nullptr);
  pell_test::MessageCapture capture;
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, m);
  const char* path[] = {"display", "all_setting"};
  ASSERT_EQ(Display_all_setting(&sel, sim_.interp(), 2, path), 0);
  const std::string text = capture.plain();
  const size_t first = text.find(":::MU-0 configuration:::");
  const size_t second = text.find(":::MU-1 is identical to MU-0:::");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_EQ(capture.count(":::MU-0 configuration:::"), 1) << text;
}

TEST_F(MuModelTest, CallThroughCodeOfTheMemoryUnitIsClaimed) {
  for (int code : {152, 154, 0}) EXPECT_EQ(MU_query(nullptr, code), 0) << code;
  EXPECT_EQ(MU_query(nullptr, 153), 1);
  EXPECT_EQ(Callback_Run_Until_Claimed(nullptr, 153), 1);
}

}  // namespace
