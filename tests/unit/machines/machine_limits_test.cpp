// Counts and sizes out of their range are refused with a message, at the
// config command when the value alone is out of range, at define machine
// when the values together are, and in both cases before anything is made;
// the values at the edges of the ranges still build a machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_limits.h"
#include "common/processor/config/config_object.h"
#include "tests/unit/machines/machine_test_support.h"

using machine_test::Census;
using machine_test::Simulator;

namespace {

struct Refused {
  std::vector<std::pair<const char*, const char*>> keys;  // set in order; the last may be refused
  bool at_config;       // the config command refuses the last key
  const char* message;  // the whole message of the refusal
};

const Refused kRefused[] = {
    // Sizes that wrap, or that no 64-bit address space holds.
    {{{"memory_size", "-1"}}, true, "memory_size -1 is refused: a memory region holds at most 2^63 bytes"},
    {{{"memory_size", "0xFFFFFFFFFFFFFFFF"}},
     true,
     "memory_size 0xFFFFFFFFFFFFFFFF is refused: a memory region holds at most 2^63 bytes"},
    {{{"memory_size", "18446744073709551615"}},
     true,
     "memory_size 18446744073709551615 is refused: a memory region holds at most 2^63 bytes"},
    {{{"memory_size", "16384P"}}, true, "memory_size 16384P is refused: a memory region holds at most 2^63 bytes"},
    {{{"memory_size", "99999999999999999999"}},
     true,
     "memory_size 99999999999999999999 is refused: a memory region holds at most 2^63 bytes"},
    {{{"memory_size", "256MB"}}, true, "memory_size 256MB is refused: not a size (a number, then k, m, g, t or p)"},
    {{{"memory_start", "-4096"}}, true, "memory_start -4096 is refused: a memory address is below 2^64"},
    {{{"memory_alloc_size", "-1"}}, true, "memory_alloc_size -1 is refused: a memory chunk holds at most 2^63 bytes"},
    {{{"Memory_Size", "-1"}}, true, "Memory_Size -1 is refused: a memory region holds at most 2^63 bytes"},
    // Threads, processors, MCMs and chips, alone.
    {{{"processor/number_of_threads", "0"}},
     true,
     "processor/number_of_threads 0 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "9"}},
     true,
     "processor/number_of_threads 9 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "64"}},
     true,
     "processor/number_of_threads 64 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "1000"}},
     true,
     "processor/number_of_threads 1000 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "10000"}},
     true,
     "processor/number_of_threads 10000 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "4294967297"}},
     true,
     "processor/number_of_threads 4294967297 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "1000000"}},
     true,
     "processor/number_of_threads 1000000 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/1/number_of_threads", "-1"}},
     true,
     "processor/1/number_of_threads -1 is refused: a processor has 1 to 8 hardware threads"},
    {{{"processor/number_of_threads", "two"}}, true, "processor/number_of_threads two is refused: not a number"},
    {{{"cpus", "129"}}, true, "cpus 129 is refused: a machine has at most 128 processors"},
    {{{"MCM/1/cpus", "-1"}}, true, "MCM/1/cpus -1 is refused: a machine has at most 128 processors"},
    {{{"chip/0/cores_per_chip", "200"}}, true, "chip/0/cores_per_chip 200 is refused: a machine has at most 128 processors"},
    {{{"number_of_MCMs", "0"}}, true, "number_of_MCMs 0 is refused: a machine has 1 to 128 MCMs"},
    {{{"number_of_MCMs", "129"}}, true, "number_of_MCMs 129 is refused: a machine has 1 to 128 MCMs"},
    {{{"chips", "0"}}, true, "chips 0 is refused: a machine has 1 to 4096 chips"},
    // Together: the topology's totals.
    {{{"processor/number_of_threads", "1"}, {"cpus", "65"}, {"number_of_MCMs", "2"}},
     false,
     "Failed to create m: 130 processors (cpus 65 on each of 2 MCMs, or cores_per_chip) are refused: a machine has at "
     "most 128 processors"},
    {{{"chips", "2"}, {"cores_per_chip", "100"}},
     false,
     "Failed to create m: 200 processors (cpus 1 on each of 1 MCMs, or cores_per_chip) are refused: a machine has at "
     "most 128 processors"},
    {{{"processor/number_of_threads", "2"}, {"cpus", "65"}},
     false,
     "Failed to create m: 130 hardware threads (processor/number_of_threads on each of 65 processors) are refused: a "
     "machine has at most 128"},
    {{{"processor/number_of_threads", "1"}, {"cpus", "122"}, {"processor/0/number_of_threads", "8"}},
     false,
     "Failed to create m: 129 hardware threads (processor/number_of_threads on each of 122 processors) are refused: a "
     "machine has at most 128"},
    // Together: RAM in the address space.
    {{{"memory_regions", "2"}, {"memory_start", "0xFFFFFFFF00000000"}},
     false,
     "Failed to create m: memory_start 0xFFFFFFFF00000000 with memory_size 0x10000000 in 2 regions is refused: memory "
     "region 1 would end past the last address 0xFFFFFFFFFFFFFFFF"},
    {{{"machine_option/NO_ROM", "TRUE"}, {"memory_start", "0x8000000000000001"}, {"memory_size", "0x8000000000000000"}},
     false,
     "Failed to create m: memory_start 0x8000000000000001 with memory_size 0x8000000000000000 in 1 regions is "
     "refused: memory region 0 would end past the last address 0xFFFFFFFFFFFFFFFF"},
    {{{"ROM/start", "0xFFFFFFFFFFFF0000"}, {"memory_alloc_size", "4K"}, {"memory_size", "0x80000000000"}},
     false,
     "Failed to create m: memory_size 0x80000000000 in chunks of memory_alloc_size 0x1000 is refused: a region has "
     "fewer than 2^31 chunks (give a larger memory_alloc_size, or 0 for one chunk)"},
};

}  // namespace

