// Processor-specific values, the processor option table and the default
// filling of configuration objects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/processor/config/config_cmds.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/psv_defaults.h"
#include "common/processor/config/sim_options.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

// This is declared at global scope on purpose: inside the unnamed namespace below, the same line
// would declare a different function with internal linkage, and the call would not link.
uint32_t ZEM_ChipVersionPVR(uint32_t chip_version_code);

namespace {

using Strings = std::vector<std::string>;

TEST(ConfigPSV, SearchRules) {
  Simulator sim;  // the processor-specific values come with start-up
  // A key that nobody defined gives the text "0", not null. Null is kept for a known key without a
  // value for the type asked for, as in the last check of this test.
  EXPECT_STREQ(Search_PSV_Value("dulvar", "never/defined/key"), "0");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "never/defined/key"), "0");
  // Type and key both match without regard to case. A type without its own value, or a null type,
  // falls back to the common value, here 2G instead of 3200M.
  EXPECT_STREQ(Search_PSV_Value("DULVAR", "processor/cpu_frequency"), "3200M");
  EXPECT_STREQ(Search_PSV_Value("dulvar", "Processor/CPU_Frequency"), "3200M");
  EXPECT_STREQ(Search_PSV_Value("other", "processor/cpu_frequency"), "2G");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor/cpu_frequency"), "2G");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor/MSR_mask"), "0x900000000000FF37");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor_option/ALLOW_TLBIA"), "TRUE");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor_option/FAKE_DISPATCHER"), "FALSE");
  EXPECT_STREQ(Search_PSV_Value(nullptr, "processor_option/MSR_US_BIT"), "0");
  EXPECT_STREQ(Search_PSV_Value("dulvar", "processor_option/USPRG3_RO"), "TRUE");
  // A key that only one type defines has no value for the others.
  EXPECT_STREQ(Search_PSV_Value("dulvar", "spu/edp"), "off");
  // The key is known but has neither a common value nor one for this type, so callers have to be
  // ready for null.
  EXPECT_EQ(Search_PSV_Value("other", "spu/edp"), nullptr);
}

TEST(ConfigPSV, DefineCommonTwiceAndOverride) {
  Simulator sim;  // the processor-specific values come with start-up
  PSV_Define(nullptr, "test/psv/key", "one");
  PSV_Define(nullptr, "test/psv/key", "two");
  // No override exists for this type, so it gets the common value, and the second definition has
  // replaced the first.
  EXPECT_STREQ(Search_PSV_Value("any", "test/psv/key"), "two");
  // The two spellings of the type name one override, so a2 replaces a1 instead of adding a second
  // entry to the list counted below.
  PSV_Define("typeA", "TEST/PSV/KEY", "a1");
  PSV_Define("TYPEA", "test/psv/key", "a2");
  EXPECT_STREQ(Search_PSV_Value("typea", "test/psv/key"), "a2");
  PSV_entry* e = PSV_FindEntry("test/psv/key");
  ASSERT_NE(e, nullptr);
  int overrides = 0;
  for (PSV_specific_entry* s = e->specifics; s; s = s->next) ++overrides;
  EXPECT_EQ(overrides, 1) << "one override per (key, type)";
  EXPECT_EQ(PSV_List, e) << "new entries go to the head";
}

TEST(ConfigPSV, DefineDefaultsHidesAndLeavesOutNullValues) {
  Simulator sim;
  ConfigObject* o = ConfigObject__Create("o");
  // The type has to be in the object before the defaults run, because it selects the values. This
  // type has no overrides, so the frequency becomes the common 2G, and spu/edp has no value at
  // all.
  ConfigObject__SetValue(o, "processor/type", "other", nullptr, 1);
  PSV_DefineDefaults(o, nullptr);
  // A null value makes no entry, so the key is absent and not present with an empty value.
  EXPECT_EQ(ConfigObject__FindEntry(o, "spu/edp"), nullptr);
  ConfigEntry* e = ConfigObject__FindEntry(o, "processor/cpu_frequency");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->value, "2G");
  // These defaults are entered as not listed: queries find them, but the display leaves them out.
  EXPECT_EQ(e->listed, 0u);
}

