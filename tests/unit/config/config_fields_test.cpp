// Parameter paths, field values with their "field" commands, and the global
// configuration record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/processor/config/config_object.h"
#include "common/processor/config/field_values.h"
#include "common/processor/config/param_paths.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

namespace {

using Strings = std::vector<std::string>;

// Tests here read parameters straight from one configuration object. The Simulator member is
// constructed before SetUp runs, so the simulator is up before the first configuration call is
// made.
class ConfigParamTest : public ::testing::Test {
 protected:
  void SetUp() override { o_ = ConfigObject__Create("c"); }
  void set(const char* key, const char* value) { ConfigObject__SetValue(o_, key, value, nullptr, 1); }
  Simulator tcl_;
  ConfigObject* o_ = nullptr;
};

// The order is a walk outward on two levels. With path "bus/mc" and name "dram/0", the name is
// shortened first (dram/0, dram, nothing), then the path loses its last part and the three name
// forms are tried again under "bus".
TEST_F(ConfigParamTest, PathSearchOrder) {
  // Each key of the order answers only once the keys before it are gone.
  const char* order[] = {"bus/mc/dram/0/size", "bus/mc/dram/size", "bus/mc/size",
                         "bus/dram/0/size",    "bus/dram/size",    "bus/size"};
  // Each value repeats its own key, so the text that comes back tells which key answered.
  for (const char* k : order) set(k, k);
  set("size", "bare");
  // All six keys are present at the start, and each pass deletes the one that just answered, so
  // the next pass has to fall through to the next entry.
  for (const char* k : order) {
    char key[256] = "x";
    const char* v = Config_ParamLookup(o_, "bus/mc", "dram/0", '/', "size", key, sizeof key);
    // A miss ends the test here, because later passes depend on the deletion at the end of this
    // one.
    ASSERT_NE(v, nullptr) << k;
    EXPECT_STREQ(v, k);
    EXPECT_STREQ(key, k);
    ConfigObject__Delete(o_, k);
  }
  // The buffer starts as "x" so that the empty string checked below proves a miss clears it rather
  // than leaving it alone.
  char key[256] = "x";
  EXPECT_EQ(Config_ParamLookup(o_, "bus/mc", "dram/0", '/', "size", key, sizeof key), nullptr)
      << "with a path the bare name is never tried";
  EXPECT_STREQ(key, "");
  // With a null path the bare name becomes the last candidate. A null key buffer of size 0 is
  // accepted when the caller has no use for the matching key.
  EXPECT_STREQ(Config_ParamLookup(o_, nullptr, "dram/0", '/', "size", nullptr, 0), "bare");
  set("dram/size", "parent");
  // From here keys are added from the least to the most specific and none is removed, so each new
  // one has to win over those still present.
  EXPECT_STREQ(Config_ParamLookup(o_, nullptr, "dram/0", '/', "size", nullptr, 0), "parent");
  set("dram/0/size", "own");
  EXPECT_STREQ(Config_ParamLookup(o_, nullptr, "dram/0", '/', "size", nullptr, 0), "own");
  set("emac.n", "dotted");
  // The separator character joins name and key, so "emac", '.' and "n" look up "emac.n".
  EXPECT_STREQ(Config_ParamLookup(o_, nullptr, "emac", '.', "n", nullptr, 0), "dotted");
}

// The finders return 1 for a usable value and 0 otherwise. What a 0 leaves in the output depends
// on the cause: an absent key stores 0, while unreadable text keeps the caller's value.
TEST_F(ConfigParamTest, FindParamForms) {
  set("emac/n_chan", "4");
  uint64_t v = 9;
  // There is no "emac/0/n_chan", so the shortened "emac/n_chan" supplies the 4.
  EXPECT_EQ(Find_Config_Param_Int(o_, "emac", "0", '/', "n_chan", &v), 1);
  EXPECT_EQ(v, 4u);
  ConfigObject__Delete(o_, "emac/n_chan");
  set("n_chan", "4");
  // The bare "n_chan" exists but is not consulted because a path was given; the miss also
  // overwrites the 4 left from the call above.
  EXPECT_EQ(Find_Config_Param_Int(o_, "emac", "0", '/', "n_chan", &v), 0);
  EXPECT_EQ(v, 0u);

  set("dev/big", "0x123456789");
  uint32_t u = 0;
  {
    MessageCapture cap;
    EXPECT_EQ(Find_Config_Param_UINT32(o_, "dev", nullptr, '/', "big", &u), 1);
    // 0x123456789 needs 33 bits. The low 32 are stored and the call still counts as found, so the
    // warning is the sole sign of the loss.
    EXPECT_EQ(u, 0x23456789u);
    EXPECT_EQ(cap.warnings(), (Strings{"Find_Config_Param_UINT32 -- Value for dev/big truncated (was 0x123456789)"}));
  }
  {
    MessageCapture cap;
    // Cleared so that the value left by the block above cannot satisfy the next check.
    u = 0;
    EXPECT_EQ(Find_Config_Param_UINT32_Quiet(o_, "dev", nullptr, '/', "big", &u), 1);
    EXPECT_EQ(u, 0x23456789u);
    EXPECT_TRUE(cap.warnings().empty());
  }
  u = 5;
  EXPECT_EQ(Find_Config_Param_UINT32(o_, "dev", nullptr, '/', "absent", &u), 0);
  EXPECT_EQ(u, 0u);
  set("dev/bad", "zz");
  // Preset to 5 to tell this failure from the absent key above, which stored 0 with the same
  // return value.
  u = 5;
  {
    MessageCapture cap;
    EXPECT_EQ(Find_Config_Param_UINT32(o_, "dev", nullptr, '/', "bad", &u), 0);
    EXPECT_EQ(u, 5u);
    // Unreadable text gives two messages in this order: one quoting the text, then one naming the
    // key it came from.
    EXPECT_EQ(cap.warnings(), (Strings{"Bad int argument value: zz", "1: config object dev/bad has bad integer value zz"}));
  }
  int32_t b = 7;
  set("dev/on", "yes");
  EXPECT_EQ(Find_Config_Param_Bool(o_, "dev", nullptr, '/', "on", &b), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(Find_Config_Param_Bool(o_, "dev", nullptr, '/', "off", &b), 0);
  EXPECT_EQ(b, 0);
  // "dev/bad" still holds "zz", which is no boolean word, so the preset 7 has to survive the call.
  b = 7;
  MessageCapture cap;
  EXPECT_EQ(Find_Config_Param_Bool(o_, "dev", nullptr, '/', "bad", &b), 0);
  EXPECT_EQ(b, 7);
}

TEST_F(ConfigParamTest, PathJoin) {
  // The null pointer ends the argument list and must be there, since the function has no count.
  // The joined text is a tracked allocation that the caller releases.
  char* p = Config_PathJoin("a", "b", "c", nullptr);
  EXPECT_STREQ(p, "a/b/c");
  Tracked_Free(p, __FILE__, __LINE__);
  p = Config_PathJoin("solo", nullptr);
  EXPECT_STREQ(p, "solo");
  Tracked_Free(p, __FILE__, __LINE__);
}

// The record is filled from several spellings of each key. One under GLOBAL_CONFIG/ wins over the
// plain one, and each setting is resolved by itself, so prefixed and plain keys can be mixed.
TEST_F(ConfigParamTest, GlobalConfigRecord) {
  set("ROM/file_name", "plain.rom");
  set("GLOBAL_CONFIG/ROM/file_name", "global.rom");
  set("ROM/start", "0xF0000000");
  set("ROM/size", "bad");
  set("NVRAM_file", "NVRAM.bin");
  set("ide/capabilities/dma_support", "2");
  set("GLOBAL_CONFIG/ide/capabilities/disk_latencies", "on");
  MessageCapture cap;
  GLOBAL_CONFIG* g = Global_SimConfig_Init(o_);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->rom_file, "global.rom");
  EXPECT_EQ(g->rom_start, 0xF0000000ull);
  // "bad" is not an integer, so the size ends as 0 and the rest of the record is still filled.
  EXPECT_EQ(g->rom_size, 0u);
  EXPECT_STREQ(g->nvram_file, "NVRAM.bin");
  // Neither base is configured, so these are defaults. They differ by one hex digit: the first is
  // 2^27, the second 2^31.
  EXPECT_EQ(g->pci_io_base, 0x8000000ull);
  EXPECT_EQ(g->pci_memory_base, 0x80000000ull);
  EXPECT_EQ(g->ide_dma_support, 2u);
  EXPECT_EQ(g->ide_disk_latencies, 1);
  // The texts are separate allocations reached through the record, so they go before the record
  // itself.
  Tracked_Free(g->rom_file, __FILE__, __LINE__);
  Tracked_Free(g->nvram_file, __FILE__, __LINE__);
  Tracked_Free(g, __FILE__, __LINE__);

  // This object has just the flat key "ROM_file", which answers when there is no "ROM/file_name".
  ConfigObject* bare = ConfigObject__Create("bare");
  ConfigObject__SetValue(bare, "ROM_file", "old.rom", nullptr, 1);
  g = Global_SimConfig_Init(bare);
  EXPECT_STREQ(g->rom_file, "old.rom");
  // An unset file name stays null, so there is one text fewer to release below.
  EXPECT_EQ(g->nvram_file, nullptr);
  Tracked_Free(g->rom_file, __FILE__, __LINE__);
  Tracked_Free(g, __FILE__, __LINE__);
}

// These tests exercise a field set both directly and through its "field" command, which hangs
// under a parent table named "dev" as it would for a device.
class ConfigFieldTest : public ::testing::Test {
 protected:
  // Field_New has to come first because it initializes the set that Field_CmdTable then ties to
  // the parent table.
  void SetUp() override {
    Field_New(&set_);
    parent_ = Init_SimCmdTable("dev");
    Field_CmdTable(&set_, parent_);
  }
  // The set is a member, not an allocation, so its parts are released one at a time, after the
  // command table that was tied to it.
  void TearDown() override {
    SimCmdTable_Delete(parent_);
    Tcl_HashSearch s;
    // Tcl_DeleteHashTable frees the entries but not what they point to, so the ranges are released
    // during a walk before it.
    for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&set_.fields, &s); h; h = Tcl_NextHashEntry(&s))
      Tracked_Free(Tcl_GetHashValue(h), __FILE__, __LINE__);
    Tcl_DeleteHashTable(&set_.fields);
    Tracked_Free(set_.name, __FILE__, __LINE__);
    Tracked_Free(set_.path, __FILE__, __LINE__);
  }
  // Runs "dev field WORDS..." through the dispatcher.
  int run(std::vector<const char*> words) {
    // The two leading words are added here, so the sizes passed below count them as well.
    words.insert(words.begin(), {"dev", "field"});
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(words.size()), words.data());
    Tcl_ResetResult(tcl_.interp());
    int rc = SimCmdDispatch(parent_, &args, nullptr, tcl_.interp(), static_cast<int>(words.size()), words.data());
    // Copied, because the next command overwrites the interpreter's result.
    result_ = Tcl_GetStringResult(tcl_.interp());
    return rc;
  }
  // Null for an unknown name. The range still belongs to the hash table, and TearDown releases it.
  Range* field(const char* name) {
    Tcl_HashEntry* h = Tcl_FindHashEntry(&set_.fields, name);
    return h ? static_cast<Range*>(Tcl_GetHashValue(h)) : nullptr;
  }
  Simulator tcl_;
  FieldSet set_;
  SimCmdTable* parent_ = nullptr;
  std::string result_;
};

