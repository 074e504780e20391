/*
 * Checks the registry of named objects: registering appends a row and returns its index, and the
 * other calls look the row up by that index. The registry is shared by the tests in the process,
 * so they count from the rows already there instead of from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utils/base_object.h"

namespace {

TEST(UtilsRegistry, RowsKeepNameKindAndObject) {
  int machine = 0, thread = 0;
  char name[] = "mysim";
  const int first = ObjectList_Count();
  const int m = ObjectList_Register(name, OBJECT_KIND_MACHINE, &machine);
  const int t = ObjectList_Register("mysim:cpu0:thrd0", OBJECT_KIND_THREAD, &thread);
  EXPECT_EQ(m, first);
  EXPECT_EQ(t, first + 1);
  EXPECT_EQ(ObjectList_Count(), first + 2);
  name[0] = 'X';  // the registry keeps its own copy
  EXPECT_STREQ(ObjectList_Name(m), "mysim");
  EXPECT_EQ(ObjectList_Pointer(t), &thread);
  EXPECT_EQ(ObjectList_Kind(m), OBJECT_KIND_MACHINE);
  EXPECT_EQ(ObjectList_IsThread(t), 1);
  EXPECT_EQ(ObjectList_IsThread(m), 0);
  const BaseObject_t* row = ObjectList_Row(t);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->flags, 0u);
  EXPECT_EQ(row->index, static_cast<uint32_t>(t));

  // Indices outside the rows in use answer nothing.
  for (int bad : {-1, ObjectList_Count(), ObjectList_Count() + 1000}) {
    EXPECT_EQ(ObjectList_Row(bad), nullptr) << bad;
    EXPECT_EQ(ObjectList_Name(bad), nullptr) << bad;
    EXPECT_EQ(ObjectList_Pointer(bad), nullptr) << bad;
    EXPECT_EQ(ObjectList_IsThread(bad), 0) << bad;
  }
}

TEST(UtilsRegistry, KindNames) {
  struct Case { int kind; const char* name; };
  // Kinds 1 to 5 have names; 0, 6 and -1 probe just outside both ends.
  const Case cases[] = {{1, "Configuration Object"}, {2, "Machine"}, {3, "Processor"}, {4, "Thread"},
                        {5, "SPU"}, {0, "Unknown object type"}, {6, "Unknown object type"},
                        {-1, "Unknown object type"}};
  for (const Case& c : cases) EXPECT_STREQ(ObjectKind_Name(c.kind), c.name) << c.kind;
}

TEST(UtilsRegistry, GrowsBy256AndKeepsEarlierRows) {
  // Fill up to a multiple of 256 rows, then one more.
  std::vector<int> objects(600);
  std::vector<std::string> names;
  const int start = ObjectList_Count();
  int i = 0;
  // The test for 0 is needed because 0 is a multiple of 256 too, and the loop would stop before
  // any row was added.
  while (ObjectList_Count() == 0 || ObjectList_Count() % 256 != 0) {
    names.push_back("obj" + std::to_string(i));
    ObjectList_Register(names.back().c_str(), OBJECT_KIND_CONFIG, &objects[i]);
    ++i;
  }
  const uint32_t full = ObjectList_Registry.allocated;
  EXPECT_EQ(full, static_cast<uint32_t>(ObjectList_Count()));
  // This row does not fit, so it forces the growth; i is now both its place in names and the
  // number of rows added before it.
  names.push_back("obj" + std::to_string(i));
  const int last = ObjectList_Register(names.back().c_str(), OBJECT_KIND_PROCESSOR, &objects[i]);
  EXPECT_EQ(ObjectList_Registry.allocated, full + 256);
  EXPECT_EQ(last, static_cast<int>(full));
  // Growing may move the rows, so each one added here is checked again for name, pointer and
  // index, the new one included.
  for (int k = 0; k <= i; ++k) {
    const int index = start + k;
    ASSERT_STREQ(ObjectList_Name(index), names[k].c_str()) << index;
    ASSERT_EQ(ObjectList_Pointer(index), &objects[k]) << index;
    ASSERT_EQ(ObjectList_Row(index)->index, static_cast<uint32_t>(index));
  }
  EXPECT_EQ(ObjectList_Kind(last), OBJECT_KIND_PROCESSOR);
  EXPECT_EQ(ObjectList_Row(last + 1), nullptr);  // the new rows past the last one are not in use
}

}  // namespace