TEST(ConfigOptions, TableShape) {
  std::set<uint32_t> seen;
  uint32_t rows = 0;
  // The table ends with a row whose name is null and whose index is PROCESSOR_OPTION_END. That row
  // is not counted in rows.
  for (const ProcessorOption* r = Processor_OptionTable; r->name; ++r, ++rows) {
    EXPECT_LT(r->index, PROCESSOR_OPTION_END);
    // The insert reports false for an index already in the set, so two options sharing one flag
    // would fail here.
    EXPECT_TRUE(seen.insert(r->index).second) << r->name;
    ASSERT_NE(r->description, nullptr);
    EXPECT_GT(std::string(r->description).size(), 0u) << r->name;
  }
  EXPECT_EQ(rows, PROCESSOR_OPTION_ROWS);
  EXPECT_EQ(Processor_OptionTable[rows].index, PROCESSOR_OPTION_END);
  // No row uses 76 or 159. The numbers 0 to 211 are 212 in all, and without these two they make
  // the 210 expected below.
  EXPECT_EQ(seen.count(76), 0u);
  EXPECT_EQ(seen.count(159), 0u);
  EXPECT_EQ(seen.size(), 210u);
  // Rows have to be searched by index, because a row's position is not its index: the gaps alone
  // shift the later ones.
  auto find = [](uint32_t index) -> const ProcessorOption* {
    for (const ProcessorOption* r = Processor_OptionTable; r->name; ++r)
      if (r->index == index) return r;
    return nullptr;
  };
  EXPECT_STREQ(find(201)->name, "MSR_US_BIT");
  EXPECT_STREQ(find(0)->description, "allow tlbia instructions");
  EXPECT_STREQ(find(155)->description, "stop Zorva if an illegal instruction is encountered");
  EXPECT_STREQ(find(211)->name, "MER_ALLOWS_OS");
}

TEST(ConfigOptions, TypeIdAndPvr) {
  Simulator sim;
  EXPECT_EQ(Processor_TypeId("dulvar"), 1);
  // A short form in another case is accepted as well; an unknown or null type gives 0.
  EXPECT_EQ(Processor_TypeId("DUL"), 1);
  EXPECT_EQ(Processor_TypeId("vessik"), 0);
  EXPECT_EQ(Processor_TypeId(nullptr), 0);
  ConfigObject* o = ConfigObject__Create("o");
  // With a configured value of 0, the result comes from the chip version: 0x30000 gives
  // 0x00700500, and the unknown 0x12345 gives all ones. Type 0 gives 0 even for a known version.
  ConfigObject__SetValue(o, "processor/initial/PVR", "0", nullptr, 1);
  EXPECT_EQ(Processor_PVR_FromConfig(1, 0x30000, o), 0x00700500u);
  EXPECT_EQ(Processor_PVR_FromConfig(1, 0x12345, o), 0xFFFFFFFFu);
  EXPECT_EQ(Processor_PVR_FromConfig(0, 0x30000, o), 0u);
  ConfigObject__SetValue(o, "processor/initial/PVR", "0x1000700500", nullptr, 1);
  EXPECT_EQ(Processor_PVR_FromConfig(1, 0x30000, o), 0x00700500u) << "the low 32 bits";
  EXPECT_EQ(ZEM_ChipVersionPVR(0x10100), 0x00700101u);
}

TEST(ConfigOptions, MsrMaskLimits) {
  Simulator sim;  // the processor-specific values come with start-up
  // A mask of all ones makes the limit itself visible in the result. The two calls below differ
  // only in bit 0x80, which the second argument adds.
  PSV_Define("allones", "processor/MSR_mask", "0xFFFFFFFFFFFFFFFF");
  EXPECT_EQ(Processor_MSR_Mask_Init("allones", 0), 0x900000000204FF72ull);
  EXPECT_EQ(Processor_MSR_Mask_Init("allones", 1), 0x900000000204FFF2ull);
  // The configured value is cut down by AND with the limit. Here 0x6607FF77 & 0x0204FF72 leaves
  // 0x0204FF72 in the low word, and F & 9 leaves 9 at the top, so the result equals the limit.
  EXPECT_EQ(Processor_MSR_Mask_Init("dulvar", 0), 0xF00000006607FF77ull & 0x900000000204FF72ull);
  PSV_Define("badmask", "processor/MSR_mask", "zz");
  MessageCapture cap;
  // A value that is not a number gives a warning and an empty mask.
  EXPECT_EQ(Processor_MSR_Mask_Init("badmask", 1), 0u);
  EXPECT_EQ(cap.warnings(), (Strings{"Bad int argument value: zz"}));
}

