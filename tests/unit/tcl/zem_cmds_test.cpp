// The chip's command tree: every table of the VORNs, iic, ioif, spu and mfc
// words carries its own name, and "set" and "modify" are two tables built
// alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd_test_util.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"

namespace {

// The table that the words lead to from `root`, or null.
SimCmdTable* Follow(SimCmdTable* root, const std::vector<std::string>& words) {
  SimCmdTable* t = root;
  for (const std::string& w : words) {
    if (!t) return nullptr;
    t = SimCmdTable_GetSubTable(t, w.c_str());
  }
  return t;
}

TEST(ZemCmdTree, TablesCarryTheirNames) {
  Simulator sim;
  struct Case {
    std::vector<std::string> path;
    const char* name;
  };
  const Case cases[] = {
      {{"VORNs"}, "VORNs"},
      {{"VORNs", "spu"}, "ZemSPU"},
      {{"VORNs", "spu", "set"}, "ZemSPU set"},
      {{"VORNs", "spu", "modify"}, "ZemSPU set"},
      {{"VORNs", "spu", "display"}, "ZemSPU display"},
      {{"VORNs", "mfc"}, "ZemMFC"},
      {{"VORNs", "mfc", "set"}, "ZemMFC set"},
      {{"VORNs", "mfc", "display"}, "ZemMFC display"},
      {{"VORNs", "mfc", "set", "channel"}, "ZemMFCDelayChannel set"},
      {{"VORNs", "mfc", "display", "channel"}, "ZemMFCDelayChannel set"},
      {{"VORNs", "mfc", "set", "dma"}, "ZemMFCDelayDMA set"},
      {{"VORNs", "mfc", "set", "func_dma"}, "ZemMFCSetFuncDMA set"},
      {{"VORNs", "mfc", "display", "func_dma"}, "ZemMFCDisplayFuncDMA set"},
      {{"VORNs", "mfc", "set", "mmio"}, "ZemMFCDelayMMIO set"},
      {{"VORNs", "mfc", "set", "rsv"}, "ZemMFCDelayReserve set"},
      {{"VORNs", "mfc", "set", "sbi"}, "ZemMFCDelaySBI set"},
      {{"VORNs", "mfc", "display", "sbi"}, "ZemMFCDelaySBI set"},
      {{"iic"}, "IIC"},
      {{"ioif"}, "IOIF"},
      {{"spu"}, "spu #"},
      {{"mfc"}, "mfc #"},
  };
  for (const Case& c : cases) {
    std::string where;
    for (const std::string& w : c.path) where += " " + w;
    SimCmdTable* t = Follow(SimCmd_SimtopTable, c.path);
    ASSERT_NE(t, nullptr) << where;
    EXPECT_STREQ(t->name, c.name) << where;
  }
  // The chip's selectors are words of an MCM too; VORNs is the machine's.
  for (const char* word : {"iic", "ioif", "spu", "mfc", "vorn"})
    EXPECT_NE(SimCmdTableLookup(SimCmd_McmTable, word), nullptr) << word;
  EXPECT_EQ(SimCmdTableLookup(SimCmd_McmTable, "VORNs"), nullptr);
  // set and modify hold the same words in separate tables.
  SimCmdTable* set = Follow(SimCmd_SimtopTable, {"VORNs", "mfc", "set"});
  SimCmdTable* modify = Follow(SimCmd_SimtopTable, {"VORNs", "mfc", "modify"});
  ASSERT_NE(set, nullptr);
  ASSERT_NE(modify, nullptr);
  EXPECT_NE(set, modify);
  std::vector<std::string> a, b;
  for (SimCmdTableEntry* e = set->entries; e; e = e->next) a.push_back(e->name);
  for (SimCmdTableEntry* e = modify->entries; e; e = e->next) b.push_back(e->name);
  EXPECT_EQ(a, b);
  // The display words of the chip sit in both display tables.
  for (SimCmdTable* display : {Follow(SimCmd_SimtopTable, {"display"}), Follow(SimCmd_McmTable, {"display"})})
    for (const char* word : {"bp_base", "ioif0_base", "ioif0_mask", "ioif1_base", "ioif1_mask", "partial_good"})
      EXPECT_NE(SimCmdTableLookup(display, word), nullptr) << word;
}

}  // namespace