TEST_F(ConfigFieldTest, NewSetDefaults) {
  EXPECT_STREQ(set_.name, "f");
  EXPECT_EQ(set_.path, nullptr);
  EXPECT_EQ(set_.width, 64u);
  EXPECT_EQ(set_.value, 0u);
}

TEST_F(ConfigFieldTest, ReversedRangeOnA32BitSet) {
  ConfigObject* o = ConfigObject__Create("c");
  MessageCapture cap;
  // Bit 0 is the most significant bit of the set's width. The fields follow as name, start, end,
  // closed by a null pointer.
  Field_Set_Init(&set_, "dev", "ctl", 0xF0000000u, 32, o, nullptr, nullptr, "top", 7, 4, nullptr);
  EXPECT_EQ(cap.warnings(),
            (Strings{"Range_Init: Reversing start 7 and end 4 bit positions of field 'top' to form range [4..7]"}));
  Range* r = field("top");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 4u);
  EXPECT_EQ(r->end, 7u);
  // The 64-bit positions are shifted by 64 - 32, so 4..7 becomes 36..39.
  EXPECT_EQ(r->start64, 36u);
  EXPECT_EQ(r->end64, 39u);
  EXPECT_EQ(r->length, 4u);
  EXPECT_STREQ(set_.path, "dev/ctl");
  // In 0xF0000000 bits 0 to 3 are set, and bits 4 to 7 are the next hex digit, which is 0.
  EXPECT_EQ(Field_Get(&set_, r), 0u);
  // One position without an end makes a one-bit field.
  Field_Define(&set_, "msb", 0, nullptr);
  EXPECT_EQ(Field_Get(&set_, field("msb")), 1u);
}

