// The SPU's state record, its run states and its local-store size helpers.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/message_capture.h"
#include "tests/unit/machines/machine_test_support.h"
#include "tests/unit/spu/spu_rig.h"
#include "zem/apu/apusim/spu_state.h"

using spu_test::SpuRig;

// Checks how an SPU record is set up, started, stopped, named and torn down, mostly on a fresh rig
// per test. The run-state tests put a start address in npc, enter run mode, which moves it to pc,
// and then stop or leave, which writes the resume address back to npc. The status word and
// halt_status carry the reason for a stop between those calls. Reinitialising is tried on records
// that have already been used.
TEST(SpuLocalStore, SizeAndLimitGiveTheMask) {
  struct Case {
    bool limit;  // SPU_SetLSLimit, else SPU_SetLSSize
    // A size is a byte count, while a limit is treated as the highest address to cover. The same
    // 0x10000 therefore gives the mask 0xFFFF as a size but 0x1FFFF as a limit.
    uint32_t value;
    // One less than a power of two, from 0x7FFF to 0x3FFFF. A size in between rounds up, so 0x8001
    // gives 0xFFFF.
    uint32_t lslr;
  } cases[] = {
      {false, 0, 0x7FFF},         {false, 1, 0x7FFF},         {false, 0x8000, 0x7FFF},
      {false, 0x8001, 0xFFFF},    {false, 0x30000, 0x3FFFF},  {false, 0x40000, 0x3FFFF},
      {false, 0xFFFFFFFF, 0x3FFFF}, {true, 0, 0x7FFF},        {true, 0x10000, 0x1FFFF},
      {true, 0x20000, 0x3FFFF},   {true, 0x3FFFF, 0x3FFFF},   {true, 0x40000, 0x3FFFF},
      {true, 0x48000, 0x3FFFF},   {true, 0xFFFFFFFF, 0x3FFFF},
  };
  // The rows can share one SPU because each call sets the mask afresh from its value, even after a
  // larger or smaller one.
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  for (const Case& c : cases) {
    if (c.limit)
      SPU_SetLSLimit(apu, c.value);
    else
      SPU_SetLSSize(apu, c.value);
    EXPECT_EQ(apu->lslr, c.lslr) << (c.limit ? "limit " : "size ") << std::hex << c.value;
    EXPECT_EQ(SPU_GetLSSize(apu), c.lslr + 1);
  }
}

TEST(SpuInit, ChannelCountsAndResetValues) {
  SpuRig rig;
  // The second SPU is used so that its name and index differ from zeroed fields.
  APU_t* apu = rig.apu(1);
  ASSERT_NE(apu, nullptr);
  struct Case {
    int channel;
    // Signed, because several channels start at -1.
    int32_t count;
  } cases[] = {{0, 0},  {1, -1}, {2, -1}, {3, 0},  {4, 0},  {7, -1},  {8, -1},  {9, 1},  {16, -1}, {20, -1},
               {21, 16}, {22, -1}, {23, 1}, {24, 0}, {25, 0}, {26, -1}, {27, 0}, {28, 1}, {29, 0},  {30, 1}};
  for (const Case& c : cases) EXPECT_EQ(apu->channel[c.channel].count, c.count) << "channel " << c.channel;
  EXPECT_EQ(std::string(apu->name), "SPU1");
  EXPECT_EQ(apu->index, 1u);
  EXPECT_EQ(apu->lslr, 0x3FFFFu);
  EXPECT_EQ(apu->model, SPU_MODEL_INSTRUCTION);
  EXPECT_EQ(apu->last_bisled, 0xFFFFFFFFu);
  EXPECT_EQ(apu->run_budget, ~0ull);
  EXPECT_EQ(apu->host_value, 0xFFFFFFFFu);
  EXPECT_EQ(apu->inbox_depth, 4u);
  EXPECT_NE(apu->inbox_queue, nullptr);
  for (uint32_t b : apu->break_addr) EXPECT_EQ(b, 0xFFFFFFFFu);
  EXPECT_EQ(apu->out, stderr);
  ASSERT_NE(apu->iso_control, nullptr);
  // The cast works only while the pointer back to the SPU is the first member of the isolation
  // record.
  EXPECT_EQ(*static_cast<APU_t**>(apu->iso_control), apu);
  // The chip's DD3.0 default gives version 2; edp is off by default.
  EXPECT_EQ(apu->version, 2u);
  EXPECT_EQ(apu->dp_mode, 0u);
}

