// Tracking allocation calls: the C library fallbacks, the installed hooks and
// the string helpers.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/utils/tracked_alloc.h"

namespace {

// Copies the texts, so a record does not depend on how long the caller's strings live. A string
// cannot be built from null, so the hooks need a tag and a file name.
struct HookCall {
  std::string what;
  size_t total;
  size_t elem;
  std::string tag;
  std::string file;
  int line;
};

// The hooks are plain functions with no context argument, so their records go into a global that
// SetUp clears.
std::vector<HookCall> g_calls;

// The hooks record the call and pass it on to the C library, so their blocks can also be freed by
// it after the hooks are gone. Freeing has neither size nor tag, which are recorded as 0 and an
// empty text.
void Free_Hook(void* p, const char* file, int line) {
  g_calls.push_back({"free", 0, 0, "", file, line});
  std::free(p);
}
void* Malloc_Hook(size_t total, size_t elem, const char* tag, const char* file, int line) {
  g_calls.push_back({"malloc", total, elem, tag, file, line});
  return std::malloc(total);
}
void* Calloc_Hook(size_t total, size_t elem, const char* tag, const char* file, int line) {
  g_calls.push_back({"calloc", total, elem, tag, file, line});
  // Asks for one element of the whole total, so all of it is zeroed whatever the element size
  // says.
  return std::calloc(1, total);
}
void* Realloc_Hook(void* p, size_t total, size_t elem, const char* tag, const char* file, int line) {
  g_calls.push_back({"realloc", total, elem, tag, file, line});
  return std::realloc(p, total);
}

class TrackedAllocTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // The hooks are shared by the process. TearDown also runs after a failed ASSERT, so the next
  // test starts with the C library again.
  void TearDown() override { Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr); }
  void Install() { Set_MemMgmt_Hooks(Free_Hook, Malloc_Hook, Calloc_Hook, Realloc_Hook); }
};

TEST_F(TrackedAllocTest, HooksSeeEveryArgument) {
  Install();
  // Each call below carries a line number of its own, so a swapped or dropped argument shows up in
  // exactly one record.
  void* p = Tracked_Malloc(48, 16, "ThreadState", "thread.cpp", 11);
  p = Tracked_Realloc(p, 96, 16, "ThreadState", "thread.cpp", 12);
  void* q = Tracked_Calloc(64, 8, "uint64", "stats.cpp", 13);
  Tracked_Free(p, "thread.cpp", 14);
  Tracked_Free(q, "stats.cpp", 15);
  // An ASSERT, because the loop below indexes the five expected entries by the number of recorded
  // calls.
  ASSERT_EQ(g_calls.size(), 5u);
  struct Want {
    const char* what;
    size_t total;
    size_t elem;
    const char* tag;
    const char* file;
    int line;
  };
  const Want want[] = {
      {"malloc", 48, 16, "ThreadState", "thread.cpp", 11}, {"realloc", 96, 16, "ThreadState", "thread.cpp", 12},
      {"calloc", 64, 8, "uint64", "stats.cpp", 13},        {"free", 0, 0, "", "thread.cpp", 14},
      {"free", 0, 0, "", "stats.cpp", 15},
  };
  for (size_t i = 0; i < g_calls.size(); i++) {
    EXPECT_EQ(g_calls[i].what, want[i].what) << i;
    EXPECT_EQ(g_calls[i].total, want[i].total) << i;
    EXPECT_EQ(g_calls[i].elem, want[i].elem) << i;
    EXPECT_EQ(g_calls[i].tag, want[i].tag) << i;
    EXPECT_EQ(g_calls[i].file, want[i].file) << i;
    EXPECT_EQ(g_calls[i].line, want[i].line) << i;
  }
}

