// Typed lookups: the converters, the missing-key warnings and the fallback
// orders of the MCM, processor and indexed forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "common/processor/config/config_internal.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/time_domain.h"
#include "common/utils/cmdline_options.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

namespace {

using Strings = std::vector<std::string>;

// Each test fills its own object with the keys it needs and then compares the returned values with
// the warnings gathered by a MessageCapture.
class ConfigLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { o_ = ConfigObject__Create("c"); }
  void set(const char* key, const char* value) { ConfigObject__SetValue(o_, key, value, nullptr, 1); }
  Simulator tcl_;
  ConfigObject* o_ = nullptr;
};

// Words are matched whole and in any case. For refused texts the table expects 9, the value preset
// below, which shows that a failed conversion leaves the output alone.
TEST_F(ConfigLookupTest, BoolConverter) {
  struct Case {
    const char* text;
    int ok;
    int32_t value;
  } cases[] = {{"Yes", 1, 1}, {"TRUE", 1, 1}, {"on", 1, 1}, {"1", 1, 1}, {"Off", 1, 0}, {"no", 1, 0},
               {"false", 1, 0}, {"0", 1, 0}, {"y", 0, 9}, {"2", 0, 9}, {"", 0, 9}, {"truex", 0, 9}};
  for (const Case& c : cases) {
    // A new capture per case lets the number of warnings be checked for that text by itself.
    MessageCapture cap;
    int32_t v = 9;
    EXPECT_EQ(ConfigValue_ToBool("k", c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    if (!c.ok) {
      // Must hold before the first element is read, so a failure stops the test.
      ASSERT_EQ(cap.warnings().size(), 1u);
      // For the empty text the message simply ends after "value" and a space.
      EXPECT_EQ(cap.warnings()[0], std::string("config object k has bad boolean value ") + c.text);
    }
  }
  MessageCapture cap;
  int32_t v = 9;
  EXPECT_EQ(ConfigValue_ToBool("k", nullptr, &v), 0);
  EXPECT_TRUE(cap.warnings().empty()) << "a missing text is silent";
}

// One capture spans all the calls, so the list at the end checks the order of the messages as well
// as their wording.
TEST_F(ConfigLookupTest, OtherConverters) {
  MessageCapture cap;
  uint64_t u = 0;
  EXPECT_EQ(ConfigValue_ToInt("k", "0x10", &u), 1);
  EXPECT_EQ(u, 16u);
  // The three integer converters refuse the same text and differ in the number that starts their
  // second message, which shows which of them was used. The scaled one uses 4.
  EXPECT_EQ(ConfigValue_ToInt("k", "x", &u), 0);
  EXPECT_EQ(ConfigValue_ToInt2("k", "x", &u), 0);
  EXPECT_EQ(ConfigValue_ToInt3("k", "x", &u), 0);
  // The caller supplies the step for the suffix: 4k with 1024 gives 4 * 1024 = 4096.
  EXPECT_EQ(ConfigValue_ToScaled("k", "4k", 1024, &u), 1);
  EXPECT_EQ(u, 4096u);
  EXPECT_EQ(ConfigValue_ToScaled("k", "4q", 1024, &u), 0);
  // Physical addresses take no size suffix, so the text accepted as a scaled value just above is
  // refused here.
  EXPECT_EQ(ConfigValue_ToPhysAddr("k", "4k", &u), 0);
  double d = 0;
  EXPECT_EQ(ConfigValue_ToFloat("k", "2.5", &d), 1);
  EXPECT_EQ(d, 2.5);
  // The whole text has to be a number; a valid start such as 2.5 is not enough, and neither is an
  // empty text.
  EXPECT_EQ(ConfigValue_ToFloat("k", "2.5x", &d), 0);
  EXPECT_EQ(ConfigValue_ToFloat("k", "", &d), 0);
  int32_t i = -5;
  EXPECT_EQ(ConfigValue_ToMcmAttachment("k", "SHARED", &i), 1);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(ConfigValue_ToMcmAttachment("k", "clust", &i), 0);
  EXPECT_EQ(ConfigValue_ToReplacement("k", "Perfect_LRU", &i), 1);
  // The replacement modes are 0 for perfect_lru and 2 for pseudo_lru; the MCM test below shows 1
  // for fifo.
  EXPECT_EQ(i, 0);
  EXPECT_EQ(ConfigValue_ToReplacement("k", "pseudo_lru", &i), 1);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(ConfigValue_ToReplacement("k", "random", &i), 0);
  EXPECT_EQ(cap.warnings(), (Strings{"Bad int argument value: x", "1: config object k has bad integer value x",
                                     "Bad int argument value: x", "2: config object k has bad integer value x",
                                     "Bad int argument value: x", "3: config object k has bad integer value x",
                                     "Bad scaled argument value: 4q", "4: config object k has bad integer value 4q",
                                     "Bad physical address argument value: 4k",
                                     "config object k has bad physical address value 4k",
                                     "config object k has bad floating value 2.5x",
                                     "config object k has bad floating value ",
                                     "config object k has bad mcm attachment value clust",
                                     "config object k has bad cache replacement mode value random"}));
}

TEST_F(ConfigLookupTest, EnumConverterTakesPrefixes) {
  // A null name ends the table. The 0 beside it is no value to be matched.
  static const ConfigEnumName table[] = {{0, "FAST"}, {1, "SLOW"}, {-1, "BROKEN"}, {0, nullptr}};
  MessageCapture cap;
  int32_t v = 7;
  // "fa" is enough to select FAST, in any case. The stored result is the number from the table and
  // not the position in it.
  EXPECT_EQ(ConfigValue_ToEnum("k", "fa", table, &v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ConfigValue_ToEnum("k", "slow", table, &v), 1);
  EXPECT_EQ(v, 1);
  // BRO does match BROKEN, but its -1 is refused like an unknown word, and the 1 from the call
  // before is kept.
  EXPECT_EQ(ConfigValue_ToEnum("k", "BRO", table, &v), 0) << "a negative value counts as bad";
  EXPECT_EQ(ConfigValue_ToEnum("k", "medium", table, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(cap.warnings(), (Strings{"config object k has a bad value BRO", "config object k has a bad value medium"}));
  set("mode", "sl");
  EXPECT_EQ(ConfigObject__GetEnum(o_, "mode", table), 1);
}

TEST_F(ConfigLookupTest, GetValueWarnsUnlessRegression) {
  set("empty", "");
  set("n", "12");
  MessageCapture cap;
  EXPECT_EQ(ConfigObject__GetValue(o_, "absent"), nullptr);
  // An empty value is returned as it is, yet it draws a warning of its own, different from the one
  // for an absent key.
  EXPECT_STREQ(ConfigObject__GetValue(o_, "empty"), "");
  EXPECT_EQ(ConfigObject__GetInt(o_, "n"), 12u);
  EXPECT_EQ(ConfigObject__GetBool(o_, "absent2"), 0);
  // The key is absent, so no text has to be matched and a null table will do. The result is -1,
  // where the boolean getter gives 0.
  EXPECT_EQ(ConfigObject__GetEnum(o_, "absent3", nullptr), -1);
  EXPECT_EQ(cap.warnings(), (Strings{"No config value found for absent", "NULL config value found for empty",
                                     "No config value found for absent2", "No config value found for absent3"}));
  cap.clear();
  // This option is global to the process. It is set back right after the call, or later tests
  // would lose the warnings they expect.
  CL_Option_regression = 1;
  EXPECT_EQ(ConfigObject__GetValue(o_, "absent"), nullptr);
  CL_Option_regression = 0;
  EXPECT_TRUE(cap.warnings().empty());
}

TEST_F(ConfigLookupTest, TypedGettersFallBack) {
  set("size", "256M");
  set("f", "0.25");
  set("bad", "zz");
  set("att", "shared");
  MessageCapture cap;
  // 256M with a step of 1024 is 256 * 1024 * 1024.
  EXPECT_EQ(ConfigObject__GetScaled(o_, "size", 1024), 256ull << 20);
  EXPECT_EQ(ConfigObject__GetFloat(o_, "f"), 0.25);
  // These getters have no way to report a failure to the caller: unreadable text comes back as 0,
  // just as a configured 0 would.
  EXPECT_EQ(ConfigObject__GetInt(o_, "bad"), 0u);
  EXPECT_EQ(ConfigObject__GetFloat(o_, "bad"), 0.0);
  EXPECT_EQ(ConfigObject__GetMcmAttachment(o_, "att"), 1);
  EXPECT_EQ(ConfigObject__GetMcmAttachment(o_, "bad"), 0);
}

// For MCM 1 the key "cpus" is looked up as "MCM/1/cpus" and then as plain "cpus". The tests below
// use MCM numbers with and without a key of their own to reach both steps.
TEST_F(ConfigLookupTest, McmScopedFormsTryTheMcmKeyFirst) {
  set("MCM/1/cpus", "2");
  set("cpus", "4");
  EXPECT_EQ(MCM_Config_GetU64(1, o_, "cpus"), 2u);
  EXPECT_EQ(MCM_Config_GetU64(0, o_, "cpus"), 4u);
  // No key is scoped to -1, so the plain value answers.
  EXPECT_EQ(MCM_Config_GetU64(-1, o_, "cpus"), 4u);
  EXPECT_STREQ(MCM_Config_Query(1, o_, "CPUS"), "2");
  uint32_t v32 = 99;
  EXPECT_EQ(MCM_Config_ReadInt(0, o_, "absent", &v32), 0);
  EXPECT_EQ(v32, 99u) << "an absent key keeps what the caller preset";
  set("big", "0x1FFFFFFFF");
  // 0x1FFFFFFFF needs 33 bits; the low 32 are kept and the call still reports success.
  EXPECT_EQ(MCM_Config_ReadInt32(0, o_, "big", &v32), 1);
  EXPECT_EQ(v32, 0xFFFFFFFFu);
  set("neg", "-3");
  // The result is signed, so the text "-3" comes back as a negative number and not as a large
  // unsigned one.
  EXPECT_EQ(MCM_Config_GetIntDefault(0, o_, "neg", 5), -3);
  EXPECT_EQ(MCM_Config_GetIntDefault(0, o_, "absent", 5), 5);
  set("MCM/0/size", "1k");
  EXPECT_EQ(MCM_Config_GetScaled(0, o_, "size", 1024), 1024u);
  // The size exists for MCM 0 alone. MCM 1 finds neither its own key nor a plain one and gets the
  // caller's 77.
  EXPECT_EQ(MCM_Config_GetScaledDefault(1, o_, "size", 1024, 77), 77u);
  set("rep", "fifo");
  EXPECT_EQ(MCM_Config_GetReplacement(3, o_, "rep"), 1);
  set("on", "yes");
  EXPECT_EQ(MCM_Config_GetBool(3, o_, "on"), 1);
  double d = 0;
  set("x", "1.5");
  EXPECT_EQ(MCM_Config_ReadDouble(2, o_, "x", &d), 1);
  EXPECT_EQ(d, 1.5);
  uint64_t u = 0;
  EXPECT_EQ(MCM_Config_ReadInt2(2, o_, "cpus", &u), 1);
  EXPECT_EQ(u, 4u);
}

TEST_F(ConfigLookupTest, McmFrequencyTakesRatiosOfTheBase) {
  TimeDomainSet set_;
  Machine_Tick_Base_Init(&set_);
  // The clock is initialized, then given its frequency, and then used to declare the domain that
  // ratios refer to.
  Clock_Spec base_clock;
  Clock_Init_Base(&base_clock);
  Clock_SetFrequency(&base_clock, 3200000000ull);
  time_domain* base = TimeDomain_Declare("base", &set_, &base_clock);
  set("bus/frequency", "1/2");
  set("MCM/0/mu/frequency", "1600M");
  Clock_Spec c;
  Clock_Init_Base(&c);
  // "1/2" is a ratio: half of the base's 3.2 GHz is 1.6 GHz.
  ASSERT_EQ(MCM_Config_GetFrequency(0, base, o_, "bus/frequency", &c), 1);
  EXPECT_EQ(Clock_FrequencyHz(&c), 1600000000ull);
  ASSERT_EQ(MCM_Config_GetFrequency(0, base, o_, "mu/frequency", &c), 1);
  // Both texts come to 1600000000 Hz, so this mark is what tells a fixed frequency from a ratio.
  // The M counts in steps of 1000 here, not 1024.
  EXPECT_EQ(c.absolute, 1u);
  EXPECT_EQ(c.frequency, 1600000000ull);
  // The key exists for MCM 0 alone, so MCM 1 gets nothing and the call returns 0.
  EXPECT_EQ(MCM_Config_GetFrequency(1, base, o_, "mu/frequency", &c), 0);
  // The domain was declared in a local set, so it is withdrawn while that set still exists.
  TimeDomain_Undeclare(base);
}

TEST_F(ConfigLookupTest, CpuScopedFallBackToMcmThenPlain) {
  set("cpu_frequency", "2G");
  // Keys are added from the general to the specific, and each new one takes over: plain, then
  // MCM/0, then CPU/3.
  EXPECT_STREQ(CPU_Config_Query(3, 0, o_, "cpu_frequency"), "2G");
  set("MCM/0/cpu_frequency", "3G");
  EXPECT_STREQ(CPU_Config_Query(3, 0, o_, "cpu_frequency"), "3G");
  set("CPU/3/cpu_frequency", "4G");
  EXPECT_STREQ(CPU_Config_Query(3, 0, o_, "cpu_frequency"), "4G");
  MessageCapture cap;
  EXPECT_EQ(CPU_Config_Query(3, 0, o_, "nothing"), nullptr);
  // Though three keys were tried, the warning names the CPU form.
  EXPECT_EQ(cap.warnings(), (Strings{"cannot find a config object value for CPU/3/nothing"}));
  set("CPU/1/threads", "2");
  EXPECT_EQ(CPU_Config_GetInt(1, 0, o_, "threads"), 2u);
  set("smt", "on");
  EXPECT_EQ(CPU_Config_GetBool(1, 0, o_, "smt"), 1);
  static const ConfigEnumName table[] = {{4, "four"}, {0, nullptr}};
  set("e", "fo");
  // CPU 0 has no key of its own, so the plain "e" answers, and "fo" matches "four" as a prefix.
  EXPECT_EQ(CPU_Config_GetEnum(0, 0, o_, "e", table), 4);
}

TEST_F(ConfigLookupTest, IndexedFormsFallBackToThePrefix) {
  set("cache/size", "1M");
  set("cache/1/size", "2M");
  // "cache/2/size" does not exist, so "cache/size" answers.
  EXPECT_STREQ(ConfigObject__QueryIndexed(o_, "cache", 2, "size"), "1M");
  EXPECT_STREQ(ConfigObject__QueryIndexed(o_, "cache", 1, "size"), "2M");
  set("core/0", "a");
  set("core", "b");
  // With a null key the index is the last part: "core/0" first, then "core" itself.
  EXPECT_STREQ(ConfigObject__QueryIndexed(o_, "core", 0, nullptr), "a");
  EXPECT_STREQ(ConfigObject__QueryIndexed(o_, "core", 1, nullptr), "b");
  set("lone", "c");
  // With a null prefix the key stands alone and the index plays no part.
  EXPECT_STREQ(ConfigObject__QueryIndexed(o_, nullptr, 5, "lone"), "c");

  set("cpu/1/processor_option/X", "false");
  set("processor_option/X", "true");
  // The configured false has to win over the default of 1.
  EXPECT_EQ(ConfigObject__GetIndexedBoolDefault(o_, "cpu", 1, "processor_option/X", 1), 0);
  EXPECT_EQ(ConfigObject__GetIndexedBoolDefault(o_, "cpu", 0, "processor_option/X", 1), 1);
  EXPECT_EQ(ConfigObject__GetIndexedBool(o_, nullptr, 0, "processor_option/X"), 1);
  EXPECT_EQ(ConfigObject__GetIndexedIntDefault(o_, "cache", 2, "ways", 8), 8u);
  EXPECT_EQ(ConfigObject__GetIndexedScaledDefault(o_, "cache", 2, "size", 1024, 8), 1u << 20);
  EXPECT_EQ(ConfigObject__GetIndexedFloatDefault(o_, "cache", 2, "ratio", 0.5), 0.5);
  static const ConfigEnumName table[] = {{3, "lru"}, {0, nullptr}};
  // The default is returned as given, even though 6 is no value of the table.
  EXPECT_EQ(ConfigObject__GetIndexedEnumDefault(o_, "cache", 0, "rep", table, 6), 6);

  MessageCapture cap;
  EXPECT_EQ(ConfigObject__GetIndexedInt(o_, "cache", 2, "ways"), 0u);
  EXPECT_EQ(ConfigObject__GetIndexedBool(o_, "cache", 2, "on"), 0);
  // An absent key gives 0 here, unlike ConfigObject__GetEnum, which gives -1.
  EXPECT_EQ(ConfigObject__GetIndexedEnum(o_, "cache", 2, "rep", table), 0);
  EXPECT_EQ(cap.warnings(), (Strings{"cannot find a config object value for cache/2/ways",
                                     "cannot find a config object value for cache/2/on",
                                     "cannot find a config object value for cache/2/rep"}));
}

// A "dup" key makes one index use the record of an earlier one. The array then holds the same
// pointer twice, so whoever releases the records must not take each slot for its own.
TEST_F(ConfigLookupTest, ResolveDup) {
  int r0 = 0, r1 = 1, r2 = 2, r3 = 3;
  void* records[] = {&r0, &r1, &r2, &r3};
  set("spe/3/dup", "0");
  EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 3), 1);
  EXPECT_EQ(records[3], &r0);

  // The slot gets its own record back, so that the check after the refused dup can show that it
  // was left alone.
  records[3] = &r3;
  ConfigObject__SetValue(o_, "spe/3/dup", "5", nullptr, 1);
  {
    MessageCapture cap;
    // Index 5 comes after 3, so its record cannot be shared. After the fatal message is captured
    // the call returns 0.
    EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 3), 0);
    EXPECT_EQ(cap.fatals(), (Strings{"Cannot dup a later config"}));
  }
  EXPECT_EQ(records[3], &r3);

  ConfigObject__SetValue(o_, "spe/3/dup", "3", nullptr, 1);
  // A dup that names its own index has nothing to share and returns 0.
  EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 3), 0);

  // Without "dup": an index that is not configured shares record 0.
  EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 2), 1);
  EXPECT_EQ(records[2], &r0);
  set("spe/1/configured", "1");
  // The key "spe/1/configured" marks index 1 as configured, so it keeps its record.
  EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 1), 0);
  EXPECT_EQ(records[1], &r1);
  // Index 0 is the record others fall back to, so it stays as it is even without keys.
  EXPECT_EQ(ConfigObject__ResolveDup(records, o_, "spe", 0), 0);
}

}  // namespace