// Overrides both defaults checked in the test above: DD1.1 lowers the version from 2 to 1, and edp
// raises dp_mode from 0 to 3.
TEST(SpuInit, EarlyChipAndExtendedDoublePrecision) {
  SpuRig rig(pell_test::Keys{{"vorn/number_of_spes", "1"}, {"processor/chip_version", "DD1.1"}, {"spu/edp", "on"}});
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  EXPECT_EQ(apu->version, 1u);
  EXPECT_EQ(apu->dp_mode, 3u);
}

TEST(SpuInit, ReinitialisingARunningSpuStopsIt) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  apu->npc = 0x200;
  SPU_EnterRunMode(apu);
  ASSERT_TRUE(apu->status & SPU_RUN);
  // A mark in a register, so that clearing it can be seen after the second APU_Init.
  apu->reg[5][0] = 0xAB;
  APU_Init(apu, nullptr);
  EXPECT_FALSE(apu->status & SPU_RUN);
  EXPECT_EQ(apu->reg[5][0], 0);
  EXPECT_EQ(apu->pc, 0u);
}

// A fresh record is left as the chip zeroed it; a used one must be cleared.
TEST(SpuInit, ReinitialisingClearsTheLocalStoreAndTheInstructionMix) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  ASSERT_NE(apu, nullptr);
  // The first byte, one inside and the last one, so a clear that stops short is noticed.
  const uint32_t bytes[] = {0, 0x1234, SPU_LS_BYTES - 1};
  for (uint32_t at : bytes) apu->ls[at] = 0x5A;
  apu->insn_mix[0] = 1;
  apu->insn_mix[SPU_INSN_MIX_SLOTS - 1] = 2;
  APU_Init(apu, nullptr);
  for (uint32_t at : bytes) EXPECT_EQ(apu->ls[at], 0) << std::hex << at;
  EXPECT_EQ(apu->insn_mix[0], 0u);
  EXPECT_EQ(apu->insn_mix[SPU_INSN_MIX_SLOTS - 1], 0u);
}

TEST(SpuRunState, EnterRunModeStartsAtTheWordOfNpc) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  // Sets several stop flags, both isolation bits and a stop code, so that the start has something
  // to clear and something to keep.
  apu->status = SPU_STOPPED | SPU_HALTED | SPU_INVALID_INSTRUCTION | 0x600 | (0x1234u << 16);
  apu->npc = 0x1003;
  // Read beforehand because the test cares about the increase, not the absolute count.
  const uint32_t changes = apu->mfc->halt_changes;
  SPU_EnterRunMode(apu);
  EXPECT_EQ(apu->pc, 0x1000u);
  EXPECT_EQ(apu->status, 0x601u);  // isolation bits kept, the rest cleared
  EXPECT_EQ(apu->halt_status, 0u);
  EXPECT_EQ(apu->mfc->halt_changes, changes + 1);
  // A second start of a running SPU changes nothing and tells nobody.
  apu->npc = 0x2000;
  SPU_EnterRunMode(apu);
  EXPECT_EQ(apu->pc, 0x1000u);
  EXPECT_EQ(apu->mfc->halt_changes, changes + 1);
}

TEST(SpuRunState, StopsSetStatusNpcAndCode) {
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t code;
    // The enable is saved in bit 0 of npc, which is free because instructions are word aligned:
    // 0x104 becomes 0x105.
    uint32_t interrupts;
    // For a stop and signal, the low 14 bits of the code go to the upper half: 0xFFFFC123 keeps
    // 0x0123 and gives 0x01230002.
    uint32_t status;  // after the stop, from a running SPU
    uint32_t npc;
  } cases[] = {
      {"stop and signal", SPU_HALT_STOP_SIGNAL, 0x2000, 0, 0x20000002u, 0x104},
      {"code above 14 bits", SPU_HALT_STOP_SIGNAL, 0xFFFFC123, 0, 0x01230002u, 0x104},
      {"interrupts enabled", SPU_HALT_STOP_SIGNAL, 1, 1, 0x00010002u, 0x105},
      {"halt", SPU_HALT_HALT, 0, 0, 0x4u, 0x104},
      {"single step", SPU_HALT_SINGLE_STEP, 0, 0, 0x10u, 0x104},
      {"run control", SPU_HALT_RUN_CONTROL, 0, 0, 0x0u, 0x104},
  };
  for (const Case& c : cases) {
    SpuRig rig;
    APU_t* apu = rig.apu();
    apu->npc = 0x100;
    SPU_EnterRunMode(apu);
    apu->interrupts_enabled = c.interrupts;
    // Set beforehand so that each kind of stop can be seen to clear it.
    apu->run_control = 1;
    SPU_StopWithStatus(apu, c.kind, c.code);
    EXPECT_EQ(apu->status, c.status) << c.name;
    EXPECT_EQ(apu->npc, c.npc) << c.name;
    EXPECT_EQ(apu->halt_status, c.kind) << c.name;
    EXPECT_EQ(apu->run_control, 0u) << c.name;
    if (c.kind == SPU_HALT_STOP_SIGNAL) {
      // The top bit joined with 0x100, the address the SPU was stopped at, whereas npc already
      // points past it.
      EXPECT_EQ(apu->spr[1], 0x80000100u) << c.name;
    }
  }
}