TEST(MachineLimits, RefusedValuesMakeNothing) {
  Simulator sim;
  for (const Refused& c : kRefused) {
    const std::string row = std::string(c.keys.back().first) + " " + c.keys.back().second;
    ASSERT_EQ(sim.eval("define dup caldrin c"), TCL_OK) << sim.result();
    for (size_t i = 0; i + 1 < c.keys.size(); ++i) {
      ASSERT_EQ(sim.eval(std::string("c config ") + c.keys[i].first + " " + c.keys[i].second), TCL_OK)
          << row << ": " << sim.result();
    }
    ConfigObject* config = ConfigObject__Find("c");
    const char* key = c.keys.back().first;
    const std::string set_last = std::string("c config ") + key + " " + c.keys.back().second;
    if (!c.at_config) {
      ASSERT_EQ(sim.eval(set_last), TCL_OK) << row << ": " << sim.result();
    }
    const char* before = ConfigObject__Query(config, key);
    const std::string old_value = before ? before : "(none)";
    {
      Census census;
      EXPECT_EQ(sim.eval(c.at_config ? set_last : "define machine c m"), TCL_ERROR) << row;
      EXPECT_EQ(sim.result(), c.message) << row;
      EXPECT_EQ(Machine_FindByName("m"), nullptr) << row;
      EXPECT_EQ(ConfigObject__Find("m"), nullptr) << row;
      EXPECT_TRUE(census.live().empty()) << row;
    }
    const char* after = ConfigObject__Query(config, key);
    EXPECT_EQ(after ? after : "(none)", old_value) << row;  // a refused value is not stored
    ASSERT_EQ(sim.eval("c quit"), TCL_OK);
  }
}

// The machine framework refuses the same object itself, for callers other
// than the define command, with the message as a warning.
TEST(MachineLimits, CreateRefusesBeforeMakingAnything) {
  Simulator sim;
  pell_test::MessageCapture capture;
  ConfigObject* config = pell_test::MakeConfig("m", {{"processor/number_of_threads", "64"}});
  {
    Census census;
    EXPECT_EQ(GenericMachine_Create("m", config), nullptr);
    EXPECT_TRUE(census.live().empty());
  }
  const std::vector<std::string> warnings = capture.warnings();
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings.back().find("processor/number_of_threads 64 is refused: a processor has 1 to 8 hardware threads"),
            std::string::npos)
      << warnings.back();
  EXPECT_EQ(Machine_FindByName("m"), nullptr);
  ConfigObject__Free(config);
}

TEST(MachineLimits, EdgesOfTheRangesBuild) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"processor/number_of_threads", "8"}},
      {{"processor/number_of_threads", "2"}, {"cpus", "64"}},
      {{"processor/number_of_threads", "1"}, {"cpus", "64"}, {"number_of_MCMs", "2"}},
      {{"memory_size", "0xF0000000"}},   // ends just below the ROM
      {{"memory_start", "0xF0000080"}},  // starts just above it
      // RAM over the ROM is defined all the same (the map warns).
      {{"memory_size", "4G"}},
      {{"memory_start", "0xF000007F"}, {"memory_size", "1"}},
      {{"memory_size", "0"}},            // no RAM
      {{"machine_option/NO_ROM", "TRUE"}, {"memory_size", "4G"}},
      {{"ROM/start", "0xFFFFFFFFFFFFFF80"}, {"memory_start", "0x8000000000000000"}, {"memory_size", "0x7FFFFFFFFFFFFF80"}},
  };
  for (const auto& keys : cases) {
    Simulator sim;
    GenericMachine* m = sim.machine("m", keys);
    EXPECT_NE(m, nullptr) << keys.back().first << " " << keys.back().second;
  }
}
