// Reading a core's record and completing it.
#include <cstring>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/tsim/src/tsim.h"
#include "core_config_fixture.h"

namespace core_test {
namespace {

// Checks one record in two phases: first the values as Read leaves them, then the values
// CycleCore_check_configs derives from them. The order matters, because completion rewrites some
// fields in place, such as the register counts.
TEST_F(CoreConfigTest, DefaultsReadAndComplete) {
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(settings_.configured);
  EXPECT_EQ(c->gct_size, 200);
  EXPECT_EQ(c->insts_per_group, 1);
  EXPECT_EQ(c->groups_per_cycle, 2);
  EXPECT_EQ(c->num_iqs, 4);
  // Units FPU0 = 0, FXU0 = 1, LSU0 = 2, BRU0 = 3, VMU0 = 4.
  const uint16_t first[CORE_UNIT_TYPES] = {0, 1, 2, 3, 3, 4};  // no CRU: the BRUs'
  for (int t = 0; t < CORE_UNIT_TYPES; ++t) EXPECT_EQ(c->unit_first[t], first[t]) << t;
  ASSERT_EQ(c->num_units, 5);
  ASSERT_EQ(c->num_lanes, 12);
  // Lanes are numbered through all units in unit order, so each entry is the sum of the lane
  // counts before it: FPU0 has lanes 0 to 2, FXU0 lane 3, LSU0 lane 4, BRU0 lane 5, and VMU0 the
  // remaining six, 6 to 11.
  const int first_lane[5] = {0, 3, 4, 5, 6};
  for (int u = 0; u < 5; ++u) EXPECT_EQ(c->units[u].first_lane, first_lane[u]) << u;
  EXPECT_EQ(c->lanes[1].op_mask, 1u << OPT_SDF);
  EXPECT_EQ(c->lanes[1].total_stages, 5u + 12 + 1);
  EXPECT_EQ(c->lanes[4].issue_offset, 3u);
  // first_lane_of holds indexes into the record-wide lane table: loads start at LSU0's lane 4,
  // while OPT_LDF is found in FPU0's third lane, 2.
  EXPECT_EQ(c->first_lane_of[OPT_LOAD], 4);
  EXPECT_EQ(c->first_lane_of[OPT_LDF], 2);
  EXPECT_EQ(c->num_ls_lanes, 1);
  // Counted within the load-store unit, not in the record-wide table, where the same lane is
  // number 4.
  EXPECT_EQ(c->first_load_lane, 0);
  EXPECT_TRUE(c->lsu_shared_ldst);
  EXPECT_TRUE(c->lsu_has_agen);
  // A queue accepts the union of what the units behind it accept, here FPU0 and VMU0.
  EXPECT_EQ(c->iqs[0].op_mask, c->units[0].op_mask | c->units[4].op_mask);
  EXPECT_EQ(c->btac_table.pc_shift_bits, 2);     // 0 reads as 2
  EXPECT_EQ(c->btac_table.decrement_step, 15);   // 0 reads as 15
  EXPECT_EQ(c->btac_table.target_bits, 2);       // stored + 2
  EXPECT_EQ(c->btac_l1.decrement_step, 15);
  EXPECT_EQ(c->bp_type, 2);
  EXPECT_EQ(c->unit_delay[UNIT_FPU][UNIT_FXU], 9u);
  EXPECT_EQ(c->write2use_delay[UNIT_LSU], 2u);   // not defined: the fallback
  EXPECT_EQ(c->flush_delay[19], 7u);
  // Every slot mask holds both groups of the one slot.
  for (int t = 0; t < 24; ++t) EXPECT_EQ(c->slot_mask[t], 0x3) << t;

  // Completion accepts a null machine. The record has no clock set here, so the delays below are
  // unscaled; ScalingToTicks covers the other case.
  ASSERT_TRUE(CycleCore_check_configs(nullptr, &settings_));
  // One instruction per group times two groups per cycle.
  EXPECT_EQ(c->insts_per_decode, 2);
  EXPECT_EQ(c->decode_stages, 6u);
  EXPECT_EQ(c->dispatch_buffers, 6);
  EXPECT_EQ(c->ifb_entries, 5);  // 5 + 1 - 16 / 16
  EXPECT_EQ(c->log2_ifetch_width, 4);
  // The sum is 31. The 4 is the instruction cache latency, the 6 the decode stages just checked,
  // and 18 equals lane 1's total of 5 + 12 + 1.
  EXPECT_EQ(c->pipeline_depth, 4u + 2 + 6 + 18 + 1);
  EXPECT_EQ(c->load_exec_time, 4u);
  ASSERT_EQ(c->num_threads, 2u);  // the machine's threads per processor
  // Completion takes the architected registers of all threads out of the physical count, 36 per
  // thread here, which leaves 440 for renaming. CompletionRefusals covers a count too small for
  // this subtraction.
  EXPECT_EQ(c->num_gpr_phy_regs, 512 - 2 * 36);
  EXPECT_EQ(c->num_vmr_phy_regs, 512 - 2 * 64);  // vsxr_shadow_fpr falls back on
  // Unlike the two counts above, this one keeps its full 512 with nothing taken off for the
  // threads.
  EXPECT_EQ(c->num_fpscr_phy_regs, 512);
  EXPECT_EQ(c->bht_global_mask, 3u);
  EXPECT_EQ(c->ghv_mask, 63u);
  EXPECT_EQ(settings_.total_threads, 2u);
  ASSERT_NE(c->ddq_iq_maps, nullptr);
  EXPECT_NE(c->ddq_iq_maps[0].entry[OPT_FX], 0u);
  EXPECT_TRUE(settings_.completed);
}

TEST_F(CoreConfigTest, PerCoreKeysAndSharing) {
  // A key for core 1 has no effect by itself. Without core/1/configured, core 1 gets the same
  // pointer as core 0, and the 64 set here reaches neither.
  Set("core/1/gct_size", "64");
  ASSERT_NE(Read(2), nullptr);
  EXPECT_EQ(settings_.configs[1], settings_.configs[0]);  // no core/1/configured
  EXPECT_EQ(settings_.configs[0]->gct_size, 200);
  // Both entries point to one record at this moment, so the release has to cope with sharing. It
  // also clears the way for the second Read, which builds separate records.
  CycleCoreConfig_free_all(&settings_);

  Set("core/1/configured", "yes");
  ASSERT_NE(Read(2), nullptr);
  ASSERT_NE(settings_.configs[1], settings_.configs[0]);
  // The per-core key set at the top, still in the configuration, now counts for core 1, while core
  // 0 keeps the general value.
  EXPECT_EQ(settings_.configs[1]->gct_size, 64);
  EXPECT_EQ(settings_.configs[1]->owner, 1);
  EXPECT_EQ(settings_.configs[0]->gct_size, 200);
}

TEST_F(CoreConfigTest, DupNamesTheRecordToShare) {
  // A dup of 0 shares core 0's record even though core 1 is configured. A core naming itself gets
  // a record of its own, and an unreadable value ends up the same as 0.
  const struct {
    const char* dup;
    bool shared;
  } cases[] = {{"0", true}, {"1", false}, {"x", true}};
  for (const auto& c : cases) {
    // The test framework already calls SetUp before the body and TearDown after it, so the calls
    // in this loop come on top of those. Both fixture methods must therefore stand being run twice
    // in a row.
    SetUp();
    Set("core/1/configured", "yes");
    Set("core/1/dup", c.dup);
    ASSERT_NE(Read(2), nullptr) << c.dup;
    EXPECT_EQ(settings_.configs[1] == settings_.configs[0], c.shared) << c.dup;
    TearDown();
  }
}

TEST_F(CoreConfigTest, DupOfALaterCore) {
  // Core 0 is read before core 1, so the record it asks for does not exist yet. The result of Read
  // is left unchecked; the fatal message is what counts.
  Set("core/0/dup", "1");
  pell_test::MessageCapture capture;
  Read(2);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "Cannot dup a later config"));
}

