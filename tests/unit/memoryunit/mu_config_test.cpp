// The memory controllers' configuration: sharing of records, the address
// map, the conversion into ticks, the DRAM timing, the checks that stop the
// program and the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/memory/mu_config.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;

namespace {

// Configuration keys become records here, then address shifts and tick counts, and finally a
// listing or a refusal. Keys go into a plain configuration object, MU_config_read_all turns them
// into the records of MU_Globals.configs, and MU_config completes a record for a memory of 1 GiB.
// Between those two steps the record needs its time domains, whose scales turn cycles into ticks,
// so a test sets the scales before completion. The records are global and are freed after each
// fixture test. The tests at the end work without the fixture, on a whole machine or in a child
// process that is expected to die.
constexpr uint64_t kMemory = 1ull << 30;

// A plain configuration object (the memory unit's keys only) read for a
// machine record of `chips` chips with 128-byte coherence blocks.
class MuConfigTest : public ::testing::Test {
 protected:
  // No machine is built: machine_ is a bare record with just the two fields set that these tests
  // need. 128-byte blocks give the block shift of 7 seen below, since 2^7 = 128.
  void SetUp() override {
    object_ = ConfigObject__Create("mu_test_config");
    MU_define_defaults(object_);
    machine_.number_of_chips = 1;
    machine_.coherence_block_size = 128;
  }
  // The records live in a global and point at this fixture's time domains, so they have to go
  // before the fixture does.
  void TearDown() override {
    MU_config_free_all();
    ConfigObject__Remove(object_);
  }
  void Set(const char* key, const char* value) { ConfigObject__SetValue(object_, key, value, nullptr, 1); }
  // Stops before completion, so delays are not yet scaled and no time domain is attached. Returns
  // controller 0's record; the others are reached through MU_Globals.configs.
  MuConfig* Read() {
    MU_config_read_all(&machine_, object_);
    return MU_Globals.configs[0];
  }
  // Read and completed, every domain `mu` ticks per cycle unless given.
  MuConfig* Complete() {
    // The order is fixed: reading makes the record, Attach gives it the domains, and MU_config
    // then uses their scales. A test that calls this twice frees the records in between.
    MuConfig* c = Read();
    Attach(c);
    MU_config(&machine_, c, kMemory);
    return c;
  }
  // Stores addresses of fixture members, so a scale changed later is seen through the record, but
  // ticks already worked out at completion are not redone by that.
  void Attach(MuConfig* c) {
    c->mu_domain = &mu_;
    c->pin_domain = &pin_;
    c->bus_domain = &bus_;
    c->dram.domain = &dram_;
  }
  std::string Listing(int k) {
    MessageCapture capture;
    MU_config_print(k);
    return capture.plain();
  }

