// Two machines of different core configurations in one process, both in the
// CYCLE mode. The program has one machine at a time, so they take turns:
// first, second, first again, second again, each made after the one before
// it has gone. Each later run does what the first of its configuration did,
// cycle for cycle: its registers, the core's statistics and every line its
// fetch stage traces (the fetch numbers included). Nothing the core keeps
// outlives its machine or passes to the next one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "core_config_fixture.h"
#include "tests/support/machine_rig.h"
#include "tests/support/output_capture.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace core_test {
namespace {

// At 0x2000, in real mode: sums i, i*i (stored and loaded back) and
// i*i / i for i = 1 to 150, then branches to itself.
constexpr uint64_t kStart = 0x2000;
const std::vector<uint32_t> kProgram = {
    0x38600000,  // li r3,0
    0x38800001,  // li r4,1
    0x38A00096,  // li r5,150
    0x38E00000,  // li r7,0
    0x39003000,  // li r8,0x3000
    0x7C632214,  // loop: add r3,r3,r4
    0x7CC421D6,  // mullw r6,r4,r4
    0x7CE73214,  // add r7,r7,r6
    0x90E80000,  // stw r7,0(r8)
    0x81280000,  // lwz r9,0(r8)
    0x7D4723D6,  // divw r10,r7,r4
    0x38840001,  // addi r4,r4,1
    0x7C042800,  // cmpw r4,r5
    0x4081FFE0,  // ble loop
    0x48000000,  // b .
};

// Both share what the table of instructions holds (the cracking keys, the
// clock); they differ in group formation, issue-queue sizes, the branch
// predictor, the GCT and the memory size.
const pell_test::Keys kFirst = {{"memory_size", "256M"}};
const pell_test::Keys kSecond = {{"memory_size", "512M"},        {"core/insts_per_group", "4"},
                                 {"core/groups_per_cycle", "1"}, {"core/group_slot1_ops", "ALL"},
                                 {"core/group_slot2_ops", "ALL"}, {"core/group_slot3_ops", "ALL"},
                                 {"core/iq1_size", "4"},         {"core/iq2_size", "4"},
                                 {"core/iq3_size", "4"},         {"core/gct_size", "20"},
                                 {"core/bp_type", "Local"}};

// A machine runs in three stretches of these many cycles: the program ends
// within the last.
const uint64_t kStretches[] = {700, 900, 20000};

using pell_test::OutputCapture;

struct Stopper {
  uint64_t ticks;
  volatile uint32_t* flag;
};
void StopperBody(void* argument) {
  auto* s = static_cast<Stopper*>(argument);
  current_delay_ticks(s->ticks);
  *s->flag = 1;
}

// What a stretch leaves: the fetch stage's lines, the registers the program
// writes, the next instruction to commit, the machine's time and the core's
// statistics.
struct Stretch {
  std::string fetches;
  std::string state;
};

class TwoMachines : public CoreConfigTest {
 protected:
  void TearDown() override {
    for (GenericMachine* m : machines_) Machine_Quit(m);
    machines_.clear();
    CoreConfigTest::TearDown();
  }

  // A machine of one thread in the CYCLE mode with perfect ERATs and caches
  // and the keys, its thread in real mode at the program's start.
  GenericMachine* Build(const std::string& name, const pell_test::Keys& keys) {
    pell_test::Keys all = {{"processor/number_of_threads", "1"}, {"core/perfect_erat", "on"},
                           {"core/perfect_caches", "on"}, {"core/configured", "yes"}};
    all.insert(all.end(), keys.begin(), keys.end());
    GenericMachine* m = sim_.machine(name, all);
    if (!m) return nullptr;
    machines_.push_back(m);
    Machine_RequestModeSwitch(m, SIM_MODE_CYCLE);
    if (m->mode != SIM_MODE_CYCLE || !ModelsOf(m).threads) return nullptr;
    // Entered again at the program counter the functional mode leaves.
    Machine_RequestModeSwitch(m, SIM_MODE_SIMPLE);
    CycleThreadState* t = ModelsOf(m).threads[0];
    for (size_t k = 0; k < kProgram.size(); ++k)
      if (!Write_Mapped_Memory_Reg(t->thread->memory_client, kStart + 4 * k, 4, kProgram[k], 1, 0)) return nullptr;
    t->thread->MSR.value &= ~0x30ull;  // real mode: effective = real addresses
    t->thread->PC.value = kStart;
    Machine_RequestModeSwitch(m, SIM_MODE_CYCLE);
    if (m->mode != SIM_MODE_CYCLE) return nullptr;
    t->state = CYCLE_STATE_RUNNING;
    t->resume_time = 0;
    return m;
  }

  // Runs the machine's kernel for the core cycles with the pipeline trace on.
  Stretch Run(GenericMachine* m, uint64_t cycles) {
    CycleThreadState* t = ModelsOf(m).threads[0];
    Stretch got;
    {
      OutputCapture out;
      pell_test::DebugFlagsOn trace({DEBUG_TESSVAR});
      Sim_StopWord = 0;
      Stopper stopper{cycles * CycleCore_ticks_per_cycle(t->config), &Sim_StopWord};
      job_new(m->sim, "stopper", nullptr, StopperBody, &stopper);
      tsim_run(m->sim, &Sim_StopWord);
      Sim_StopWord = 0;
      std::istringstream lines(out.text());
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("IFETCH:", 0) == 0) got.fetches += line + "\n";
    }
    std::ostringstream state;
    for (int r : {3, 4, 7, 9, 10}) state << "r" << r << "=" << t->thread->GPR[r].value << " ";
    state << "next=" << std::hex << t->committed_pc << std::dec << " now=" << tsim_now(m->sim);
    CycleCore_list_stats(sim_.interp(), m);
    state << " stats=" << sim_.result();
    got.state = state.str();
    return got;
  }

  std::vector<GenericMachine*> machines_;
};

TEST_F(TwoMachines, EachRunsAsTheFirstOfItsConfigurationRan) {
  const pell_test::Keys* keys[2] = {&kFirst, &kSecond};
  const char* names[2] = {"first", "second"};
  std::vector<Stretch> first[2];
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::string(names[k]) + (round ? " again" : ""));
      GenericMachine* m = Build(names[k], *keys[k]);
      ASSERT_NE(m, nullptr);
      for (size_t stretch = 0; stretch < std::size(kStretches); ++stretch) {
        Stretch got = Run(m, kStretches[stretch]);
        if (round == 0) {
          first[k].push_back(std::move(got));
          continue;
        }
        EXPECT_EQ(got.state, first[k][stretch].state) << "stretch " << stretch;
        EXPECT_EQ(got.fetches, first[k][stretch].fetches) << "stretch " << stretch;
      }
      Machine_Quit(m);
      machines_.clear();
      if (round == 0 && k == 1) {
        // Different timing, or the test could not tell the machines apart.
        ASSERT_NE(first[0][0].state, first[1][0].state);
        ASSERT_NE(first[0][0].fetches, first[1][0].fetches);
        for (int j = 0; j < 2; ++j) {
          const std::string& last = first[j].back().state;
          EXPECT_NE(last.find("r3=11325 "), std::string::npos) << last;
          EXPECT_NE(last.find("r7=1136275 "), std::string::npos) << last;
          EXPECT_NE(last.find("next=2038 "), std::string::npos) << "the program ended: " << last;
          EXPECT_FALSE(first[j][0].fetches.empty()) << "the fetch stage traced nothing";
        }
      }
    }
}

}  // namespace
}  // namespace core_test