TEST_F(TrackedAllocTest, NullHooksRestoreTheCLibrary) {
  Install();
  // The earlier Install matters: it shows that null replaces hooks that were really set.
  Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
  void* p = Tracked_Malloc(10, 1, "char", __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  Tracked_Free(p, __FILE__, __LINE__);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrackedAllocTest, CallocIsZeroedForItsWholeTotal) {
  struct Case {
    size_t total;
    size_t elem;
  };
  // The last two are misuse (a total that is not a multiple, an element size
  // of 0); they must still give total zeroed bytes.
  const Case cases[] = {{64, 8}, {1, 1}, {24, 24}, {30, 8}, {16, 0}};
  for (const Case& c : cases) {
    unsigned char* p = static_cast<unsigned char*>(Tracked_Calloc(c.total, c.elem, "char", __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < c.total; i++) ASSERT_EQ(p[i], 0) << c.total << "/" << c.elem << " at " << i;
    std::memset(p, 0xAB, c.total);
    // No hooks are set here, so the block comes from the C library and its real size can be asked
    // for.
    EXPECT_GE(malloc_usable_size(p), c.total) << c.total << "/" << c.elem;
    Tracked_Free(p, __FILE__, __LINE__);
  }
}

TEST_F(TrackedAllocTest, PagesAreZeroedAndWritableForTheirWholeTotal) {
  // Below, at and past a page boundary, and the size of a register file.
  const size_t totals[] = {0, 1, 4095, 4096, 4097, 65504};
  for (size_t total : totals) {
    unsigned char* p = static_cast<unsigned char*>(Tracked_Calloc_Pages(total, 1, "char", __FILE__, __LINE__));
    ASSERT_NE(p, nullptr) << total;
    for (size_t i = 0; i < total; i++) ASSERT_EQ(p[i], 0) << total << " at " << i;
    // Writes to each byte after the zero check, which would fault if the mapping ended before the
    // total did.
    std::memset(p, 0xAB, total);
    Tracked_Free_Pages(p, __FILE__, __LINE__);
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrackedAllocTest, PagesGoThroughTheHooksWhenInstalled) {
  Install();
  void* p = Tracked_Calloc_Pages(8192, 32, "Register_File", "regs.cpp", 21);
  ASSERT_NE(p, nullptr);
  // The last byte shows that the block covers the full 8192 bytes and is zeroed to the end.
  EXPECT_EQ(static_cast<unsigned char*>(p)[8191], 0);
  Tracked_Free_Pages(p, "regs.cpp", 22);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].what, "calloc");
  EXPECT_EQ(g_calls[0].total, 8192u);
  EXPECT_EQ(g_calls[0].elem, 32u);
  EXPECT_EQ(g_calls[0].tag, "Register_File");
  EXPECT_EQ(g_calls[0].line, 21);
  EXPECT_EQ(g_calls[1].what, "free");
  EXPECT_EQ(g_calls[1].line, 22);
}

TEST_F(TrackedAllocTest, PagesAreGivenBackByHowTheyWereMadeNotByTheHooksOfTheMoment) {
  // Mapped before the hooks came: unmapped, the hooks never see it.
  void* mapped = Tracked_Calloc_Pages(4096, 1, "char", __FILE__, __LINE__);
  ASSERT_NE(mapped, nullptr);
  Install();
  Tracked_Free_Pages(mapped, __FILE__, __LINE__);
  EXPECT_TRUE(g_calls.empty());
  // Made by the hooks, given back after they went: the C library frees it.
  void* hooked = Tracked_Calloc_Pages(4096, 1, "char", __FILE__, __LINE__);
  ASSERT_NE(hooked, nullptr);
  Set_MemMgmt_Hooks(nullptr, nullptr, nullptr, nullptr);
  Tracked_Free_Pages(hooked, __FILE__, __LINE__);
  // Only the calloc is on record. The block was given back after the hooks were removed, so no
  // free was added.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].what, "calloc");
}

TEST_F(TrackedAllocTest, PagesGivenBackAsTheProcessEndsStayMapped) {
  // From here on this test process leaves its blocks to its own end, which
  // is all the later tests of the process see of it.
  unsigned char* p = static_cast<unsigned char*>(Tracked_Calloc_Pages(8192, 1, "char", __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  p[8191] = 7;
  // Has to come before the free below, whose effect it changes.
  Tracked_Pages_Process_Ending();
  Tracked_Free_Pages(p, __FILE__, __LINE__);
  EXPECT_EQ(p[8191], 7);  // still readable: not unmapped
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrackedAllocTest, StrdupOfNoneAllocatesNothing) {
  Install();
  EXPECT_EQ(Tracked_Strdup(nullptr, "f.cpp", 1), nullptr);
  // Without a string there is nothing to copy, so the hook is not even called.
  EXPECT_TRUE(g_calls.empty());
  char* copy = Tracked_Strdup("abc", "f.cpp", 2);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].tag, "char");
  // Three characters and the terminating zero.
  EXPECT_EQ(g_calls[0].total, 4u);
  EXPECT_EQ(g_calls[0].elem, 1u);
  Tracked_Free(copy, "f.cpp", 3);
}

TEST_F(TrackedAllocTest, AllocChars) {
  Install();
  char* p = Tracked_AllocChars(17, "f.cpp", 4);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].what, "malloc");
  // The count is passed on as given. No byte is added for a terminating zero, so the caller has to
  // include it.
  EXPECT_EQ(g_calls[0].total, 17u);
  EXPECT_EQ(g_calls[0].elem, 1u);
  EXPECT_EQ(g_calls[0].tag, "char");
  Tracked_Free(p, "f.cpp", 5);
}