TEST_F(CoreConfigTest, PresetWhenNotConfigured) {
  Set("core/configured", "no");
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(settings_.configured);
  // The preset's machine: six queues, 2 FPUs, FXUs, LSUs, one BRU and CRU.
  EXPECT_EQ(c->num_iqs, 6);
  // In the order of the unit types: FPU, FXU, LSU, BRU, CRU, VMU.
  const uint16_t count[CORE_UNIT_TYPES] = {2, 2, 2, 1, 1, 0};
  for (int t = 0; t < CORE_UNIT_TYPES; ++t) EXPECT_EQ(c->unit_count[t], count[t]) << t;
  EXPECT_EQ(c->insts_per_group, 5);
  EXPECT_EQ(c->gct_size, 20);
  EXPECT_EQ(c->unit_first[UNIT_VMU], 0);
  // Branches may use just the last of the five slots in a group, which is bit 4.
  EXPECT_EQ(c->slot_mask[OPT_BR], 1u << 4);
  EXPECT_EQ(c->iqs[2].num_ports, 2);
  // Starts after Read, so the count below covers messages printed from here on.
  pell_test::MessageCapture capture;
  Set("core/1/configured", "no");
  EXPECT_TRUE(CycleCore_check_configs(nullptr, &settings_)) << capture.text();
  EXPECT_EQ(capture.count("CycleCore: No user-provided configuration.\n"), 1);
}