TEST_F(ConfigFieldTest, ValuesFromTheConfiguration) {
  ConfigObject* o = ConfigObject__Create("c");
  ConfigObject__SetValue(o, "dev/ctl", "0x00FF", nullptr, 1);
  ConfigObject__SetValue(o, "dev/ctl/mode", "0x3", nullptr, 1);
  Field_Set_Init(&set_, "dev", "ctl", 0x1234, 16, o, nullptr, nullptr, "mode", 0, 3, "low", 8, 15, nullptr);
  // The configured 0x00FF replaces the default 0x1234, then mode, the top four of 16 bits, is set
  // to 3: 0x30FF. There is no key for "low", so its FF stays.
  EXPECT_EQ(set_.value, 0x30FFu);
  ConfigObject* empty = ConfigObject__Create("empty");
  Field_Set_Init(&set_, "dev", "ctl", 0x1234, 16, empty, nullptr, nullptr, nullptr);
  EXPECT_EQ(set_.value, 0x1234u) << "the default when the configuration has no value";
}

TEST_F(ConfigFieldTest, FieldPastTheWidthIsReportedAndReadsZero) {
  set_.width = 32;
  // All 64 bits are set so that a stray read or write outside the field would show.
  set_.value = ~0ull;
  MessageCapture cap;
  Range_Init(&set_, "wide", 30, 40, nullptr);
  // With width 32 the last position is 31. The field is registered all the same, and the set
  // command below finds it and succeeds.
  EXPECT_EQ(cap.fatals(), (Strings{"Range_Init: End bit position 40 for field 'wide' past width 32"}));
  EXPECT_EQ(Field_Get(&set_, field("wide")), 0u);
  EXPECT_EQ(run({"set", "wide", "1"}), 0);
  EXPECT_EQ(set_.value, ~0ull) << "writing a field outside the value changes nothing";
}

