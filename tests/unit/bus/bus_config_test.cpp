// The coherent bus's configuration: defined and read defaults, shared
// records, the checks that stop the program, and the conversion into ticks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/machines/record/machine_record.h"
#include "common/processor/config/config_object.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/sim_error.h"
#include "cyclesim/bus/bus_config.h"
#include "tests/support/sim_startup.h"

namespace {

// GoogleTest builds a new fixture for each test, so keys and machine fields changed by one test do
// not reach the next. A test sets its keys first, then calls Read, and runs Bus_config_check_all
// itself when it wants the checks and the conversion.
class BusConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = ConfigObject__Create("bus_test_config");
    // One chip is the starting point; a test that needs a second bus must raise this before it
    // calls Read.
    machine_.number_of_chips = 1;
    machine_.coherence_block_size = 128;
  }
  // The records go before the configuration object they were read from.
  void TearDown() override {
    Bus_config_free_all();
    ConfigObject__Remove(object_);
  }
  void Set(const char* key, const char* value) { ConfigObject__SetValue(object_, key, value, nullptr, 1); }
  // Builds the records from the keys set so far and returns bus 0's. Latencies are still in bus
  // cycles here; only Bus_config_check_all turns them into ticks. The pointer is good until
  // Bus_config_free_all.
  BusConfig* Read() {
    Bus_config_init(&machine_, object_);
    return Bus_Globals.configs[0];
  }

  pell_test::Simulator sim_;
  ConfigObject* object_ = nullptr;
  GenericMachine machine_{};
};