// The default record shows a missing CRU taking the BRUs' first index. With no BRU either, the
// chain goes one step further and both types end at the FXUs' index.
TEST_F(CoreConfigTest, UnitNumberingBorrows) {
  Set("core/num_crus", "0");
  Set("core/num_brus", "0");
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->unit_first[UNIT_BRU], c->unit_first[UNIT_FXU]);
  EXPECT_EQ(c->unit_first[UNIT_CRU], c->unit_first[UNIT_FXU]);
}

TEST_F(CoreConfigTest, ChickenSwitchKeepsInstructionsPerDecode) {
  Set("core/chicken_switch", "on");
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(CycleCore_check_configs(nullptr, &settings_));
  // Stays at the 2 of the normal setup, although the switch cuts the groups per cycle to one and 1
  // * 1 would give 1.
  EXPECT_EQ(c->insts_per_decode, 2);
  EXPECT_EQ(c->insts_per_group, 1);
  EXPECT_EQ(c->groups_per_cycle, 1);
  EXPECT_FALSE(c->use_bpred);
  EXPECT_EQ(c->slot_mask[OPT_LDV], 0xFF);
}

TEST_F(CoreConfigTest, NoWriteBackStagesIsMended) {
  Set("core/fxu0_lane0_wb_stages", "0");
  pell_test::MessageCapture capture;
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  // Index 3 is fxu0_lane0, as FPU0 takes lanes 0 to 2. The zero is raised to one stage with a
  // warning, and reading goes on.
  EXPECT_EQ(c->lanes[3].wb_stages, 1u);
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "No WB stages for fxu0_lane0_wb_stages."));
}

TEST_F(CoreConfigTest, UnreadableValueWarnsAndTakesTheFallback) {
  // A key under a prefix and one of the object's own level, each named as
  // the user set it.
  struct Case {
    const char* key;
    const char* warning;
  };
  // The first warning names core/0/insts_per_group although the key was set without a core number,
  // because the reader reports the per-core name. The fallback of 5 differs from the fixture's own
  // value of 1, so the check below can tell them apart.
  const Case cases[] = {
      {"core/insts_per_group", "core/0/insts_per_group: cannot read \"l\", using 5"},
      {"vorbel_sample_size", "vorbel_sample_size: cannot read \"l\", using 0"},
  };
  // There is no SetUp between passes, so the first bad key stays in place during the second. That
  // is why insts_per_group is expected to be 5 both times.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    Set(k.key, "l");
    pell_test::MessageCapture capture;
    CycleCoreConfig* c = Read();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->insts_per_group, 5);
    EXPECT_EQ(settings_.sample_size, 0u);
    EXPECT_TRUE(capture.has(MSG_KIND_WARNING, k.warning));
  }
}

