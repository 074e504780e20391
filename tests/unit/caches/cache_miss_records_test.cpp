// The miss records of the caches in the event stream: a guest's line sweep
// run in FULL with a reader attached in this process gives one
// L1_ICache_Miss, L1_DCache_Miss or L2_Cache_Miss record per miss the
// statistics count, with the access's addresses in it; with the machine's
// miss-message word set, each record is also printed with its addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "tests/support/message_capture.h"
#include "tests/support/outside_tools.h"
#include "tests/support/sim_startup.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/emit_reader/emit_reader.h"

namespace {

// The number after the key in an export's words.
long long Count(const std::string& exported, const std::string& key) {
  std::istringstream words(exported);
  for (std::string word; words >> word;)
    if (word == key && words >> word) return std::stoll(word);
  return -1;
}

TEST(CacheMissRecords, EachMissTheStatisticsCountIsOneRecordOfItsLevel) {
  outside_tools::ScratchDir scratch("cache-miss-records");
  std::string why;
  const std::string source = std::string(PELL_SOURCE_DIR) + "/tests/guest/caches/line_sweep.c";
  const std::string image = outside_tools::BuildFreestandingGuest(
      scratch, source, {"-I" + std::string(PELL_SOURCE_DIR) + "/tests/support", "-DLINES=128"}, &why);
  if (image.empty()) GTEST_SKIP() << why;

  pell_test::Simulator sim;
  ASSERT_EQ(sim.eval("define dup caldrin missrec\n"
                     "missrec config standalone-app true\n"
                     "missrec config memory_size 512M\n"
                     "define machine missrec m\n"
                     "m mode full"),
            TCL_OK)
      << sim.result();
  ASSERT_EQ(sim.eval("ereader expect 1"), TCL_OK);
  eControl control{};
  const int index = EMIT_AttachReader(getpid(), &control, 0, 0);
  ASSERT_GE(index, 0);
  ASSERT_EQ(emitter_ready(), 1);
  for (const char* tag : {"L1_ICache_Miss", "L1_DCache_Miss", "L2_Cache_Miss"})
    ASSERT_EQ(sim.eval(std::string("simemit set ") + tag + " 1"), TCL_OK);
  GenericMachine* machine = Machine_FindByName("m");
  ASSERT_NE(machine, nullptr);
  machine->cache_miss_messages = 1;
  pell_test::MessageCapture capture;
  const uint64_t first = control.rData->next_write;
  ASSERT_EQ(sim.eval("m load elf {" + image + "}\nm go"), TCL_OK) << sim.result();
  const uint64_t end = control.rData->next_write;
  machine->cache_miss_messages = 0;
  const std::string printed = capture.plain();

  std::map<int, long long> records;
  long long sweep_reads = 0;  // L1D read misses inside the sweep's array
  size_t at = 0;              // the printed lines follow the records' order
  for (uint64_t seq = first; seq < end; seq++) {
    emit_data record;
    std::memcpy(&record, &control.eData[EMIT_RING_INDEX(seq)], sizeof record);
    records[record.tag]++;
    char line[96];
    snprintf(line, sizeof line, "%s MISS effective 0x%016llX real 0x%016llX\n",
             record.tag == TAG_L1_ICACHE_MISS ? "L1I" : record.tag == TAG_L1_DCACHE_MISS ? "L1D" : "L2",
             static_cast<unsigned long long>(record.payload.miss.ea),
             static_cast<unsigned long long>(record.payload.miss.ra));
    const size_t found = printed.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found + std::strlen(line);
    if (record.tag == TAG_L1_DCACHE_MISS && record.payload.miss.read == 1 && record.payload.miss.length == 8 &&
        (record.payload.miss.ra & 127) == 0)
      sweep_reads++;
  }
  const std::string exported = sim.result_of("m caches stats export");
  struct Level {
    const char* name;
    int tag;
  };
  for (const Level& level : {Level{"L1I", TAG_L1_ICACHE_MISS}, Level{"L1D", TAG_L1_DCACHE_MISS},
                             Level{"L2", TAG_L2_CACHE_MISS}}) {
    const std::string n = level.name;
    const long long misses = Count(exported, n + "_read_misses") + Count(exported, n + "_write_misses");
    EXPECT_GT(misses, 0) << n;
    EXPECT_EQ(records[level.tag], misses) << n << " in " << exported;
  }
  // The sweep reads the first doubleword of 128 lines, each a miss.
  EXPECT_GE(sweep_reads, 128);
  EMIT_Quit(&control, index, 0);
}

}  // namespace
