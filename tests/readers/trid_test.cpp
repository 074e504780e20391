// Transaction identifiers: the record's layout (also a wire format), the
// text form and its parsing, matching and ordering, the child counter, the
// cuts of the descriptions, and the named preconditions.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trans_id.h"

namespace {

// The first identifier this process makes, before any test runs.
const int64_t kFirstMajor = [] {
  TRID t;
  TRID_Initialize(&t, nullptr);
  return t.major;
}();

// An identifier from its text form, with every slot in a known state.
TRID Id(const char* text) {
  // The parse leaves the description and the done flag alone, so both must be set beforehand. Each
  // call still uses up one major from the process-wide counter, which the parse then overwrites.
  TRID t;
  TRID_Initialize(&t, nullptr);
  TRID_FromString(&t, text);
  return t;
}

std::string Text(const TRID& t, uint32_t size = 64) {
  // The '#' filler makes bytes the call did not write stand out. The result ends at the terminator
  // the call must leave, so size has to be at least 1.
  std::vector<char> buffer(size, '#');
  TRID_ToString(&t, buffer.data(), size);
  return buffer.data();
}

std::string Path(const TRID& t, char separator = '.', uint32_t size = 128) {
  std::vector<char> buffer(size, '#');
  TRID_DescToString(&t, buffer.data(), size, separator);
  return buffer.data();
}

TEST(Trid, TheLayoutIsTheWireFormat) {
  EXPECT_EQ(sizeof(TRID), 80u);
  EXPECT_EQ(offsetof(TRID, major), 0u);
  EXPECT_EQ(offsetof(TRID, desc), 8u);
  // The description fills bytes 8 to 38: 30 characters and a terminator.
  EXPECT_EQ(offsetof(TRID, done), 39u);
  EXPECT_EQ(offsetof(TRID, level), 40u);
  EXPECT_EQ(offsetof(TRID, frag), 44u);
  EXPECT_EQ(sizeof(TRID_Frag), 18u);
  EXPECT_EQ(offsetof(TRID_Frag, desc), 2u);
  // 44 + 18 = 62, and a second slot of 18 bytes ends at 80, the full size, so neither a third slot
  // nor tail padding fits.
  EXPECT_EQ(offsetof(TRID, frag) + sizeof(TRID_Frag), 62u);  // slot 1
}

TEST(Trid, MajorsCountFromZeroAndNeverReset) {
  EXPECT_EQ(kFirstMajor, 0);
  TRID a, b;
  TRID_Initialize(&a, "a");
  TRID_Initialize(&b, "b");
  // Other tests may have drawn majors in between, so only the order against the first one is
  // certain; the two calls above are adjacent and must differ by exactly 1.
  EXPECT_GT(a.major, kFirstMajor);
  EXPECT_EQ(b.major, a.major + 1);
  TRID_Invalidate(&a);
  TRID_Initialize(&a, nullptr);
  // Invalidating does not give a major back: the same record takes the next number.
  EXPECT_EQ(a.major, b.major + 1);
}

TEST(Trid, AFreshIdentifier) {
  TRID t;
  // Dirty memory shows up any field that initialization fails to set.
  std::memset(&t, 0x5A, sizeof t);
  TRID_Initialize(&t, "dma");
  EXPECT_TRUE(TRID_IsValid(&t));
  EXPECT_FALSE(TRID_IsDone(&t));
  EXPECT_EQ(TRID_GetBranchLevel(&t), 0u);
  EXPECT_EQ(TRID_GetFragID(&t), TRID_NO_FRAG);
  EXPECT_FALSE(TRID_IsFragmented(&t));
  EXPECT_STREQ(t.desc, "dma");
  for (const TRID_Frag& slot : t.frag) {
    EXPECT_EQ(slot.id, TRID_NO_FRAG);
    EXPECT_EQ(slot.desc[0], '\0');
  }
  // Any nonzero value is stored as 1.
  TRID_SetDone(&t, 7);
  EXPECT_EQ(t.done, 1);
  TRID_SetDone(&t, 0);
  EXPECT_EQ(t.done, 0);
  TRID_Invalidate(&t);
  EXPECT_FALSE(TRID_IsValid(&t));
  EXPECT_EQ(TRID_GetMajor(&t), -1);
  EXPECT_EQ(Text(t), "?");
}

TEST(Trid, ChildrenTakeTheParentsCounter) {
  TRID parent;
  TRID_Initialize(&parent, "dma");
  // A fixed major keeps the expected texts independent of the counter. It has to be set before the
  // children are made, because they take their major from the parent.
  parent.major = 17;
  EXPECT_EQ(Text(parent), "17");
  TRID first, second, grandchild;
  // The slot just below an identifier's own level holds the number of its last child. It starts at
  // TRID_NO_FRAG, and adding 1 in 16 bits wraps to 0, so the first child is 17.0 and the next
  // 17.1.
  TRID_NewFrag(&parent, &first, "get");
  TRID_NewFrag(&parent, &second, "put");
  TRID_NewFrag(&second, &grandchild, "beat");
  EXPECT_EQ(Text(first), "17.0");
  EXPECT_EQ(Text(second), "17.1");
  EXPECT_EQ(Text(grandchild), "17.1.0");
  EXPECT_TRUE(TRID_IsFragmented(&parent));
  EXPECT_TRUE(TRID_IsFragmented(&second));
  EXPECT_FALSE(TRID_IsFragmented(&first));
  EXPECT_FALSE(TRID_IsFragmented(&grandchild));  // level 2 has no children
  EXPECT_EQ(TRID_GetFragID(&second), 1);
  EXPECT_EQ(TRID_GetBranchLevel(&grandchild), 2u);
  EXPECT_EQ(Path(grandchild), "dma.put.beat");
  EXPECT_EQ(Path(first, '/'), "dma/get");
  char desc[16];
  EXPECT_STREQ(TRID_GetFragDesc(&grandchild, desc, sizeof desc), "beat");
  // Copies are independent: the child's counter is its own.
  TRID again;
  // The counter in second.frag[1] goes from 0 to 1 here. A null description is accepted and shows
  // as "?" in the path.
  TRID_NewFrag(&second, &again, nullptr);
  EXPECT_EQ(Text(again), "17.1.1");
  EXPECT_EQ(Path(again), "dma.put.?");
  EXPECT_EQ(Text(grandchild), "17.1.0");
  // Forgetting the children restarts the counter; the path stays.
  TRID_DeleteAllBranches(&second);
  EXPECT_FALSE(TRID_IsFragmented(&second));
  EXPECT_EQ(Text(second), "17.1");
  TRID_NewFrag(&second, &again, nullptr);
  EXPECT_EQ(Text(again), "17.1.0");
}

TEST(Trid, TheChildCounterPassesThroughNoneBeforeItWraps) {
  TRID parent, child;
  TRID_Initialize(&parent, nullptr);
  // Setting the last child's number directly avoids making 65534 children first. The next three
  // are 0xFFFE, 0xFFFF, which is the "none" value and prints as "?", and then 0.
  parent.frag[0].id = 0xFFFD;
  TRID_NewFrag(&parent, &child, nullptr);
  EXPECT_EQ(TRID_GetFragID(&child), 0xFFFE);
  TRID_NewFrag(&parent, &child, nullptr);
  EXPECT_EQ(TRID_GetFragID(&child), 0xFFFF);
  child.major = 5;
  EXPECT_EQ(Text(child), "5.?");
  TRID_NewFrag(&parent, &child, nullptr);
  EXPECT_EQ(TRID_GetFragID(&child), 0);
}

TEST(Trid, TextFormIsCutAtTheBuffersEnd) {
  const TRID t = Id("12345.2");
  // The size includes the terminator, so 3 leaves room for "12". The cut may fall inside a number
  // or just after a dot.
  struct Case {
    uint32_t size;
    const char* text;
  } cases[] = {{1, ""}, {2, "1"}, {3, "12"}, {6, "12345"}, {7, "12345."}, {8, "12345.2"}, {64, "12345.2"}};
  for (const Case& c : cases) EXPECT_EQ(Text(t, c.size), c.text) << c.size;
  std::vector<char> buffer(8, '#');
  TRID_ToString(&t, buffer.data(), 4);
  EXPECT_EQ(buffer[3], '\0');
  EXPECT_EQ(buffer[4], '#');  // nothing beyond the buffer
}

TEST(Trid, Parsing) {
  // The level is the count of fragments stored, at most two. In the last row 70000 keeps its low
  // 16 bits, 70000 - 65536 = 4464, and the trailing 2 is dropped because both slots are taken.
  struct Case {
    const char* text;
    int64_t major;
    uint32_t level;
    uint16_t id0, id1;
  } cases[] = {
      {"9.6", 9, 1, 6, TRID_NO_FRAG},  {"17.1.0", 17, 2, 1, 0}, {"17 1 0", 17, 2, 1, 0},
      {"17/1/0", 17, 2, 1, 0},         {"9", 9, 0, TRID_NO_FRAG, TRID_NO_FRAG},
      {"9.?.4", 9, 1, 4, TRID_NO_FRAG},  // a missing fragment is skipped
      {"?.3", 0, 1, 3, TRID_NO_FRAG},    // no leading number: major 0
      {"", 0, 0, TRID_NO_FRAG, TRID_NO_FRAG},
      {"8.70000.1.2", 8, 2, static_cast<uint16_t>(70000), 1},
  };
  for (const Case& c : cases) {
    TRID t;
    TRID_Initialize(&t, "kept");
    TRID_SetDone(&t, 1);
    TRID_FromString(&t, c.text);
    EXPECT_EQ(t.major, c.major) << c.text;
    EXPECT_EQ(t.level, c.level) << c.text;
    EXPECT_EQ(t.frag[0].id, c.id0) << c.text;
    EXPECT_EQ(t.frag[1].id, c.id1) << c.text;
    EXPECT_STREQ(t.desc, "kept") << c.text;
    EXPECT_EQ(t.done, 1) << c.text;
  }
}

TEST(Trid, Matching) {
  // Depth counts the major as the first part: 1 compares majors alone, 2 adds the first fragment,
  // 3 the second. Depth 0 asks for the whole identifier, so "9.6.2" and "9.6" match at 2 but not
  // at 0. A part that only one side has is a mismatch.
  struct Case {
    const char *a, *b;
    uint32_t depth;
    int match;
  } cases[] = {
      {"9.6.2", "9.6", 2, 1}, {"9.6.2", "9.6", 3, 0}, {"9.6.2", "9.6", 0, 0}, {"9.6", "9.6", 0, 1},
      {"9.6.2", "9.6.3", 1, 1}, {"9.6.2", "9.6.3", 2, 1}, {"9.6.2", "9.6.3", 3, 0}, {"9.6.2", "9.7.2", 2, 0},
      {"9.6", "8.6", 1, 0},   {"9.6.2", "9.6.2", 3, 1}, {"9", "9.1", 1, 1},     {"9", "9.1", 2, 0},
  };
  for (const Case& c : cases) {
    const TRID a = Id(c.a), b = Id(c.b);
    EXPECT_EQ(TRID_Match(&a, &b, c.depth), c.match) << c.a << " " << c.b << " depth " << c.depth;
    // Matching must give the same answer with the arguments swapped.
    EXPECT_EQ(TRID_Match(&b, &a, c.depth), c.match) << c.b << " " << c.a << " depth " << c.depth;
  }
}

TEST(Trid, Ordering) {
  // The first differing part decides, so "9.8" comes after "9.6.2" although it is shorter. A
  // prefix sorts before its extensions, and equal identifiers are not less. The 65535 row needs
  // fragments compared as unsigned.
  struct Case {
    const char *a, *b;
    int less;
  } cases[] = {
      {"9.6", "9.6.2", 1}, {"9.8", "9.6.2", 0}, {"9.6.2", "9.6", 0}, {"9.6", "9.6", 0},
      {"8.9.9", "9", 1},   {"9.6.1", "9.6.2", 1}, {"9.1", "9.65535", 1},
  };
  for (const Case& c : cases) {
    const TRID a = Id(c.a), b = Id(c.b);
    EXPECT_EQ(TRID_LessThan(&a, &b), c.less) << c.a << " < " << c.b;
  }
  TRID invalid, valid = Id("123456789");
  // The major becomes -1, which a plain signed comparison would sort first.
  TRID_Invalidate(&invalid);
  EXPECT_TRUE(TRID_LessThan(&valid, &invalid));  // an invalid identifier sorts last
  EXPECT_FALSE(TRID_LessThan(&invalid, &valid));
}

TEST(Trid, DescriptionsAreCut) {
  TRID t;
  const std::string forty(40, 'd');
  TRID_Initialize(&t, forty.c_str());
  EXPECT_EQ(std::string(t.desc), forty.substr(0, 30));
  TRID child;
  const std::string twenty = "abcdefghijklmnopqrst";
  TRID_NewFrag(&t, &child, twenty.c_str());
  // A fragment's 16 description bytes hold 15 characters and the terminator.
  EXPECT_EQ(std::string(child.frag[0].desc), twenty.substr(0, 15));
  // This rewrites the child's own slot in place; its level and parent stay as they are.
  TRID_SetFrag(&child, 42, "x");
  EXPECT_EQ(TRID_GetFragID(&child), 42);
  char small[4];
  TRID_SetFragDesc(&child, "longer");
  EXPECT_STREQ(TRID_GetFragDesc(&child, small, sizeof small), "lon");
  TRID_SetDesc(&t, nullptr);
  EXPECT_EQ(Path(t), "?");
  // The child carries its own copy of the 30 characters, so clearing the parent's description
  // above does not change its path.
  EXPECT_EQ(Path(child, '.', 8), "ddddddd");
}

TEST(Trid, CopyAndPrint) {
  TRID a, b;
  TRID_Initialize(&a, "dma");
  a.major = 17;
  TRID_NewFrag(&a, &b, "get");
  TRID copy;
  TRID_Copy(&copy, &b);
  // Comparing all 80 bytes also covers those behind the terminators of the descriptions.
  EXPECT_EQ(std::memcmp(&copy, &b, sizeof copy), 0);
  char text[64] = {};
  // The stream gets one byte less than the array, so the final zero survives even a full write.
  FILE* f = fmemopen(text, sizeof text - 1, "w");
  ASSERT_NE(f, nullptr);
  TRID_Print(f, &copy);
  // Closing flushes the stream; before that the text may not have reached the array.
  std::fclose(f);
  EXPECT_STREQ(text, "17.0 [dma.get]");
}

// An identifier that came from elsewhere (an event record) with a level no
// identifier has: the walks stop at the two slots there are.
TEST(Trid, ALevelBeyondTheSlotsReadsNoFurther) {
  TRID t = Id("3.4.5");
  t.level = 40000;
  std::strcpy(t.frag[1].desc, "b");
  EXPECT_EQ(Text(t), "3.4.5");
  // The empty descriptions of the identifier and of slot 0 each print as "?".
  EXPECT_EQ(Path(t), "?.?.b");
  const TRID u = Id("3.4.5");
  EXPECT_TRUE(TRID_Match(&t, &u, 3));
  // Neither is less than the other, so levels 40000 and 2 order as equal once both slots agree.
  EXPECT_FALSE(TRID_LessThan(&t, &u));
  EXPECT_FALSE(TRID_LessThan(&u, &t));
}

// Each statement runs in a child process whose error output must match the pattern. NULL appears
// there in its expanded form, ((void *)0), so its parentheses and star are escaped. The identifier
// t has level 0 and so no fragment of its own, while deep has both slots in use and can have no
// child.
TEST(TridDeathTest, PreconditionsAreNamed) {
  TRID t;
  TRID_Initialize(&t, nullptr);
  TRID deep = Id("1.2.3");
  char buffer[8];
  EXPECT_DEATH(TRID_SetFrag(&t, 1, "x"), "t->level > 0");
  EXPECT_DEATH(TRID_SetFragDesc(&t, "x"), "t->level > 0");
  EXPECT_DEATH(TRID_GetFragDesc(&t, buffer, sizeof buffer), "t->level > 0");
  EXPECT_DEATH(TRID_NewFrag(&deep, &t, nullptr), "tp->level < 2");
  EXPECT_DEATH(TRID_ToString(&t, buffer, 0), "len != 0");
  EXPECT_DEATH(TRID_DescToString(&t, buffer, 0, '.'), "len != 0");
  EXPECT_DEATH(TRID_GetFragDesc(&deep, buffer, 0), "n != 0");
  EXPECT_DEATH(TRID_GetFragDesc(&deep, nullptr, 4), "desc != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(TRID_ToString(&t, nullptr, 4), "s != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(TRID_FromString(&t, nullptr), "s != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(TRID_Print(nullptr, &t), "fp != \\(\\(void \\*\\)0\\)");
  EXPECT_DEATH(TRID_Initialize(nullptr, nullptr), "t != \\(\\(void \\*\\)0\\)");
}

}  // namespace