TEST_F(CoreConfigTest, ScalingToTicks) {
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  time_domain clock{};
  clock.scale = 2;
  // The clock must be attached before completion, since that is where the delays are multiplied by
  // its scale.
  c->clock = &clock;
  ASSERT_TRUE(CycleCore_check_configs(nullptr, &settings_));
  EXPECT_EQ(c->icache_latency, 8u);
  EXPECT_EQ(c->btac_hit_bubbles, 0u);  // 0 stays 0
  EXPECT_EQ(c->td_scaling, 2u);
  EXPECT_EQ(c->lanes[1].ex_stages, 24u);
  EXPECT_EQ(c->unit_delay[UNIT_FPU][UNIT_FPU], 20u);
  // The whole unscaled sum of 31 is multiplied once, giving 62.
  EXPECT_EQ(c->pipeline_depth, 2u * (4 + 2 + 6 + 18 + 1));
  EXPECT_EQ(c->fixed_delay_9, 18u);
  // The clock lives on this test's stack while the record stays with the fixture, so the pointer
  // is dropped before the clock goes out of scope.
  c->clock = nullptr;
}

// Completion's two warnings: each is printed and completion goes on.
TEST_F(CoreConfigTest, CompletionWarnings) {
  // The first two rows sit on either side of the limit: a scale of 1000000 passes silently and
  // 1000001 warns, yet both keep value_dependent_latency. The third row turns that option off.
  const struct {
    uint32_t scale;
    bool trace_input;
    const char* warning;  // or null for none
    bool value_dependent;  // value_dependent_latency after completion
  } cases[] = {
      {1000000, false, nullptr, true},
      {1000001, false, "CycleCore: TD scaling factor (1000001) > 1000000", true},
      {1, true, "Cannot use value_dependent_latency in VORBEL mode.", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.scale);
    SetUp();
    Set("core/value_dependent_latency", "on");
    if (k.trace_input) Set("vorbel", "on");
    CycleCoreConfig* c = Read();
    ASSERT_NE(c, nullptr);
    time_domain clock{};
    clock.scale = k.scale;
    c->clock = &clock;
    // The trace-input case is about a setting outside the core's keys, so completion gets a
    // machine holding the configuration instead of the null passed elsewhere.
    GenericMachine machine{};
    machine.config = config_;
    pell_test::MessageCapture capture;
    ASSERT_TRUE(CycleCore_check_configs(&machine, &settings_));
    if (k.warning)
      EXPECT_EQ(capture.warnings(), std::vector<std::string>{k.warning});
    else
      EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    EXPECT_EQ(c->value_dependent_latency, k.value_dependent);
    c->clock = nullptr;
    TearDown();
  }
}