TEST_F(TrackedAllocTest, StrJoin) {
  struct Case {
    const char* a;
    const char* b;
    char separator;
    const char* expected;  // none for none
  };
  // A missing part counts as empty as long as the other one is there, so the separator still
  // appears, as in /x. Two missing parts give null, and a separator of 0 is left out.
  const Case cases[] = {
      {nullptr, "x", '/', "/x"}, {nullptr, nullptr, '/', nullptr}, {"a", "b", '/', "a/b"}, {"a", "b", 0, "ab"},
      {"a", nullptr, '/', "a/"}, {"", "", '/', "/"},               {"", "", 0, ""},        {"/ioif0", "dev", '/', "/ioif0/dev"},
  };
  Install();
  for (const Case& c : cases) {
    // Starts each case with no records, so the single call expected below belongs to this case.
    g_calls.clear();
    char* joined = Tracked_StrJoin(c.a, c.b, c.separator, "f.cpp", 6);
    if (!c.expected) {
      EXPECT_EQ(joined, nullptr);
      EXPECT_TRUE(g_calls.empty());
      continue;
    }
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, c.expected);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].tag, "char");
    // The 2 covers a separator and the terminating zero: /ioif0 and dev need 6 + 3 + 2 = 11. The
    // size is the same when the separator is 0, and then one byte stays unused.
    EXPECT_EQ(g_calls[0].total, (c.a ? std::strlen(c.a) : 0) + (c.b ? std::strlen(c.b) : 0) + 2);
    Tracked_Free(joined, "f.cpp", 7);
  }
}

// Counts the live objects, which shows whether the typed helpers really run the constructor and
// the destructor.
struct Counted {
  static int live;
  int value;
  explicit Counted(int v) : value(v) { live++; }
  ~Counted() { live--; }
};
int Counted::live = 0;

TEST_F(TrackedAllocTest, TypedNewAndDelete) {
  Install();
  // The arguments after the line number go to the constructor.
  Counted* c = Tracked_New<Counted>("Counted", "f.cpp", 8, 41);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->value, 41);
  EXPECT_EQ(Counted::live, 1);
  Tracked_Delete(c, "f.cpp", 9);
  EXPECT_EQ(Counted::live, 0);
  // Deleting null does nothing: the count of two calls below leaves no room for another free.
  Tracked_Delete(static_cast<Counted*>(nullptr), "f.cpp", 10);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].tag, "Counted");
  EXPECT_EQ(g_calls[0].total, sizeof(Counted));
  EXPECT_EQ(g_calls[1].what, "free");
}

}  // namespace