// The second stop adds its flag to the first: 0x3FFF in the upper half, then 2 for stopped and 4
// for halted.
TEST(SpuRunState, HaltAfterStopKeepsTheCode) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  SPU_EnterRunMode(apu);
  SPU_StopWithStatus(apu, SPU_HALT_STOP_SIGNAL, 0x3FFF);
  SPU_StopWithStatus(apu, SPU_HALT_HALT, 0);
  EXPECT_EQ(apu->status, 0x3FFF0006u);
}

TEST(SpuRunState, LeaveRunModeKeepsPcInNpc) {
  SpuRig rig;
  APU_t* apu = rig.apu();
  apu->npc = 0x400;
  SPU_EnterRunMode(apu);
  // Leaving run mode saves this pc without the step of 4 that a stop adds. With the enable in bit
  // 0, 0x408 becomes 0x409.
  apu->pc = 0x408;
  apu->interrupts_enabled = 1;
  SPU_LeaveRunMode(apu);
  EXPECT_EQ(apu->status & SPU_RUN, 0u);
  EXPECT_EQ(apu->npc, 0x409u);
  EXPECT_EQ(apu->halt_status, SPU_HALT_RUN_CONTROL);
}

TEST(SpuRunState, StartAndStopFireTheirTriggers) {
  SpuRig rig;
  APU_t* apu = rig.apu(1);
  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("set ::got {}; proc note {args} { lappend ::got $args }; "
                     "trigger set assoc SPU_START note; trigger set assoc SPU_STOP note"),
            TCL_OK)
      << sim.result();
  SPU_EnterRunMode(apu);
  SPU_StopWithStatus(apu, SPU_HALT_HALT, 0);
  // Two entries, the start and then the stop, with the same argument. The double braces appear
  // because args wraps the single argument in a list of its own.
  EXPECT_EQ(sim.result_of("set ::got"), "{{sim m mcm 0 spu 1}} {{sim m mcm 0 spu 1}}");
}

// With one MCM the name has no prefix; with two, the SPU on the second gets m:1 in front.
TEST(SpuName, TheMcmNameComesFirstWithTwoMcms) {
  {
    SpuRig rig(pell_test::Keys{{"vorn/number_of_spes", "4"}});
    EXPECT_EQ(std::string(SPU_PrintName(rig.apu(3))), "SPU3");
  }
  SpuRig rig(pell_test::Keys{{"number_of_MCMs", "2"}, {"cpus", "2"}, {"mcm/1/vorn/bp_base", "0x30000000000"}, {"vorn/number_of_spes", "4"}});
  ASSERT_NE(rig.apu(3, 1), nullptr);
  EXPECT_EQ(std::string(SPU_PrintName(rig.apu(3, 1))), "m:1 SPU3");
}

TEST(SpuLife, QuitLeavesNoSpuState) {
  // Declared outside the inner scope so that it outlives the rig and can be read once the machine
  // is gone.
  machine_test::Census census;
  {
    SpuRig rig;
    ASSERT_NE(rig.apu(), nullptr);
    // Started and never stopped, so the teardown is checked with a running SPU.
    SPU_EnterRunMode(rig.apu());
  }
  auto live = census.live();
  for (const char* t : {"APU_t", "spu_iso_control", "LS_STAT_BUCKET"}) EXPECT_EQ(live.count(t), 0u) << t;
}
