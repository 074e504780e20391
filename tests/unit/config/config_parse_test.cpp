// The text parsers: what they accept and refuse, and the warnings they give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <tcl.h>

#include "common/processor/config/config_parse.h"
#include "tests/support/message_capture.h"
#include "tests/support/sim_startup.h"

using pell_test::MessageCapture;
using pell_test::Simulator;

namespace {

struct IntCase {
  const char* text;
  bool ok;
  uint64_t value;
};

TEST(ConfigParseInt, AcceptsAndRefusesAsSpecified) {
  const IntCase cases[] = {
      {"12ull", true, 12},
      {"0x10ULL", true, 16},
      {"12  ", true, 12},
      {"12\t", true, 12},
      {"12 ull", true, 12},
      {"010", true, 8},
      {"  7", true, 7},
      {"-1", true, ~0ull},
      {"", true, 0},
      {"0xFFFFFFFFFFFFFFFF", true, ~0ull},
      {"12uLL", false, 0},
      {"12ul", false, 0},
      {"12ull ", false, 0},
      {"12x", false, 0},
      {"abc", false, 0},
      {"1 2", false, 0},
  };
  for (const IntCase& c : cases) {
    MessageCapture cap;
    int ok = -1;
    uint64_t v = Parse_Int(c.text, &ok);
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    if (c.ok) {
      EXPECT_TRUE(cap.warnings().empty()) << c.text;
    } else {
      ASSERT_EQ(cap.warnings().size(), 1u) << c.text;
      EXPECT_EQ(cap.warnings()[0], std::string("Bad int argument value: ") + c.text);
    }
  }
}

TEST(ConfigParseInt, QuietFormDoesNotWarn) {
  MessageCapture cap;
  int ok = -1;
  EXPECT_EQ(Parse_Int_Quiet("12x", &ok), 0u);
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(cap.warnings().empty());
}

// Texts that strtoull converts completely must give the same value.
TEST(ConfigParseInt, AgreesWithStrtoull) {
  const char* texts[] = {"0", "1", "42", "0x7f", "0X7F", "0777", "18446744073709551615",
                         "0xdeadbeefcafef00d", "+9", "-2", " 5", "00", "0x0"};
  for (const char* t : texts) {
    char* end = nullptr;
    unsigned long long want = strtoull(t, &end, 0);
    ASSERT_EQ(*end, '\0') << t;
    int ok = 0;
    EXPECT_EQ(Parse_Int(t, &ok), want) << t;
    EXPECT_EQ(ok, 1) << t;
  }
}

struct ScaledCase {
  const char* text;
  uint64_t base;
  bool ok;
  uint64_t value;
};

TEST(ConfigParseScaled, Suffixes) {
  const ScaledCase cases[] = {
      {"2G", 1000, true, 2000000000ull},
      {"1kk", 1024, true, 1048576ull},
      {"3200M", 1000, true, 3200000000ull},
      {"32K", 1024, true, 32768ull},
      {"256m", 1024, true, 256ull << 20},
      {"1t", 1000, true, 1000000000000ull},
      {"1p", 1000, true, 1000000000000000ull},
      {"0x10k", 1000, true, 16000ull},
      {"7", 1024, true, 7},
      {"1 k", 1000, false, 0},
      {"1b", 1000, false, 0},
      {"5 ", 1000, false, 0},
  };
  for (const ScaledCase& c : cases) {
    MessageCapture cap;
    int ok = -1;
    EXPECT_EQ(Parse_Scaled(c.text, &ok, c.base), c.value) << c.text;
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
    if (!c.ok) {
      ASSERT_EQ(cap.warnings().size(), 1u);
      EXPECT_EQ(cap.warnings()[0], std::string("Bad scaled argument value: ") + c.text);
    }
  }
}

TEST(ConfigParsePhysAddr, WholeTextOnly) {
  const IntCase cases[] = {{"0x1000", true, 4096}, {"4096", true, 4096}, {"", true, 0}, {"4k", false, 0}};
  for (const IntCase& c : cases) {
    MessageCapture cap;
    int ok = -1;
    EXPECT_EQ(Parse_PhysAddr(c.text, &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
    if (!c.ok) {
      ASSERT_EQ(cap.warnings().size(), 1u);
      EXPECT_EQ(cap.warnings()[0], std::string("Bad physical address argument value: ") + c.text);
    }
  }
}

// Parse_Bool accepts exactly what Tcl's strict boolean test accepts.
TEST(ConfigParseBool, AgreesWithTclStrictBoolean) {
  Simulator sim;
  Tcl_Interp* interp = sim.interp();
  const char* words[] = {"1", "0", "yes", "Yes", "no", "TRUE", "false", "on", "Off", "y", "n", "t",
                         "f", "2", "-1", "0x10", "", "maybe", "o", "tr", "yess", " 1", "1.5"};
  for (const char* w : words) {
    Tcl_Obj* cmd[] = {Tcl_NewStringObj("string", -1), Tcl_NewStringObj("is", -1),
                      Tcl_NewStringObj("boolean", -1), Tcl_NewStringObj("-strict", -1),
                      Tcl_NewStringObj(w, -1)};
    for (Tcl_Obj* o : cmd) Tcl_IncrRefCount(o);
    ASSERT_EQ(Tcl_EvalObjv(interp, 5, cmd, 0), TCL_OK);
    for (Tcl_Obj* o : cmd) Tcl_DecrRefCount(o);
    int tcl_ok = 0;
    Tcl_GetBooleanFromObj(interp, Tcl_GetObjResult(interp), &tcl_ok);
    int ok = -1;
    int v = Parse_Bool(w, &ok);
    EXPECT_EQ(ok, tcl_ok) << "'" << w << "'";
    if (ok) {
      int want = 0;
      Tcl_GetBoolean(interp, w, &want);
      EXPECT_EQ(v, want ? 1 : 0) << w;
    } else {
      EXPECT_EQ(v, 0) << w;
    }
  }
}

struct RatioCase {
  const char* text;
  bool ok;
  int32_t n, d;
  const char* warning;
};

TEST(ConfigParseRatio, ReducedPairsAndRefusals) {
  const RatioCase cases[] = {
      {"1/128", true, 1, 128, nullptr},
      {"4/8", true, 1, 2, nullptr},
      {"6/4", true, 3, 2, nullptr},
      {"3", true, 3, 1, nullptr},
      {"0x10/0x4", true, 4, 1, nullptr},
      {"x/2", false, 0, 0, "Bad numerator argument value: x/2"},
      {"1.5/2", false, 0, 0, "Bad numerator argument value: 1.5/2"},
      {"2/x", false, 0, 0, "Bad denominator argument value: 2/x"},
      {"1/2x", false, 0, 0, "Bad denominator argument value: 1/2x"},
      {"1/", false, 0, 0, "Bad denominator argument value: 1/"},
      {"1/0", false, 0, 0, "Bad denominator argument value: 1/0"},
      {"0/5", false, 0, 0, "Bad numerator argument value: 0/5"},
      {"-1/2", false, 0, 0, "Bad numerator argument value: -1/2"},
      {"99999999999/1", false, 0, 0, "Bad numerator argument value: 99999999999/1"},
  };
  for (const RatioCase& c : cases) {
    MessageCapture cap;
    Ratio_Pair r = {7, 7};
    EXPECT_EQ(Parse_Ratio(c.text, &r), c.ok ? 1 : 0) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.numerator, c.n) << c.text;
      EXPECT_EQ(r.denominator, c.d) << c.text;
    } else {
      EXPECT_EQ(r.numerator, 7) << "a refused text leaves the pair alone: " << c.text;
      ASSERT_EQ(cap.warnings().size(), 1u) << c.text;
      EXPECT_EQ(cap.warnings()[0], c.warning);
    }
  }
}

}  // namespace
