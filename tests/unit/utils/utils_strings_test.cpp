/*
 * Checks the small text helpers: comparing, searching, editing in place, padding, name tables, and
 * the text forms of sizes and characters. Most tests run a table of inputs with the expected
 * answers, with rows for the empty, null and boundary cases.
 */
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>
#include <string>

#include "common/utils/str_utils.h"

namespace {

TEST(UtilsStrings, Comparisons) {
  // The length n applies to the last comparison alone. A null text equals nothing, not even
  // another null, and not even when n is 0.
  struct Case { const char* a; const char* b; int n; int equal, case_equal, ncase_equal; };
  const Case cases[] = {
      {"abc", "abc", 3, 1, 1, 1},
      {"abc", "ABC", 3, 0, 1, 1},
      {"abc", "abd", 2, 0, 0, 1},        // equal over the first two only
      {"abc", "abcd", 3, 0, 0, 1},       // the longer text's tail lies past n
      {"abc", "abcd", 4, 0, 0, 0},
      {"ab", "ab", 10, 1, 1, 1},         // both end before n
      {"", "", 0, 1, 1, 1},
      {nullptr, "abc", 3, 0, 0, 0},
      {"abc", nullptr, 3, 0, 0, 0},
      {nullptr, nullptr, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A std::string cannot be built from a null pointer, so the label puts a word in its place.
    const std::string what = std::string(c.a ? c.a : "(none)") + " / " + (c.b ? c.b : "(none)");
    EXPECT_EQ(Str_Equal(c.a, c.b), c.equal) << what;
    EXPECT_EQ(Str_CaseEqual(c.a, c.b), c.case_equal) << what;
    EXPECT_EQ(Str_NCaseEqual(c.a, c.b, c.n), c.ncase_equal) << what << " n=" << c.n;
  }
}

TEST(UtilsStrings, CaseInsensitiveSearchesAgree) {
  struct Case { const char* text; const char* part; int at; };  // -1: absent
  // Text and expected place come from the same pointer, because the results are compared as
  // addresses. For "aaab" and "AAB" the match at 0 fails on the third letter, and the search must
  // start again at 1, not after the letters it has read.
  const char* const texts[] = {"Hello World", "aaab", "", "xyz"};
  const Case cases[] = {
      {texts[0], "WORLD", 6}, {texts[0], "o w", 4}, {texts[0], "", 0}, {texts[1], "AAB", 1},
      {texts[2], "a", -1},    {texts[3], "XYZW", -1}, {texts[0], "hello", 0},
  };
  for (const Case& c : cases) {
    const char* want = c.at < 0 ? nullptr : c.text + c.at;
    EXPECT_EQ(Str_CaseFind(c.text, c.part), want) << c.text << " / " << c.part;
    // The lower-casing search works on copies but answers with the place in
    // the caller's text.
    EXPECT_EQ(Str_LowerFind(c.text, c.part), want) << c.text << " / " << c.part;
    EXPECT_EQ(Str_CaseContains(c.text, c.part), c.at >= 0) << c.text << " / " << c.part;
  }
  EXPECT_EQ(Str_CaseFind(nullptr, "a"), nullptr);
  EXPECT_EQ(Str_LowerFind("a", nullptr), nullptr);
  EXPECT_EQ(Str_CaseContains(nullptr, nullptr), 0);
}

TEST(UtilsStrings, InPlaceEdits) {
  char mixed[] = "MiXeD Case 09@[";
  EXPECT_STREQ(Str_ToLower(mixed), "mixed case 09@[");  // '@' and '[' border the capitals
  struct Case { const char* in; char c; const char* out; };
  const Case cases[] = {{"path///", '/', "path"}, {"///", '/', ""}, {"a/b", '/', "a/b"}, {"", '/', ""}};
  for (const Case& c : cases) {
    // The edit writes into its argument, so each literal is copied to a buffer first.
    char buf[16];
    std::strcpy(buf, c.in);
    EXPECT_STREQ(Str_StripTrailing(buf, c.c), c.out) << c.in;
  }
}

TEST(UtilsStrings, AppendBoundedAlwaysTerminates) {
  char buf[6] = "abc";
  // The size is that of the whole buffer, terminator included: 6 bytes hold "abc", two more
  // letters and the final zero.
  Str_Append_Bounded(buf, "defgh", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  Str_Append_Bounded(buf, "x", sizeof buf);  // full: unchanged
  EXPECT_STREQ(buf, "abcde");

  // A buffer whose text fills it to the last byte is cut there first.
  char full[4] = {'w', 'x', 'y', 'z'};
  Str_Append_Bounded(full, "q", sizeof full);
  EXPECT_STREQ(full, "wxy");

  // The bound is 4 although the array has 8 bytes, so the G bytes show a write past the bound: "a"
  // takes "bc" and the terminator lands on byte 3.
  char guard[8] = {'a', 0, 'G', 'G', 'G', 'G', 'G', 'G'};
  Str_Append_Bounded(guard, "bcdefghij", 4);  // must not write past byte 3
  EXPECT_STREQ(guard, "abc");
  EXPECT_EQ(guard[4], 'G');
}

TEST(UtilsStrings, PadAndCut) {
  struct Case { const char* in; int width; std::string out; };
  // A longer text is cut to the width and a shorter one gets spaces. A width of 200 is treated as
  // 128, which gives "x" and 127 spaces.
  const Case cases[] = {
      {"ab", 4, "ab  "}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"", 2, "  "}, {"abc", 0, ""},
      {"x", 200, "x" + std::string(127, ' ')},  // width at most 128
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(Str_Pad(c.in, c.width)), c.out) << c.in << " " << c.width;
  EXPECT_EQ(Str_Pad(nullptr, 4), nullptr);
}

// Row order decides the answers: FAST stands before FASTEST, and TURBO is the first of two rows
// with value 1. The null name ends the table.
const ValueName kModes[] = {{6, "SIMPLE"}, {5, "FAST"}, {1, "TURBO"}, {1, "FASTEST"}, {0, nullptr}};

TEST(UtilsValueNames, Lookups) {
  struct Case { const char* text; int value; };
  // The text must be a prefix of the name, not the other way round. So "FASTE" passes over FAST
  // and finds FASTEST, while "FASTER" fits neither.
  const Case cases[] = {
      {"fa", 5},       // prefix, any case: the first row that begins with it
      {"FASTE", 1},
      {"turbo", 1},
      {"", 6},         // the empty text matches the first row
      {"FASTER", -1},  // longer than FAST
      {"x", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Name_To_Value(kModes, c.text), c.value) << (c.text ? c.text : "(none)");

  EXPECT_STREQ(Value_To_Name(kModes, 1), "TURBO");
  EXPECT_STREQ(Value_To_Name(kModes, 7), "Name for 7 not found");
  EXPECT_STREQ(Value_To_Name(kModes, -3), "Name for -3 not found");
  EXPECT_EQ(Table_RowCount(kModes), 4);
  // The end is marked by the null name whatever the value beside it, so the row after it is never
  // reached.
  const ValueName empty[] = {{9, nullptr}, {1, "ONE"}};
  EXPECT_EQ(Table_RowCount(empty), 0);
  EXPECT_EQ(Name_To_Value(empty, ""), -1);
}

TEST(UtilsSizeText, UnitLetters) {
  struct Case { uint64_t n; const char* text; };
  // The largest unit that divides the number exactly is used. 1536 is no multiple of 1024 and
  // stays plain, 2^40 + 2^30 is 1025 times 2^30, and 0 divides by everything, so it gets the
  // largest unit.
  const Case cases[] = {
      {3ull << 30, "3G"}, {1536, "1536"}, {2048, "2K"}, {0, "0T"},     {5ull << 40, "5T"},
      {3ull << 20, "3M"}, {1023, "1023"}, {(1ull << 40) + (1ull << 30), "1025G"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Size_Text(c.n), c.text) << c.n;
}

TEST(UtilsCharPrintable, Forms) {
  struct Case { int c; const char* text; };
  // A control character shows as a caret and the character 64 above it: 10 gives 74, "J". From 128
  // to 255 the form is octal, so 200 is 3*64 + 1*8 + 0, "\310".
  const Case cases[] = {
      {10, "^J"},  {0, "^@"},    {31, "^_"},    {'A', "A"},     {' ', " "}, {126, "~"},
      {127, "<del>"}, {128, "\\200"}, {200, "\\310"}, {255, "\\377"}, {0xFFFF, "EOF"}, {256, "0x0100"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Char_Printable(c.c), c.text) << c.c;
}

TEST(UtilsMisc, OnOffAndClock) {
  EXPECT_STREQ(On_Off(1), "On");
  EXPECT_STREQ(On_Off(-2), "On");
  EXPECT_STREQ(On_Off(0), "Off");
  // Microseconds of the wall clock: the seconds agree with the system's.
  struct timeval before;
  // Read before the call under test, so the result cannot be earlier; one second is allowed for
  // the clock ticking over in between.
  gettimeofday(&before, nullptr);
  const int64_t us = Time_Microseconds();
  EXPECT_GE(us / 1000000, before.tv_sec);
  EXPECT_LE(us / 1000000, before.tv_sec + 1);
}

}  // namespace