// The key writer stands in for snprintf where keys are composed: it must
// give snprintf's text, cut where snprintf cuts.
TEST(ConfigKeyWriter, GivesWhatSnprintfGives) {
  const std::string long_prefix(300, 'k');
  // The numbers cover zero, negative and extreme values. INT_MIN matters because it has no
  // positive counterpart in an int, so it cannot just be negated before its digits are written.
  struct Case {
    const char* prefix;
    int index;
    const char* key;
  } cases[] = {
      {"cache", 2, "size"},        {"", 0, ""},           {"p", -1, "k"},       {"p", INT_MIN, "k"},
      {"p", INT_MAX, "k"},         {"abcdef", 7, "x"},    {"abcdefg", 12, "x"}, {"abc", 1234, "xyz"},
      {"processor/cache", 10, "a"}, {long_prefix.c_str(), 3, "end"},
  };
  for (const Case& c : cases) {
    // Eight bytes hold seven characters and the terminator, which puts the cut in different
    // pieces: "abcdef/7/x" becomes "abcdef/", "abcdefg/12/x" becomes "abcdefg", and "abc/1234/xyz"
    // becomes "abc/123", cut inside the number.
    char small[8], small_ref[8], big[CONFIG_KEY_BUFFER], big_ref[CONFIG_KEY_BUFFER];
    std::snprintf(small_ref, sizeof small_ref, "%s/%d/%s", c.prefix, c.index, c.key);
    std::snprintf(big_ref, sizeof big_ref, "%s/%d/%s", c.prefix, c.index, c.key);
    // The pieces are written in the order of the format string above, and Key() hands back the
    // finished text.
    EXPECT_STREQ(TextWriter(small).Text(c.prefix).Text("/").Number(c.index).Text("/").Text(c.key).Key(),
                 small_ref)
        << c.prefix << " " << c.index;
    EXPECT_STREQ(TextWriter(big).Text(c.prefix).Text("/").Number(c.index).Text("/").Text(c.key).Key(), big_ref)
        << c.prefix << " " << c.index;
  }
}
