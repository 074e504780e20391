// An MCM's cache configuration as read at its creation, and the geometry
// descriptors with their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/caches/cache_config.h"
#include "common/processor/config/mcm_record.h"
#include "tests/support/machine_rig.h"
#include "tests/support/message_capture.h"

namespace {

using pell_test::Keys;
using pell_test::MachineRig;
using pell_test::MessageCapture;

const CacheConfig* ConfigOf(const MachineRig& rig) {
  GenericMachine* m = rig.machine();
  return m && m->mcm_count > 0 ? Cache_config(m->mcms[0]) : nullptr;
}

TEST(CacheConfig, ChipDefaultsReadAtMcmCreation) {
  MachineRig rig("cachecfg", {});
  const CacheConfig* c = ConfigOf(rig);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->l1d.size, 32768u);
  EXPECT_EQ(c->l1i.size, 32768u);
  EXPECT_EQ(c->l2.size, 524288u);
  EXPECT_EQ(c->l3.size, 0u);
  EXPECT_EQ(c->l1d.line_size, 128u);
  EXPECT_EQ(c->l2.associativity, 8u);
  EXPECT_EQ(c->l2.slices, 1u);
  EXPECT_EQ(c->l2_tag_delay, 6u);
  EXPECT_EQ(c->l2_data_delay, 18u);
  EXPECT_EQ(c->bus_send_cmd_cycles, 16u);
  EXPECT_EQ(c->no_bus_delay, 60u);
  EXPECT_EQ(c->l1s_per_l2, 4u);
  EXPECT_EQ(c->cpus_per_l1, 1u);
  EXPECT_EQ(c->l3.slices, 1u);
  EXPECT_EQ(c->sharing_word, 1u);
}

TEST(CacheConfig, KeysTakeScalesModesAndBooleans) {
  struct Case {
    const char* key;
    const char* value;
    std::function<uint64_t(const CacheConfig&)> field;
    uint64_t expected;
  } cases[] = {
      {"cache/L1D/size_in_bytes", "64K", [](const CacheConfig& c) { return c.l1d.size; }, 65536},
      {"cache/L2/size_in_bytes", "2M", [](const CacheConfig& c) { return c.l2.size; }, 2097152},
      {"cache/L3/size_in_bytes", "4096", [](const CacheConfig& c) { return c.l3.size; }, 4096},
      {"cache/L1D/rep_mode", "PERFECT_LRU", [](const CacheConfig& c) { return c.l1d.rep_mode; }, 0},
      {"cache/L1I/rep_mode", "fifo", [](const CacheConfig& c) { return c.l1i.rep_mode; }, 1},
      {"cache/L2/rep_mode", "Pseudo_LRU", [](const CacheConfig& c) { return c.l2.rep_mode; }, 2},
      {"cache/L1D/index_type", "TRUE", [](const CacheConfig& c) { return c.l1d.index_type; }, 1},
      {"cache/L2/num_slices", "3", [](const CacheConfig& c) { return c.l2.slices; }, 3},
      {"MCM/0/cache/L2/num_slices", "2", [](const CacheConfig& c) { return c.l2.slices; }, 2},
      {"cache/L1D/tag_delay", "7", [](const CacheConfig& c) { return c.l1d_tag_delay; }, 7},
      {"cache/L3/data_delay", "99", [](const CacheConfig& c) { return c.l3_data_delay; }, 99},
      {"cache/No_bus_delay", "12", [](const CacheConfig& c) { return c.no_bus_delay; }, 12},
      {"cache/L1sPerL2", "1", [](const CacheConfig& c) { return c.l1s_per_l2; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    MachineRig rig("cachecfg", {{c.key, c.value}});
    const CacheConfig* config = ConfigOf(rig);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(c.field(*config), c.expected);
  }
}

TEST(CacheConfig, BadReplacementWordWarnsAndActsAsLru) {
  MessageCapture capture;
  MachineRig rig("cachecfg", {{"cache/L2/rep_mode", "clock"}});
  const CacheConfig* c = ConfigOf(rig);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->l2.rep_mode, 0u);
  EXPECT_TRUE(capture.contains("has bad cache replacement mode value clock")) << capture.text();
}

TEST(CacheConfig, QuitFreesTheMcmsCacheRecord) {
  MachineRig rig("cachecfg", {});
  MCM* mcm = rig.machine()->mcms[0];
  ASSERT_NE(mcm->caches, nullptr);
  Caches_Quit(mcm);
  EXPECT_EQ(mcm->caches, nullptr);
  EXPECT_EQ(Cache_config(mcm), nullptr);
}

TEST(CacheDescr, GeometryChecksInTheirOrder) {
  struct Case {
    uint32_t slices, size, line, assoc;
    const char* fatal;    // "" when a descriptor is made
    const char* warning;  // "" when none
    uint32_t log2_slice, log2_line, log2_assoc;
  } cases[] = {
      {1, 32768, 128, 2, "", "", 15, 7, 1},
      {2, 1048576, 128, 8, "", "", 19, 7, 3},
      {9, 9 * 4096, 128, 8, "", "L2 Cache slice count (9) seems out of range!", 12, 7, 3},
      {0, 32768, 128, 2, "L2 Cache slice count (0) must be > 0!", "", 0, 0, 0},
      {3, 32768, 128, 2, "L2 Cache (slice) size (10922) must be a power of 2!", "", 0, 0, 0},
      {1, 48 * 1024, 128, 2, "L2 Cache (slice) size (49152) must be a power of 2!", "", 0, 0, 0},
      {1, 32768, 96, 2, "L2 Line size (96) must be a power of 2!", "", 0, 0, 0},
      {1, 32768, 128, 6, "L2 Associativity (6) must be a power of 2!", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slices << " " << c.size << " " << c.line << " " << c.assoc);
    MessageCapture capture;
    CacheDescr_s* d = CacheDescr_new("L2", c.slices, c.size, c.line, c.assoc, 1);
    if (*c.fatal) {
      EXPECT_EQ(d, nullptr);
      EXPECT_TRUE(capture.has(MSG_KIND_FATAL_ERROR, c.fatal)) << capture.text();
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(capture.count(MSG_KIND_FATAL_ERROR), 0u);
    if (*c.warning) {
      EXPECT_TRUE(capture.has(MSG_KIND_WARNING, c.warning)) << capture.text();
    }
    EXPECT_EQ(d->slices, c.slices);
    EXPECT_EQ(d->log2_slice_size, c.log2_slice);
    EXPECT_EQ(d->log2_line_size, c.log2_line);
    EXPECT_EQ(d->log2_associativity, c.log2_assoc);
    EXPECT_EQ(d->index_type, 1u);
    CacheDescr_free(d);
  }
}

}  // namespace