// Refused at reading: the reason is printed and nothing is kept.
TEST_F(CoreConfigTest, ReaderRefusals) {
  // Must outlive the table below, which keeps a pointer into it.
  const std::string too_long(129, 'A');
  // Sizes sit just past or well beyond the field's range: 256 for 8 bits, 65536 for 16. The
  // lrstack_size of 40000 would fit 16 unsigned bits but is refused, so that field is signed, with
  // a top of 32767. Nine instructions per group fail because two groups make 18. A null message
  // means that any fatal error will do.
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"core/num_fxus", "0", "There must be at least one FXUs"},
      {"core/lsu0_lanes", "2", "CycleCore_parse_ops_spec: bad string (null)."},  // lane 1 has no list
      {"core/gct_size", "70000", "core/gct_size (70000) does not fit in 16 bits"},
      {"core/gct_size", "-1", "core/gct_size (-1) does not fit in 16 bits"},
      {"core/max_tlb_walks", "256", "core/max_tlb_walks (256) does not fit in 8 bits"},
      {"core/iq1_size", "65536", "core/iq1_size (65536) does not fit in 16 bits"},
      {"core/lrstack_size", "40000", "core/lrstack_size (40000) does not fit in 16 bits"},
      {"core/lrstack_size", "4294967296", "core/lrstack_size (4294967296) does not fit in 32 bits"},
      {"core/iq1_port0_fus", "FXU7", "CycleCore_parse_fu_spec: bad string FXU7."},
      {"core/iq1_port0_fus", "", "CycleCore_parse_fu_spec: bad string ."},
      {"core/fxu0_lane0_ops", "", "CycleCore_parse_ops_spec: bad string ."},
      {"core/group_slot0_ops", too_long.c_str(), nullptr},
      {"core/insts_per_group", "9", "Wrong intrs_per_decode (18) is out of range [0, 16]"},
      {"core/btac_coverage", "90", "core/btac_coverage (90) is not a fraction from 0 to 1"},
  };
  for (const auto& c : cases) {
    SetUp();
    Set(c.key, c.value);
    pell_test::MessageCapture capture;
    EXPECT_EQ(Read(), nullptr) << c.key << " " << c.value;
    EXPECT_EQ(settings_.configs, nullptr);
    // Has to stop the test when nothing was printed, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(capture.fatals().empty()) << c.key;
    if (c.message) {
      EXPECT_EQ(capture.fatals().front(), c.message) << c.key;
    }
    TearDown();
  }
}

TEST_F(CoreConfigTest, StoreLanesMustFollowEachOther) {
  Set("core/lsu0_lanes", "3");
  // Stores in lanes 0 and 2 with a load between them break the run.
  Set("core/lsu0_lane0_ops", "ST");
  Set("core/lsu0_lane1_ops", "LD");
  Set("core/lsu0_lane2_ops", "ST");
  pell_test::MessageCapture capture;
  EXPECT_EQ(Read(), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "Store lanes are not consecutive."));
}

TEST_F(CoreConfigTest, LoadLanesMustFollowEachOther) {
  Set("core/lsu0_lanes", "3");
  // The mirror case: loads in lanes 0 and 2. The single store lane is a run by itself, so the load
  // rule is the one that fails.
  Set("core/lsu0_lane0_ops", "LD");
  Set("core/lsu0_lane1_ops", "ST");
  Set("core/lsu0_lane2_ops", "LD");
  pell_test::MessageCapture capture;
  EXPECT_EQ(Read(), nullptr);
  EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, "Load lanes are not consecutive."));
}

TEST_F(CoreConfigTest, SplitLoadAndStoreLanes) {
  Set("core/lsu0_lanes", "2");
  Set("core/lsu0_lane0_ops", "LD");
  Set("core/lsu0_lane1_ops", "ST");
  // With one shared load-store lane this value is refused, as CompletionRefusals shows. Two
  // separate lanes make it match, so the limit is compared with the lanes and not with the number
  // of units.
  Set("core/max_derat_misses", "2");
  CycleCoreConfig* c = Read();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->lsu_shared_ldst);
  EXPECT_EQ(c->num_ls_lanes, 2);
  EXPECT_EQ(c->first_load_lane, 0);
  EXPECT_EQ(c->first_store_lane, 1);
  EXPECT_TRUE(CycleCore_check_configs(nullptr, &settings_));
}