  pell_test::Simulator sim_;
  ConfigObject* object_ = nullptr;
  GenericMachine machine_{};
  // Zero until a test fills in the scales. Every test that completes a record sets all four first.
  time_domain mu_{}, pin_{}, bus_{}, dram_{};
};

TEST_F(MuConfigTest, DefaultsGiveTheAddressMapOfOneController) {
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 1;
  const MuConfig* c = Complete();
  struct Field {
    const char* name;
    unsigned got, want;
  };
  // Array and rank both start at bit 10: with one array per channel, no address bit is spent on
  // choosing it.
  for (const Field& f : {Field{"mc interleave shift", c->mc_interleave_shift, 7}, Field{"mc mask", c->mc_mask, 0},
                         Field{"mc shift", c->mc_shift, 7}, Field{"channel shift", c->channel_shift, 7},
                         Field{"array shift", c->array_shift, 10}, Field{"rank shift", c->rank_shift, 10},
                         Field{"bank shift", c->bank_shift, 11}, Field{"row shift", c->row_shift, 20},
                         Field{"sets", c->sets, 1}, Field{"block shift", c->block_shift, 7}})
    EXPECT_EQ(f.got, f.want) << f.name;
  // With a controller mask of 0 no select bit is taken out, so the local address equals the global
  // one, up to 0x3FFFFFFF, the last byte of the 1 GiB.
  for (uint64_t a : {0x0ull, 0x80ull, 0x12345ull, 0x3FFFFFFFull}) EXPECT_EQ(MU_local_address(c, a), a) << std::hex << a;
  EXPECT_EQ(c->dram.type, MU_DRAM_DDR2);
  EXPECT_EQ(c->read_early_start, MU_EARLY_NEVER);
  EXPECT_EQ(c->row_policy, MU_ROW_OPEN);
}

TEST_F(MuConfigTest, TwoControllersOfAChipInterleaveOnBitSeven) {
  Set("chip/memory_controllers", "2");
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 1;
  // Read and completed step by step instead of through Complete, so the sharing of the record can
  // be checked before completion.
  MuConfig* c = Read();
  ASSERT_EQ(MU_Globals.controllers, 2);
  EXPECT_EQ(MU_Globals.configs[1], c);  // neither "configured" nor "dup": controller 0's record
  Attach(c);
  MU_config(&machine_, c, kMemory);
  EXPECT_EQ(c->mc_interleave_shift, 7);
  EXPECT_EQ(c->mc_mask, 1);
  EXPECT_EQ(c->mc_shift, 8);
  // One mask bit placed at bit 7: 0x80 has it set and belongs to controller 1, while 0x100 has it
  // clear and belongs to controller 0.
  EXPECT_EQ(MU_controller_bits(c, 0x80), 1u);
  EXPECT_EQ(MU_controller_bits(c, 0x100), 0u);
  // The local address drops the select bit.
  EXPECT_EQ(MU_local_address(c, 0x1FF), 0xFFull);
  // The upper bits move down by one over the low seven. 0x17F gives 0x7F + 0x80 = 0xFF, the same
  // as 0x1FF on the other controller; 0x27F gives 0x7F + 0x100 = 0x17F.
  EXPECT_EQ(MU_local_address(c, 0x17F), 0xFFull);
  EXPECT_EQ(MU_local_address(c, 0x27F), 0x17Full);
  // Set by hand because no controllers are built in this fixture, and the listing stays empty
  // without it.
  MU_Globals.built = 1;
  MessageCapture capture;
  MU_print_all_configs();
  EXPECT_NE(capture.plain().find("\n:::MU-1 is identical to MU-0:::"), std::string::npos) << capture.plain();
  EXPECT_NE(capture.plain().find(":::MU-0 configuration:::"), std::string::npos);
}

TEST_F(MuConfigTest, SharingFollowsDupAndConfigured) {
  // Three is not a power of two, which completion refuses. Reading alone accepts it, and this test
  // goes no further.
  Set("chip/memory_controllers", "3");
  Set("mu/1/configured", "yes");
  Set("mu/2/dup", "1");
  // A key with a controller number reaches that controller's own record; controller 0 keeps the
  // open policy.
  Set("mu/1/row_policy", "close");
  Read();
  MuConfig** r = MU_Globals.configs;
  EXPECT_NE(r[1], r[0]);
  EXPECT_EQ(r[1]->own_index, 1u);
  EXPECT_EQ(r[1]->row_policy, MU_ROW_CLOSE);
  EXPECT_EQ(r[0]->row_policy, MU_ROW_OPEN);
  // Controller 2 names controller 1 as its model and shares that very record, own row policy
  // included.
  EXPECT_EQ(r[2], r[1]);
}

TEST_F(MuConfigTest, NamesMatchByPrefixAndTheEmptyEarlyStartIsMarked) {
  struct Case {
    const char* key;
    const char* value;
    int want;
  };
  // Case does not matter, and a prefix will do if it is long enough: "RLDS" is needed to tell that
  // type from RLDRAM.
  const Case cases[] = {
      {"mu/row_policy", "f", MU_ROW_FANCY},         {"mu/row_policy", "OPP", MU_ROW_OPPORTUNISTIC},
      {"mu/reorder_policy", "pri", MU_REORDER_PRIORITY}, {"mu/read_early_start", "", MU_EARLY_MARKED},
      {"mu/read_early_start", "al", MU_EARLY_ALWAYS}, {"mu/read_early_start", "p", MU_EARLY_PREDICT},
      {"dram/type", "ddr3", MU_DRAM_DDR3},          {"dram/type", "RLDS", MU_DRAM_RLDSIO},
  };
  // All cases write into the same object, so earlier values stay set. Each pass reads anew and
  // compares just the field its key belongs to.
  for (const Case& c : cases) {
    Set(c.key, c.value);
    const MuConfig* r = Read();
    // Picks the field by the key; whatever is not one of the three named keys is taken as
    // read_early_start, so a case with a new key needs its own branch.
    const int got = std::string(c.key) == "mu/row_policy"       ? r->row_policy
                    : std::string(c.key) == "mu/reorder_policy" ? r->reorder_policy
                    : std::string(c.key) == "dram/type"         ? static_cast<int>(r->dram.type)
                                                                : r->read_early_start;
    EXPECT_EQ(got, c.want) << c.key << " " << c.value;
  }
}

TEST_F(MuConfigTest, TimingOffIsTheZeroDelayDummy) {
  Set("mu/timing", "off");
  // A delay given on purpose, to show that switching the timing off wins over it.
  Set("mu/rmw_cycles", "9");
  MuConfig* c = Read();
  EXPECT_TRUE(MuConfig_Flag(c, MU_DUMMY));
  EXPECT_EQ(c->mu_period, 0u);
  EXPECT_EQ(c->pin_period, 0u);
  for (uint64_t v : {c->enqueue_cycles, c->rmw_cycles, c->reorderq_delay, c->pin_wr_cycles, c->dummy_rd_delay,
                     c->dummy_wr_delay, c->chip2ob_cycles})
    EXPECT_EQ(v, 0u);
  // Scales other than 0 make sure that the zero delays come from the dummy itself and not from an
  // unset domain.
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 4;
  Attach(c);
  MU_config(&machine_, c, kMemory);
  EXPECT_EQ(c->read_early_start, MU_EARLY_NEVER);
  EXPECT_EQ(c->outq_size, 65535);
  const std::string listing = Listing(0);
  EXPECT_NE(listing.find("  Dummy_ld_cycles          0"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Controllers"), std::string::npos) << listing;  // the dummy's listing ends there
}

TEST_F(MuConfigTest, TimingOffRunsAtTheBaseClock) {
  // The base clock is set up before it gets a frequency. By default the DRAM clock has a ratio of
  // 1/10, so finding the full 3200000000 Hz in all three shows that this ratio is set aside too.
  Clock_Init_Base(&machine_.base_clock);
  Clock_SetFrequency(&machine_.base_clock, 3200000000ull);
  Set("mu/timing", "off");
  MuConfig* c = Read();
  for (const Clock_Spec* clock : {&c->mu_clock, &c->pin_clock, &c->dram.clock})
    EXPECT_EQ(Clock_FrequencyHz(clock), 3200000000ull);
}

TEST_F(MuConfigTest, DelaysBecomeTicksAndListInTheirOwnCycles) {
  Set("mu/chip2dram_cycles", "3");
  Set("mu/dram2chip_cycles", "1");
  Set("mu/enqueue_cycles", "5");
  Set("mu/pin_rd_cycles", "2");
  // Four different scales show which domain each delay belongs to: 3 * 4 = 12 for chip2dram in the
  // mu domain, 5 * 3 = 15 for enqueue on the bus, 2 * 2 = 4 on the pins, and 16 * 6 for tRC in the
  // DRAM.
  mu_.scale = 4;
  pin_.scale = 2;
  bus_.scale = 3;
  dram_.scale = 6;
  MuConfig* c = Complete();
  EXPECT_EQ(c->mu_period, 4u);
  EXPECT_EQ(c->pin_period, 2u);
  EXPECT_EQ(c->chip2dram_cycles, 12u);
  EXPECT_EQ(c->dram2chip_cycles, 4u);  // the wire as configured, in ticks
  EXPECT_EQ(c->enqueue_cycles, 15u);
  EXPECT_EQ(c->pin_rd_cycles, 4u);
  EXPECT_EQ(c->dram.timing[DRAM_tRC], 16u * 6);
  EXPECT_EQ(c->dram.timing[DRAM_tCK], 6u);
  // The listing must turn ticks back into the cycles of each delay's own domain: 15 bus ticks are
  // printed as 5 again.
  const std::string listing = Listing(0);
  for (const char* line : {" Chip2DRAM_cycles          3", " DRAM2Chip_cycles          1", " Enqueue_cycles            5",
                           " Read_data_beats           2", " tRC                       16"})
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

TEST_F(MuConfigTest, BurstAndBeatTimes) {
  mu_.scale = bus_.scale = dram_.scale = 1;
  pin_.scale = 5;
  MuConfig* c = Complete();  // min_burst_length 4, data_bus_rate 2, rank_width 16, 128-byte blocks
  const uint64_t tck = c->dram.timing[DRAM_tCK];
  // 16 * 4 = 64 bytes a burst. Four transfers at two per clock take 2 tCK, and a 128-byte block
  // needs two bursts, so 4 tCK.
  EXPECT_EQ(c->burst_bytes, 64);
  EXPECT_EQ(c->burst_time, 2 * tck);
  EXPECT_EQ(c->dram.block_transfer_time, 4 * tck);
  EXPECT_EQ(c->beat_time, 5u);  // channel_rd_width 128: one pin period
  // Eight beats of 16 bytes make up the block, and seven of them remain after the first.
  EXPECT_EQ(c->rest_of_block_time, 5u * 7);
  // The old record has to go first, so that the narrower width is read into a new one. A beat then
  // takes four pin periods, 4 * 5 = 20 ticks.
  MU_config_free_all();
  Set("mu/channel_rd_width", "4");
  c = Complete();
  EXPECT_EQ(c->beat_time, 20u);
}

TEST_F(MuConfigTest, DerivedDramWordsPerType) {
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 1;
  struct Case {
    const char* type;
    uint64_t rl, wl, rd_to_pre_before_block, tdal;
  };
  // DDR2: tCL 4, tAL 3, tRTP 2, tRP 4, tWR 4. RLDRAM keeps its table.
  const Case cases[] = {{"DDR2", 7, 6, 3, 8}, {"GDDR5", 4, 6, 3, 8}, {"RLDRAM", 15, 16, 0, 0}};
  for (const Case& k : cases) {
    MU_config_free_all();
    Set("dram/type", k.type);
    MuConfig* c = Complete();
    const uint64_t* t = c->dram.timing;
    EXPECT_EQ(t[DRAM_tRL], k.rl) << k.type;
    EXPECT_EQ(t[DRAM_tWL], k.wl) << k.type;
    // The table holds just the part before the data; the time of a whole block comes on top, which
    // is all that remains for RLDRAM.
    EXPECT_EQ(t[DRAM_RD_TO_PRE], k.rd_to_pre_before_block + c->dram.block_transfer_time) << k.type;
    EXPECT_EQ(t[DRAM_tDAL], k.tdal) << k.type;
  }
}

TEST_F(MuConfigTest, DirectoryNeedsTwoChipsOrACacheConnection) {
  Set("mu/has_directory", "on");
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 1;
  // On a single chip without the cache connection the key is set aside, although it says on.
  EXPECT_FALSE(MuConfig_Flag(Complete(), MU_HAS_DIRECTORY));
  MU_config_free_all();
  Set("chip/cache_connect_mc", "on");
  // Turned off explicitly, so the flag can only come from the cache connection.
  Set("mu/has_directory", "off");
  EXPECT_TRUE(MuConfig_Flag(Complete(), MU_HAS_DIRECTORY));
}

TEST_F(MuConfigTest, ListingLinesInOrder) {
  mu_.scale = pin_.scale = bus_.scale = dram_.scale = 1;
  Complete();
  const std::string listing = Listing(0);
  const std::vector<std::string> order = {
      ":::MU-0 configuration:::", " Frequency ", " PIN_Frequency ", " Do_AMO_in ", " Cresp_start_RMW ",
      " Controllers ", " Min_burst_length ", " MC_interleaving           0x0000000000000080",
      " Max_writess ", " Output_queue_size ", " write_data_bits ", " Enqueue_cycles ", " WB_release_delay ",
      " Address_translation ", " Xlate_walk_cycles ", " DRAM_row_size ", " Rank2rank_delay ",
      "::DRAM timing params::", " Type                      DDR2", " tFAW ", " tREFI "};
  // Each search starts where the last match ended, so the lines must come in this order, though
  // others may stand between them. The blank in front keeps " Frequency " from matching inside
  // "PIN_Frequency".
  size_t at = 0;
  for (const std::string& line : order) {
    const size_t found = listing.find(line, at);
    ASSERT_NE(found, std::string::npos) << "'" << line << "' after offset " << at << "\n" << listing;
    at = found + line.size();
  }
  EXPECT_EQ(listing.find("dc_associavitity"), std::string::npos);  // no directory on one chip
  MU_config_free_all();
  // A fixed delay takes the place of the whole timing section in the listing.
  Set("dram/fix_delay", "40");
  Complete();
  const std::string fixed = Listing(0);
  EXPECT_NE(fixed.find(" DRAM_fixed_delay          40"), std::string::npos) << fixed;
  EXPECT_EQ(fixed.find("::DRAM timing params::"), std::string::npos);
}

TEST_F(MuConfigTest, NothingIsListedBeforeTheControllersExist) {
  // The records exist after this, but nothing has marked the controllers as built, and that is
  // what the listing waits for.
  Read();
  MessageCapture capture;
  MU_print_all_configs();
  EXPECT_EQ(capture.plain(), "");
}

TEST(MuConfigDefaults, EveryObjectHoldsTheDefinedDefaultsAndTheMachineOverridesThem) {
  pell_test::Simulator sim;
  ConfigObject* plain = ConfigObject__Create("mu_plain");
  MU_define_defaults(plain);
  EXPECT_STREQ(ConfigObject__Query(plain, "dram/type"), "DDR2");
  EXPECT_STREQ(ConfigObject__Query(plain, "dram/frequency"), "1/10");
  ConfigObject__Remove(plain);
  // The Caldrin machine's own defaults.
  GenericMachine* m = sim.machine("mu_caldrin");
  ASSERT_NE(m, nullptr);
  MuConfig* c = MU_Globals.configs[0];
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->dram.type, MU_DRAM_RAMBUS);
  EXPECT_EQ(Clock_FrequencyHz(&c->dram.clock), 1600000000ull);
  EXPECT_EQ(c->channels_per_mc, 2);
  EXPECT_EQ(c->ranks_per_port, 8);
  EXPECT_EQ(c->row_policy, MU_ROW_CLOSE);
  EXPECT_TRUE(MuConfig_Flag(c, MU_PER_CHANNEL_REORDERQ));
}

// The message core's own form of an internal error, on standard error
// where the death test reads it.
void PrintWithKind(void*, int kind, const char* text) {
  // The prefix lets the expressions below insist on an internal error; the same text sent as an
  // ordinary message would not match.
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

// Every check of the completion ends the program with its text.
TEST(MuConfigDeathTest, RefusedConfigurationsStopWithTheirText) {
  // In this style GoogleTest starts the test program anew for the child process instead of going
  // on in a bare fork, so threads of the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::pair<const char*, const char*>> keys;
    const char* text;
  };
  // The texts are regular expressions, hence the escaped brackets and dots. Some refusals depend
  // on a default: an interleave factor of 256 is too large because the controllers interleave at
  // 128.
  const Case cases[] = {
      {{{"mu/read_ports", "3"}}, "too many load ports: 3 > 2"},
      {{{"mu/do_amo_in_mc", "off"}}, "AMO can only be done in the MC"},
      {{{"mu/per_port_reorderq", "on"}, {"mu/arrays_per_channel", "2"}},
       "No support for \\(per_port_rq==on\\) while \\(arrays_per_channel>1\\)"},
      {{{"mu/interlv_factor", "64"}, {"mu/mc_interlv_factor", "64"}},
       "MU cannot handle block_size \\(128\\) > interlv_factor \\(64\\)\\."},
      {{{"mu/interlv_factor", "256"}}, "MU_config_fix: MC interleave factor smaller than MU's\\."},
      {{{"mu/interlv_policy", "0"}}, "MU_config_fix: not interleaved at MC level\\."},
      {{{"chip/memory_controllers", "3"}}, "Total # of MCs \\(3\\) isn't a power-of-two\\."},
      {{{"mu/min_burst_length", "1"}}, "MU_config: min_burst_length \\(1\\) < data_bus_rate \\(2\\)"},
      {{{"mu/channel_rd_width", "0"}}, "MU_config: channel_rd_width \\(0\\) must not be 0"},
      {{{"mu/data_bus_rate", "0"}}, "MU_config: data_bus_rate \\(0\\) must not be 0"},
      {{{"mu/xlate_associativity", "0"}}, "MU_config: xlate_associativity \\(0\\) must not be 0"},
      {{{"mu/do_sw_xlate", "on"}, {"mu/xlate_entries", "0"}}, "MU_config: xlate_entries \\(0\\) must not be 0"},
      {{{"mu/channel_min_access", "0"}}, "MU_config: channel_min_access \\(0\\) must be a power of two"},
      {{{"mu/channels_per_mc", "6"}}, "MU_config: channels_per_mc \\(6\\) must be a power of two"},
      {{{"dram/row_size", "1000"}}, "MU_config: row_size \\(1000\\) must be a power of two"},
  };
  for (const Case& k : cases) {
    // The block runs in a child process, so what it builds does not reach the next case and needs
    // no clean-up. The hook is installed first, so that the refusal is written where the death
    // test looks.
    EXPECT_DEATH(
        {
          Message_SetHook(PrintWithKind, nullptr);
          pell_test::Simulator sim;
          ConfigObject* object = ConfigObject__Create("mu_death");
          for (const auto& [key, value] : k.keys) ConfigObject__SetValue(object, key, value, nullptr, 1);
          GenericMachine machine{};
          machine.number_of_chips = 1;
          machine.coherence_block_size = 128;
          MU_config_read_all(&machine, object);
          MU_config(&machine, MU_Globals.configs[0], kMemory);
        },
        std::string("FATAL INTERNAL ERROR: .*") + k.text)
        << k.text;
  }
  // Controller 1 asks to share the record of controller 2, which comes after it. This is refused
  // while the keys are read, so completion is not called; the other direction, 2 sharing with 1,
  // is allowed.
  EXPECT_DEATH(
      {
        Message_SetHook(PrintWithKind, nullptr);
        pell_test::Simulator sim;
        ConfigObject* object = ConfigObject__Create("mu_dup");
        ConfigObject__SetValue(object, "chip/memory_controllers", "3", nullptr, 1);
        ConfigObject__SetValue(object, "mu/1/dup", "2", nullptr, 1);
        GenericMachine machine{};
        machine.number_of_chips = 1;
        MU_config_read_all(&machine, object);
      },
      "FATAL INTERNAL ERROR: Cannot dup a later config");
}

}  // namespace
