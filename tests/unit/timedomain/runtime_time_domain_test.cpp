// Time domains: the tick rate is the least common multiple of the domain
// frequencies; expected values come from exact integer arithmetic
// (Python's fractions module gives the same).
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include <tcl.h>

#include "common/processor/config/instance_link.h"
#include "common/processor/config/time_domain.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

namespace {

// Every test gets a fresh set and a capture of the warnings raised while its domains are declared.
// The set holds the common tick rate, and each domain's scale is the number of ticks in one of its
// cycles, so scale times frequency equals the rate when the frequency is a whole number of hertz.
class Domains : public ::testing::Test {
 protected:
  TimeDomainSet set;
  pell_test::MessageCapture messages;
  void SetUp() override { Machine_Tick_Base_Init(&set); }
  void TearDown() override {
    while (set.head != nullptr) TimeDomain_Undeclare(set.head);
  }
  // The frequency is set before the domain is declared, so the declaration already works with the
  // final value and the set's rate is computed from it.
  time_domain* declare(const char* name, Clock_Spec* clock, uint64_t hz) {
    Clock_Init_Base(clock);
    Clock_SetFrequency(clock, hz);
    return TimeDomain_Declare(name, &set, clock);
  }
};

// With no domain the rate is 1 Hz, so one tick lasts 10^12 ps over 1.
TEST_F(Domains, FreshSetTicksOncePerSecond) {
  EXPECT_EQ(set.head, nullptr);
  EXPECT_EQ(set.tick_frequency, 1u);
  EXPECT_EQ(set.ps_numerator, 1000000000000ull);
  EXPECT_EQ(set.ps_denominator, 1u);
}

TEST_F(Domains, BaseAt3_2GHz) {
  Clock_Spec base;
  time_domain* d = declare("base", &base, 3200000000ull);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(base.domain, d);
  EXPECT_EQ(set.tick_frequency, 3200000000ull);
  EXPECT_EQ(d->scale, 1u);
  // The tick length is kept as a reduced fraction: 10^12 / 3200000000 = 625/2.
  EXPECT_EQ(set.ps_numerator, 625u);  // 312.5 ps per tick
  EXPECT_EQ(set.ps_denominator, 2u);
  // 2^64 ticks at this rate last about 5.76 * 10^9 seconds, which lies between 2^32 and 2^33.
  EXPECT_TRUE(messages.warnings().empty());      // 33 bits of seconds
}

TEST_F(Domains, DividingDomainOnlyGetsItsScaleAndOddOneRescalesAll) {
  Clock_Spec base, half, pci;
  time_domain* b = declare("base", &base, 3200000000ull);
  time_domain* h = declare("half", &half, 1600000000ull);
  // 1.6 GHz divides the current rate, so the rate and the base's scale stay as they were.
  EXPECT_EQ(set.tick_frequency, 3200000000ull);
  EXPECT_EQ(h->scale, 2u);
  EXPECT_EQ(b->scale, 1u);

  time_domain* p = declare("pci", &pci, 14318180ull);
  const uint64_t L = std::lcm<uint64_t>(3200000000ull, 14318180ull);
  // The two frequencies share only the factor 20, so the rate grows by 14318180 / 20 = 715909, and
  // the earlier scales of 1 and 2 grow by the same factor.
  ASSERT_EQ(L, 2290908800000000ull);
  EXPECT_EQ(set.tick_frequency, L);
  EXPECT_EQ(b->scale, 715909u);
  EXPECT_EQ(h->scale, 1431818u);
  EXPECT_EQ(p->scale, 160000000u);
  for (time_domain* e = set.head; e != nullptr; e = e->next) EXPECT_EQ(e->scale * e->frequency, L) << e->name;
  // g is 1600000000 here, which leaves 625/1431818 ps per tick.
  const uint64_t g = std::gcd<uint64_t>(1000000000000ull, L);
  EXPECT_EQ(set.ps_numerator, 1000000000000ull / g);
  EXPECT_EQ(set.ps_denominator, L / g);
  // 13 bits of seconds: warned about with the hours.
  ASSERT_EQ(messages.warnings().size(), 1u);
  // 2^64 / L is about 8052 seconds, a 13-bit number, and 8052 / 3600 is about 2.2 hours.
  EXPECT_EQ(messages.warnings()[0], "13 bit clock (tick frequency 2290908800MHz, maximum simulated hours 2.2)");
}

TEST_F(Domains, TenGigahertzWarnsWith31Bits) {
  Clock_Spec clock;
  declare("fast", &clock, 10000000000ull);
  // floor((2^64 - 1) / 10^10) = 1844674407, whose predecessor needs 31 bits.
  ASSERT_EQ(messages.warnings().size(), 1u);
  EXPECT_EQ(messages.warnings()[0], "31 bit clock (tick frequency 10GHz, maximum simulated hours 512409.6)");
}

// A third of 3.2 GHz is not a whole number of hertz. The scale has to come from the ratio, because
// the rounded-down frequency would force a far larger common rate.
TEST_F(Domains, DerivedClockOfAThird) {
  Clock_Spec base, third;
  declare("base", &base, 3200000000ull);
  Clock_Init_Base(&third);
  Clock_SetRatio(&third, Ratio_Pair{1, 3}, &base);
  time_domain* t = TimeDomain_Declare("third", &set, &third);
  EXPECT_EQ(set.tick_frequency, 3200000000ull);
  EXPECT_EQ(t->scale, 3u);
  // 1066666666.67 is cut to whole hertz, for reporting only; the scale above stays exactly 3.
  EXPECT_EQ(Clock_FrequencyHz(&third), 1066666666u);
  EXPECT_STREQ(Clock_ToString(&third), "1/3");
}

TEST_F(Domains, ChangingAClockReevaluatesItsDomain) {
  Clock_Spec base, bus;
  declare("base", &base, 2000000000ull);
  time_domain* b = declare("bus", &bus, 1000000000ull);
  EXPECT_EQ(b->scale, 2u);
  Clock_SetFrequency(&bus, 3000000000ull);
  // lcm(2 GHz, 3 GHz) is 6 GHz. The bus scale is 2 both before and after, so it is the base's move
  // from 1 to 3 that shows the whole set was rescaled.
  EXPECT_EQ(set.tick_frequency, 6000000000ull);
  EXPECT_EQ(b->scale, 2u);
  EXPECT_EQ(TimeDomain_FindByName(&set.head, "base")->scale, 3u);
}

// A clock with no frequency reads as 0 Hz, and a multiple taken with 0 would wipe out the rate.
// Such a domain is left out of it and gets scale 1.
TEST_F(Domains, ClockWithoutFrequencyDoesNotBreakTheRate) {
  Clock_Spec base, idle;
  declare("base", &base, 3200000000ull);
  Clock_Init_Base(&idle);
  time_domain* d = TimeDomain_Declare("idle", &set, &idle);
  EXPECT_EQ(set.tick_frequency, 3200000000ull);
  EXPECT_EQ(d->scale, 1u);
}

TEST_F(Domains, Conversions) {
  Clock_Spec base, half;
  declare("base", &base, 3200000000ull);
  time_domain* h = declare("half", &half, 1600000000ull);
  struct Case {
    uint64_t ticks, cycles;
  };
  // Ticks round up to whole cycles, so 3 ticks at scale 2 make 2 cycles. The last case gives 2^63;
  // adding scale - 1 before dividing would wrap to 0 there.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{~0ull, (~0ull - 1) / 2 + 1}})
    EXPECT_EQ(TimeDomain_TicksToCycles(c.ticks, h), c.cycles) << c.ticks;
  EXPECT_EQ(TimeDomain_CyclesToPs(&set, 0, h), 0u);
  EXPECT_EQ(TimeDomain_CyclesToPs(&set, 1, h), 625u);  // 2 ticks of 312.5 ps
  EXPECT_EQ(TimeDomain_CyclesToPs(&set, 3, TimeDomain_FindByName(&set.head, "base")), 938u);  // ceil(937.5)
  // 625 ps is exactly 2 ticks, hence 1 cycle. One picosecond more rounds up twice, first to ticks
  // and then to cycles.
  EXPECT_EQ(TimeDomain_PsToCycles(&set, 625, h), 1u);
  EXPECT_EQ(TimeDomain_PsToCycles(&set, 626, h), 2u);  // 3 ticks -> 2 cycles
  EXPECT_EQ(TimeDomain_ClockHz(h), 1600000000u);
}

TEST_F(Domains, FindByNameIsExact) {
  Clock_Spec a, b;
  declare("core-0-0", &a, 1000);
  declare("Core-0-0", &b, 1000);
  EXPECT_EQ(TimeDomain_FindByName(&set.head, "core-0-0")->clock, &a);
  EXPECT_EQ(TimeDomain_FindByName(&set.head, "Core-0-0")->clock, &b);
  // A prefix of a declared name is no match.
  EXPECT_EQ(TimeDomain_FindByName(&set.head, "core-0"), nullptr);
}

TEST_F(Domains, UndeclareUnlinksAndFreesTheOwner) {
  Clock_Spec a, b;
  time_domain* da = declare("a", &a, 1000);
  declare("b", &b, 1000);
  TimeDomain_Undeclare(da);
  EXPECT_EQ(a.domain, nullptr);
  EXPECT_EQ(TimeDomain_FindByName(&set.head, "a"), nullptr);
  ASSERT_NE(set.head, nullptr);
  EXPECT_EQ(set.head->next, nullptr);
  Clock_SetFrequency(&a, 7);  // no owner any more: nothing to re-evaluate
  // Were "a" still linked, its new 7 Hz would have raised the rate to lcm(1000, 7) = 7000.
  EXPECT_EQ(set.tick_frequency, 1000u);
}

TEST(FormatFrequency, Units) {
  struct Case {
    uint64_t hz;
    const char* text;
  };
  // The unit is the largest one that divides the value without a remainder, so 3.2 GHz prints in
  // MHz and 1500 stays in Hz. Zero divides by all of them and takes GHz.
  const Case cases[] = {{0, "0GHz"},           {3000000000ull, "3GHz"}, {3200000000ull, "3200MHz"},
                        {14318180, "14318180Hz"}, {33000, "33KHz"},     {1500, "1500Hz"},
                        {1000, "1KHz"}};
  for (const Case& c : cases) EXPECT_STREQ(Format_Frequency(c.hz), c.text);
}

class ClockCommands : public Domains {
 protected:
  pell_test::Simulator sim;
  // Members are initialised in order of declaration, so sim must stay above this one.
  Tcl_Interp* interp = sim.interp();
  // The text is copied before the reset clears it, so each check sees only the command just run.
  std::string result() {
    std::string r = Tcl_GetStringResult(interp);
    Tcl_ResetResult(interp);
    return r;
  }
};

TEST_F(ClockCommands, SetFromString) {
  Clock_Spec base, clock;
  declare("base", &base, 3200000000ull);
  Clock_Init_Base(&clock);
  EXPECT_EQ(Clock_SetFromString(interp, "spu", &clock, "2G", &base), 0);
  EXPECT_EQ(result(), "Set spu frequency to 2GHz");
  EXPECT_EQ(Clock_SetFromString(interp, "spu", &clock, "1/2", &base), 0);
  EXPECT_EQ(result(), "Set spu frequency to 1/2");
  // A ratio drops the absolute 2 GHz set before it, and the frequency then follows the base:
  // 3200000000 / 2.
  EXPECT_EQ(clock.absolute, 0u);
  EXPECT_EQ(Clock_FrequencyHz(&clock), 1600000000u);
  // A bad or zero denominator, a plain word and a trailing slash are each refused with status 1,
  // and the 1/2 from above survives them all.
  for (const char* bad : {"1/x", "fast", "1/0", "2G/"}) {
    EXPECT_EQ(Clock_SetFromString(interp, "spu", &clock, bad, &base), 1) << bad;
    EXPECT_EQ(result(), std::string("1: Error reading freq; got ") + bad);
    EXPECT_EQ(clock.numerator, 1);  // unchanged
    EXPECT_EQ(clock.denominator, 2);
  }
}

TEST_F(ClockCommands, SetRatioFromString) {
  Clock_Spec base, clock;
  declare("base", &base, 3200000000ull);
  Clock_Init_Base(&clock);
  Clock_SetFrequency(&clock, 1000000);
  // Here, unlike in Clock_SetFromString, text that is no ratio is not an error: the status is 0
  // and the message names the frequency that was kept.
  EXPECT_EQ(Clock_SetRatioFromString(interp, "bus", &clock, "nonsense", &base), 0);
  EXPECT_EQ(result(), "bus frequency left at 1MHz");
  EXPECT_EQ(Clock_SetRatioFromString(interp, "bus", &clock, "1/4", &base), 0);
  EXPECT_EQ(result(), "Set bus frequency to 1/4");
}

TEST_F(Domains, ConfigValueToFrequency) {
  Clock_Spec base, clock;
  time_domain* b = declare("base", &base, 3200000000ull);
  Clock_Init_Base(&clock);
  // A null value means the key is not set: the result is 0, with no warning, as the check further
  // down confirms.
  EXPECT_EQ(ConfigValue_ToFrequency(b, "bus/frequency", nullptr, &clock), 0);
  EXPECT_EQ(ConfigValue_ToFrequency(b, "bus/frequency", "800M", &clock), 1);
  EXPECT_EQ(clock.frequency, 800000000u);
  EXPECT_EQ(ConfigValue_ToFrequency(b, "bus/frequency", "1/4", &clock), 1);
  // The ratio is tied to the clock of the domain passed in, so a quarter of 3.2 GHz gives the same
  // 800 MHz as the absolute text did.
  EXPECT_EQ(clock.base, &base);
  EXPECT_EQ(Clock_FrequencyHz(&clock), 800000000u);
  EXPECT_TRUE(messages.warnings().empty());
  EXPECT_EQ(ConfigValue_ToFrequency(b, "bus/frequency", "8x", &clock), 0);
  // The parser reports the text first, then the key is named.
  ASSERT_FALSE(messages.warnings().empty());
  EXPECT_EQ(messages.warnings().back(), "config object bus/frequency has bad frequency value 8x");
  EXPECT_EQ(clock.base, &base);  // kept
}

TEST_F(ClockCommands, AFrequencyTheClocksCannotHoldIsRefusedAndTheClockKept) {
  // A sign, digits beyond 64 bits, scale letters that overflow, or a value
  // of 2^63 or more: the parser's warning, then the key's, and the clock
  // keeps what it had; from a command, the command's error text.
  Clock_Spec base, clock;
  time_domain* b = declare("base", &base, 3200000000ull);
  // The last two overflow in different ways: 20000000000G is 2 * 10^19, beyond 64 bits, while
  // 10000P is 10^19, which fits 64 bits but is above 2^63.
  for (const char* bad : {"-1", " -5", "-0", "99999999999999999999", "18446744073709551615", "9223372036854775808",
                          "20000000000G", "10000P"}) {
    // Each round starts again from 1 MHz with no messages, so the count of two warnings belongs to
    // this text alone.
    Clock_Init_Base(&clock);
    Clock_SetFrequency(&clock, 1000000);
    messages.clear();
    EXPECT_EQ(ConfigValue_ToFrequency(b, "processor/cpu_frequency", bad, &clock), 0) << bad;
    ASSERT_EQ(messages.warnings().size(), 2u) << bad;
    EXPECT_EQ(messages.warnings()[0], std::string("Bad scaled argument value: ") + bad);
    EXPECT_EQ(messages.warnings()[1],
              std::string("config object processor/cpu_frequency has bad frequency value ") + bad);
    EXPECT_EQ(clock.frequency, 1000000u) << bad;
    EXPECT_EQ(Clock_SetFromString(interp, "spu", &clock, bad, &base), 1) << bad;
    EXPECT_EQ(result(), std::string("1: Error reading freq; got ") + bad);
    EXPECT_EQ(clock.frequency, 1000000u) << bad;
  }
  // The largest value that fits, and the forms that were always taken.
  struct Good {
    const char* text;
    uint64_t hz;
  } good[] = {
      {"9223372036854775807", 9223372036854775807ull}, {"9223372036854775k", 9223372036854775000ull},
      {"+5G", 5000000000ull}, {"0x10k", 16000}, {"0", 0},
  };
  messages.clear();
  // The first value is 2^63 - 1. Scale letters are decimal even after a hex number, so 0x10k is 16
  // * 1000, and a plain 0 is accepted as a frequency.
  for (const Good& g : good) {
    EXPECT_EQ(ConfigValue_ToFrequency(b, "processor/cpu_frequency", g.text, &clock), 1) << g.text;
    EXPECT_EQ(clock.frequency, g.hz) << g.text;
  }
  EXPECT_TRUE(messages.warnings().empty());
}

// ---------------------------------------------------------------------------
// Instance links.

void* define_recorder(MCM* mcm, const char* name, MMAPIentry_s*, uint64_t start, uint64_t end, void* priv) {
  // Static, because the caller gets a pointer to this string after the function has returned; the
  // next call overwrites it.
  static std::string last;
  last = std::string(name) + ":" + std::to_string(start) + "-" + std::to_string(end);
  // A non-null result also shows that the link passed on its own mcm and left priv null.
  return mcm != nullptr && priv == nullptr ? static_cast<void*>(&last) : nullptr;
}

TEST(InstanceLinks, FieldsAndDefine) {
  // The three addresses are made up. They are only compared and handed through, so nothing may
  // dereference them.
  auto* machine = reinterpret_cast<GenericMachine*>(0x1000);
  auto* kernel = reinterpret_cast<tsim*>(0x2000);
  auto* mcm = reinterpret_cast<MCM*>(0x3000);
  InstanceLink* link = InstanceLink__New(machine, kernel, mcm, define_recorder);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(InstanceLink__GetMachine(link), machine);
  EXPECT_EQ(InstanceLink__GetTsim(link), kernel);
  EXPECT_EQ(InstanceLink__GetMcm(link), mcm);
  auto* text = static_cast<std::string*>(InstanceLink__MemMap_Define(link, "UART", nullptr, 16, 31, nullptr));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "UART:16-31");
  InstanceLink* copy = InstanceLink__Copy(link);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, link);
  EXPECT_EQ(InstanceLink__GetMcm(copy), mcm);
  // The copy is a block of its own, so both links have to be freed, in either order.
  Tracked_Free(copy, __FILE__, __LINE__);
  Tracked_Free(link, __FILE__, __LINE__);
}

TEST(InstanceLinks, NullLinkAndMissingDefine) {
  pell_test::MessageCapture messages;
  EXPECT_EQ(InstanceLink__GetMachine(nullptr), nullptr);
  EXPECT_EQ(InstanceLink__GetTsim(nullptr), nullptr);
  EXPECT_EQ(InstanceLink__GetMcm(nullptr), nullptr);
  EXPECT_TRUE(messages.warnings().empty());
  // A link may be made from nulls alone; the lack of a define function shows only when
  // MemMap_Define is called, which warns once and returns null.
  InstanceLink* link = InstanceLink__New(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(InstanceLink__MemMap_Define(link, "X", nullptr, 0, 1, nullptr), nullptr);
  ASSERT_EQ(messages.warnings().size(), 1u);
  EXPECT_EQ(messages.warnings()[0], "InstanceLink__MemMap_Define: mem map define function ptr not setup");
  Tracked_Free(link, __FILE__, __LINE__);
}

}  // namespace