// Keys for `count` units of a kind, each with one lane of those operations.
std::vector<std::pair<std::string, std::string>> Units(const std::string& kind, int count, const char* ops) {
  std::vector<std::pair<std::string, std::string>> keys = {{"core/num_" + kind + "s", std::to_string(count)}};
  // Starts at 1 because the fixture already describes unit 0 of the other kinds. For 17 FPUs this
  // gives 33 keys: the count and two for each of the 16 added units.
  for (int u = 1; u < count; ++u) {
    keys.push_back({"core/" + kind + std::to_string(u) + "_lanes", "1"});
    keys.push_back({"core/" + kind + std::to_string(u) + "_lane0_ops", ops});
  }
  // The fixture has no CRU at all, so unit 0 needs its operations too.
  if (kind == "cru") keys.push_back({"core/cru0_lane0_ops", ops});
  return keys;
}

// Refused at completion, in the order of the checks; the record stays as
// it was read.
TEST_F(CoreConfigTest, CompletionRefusals) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  // Each row must pass all earlier checks to reach its own. Three ierat misses need four threads,
  // or the thread limit would refuse them first. The queue rows raise the sizes of the queues
  // before the one under test. An iq3_size of 3 split in two leaves 1 per half, while four slots
  // send up to 2 to a half.
  const struct {
    Keys keys;
    const char* message;
  } cases[] = {
      {{{"core/num_iqs", "10"}}, "Core: too many iqs (10) > 9"},
      {{{"core/in_order_pipeline", "on"}}, "InOrderPipe: # of issueqs != # of dispatchqs"},
      {Units("fpu", 17, "FP"), "Unsupported number of FPUs (17) is out of range [0, 16]"},
      {Units("cru", 17, "CR"), "Unsupported number of CRUs (17) is out of range [0, 16]"},
      {{{"core/brs_per_group", "5"}}, "Wrong brs_per_group (5) is out of range [0, 4]"},
      {{{"core/num_ifus", "3"}}, "CycleCore: num_threads (2) % num_ifus (3) != 0"},
      {{{"core/num_ddqs", "3"}}, "CycleCore: num_threads (2) % num_ddqs (3) != 0"},
      {{{"core/num_gcts", "3"}}, "CycleCore: num_threads (2) % num_gcts (3) != 0"},
      {{{"core/num_mmus", "3"}}, "CycleCore: num_threads (2) % num_mmus (3) != 0"},
      {{{"core/in_order_issue", "off"}}, "CycleCore: In-order-complete must work with in-order-issue"},
      {{{"core/max_ierat_misses", "4"}}, "CycleCore: num_threads < max_ierat_miss."},
      {{{"core/max_derat_misses", "2"}}, "CycleCore: num_lsus != max_derat_miss."},
      {{{"core/max_ierat_misses", "3"}, {"processor/number_of_threads", "4"}}, "max_ierat_miss (3) not a power of 2."},
      {{{"core/group_slot0_ops", "ALL|!BR"}}, "Operation BR does NOT map to any slot in a group."},
      {{{"core/delay_bht_update", "on"}}, "CycleCore: update_bht_on_hit/delay_bht_update both are true.\n"},
      {{{"core/gct_size", "0"}}, "CycleCore: gct_size (0) must not be 0"},
      {{{"core/ifb_width", "0"}}, "CycleCore: ifb_width (0) must not be 0"},
      {{{"core/max_ierat_misses", "0"}}, "CycleCore: max_ierat_misses (0) must not be 0"},
      {{{"core/iq2_size", "0"}}, "CycleCore: iq2_size (0) must not be 0"},
      {{{"core/ifb_entries", "0"}}, "CycleCore: ifb_entries (0) is too small for ifetch_width / ifb_width (1)"},
      {{{"core/brs_per_group", "0"}}, "CycleCore: brs_per_group (0) must not be 0"},
      {{{"core/nonbrs_per_group", "0"}}, "CycleCore: nonbrs_per_group (0) must not be 0"},
      {{{"core/stores_per_cycle", "0"}}, "CycleCore: stores_per_cycle (0) must not be 0"},
      {{{"core/num_gpr_phy_regs", "40"}},
       "CycleCore: num_gpr_phy_regs (40) is below the 72 architected GPRs of 2 threads"},
      {{{"core/num_gpr_phy_regs", "71"}},
       "CycleCore: num_gpr_phy_regs (71) is below the 72 architected GPRs of 2 threads"},
      // Whole groups: each issue-queue half must hold what one group may
      // put into it, else that group waits for ever.
      {{{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"}},
       "CycleCore: iq1_size (1) leaves room for 1 IOPs of a group, which may need 4"},
      {{{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"}, {"core/iq1_size", "4"},
        {"core/iq2_size", "4"}, {"core/iq3_size", "3"}, {"core/iq3_eo_split", "on"}},
       "CycleCore: iq3_size (3) leaves room for 1 IOPs of a group, which may need 2"},
      {{{"core/insts_per_group", "5"}, {"core/groups_per_cycle", "1"}, {"core/iq1_size", "5"},
        {"core/iq2_size", "4"}, {"core/iq3_size", "5"}},
       "CycleCore: iq2_size (4) leaves room for 4 IOPs of a group, which may need 5"},
      // A store taking a slot for its data brings its data IOP into its
      // slot: both may go to a queue that takes stores and store data.
      {{{"core/stores_dual_issued", "on"}, {"core/fx_st_take_iq_slot", "on"}, {"core/iq2_port0_fus", "LSU0|FXU0"}},
       "CycleCore: iq2_size (1) leaves room for 1 IOPs of a group, which may need 2"},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) Set(k, v);
    CycleCoreConfig* record = Read();
    ASSERT_NE(record, nullptr) << c.message;
    // Saved before completion, which may change this field, to show below that a refusal leaves it
    // alone.
    const uint32_t decode = record->decode_stages;
    pell_test::MessageCapture capture;
    EXPECT_FALSE(CycleCore_check_configs(nullptr, &settings_)) << c.message;
    ASSERT_FALSE(capture.fatals().empty()) << c.message;
    // Compares the first fatal message, which pins down the check that refused and not merely that
    // one did.
    EXPECT_EQ(capture.fatals().front(), c.message);
    EXPECT_FALSE(settings_.completed);
    EXPECT_EQ(record->decode_stages, decode);
    EXPECT_EQ(record->ddq_iq_maps, nullptr);
    TearDown();
  }
}

// Whole groups whose issue-queue halves hold exactly what one group may put
// into them complete.
TEST_F(CoreConfigTest, WholeGroupsCompleteWhenEachQueueHalfHoldsAGroup) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  // Counterparts of the refused queue sizes, at the smallest size that works. In the split row,
  // five slots fall 3 and 2 to the halves and 6 / 2 = 3 holds the larger part. In the store row,
  // the store and its data go to different queues, so the default size of 1 is enough.
  const struct {
    const char* label;
    Keys keys;
  } cases[] = {
      {"four a group, queues of 4",
       {{"core/insts_per_group", "4"}, {"core/groups_per_cycle", "1"}, {"core/iq1_size", "4"}, {"core/iq2_size", "4"},
        {"core/iq3_size", "4"}}},
      {"five a group, queues of 5, one split in 3 and 2 slots",
       {{"core/insts_per_group", "5"}, {"core/groups_per_cycle", "1"}, {"core/iq1_size", "5"}, {"core/iq2_size", "5"},
        {"core/iq3_size", "6"}, {"core/iq3_eo_split", "on"}}},
      {"one a group, the store's data in the fixed-point queue",
       {{"core/stores_dual_issued", "on"}, {"core/fx_st_take_iq_slot", "on"}}},
      {"the configured profile", {{"core/configured", "off"}}},
  };
  for (const auto& k : cases) {
    SetUp();
    for (const auto& [key, value] : k.keys) Set(key, value);
    ASSERT_NE(Read(), nullptr) << k.label;
    pell_test::MessageCapture capture;
    EXPECT_TRUE(CycleCore_check_configs(nullptr, &settings_)) << k.label << ": " << capture.text();
    TearDown();
  }
}

}  // namespace
}  // namespace core_test