TEST(ConfigOptions, PerProcessorOptionFlags) {
  Simulator sim;
  ConfigObject* o = ConfigObject__Create("o");
  // Every option gets a plain key first, since a missing one causes a warning and the check for no
  // warnings below would fail.
  for (const ProcessorOption* r = Processor_OptionTable; r->name; ++r) {
    std::string key = std::string("processor_option/") + r->name;
    ConfigObject__SetValue(o, key.c_str(), "FALSE", nullptr, 1);
  }
  ConfigObject__SetValue(o, "processor_option/ALLOW_TLBIA", "true", nullptr, 1);
  // A key with a processor number wins over the plain key, so ALLOW_TLBIA (index 0) is off for
  // processor 1 and stays on for processor 0. The cpu/ key without a number applies to both, which
  // turns on MSR_US_BIT (index 201) in each array.
  ConfigObject__SetValue(o, "cpu/1/processor_option/ALLOW_TLBIA", "false", nullptr, 1);
  ConfigObject__SetValue(o, "cpu/processor_option/MSR_US_BIT", "on", nullptr, 1);
  // The arrays are indexed by option index, not by table row, so they need PROCESSOR_OPTION_END
  // elements despite the gaps.
  uint32_t flags0[PROCESSOR_OPTION_END] = {}, flags1[PROCESSOR_OPTION_END] = {};
  MessageCapture cap;
  Processor_Options_FromConfig(flags0, 0, o);
  Processor_Options_FromConfig(flags1, 1, o);
  EXPECT_TRUE(cap.warnings().empty());
  EXPECT_EQ(flags0[0], 1u);
  EXPECT_EQ(flags1[0], 0u);
  EXPECT_EQ(flags0[201], 1u);
  EXPECT_EQ(flags1[201], 1u);
  EXPECT_EQ(flags0[13], 0u);
  // A missing plain key warns and counts as off.
  ConfigObject__Delete(o, "processor_option/IAR");
  cap.clear();
  Processor_Options_FromConfig(flags0, 0, o);
  // Only the missing plain key warns. The other options have no cpu/0/ key either, and that passes
  // silently.
  EXPECT_EQ(cap.warnings(), (Strings{"cannot find a config object value for (null)/0/processor_option/IAR"}));
  EXPECT_EQ(flags0[209], 0u);
}

class ConfigDefaultsTest : public ::testing::Test {
 protected:
  Simulator tcl_;
  std::string display(ConfigObject* o, const char* filter = nullptr) {
    // The result is emptied first so that text from an earlier command cannot mix with the
    // display, and it is returned as a copy because the next command changes it.
    Tcl_ResetResult(tcl_.interp());
    ConfigObject__Display(tcl_.interp(), o, filter);
    return Tcl_GetStringResult(tcl_.interp());
  }
};

TEST_F(ConfigDefaultsTest, DisplayShowsListedDefaultsOnly) {
  ConfigObject* o = ConfigObject__Create("fresh");
  SimConfig_Defaults(o, "");
  std::string text = display(o);
  EXPECT_NE(text.find("    memory_size = 256M  (number of bytes of memory)\n"), std::string::npos);
  // The entry is hidden but present: the query further down still returns 2G.
  EXPECT_EQ(text.find("processor/cpu_frequency = "), std::string::npos);
  EXPECT_NE(text.find("    start_tick = 0  (tsim start time.)\n"), std::string::npos);
  // Options with a processor-specific value were first made by the hidden
  // defaults, whose entries keep no help text.
  EXPECT_NE(text.find("    processor_option/ALLOW_TLBIA = TRUE\n"), std::string::npos);
  EXPECT_NE(text.find("    processor_option/MSR_US_BIT = 0  (Is the US bit of the MSR supported?)\n"),
            std::string::npos);
  // An empty help text prints as "()", whereas an entry with no help text, like ALLOW_TLBIA above,
  // prints no parentheses.
  EXPECT_NE(text.find("    processor/IERAT_mapped_base_page = 0x1000  ()\n"), std::string::npos);
  EXPECT_NE(text.find("    machine_option/NO_ROM = FALSE  (No ROM)\n"), std::string::npos);
  EXPECT_NE(text.find("    ROM/start = 0xF0000000  (starting memory address of the ROM memory area)\n"),
            std::string::npos);
  EXPECT_EQ(text.find("FAKE_DISPATCHER"), std::string::npos) << "hidden key";
  EXPECT_STREQ(ConfigObject__Query(o, "processor/cpu_frequency"), "2G");
  EXPECT_STREQ(ConfigObject__Query(o, "processor_option/FAKE_DISPATCHER"), "FALSE");
  EXPECT_STREQ(ConfigObject__FindEntry(o, "processor/TLB_associativity")->description, "number of ways in the TLB");

  // Setting the value with the listed mark 1 brings the hidden entry into the display. The null
  // help argument does not remove the help text, which still appears in the line.
  ConfigObject__SetValue(o, "processor/cpu_frequency", "3G", nullptr, 1);
  EXPECT_NE(display(o, "cpu_freq").find("    processor/cpu_frequency = 3G  (cpu frequency)\n"), std::string::npos);
}