TEST_F(ConfigFieldTest, SetMasksToTheFieldAndReportsErrors) {
  // At the default width of 64, nib is the lowest four bits and top the highest byte.
  Range_Init(&set_, "nib", 60, 63, nullptr);
  Range_Init(&set_, "top", 0, 7, nullptr);
  // 0x1FF is cut to the field's four bits, which gives 0xF with no error.
  EXPECT_EQ(run({"set", "nib", "0x1FF"}), 0) << result_;
  EXPECT_EQ(set_.value, 0xFu);
  EXPECT_EQ(run({"display"}), 0);
  EXPECT_EQ(result_, "0x000000000000000F");
  EXPECT_EQ(run({"set", "top", "0xAB", "nib", "2"}), 0);
  EXPECT_EQ(set_.value, 0xAB00000000000002ull);

  // The cases share one set and run in order. The last one stores 3 in nib before "12q" fails; its
  // message shows 0xC, the 12 read before the stray letter.
  struct Case {
    std::vector<const char*> words;
    const char* result;
  } cases[] = {
      {{"set"}, "usage: dev field set <value>"},
      {{"set", "nope", "1"}, "dev field set: unknown field 'nope'"},
      {{"set", "nib", "1", "top"}, "dev field set top: expecting value"},
      {{"set", "nib", "3", "top", "12q"}, "dev field set top: Error reading value got 0x000000000000000C from '12q'\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.words), 1) << c.result;
    EXPECT_EQ(result_, c.result);
  }
  EXPECT_EQ(set_.value, 0xAB00000000000003ull) << "pairs before the error were applied";
}

TEST_F(ConfigFieldTest, DisplayForms) {
  set_.width = 32;
  Range_Init(&set_, "a", 0, 3, nullptr);
  // In 32 bits, field a is the top hex digit. Values are still printed with 16 digits whatever the
  // width.
  set_.value = 0xA0000000u;
  EXPECT_EQ(run({"display", "a"}), 0);
  EXPECT_EQ(result_, "0x000000000000000A");
  EXPECT_EQ(run({"display", "a", "range"}), 0);
  EXPECT_EQ(result_, "{0 3}");
  EXPECT_EQ(run({"display", "a", "length"}), 0);
  EXPECT_EQ(result_, "4");
  // One option prints its bare value; two or more, or "all", switch to the labelled form in
  // braces.
  EXPECT_EQ(run({"display", "a", "value", "length"}), 0);
  EXPECT_EQ(result_, "{val 0x000000000000000A len 4 }");
  // A word that is no option starts the next field, and its output follows directly without a
  // space.
  EXPECT_EQ(run({"display", "a", "all", "a"}), 0);
  EXPECT_EQ(result_, "{val 0x000000000000000A range {0 3} len 4 }0x000000000000000A");
  EXPECT_EQ(run({"display", "list"}), 0);
  EXPECT_EQ(result_, "a ");
  EXPECT_EQ(run({"display", "list", "values"}), 0);
  EXPECT_EQ(result_, "a 0x000000000000000A ");
  EXPECT_EQ(run({"display", "list", "ranges"}), 0);
  EXPECT_EQ(result_, "a {0 3} ");
  EXPECT_EQ(run({"display", "list", "lengths"}), 0);
  EXPECT_EQ(result_, "a 4 ");
  EXPECT_EQ(run({"display", "list", "all"}), 0);
  EXPECT_EQ(result_, "a {val 0x000000000000000A range {0 3} len 4 } ");
  // The name is printed in any case, so "names" adds nothing, and the two remaining options select
  // the labelled form.
  EXPECT_EQ(run({"display", "list", "names", "ranges", "lengths"}), 0);
  EXPECT_EQ(result_, "a {range {0 3} len 4 } ");
  EXPECT_EQ(run({"display", "list", "bogus"}), 1);
  EXPECT_EQ(result_, "dev field display: unknown list option 'bogus'");
  EXPECT_EQ(run({"display", "zz"}), 1);
  EXPECT_EQ(result_, "dev field display: unknown field 'zz'");
}

TEST_F(ConfigFieldTest, HandlersReplaceTheWords) {
  // A handler takes over the whole command, and its return value becomes the command's.
  set_.display_handler = [](FieldSet*, Tcl_Interp* interp, int, const char*[]) {
    Tcl_AppendResult(interp, "mine", nullptr);
    return 0;
  };
  set_.set_handler = [](FieldSet*, Tcl_Interp*, int, const char*[]) { return 1; };
  EXPECT_EQ(run({"display"}), 0);
  EXPECT_EQ(result_, "mine");
  EXPECT_EQ(run({"set", "x", "1"}), 1);
}

}  // namespace
