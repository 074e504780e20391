// The core's default and preset keys, checked against their data tables.
#include <cstring>
#include <set>
#include <string>

#include "core_config_fixture.h"

namespace core_test {
namespace {

// Two of the tests walk a row table and look each key up in config_ under the "core/" prefix that
// the rows leave out; the middle one uses literal values instead. The default tests read config_
// as the fixture provides it, while the preset test applies the preset itself before reading back.
// Row counts are literals, so adding or removing a row means updating them.
TEST_F(CoreConfigTest, EveryDefaultKeyHasItsValueAndDescription) {
  int count = 0;
  const CoreKeyRow* rows = CycleCore_default_rows(&count);
  std::set<std::string> keys;
  for (int i = 0; i < count; ++i) {
    const std::string key = std::string("core/") + rows[i].key;
    // Two identical rows would pass every lookup below, so only this insert reveals a repeated
    // key.
    EXPECT_TRUE(keys.insert(rows[i].key).second) << "defined twice: " << key;
    ConfigEntry* e = ConfigObject__FindEntry(config_, key.c_str());
    ASSERT_NE(e, nullptr) << key;
    EXPECT_STREQ(e->value, rows[i].value) << key;
    // An empty description in the table must be stored as a null pointer, which EXPECT_STREQ would
    // not treat as equal to "".
    if (rows[i].description[0])
      EXPECT_STREQ(e->description, rows[i].description) << key;
    else
      EXPECT_EQ(e->description, nullptr) << key;
    EXPECT_EQ(e->listed, 1u) << key;
  }
  EXPECT_EQ(count, 259);
}

TEST_F(CoreConfigTest, DefaultsReadAsTheirTablesSay) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"core/gct_size", "200"},        {"core/bp_type", "Global"},          {"core/iq0_port0_fus", "FPU0|VMU0"},
      {"core/fxu2lsu_delay", "1"},     {"core/lsu2fxu_delay", "0"},         {"core/fpu2fpu_delay", "10"},
      {"core/fpu0_lane1_ops", "SDF"},  {"core/vmu0_lane3_ex_stages", "4"},  {"core/configured", "yes"},
      {"core/addr_compare_mask", "0xFFC"}, {"core/bht_global_entries", "0x1000"},
  };
  // Literals catch a wrong table row, which a comparison against the table itself would accept.
  for (const auto& c : cases) EXPECT_EQ(Query(c.key), c.value) << c.key;
  ConfigEntry* e = ConfigObject__FindEntry(config_, "core/lsu2fxu_delay");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->description, "LSU to FXU delay");
}

TEST_F(CoreConfigTest, PresetOverwritesItsKeysAndSetsTheFlag) {
  int count = 0;
  const CoreKeyRow* rows = CycleCore_preset_rows(&count);
  EXPECT_EQ(count, 129);
  CycleCore_define_preset(config_, "core");
  EXPECT_TRUE(CycleCore_PresetUsed);
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(Query(std::string("core/") + rows[i].key), rows[i].value) << rows[i].key;
  EXPECT_EQ(Query("core/fpu2fxu_delay"), "0");
  EXPECT_EQ(Query("core/cru2fpu_delay"), "3");
  EXPECT_EQ(Query("core/iq4_eo_split"), "off");
  // Keys the preset leaves alone keep the defaults.
  EXPECT_EQ(Query("core/gct_size"), "200");
}

}  // namespace
}  // namespace core_test