TEST_F(ConfigDefaultsTest, PrefixedDefaults) {
  ConfigObject* o = ConfigObject__Create("pre");
  // The prefix goes in front of memory_size and the machine and processor options, but not in
  // front of start_tick or the mapped base page keys.
  SimConfig_Defaults(o, "sys");
  EXPECT_STREQ(ConfigObject__Query(o, "sys/memory_size"), "256M");
  EXPECT_STREQ(ConfigObject__Query(o, "start_tick"), "0") << "start_tick never takes the prefix";
  EXPECT_STREQ(ConfigObject__Query(o, "processor/DERAT_mapped_base_page"), "0x1000");
  EXPECT_STREQ(ConfigObject__Query(o, "sys/machine_option/NO_RAM"), "FALSE");
  EXPECT_NE(ConfigObject__Query(o, "sys/processor_option/ALLOW_TLBIA"), nullptr);
}

TEST_F(ConfigDefaultsTest, DefaultsHookOfListZeroRuns) {
  // Static locals can be used in a lambda without capturing them, and only a lambda without
  // captures converts to the plain function pointer that a callback needs.
  static int calls = 0;
  static ConfigObject* seen = nullptr;
  Callback_Register_Defaults(
      1000, [](ConfigObject* c, void*) { ++calls, seen = c; }, nullptr);
  ConfigObject* o = ConfigObject__Create("hooked");
  Config_Define_MainOptions(o, "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, o);
  // The callback lists are global, so a hook left here would run again whenever a later test fills
  // in defaults.
  Callback_FreeList(&Callback_Lists[CALLBACK_LIST_DEFAULTS]);
}

// Every entry of an object: key, value, listed mark and help text.
Strings EntriesOf(ConfigObject* object) {
  // Null values and help texts are written as marks, since adding a null char pointer to a string
  // is undefined. The vector keeps the order of the entries, so comparing two of them checks the
  // order too.
  Strings out;
  for (ConfigEntry* e = ConfigObject__Entries(object); e; e = e->next)
    out.push_back(std::string(e->key) + "=" + (e->value ? e->value : "(null)") + (e->listed ? " listed " : " hidden ") +
                  (e->description ? e->description : "(none)"));
  return out;
}

TEST(ConfigDefaults, BaseObjectOfTheFirstOnesTypesMatchesItsOwnDefaults) {
  // The second base object copies the first one's values; it must hold what
  // running the defaults for it would have given.
  Simulator sim;
  ConfigObject* base = ConfigObject__Find("dulvar");
  ASSERT_NE(base, nullptr);
  ConfigObject* fresh = ConfigObject__Create("fresh_dulvar");
  // Both types are set before the defaults run, because the defaults are chosen by them.
  ConfigObject__Define(fresh, nullptr, "machine_type", "caldrin", "type of machine: BRISKEL, DUNMERE, ...");
  ConfigObject__Define(fresh, nullptr, "processor/type", "dulvar", "type of cpu: ppcdorrin, ppcmarlwen, ...");
  SimConfig_DefaultsUnprefixed(fresh);
  // The listed marks are cleared after the filling, when the entries exist. Base objects hide
  // these three groups, and the mark is part of each compared string, so the fresh object must
  // hide them as well.
  for (const char* under : {"core", "mu", "bus"}) ConfigObject__ClearListedUnder(fresh, under, nullptr);
  const Strings expected = EntriesOf(fresh);
  // This guards the comparison below, which two empty lists would also pass.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(EntriesOf(base), expected);
  EXPECT_EQ(base->is_mutable, 0u);
  ConfigObject__Remove(fresh);
}

}  // namespace