TEST_F(BusConfigTest, DefinedDefaultsCarryTheirHelpTexts) {
  // Writes the defined defaults into the object as entries. Without this call Read falls back on
  // its own defaults, which differ: x-bar instead of bi-ring, AC off instead of on, paam_size 8192
  // instead of 32.
  Bus_config_defaults(object_);
  struct Case {
    const char* key;
    const char* value;
    const char* help;
  };
  for (const Case& c : {Case{"bus/type", "bi-ring", "type: ring, x-bar, p2p"}, Case{"bus/ac", "on", "AC on or off"},
                        Case{"bus/frequency", "1/2", "clock rate"}, Case{"bus/snoop_cycles", "10", nullptr},
                        Case{"bus/paam_size", "32", nullptr}, Case{"bus/max_coh_agents_per_ag", "1", nullptr}}) {
    const ConfigEntry* e = ConfigObject__FindEntry(object_, c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_STREQ(e->value, c.value) << c.key;
    // EXPECT_STREQ accepts a null only against a null, so the keys listed with nullptr must have
    // no help text at all.
    EXPECT_STREQ(e->description, c.help) << c.key;
  }
  for (const char* undefined : {"bus/ac2bic_cycles", "bus/cresp_reflect_cycles", "bus/sub_width", "bus/cpus"})
    EXPECT_EQ(ConfigObject__FindEntry(object_, undefined), nullptr) << undefined;
  // Read back, the defined values win over the read defaults.
  const BusConfig* c = Read();
  EXPECT_EQ(c->type, BUS_BI_RING);
  EXPECT_TRUE(BusConfig_Flag(c, BUS_AC));
  EXPECT_FALSE(BusConfig_Flag(c, BUS_MEM_BYPASS));
  EXPECT_EQ(c->latency[BUS_AC_COMBINE], 5u);
  EXPECT_EQ(c->latency[BUS_CRESP_REFLECT], 3u);
  EXPECT_EQ(c->paam_size, 32u);
}

TEST_F(BusConfigTest, ReadDefaultsApplyToKeysNoDefaultDefines) {
  const BusConfig* c = Read();
  EXPECT_EQ(c->type, BUS_X_BAR);
  EXPECT_FALSE(BusConfig_Flag(c, BUS_AC));
  for (uint32_t on : {BUS_STATS, BUS_TIMING, BUS_MEM_BYPASS, BUS_LOOPBACK_ON, BUS_CALL_NODELAY_PORT,
                      BUS_MC_ISR_IN_MIDDLE, BUS_HAS_CMD_NETWORK, BUS_HAS_SNOOP_NETWORK, BUS_HAS_DATA_NETWORK})
    EXPECT_TRUE(BusConfig_Flag(c, on)) << std::hex << on;
  EXPECT_EQ(c->paam_size, 8192u);
  EXPECT_EQ(c->cores, 16);
  EXPECT_EQ(c->ious, 3);
  EXPECT_EQ(c->latency[BUS_SNOOP], 10u);
  EXPECT_EQ(c->latency[BUS_MIN_DATA], 8u);
  EXPECT_EQ(c->bus_cycle, 1u);
  // The record behind c ends here, so c must be assigned again from the next Read before it is
  // used.
  Bus_config_free_all();
  // bus/cpus also sets the core count: cores becomes 4 instead of the default 16.
  Set("bus/cpus", "4");
  Set("bus/type", "SARN");
  Set("chip/cache_connect_mc", "on");
  c = Read();
  EXPECT_EQ(c->cores, 4);
  EXPECT_EQ(c->type, BUS_SARNEL5_P2P);
  EXPECT_TRUE(BusConfig_Flag(c, BUS_CACHE_CONNECT_MC));
}

TEST_F(BusConfigTest, InterleaveFollowsTheMemoryUnitsPolicy) {
  struct Case {
    const char* policy;
    int shift, flag;
  };
  // The two factors differ so that the shift shows which one was used: policy 31 takes 256 = 2^8,
  // giving shift 8, and policy 33 takes 1024 = 2^10, giving shift 10 with the interleave flag set.
  Set("mu/interlv_factor", "256");
  Set("mu/mc_interlv_factor", "1024");
  for (const Case& k : {Case{"31", 8, 0}, Case{"33", 10, 1}}) {
    Set("mu/interlv_policy", k.policy);
    Read();
    EXPECT_EQ(Bus_Globals.interleave_shift, k.shift) << k.policy;
    EXPECT_EQ(Bus_Globals.interleave, k.flag) << k.policy;
  }
}

TEST_F(BusConfigTest, SharedRecordIsCheckedAndConvertedOnce) {
  machine_.number_of_chips = 2;
  Set("bus/1/dup", "0");
  Set("bus/mc_isr_in_middle", "off");
  Set("bus/sub_width", "24");
  Set("bus/snoop_cycles", "7");
  BusConfig* c = Read();
  ASSERT_EQ(Bus_Globals.buses, 2);
  // Both buses point at one record, so a conversion done per bus would scale it twice.
  EXPECT_EQ(Bus_Globals.configs[1], c);
  time_domain bus{};
  // Three ticks per bus cycle. It is set before the check because the check multiplies by it: 7
  // snoop cycles become 21 ticks, and a second pass would make them 63.
  bus.scale = 3;
  c->domain = &bus;
  Bus_config_check_all();
  Bus_config_check_all();  // once per build
  EXPECT_EQ(c->latency[BUS_SNOOP], 21u);
  EXPECT_EQ(c->bus_cycle, 3u);
  EXPECT_EQ(c->sub_width, 32);  // rounded up to a power of two
  EXPECT_EQ(c->log2_sub_width, 5);
  // 128 bytes over the rounded width of 32 are 4 beats, at 3 ticks each 12 ticks; the configured
  // width of 24 plays no part.
  EXPECT_EQ(c->line_transfer, 128u / 32 * 3);
  EXPECT_EQ(c->log2_block_size, 7);
}

// No snoop bus counts as one: the mask picks the first gate only.
TEST_F(BusConfigTest, SnoopBusMaskCoversTheSnoopBusesThereAre) {
  // The mask is the count less one, with 0 raised to 1 first; otherwise 0 - 1 would wrap to 65535
  // in 16 bits.
  const struct {
    const char* buses;
    uint16_t mask;
  } cases[] = {{"0", 0}, {"1", 0}, {"2", 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.buses);
    Set("bus/snoop_buses", k.buses);
    Set("bus/mc_isr_in_middle", "off");
    // The record is built anew for each count, since the check works only once per build.
    BusConfig* c = Read();
    Bus_config_check_all();
    EXPECT_EQ(c->snoop_bus_mask, k.mask);
  }
}

TEST_F(BusConfigTest, TimingOffZeroesEveryDelayAtTheBaseClock) {
  Clock_Init_Base(&machine_.base_clock);
  Clock_SetFrequency(&machine_.base_clock, 3200000000ull);
  Set("bus/timing", "off");
  // A nonzero latency and a scale of 2 would give 14 ticks, so the zeros below can only come from
  // timing being off.
  Set("bus/snoop_cycles", "7");
  Set("bus/mc_isr_in_middle", "off");
  BusConfig* c = Read();
  time_domain bus{};
  bus.scale = 2;
  c->domain = &bus;
  Bus_config_check_all();
  for (uint32_t l : c->latency) EXPECT_EQ(l, 0u);
  EXPECT_EQ(c->bus_cycle, 0u);
  EXPECT_EQ(c->line_transfer, 0u);
  // The bus clock keeps the full base frequency although the domain's scale is 2.
  EXPECT_EQ(Clock_FrequencyHz(&c->clock), 3200000000ull);
}

// EXPECT_DEATH matches what the child process writes to stderr, so the hook prints there. The
// prefix lets the pattern check the message's kind as well as its text.
void PrintWithKind(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s\n", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

TEST(BusConfigDeathTest, RefusedConfigurationsStopWithTheirText) {
  // The threadsafe style runs the test binary again for each death check, so the statement has to
  // build all it needs itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::pair<const char*, const char*>> keys;
    const char* text;
  };
  // Each case sets only the keys that trip its check and leaves the rest to the read defaults: one
  // core is refused because mc_isr_in_middle defaults to on. Three snoop buses fail the
  // power-of-two check, while four pass it and exceed the limit. The texts are regular
  // expressions, hence the escaped dots and parentheses.
  const Case cases[] = {
      {{{"bus/type", "p2p"}, {"bus/sub_buses", "3"}}, "Bus: Point-to-point has 3 sub buses\\."},
      {{{"bus/type", "uni-ring"}, {"bus/sub_buses", "2"}, {"bus/reverse_sub_buses", "2"}},
       "Bus: Uni-ring cannot have reverse_sub_buses \\(2\\) >= sub_buses \\(2\\)\\."},
      {{{"bus/type", "twin-ring"}, {"bus/sub_buses", "3"}}, "Bus: twin-ring has 3 subbuses\\."},
      {{{"bus/cores", "1"}}, "Bus: mc_isr_in_middle is set when there is 1 core"},
      {{{"bus/has_cmd_network", "off"}, {"bus/has_snoop_network", "off"}, {"bus/has_data_network", "off"}},
       "Bus: Request for bus model without cmd, snoop, and data networks\\."},
      {{{"bus/mips", "2"}}, "Bus: no support for multiple \\(2\\) mips ports"},
      {{{"bus/nmps", "2"}}, "Bus: no support for nmps \\(2\\) > mcs \\(1\\)"},
      {{{"bus/snoop_buses", "3"}}, "Bus: snoop_buses \\(3\\) not a power of two"},
      {{{"bus/snoop_buses", "4"}}, "HBus: too many snoop_buses \\(4\\)"},
      // Nothing to route on: a shift of -1 or no sub-bus at all.
      {{{"bus/type", "bi-ring"}, {"bus/sub_buses", "0"}}, "Bus: sub_buses \\(0\\) must be at least 1\\."},
      {{{"bus/type", "x-bar"}, {"bus/sub_width", "0"}}, "Bus: sub_width \\(0\\) must be at least 1\\."},
  };
  for (const Case& k : cases) {
    // The block runs in the child, which is expected to stop inside it, so nothing is freed. It is
    // a macro argument: braces do not shield commas, so any comma in it must stand inside
    // parentheses.
    EXPECT_DEATH(
        {
          Message_SetHook(PrintWithKind, nullptr);
          pell_test::Simulator sim;
          ConfigObject* object = ConfigObject__Create("bus_death");
          for (const auto& [key, value] : k.keys) ConfigObject__SetValue(object, key, value, nullptr, 1);
          GenericMachine machine{};
          machine.number_of_chips = 1;
          machine.coherence_block_size = 128;
          Bus_config_init(&machine, object);
          Bus_config_check_all();
        },
        std::string("FATAL INTERNAL ERROR: ") + k.text)
        << k.text;
  }
}

}  // namespace
