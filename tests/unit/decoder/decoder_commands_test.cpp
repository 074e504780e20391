// The instruction-table commands' effect on the records (what no command
// displays: internal-operation counts, operation types, flags), and the
// tables processors take by their "ii_table" id.
#include <gtest/gtest.h>

#include <vector>

#include <tcl.h>

#include <cstring>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/processor.h"
#include "common/tcl/commands/instruction_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

// Dereferences the lookup result unchecked, so the name must match a record of the table exactly.
InstrInfo& Rec(InstrInfo* table, const char* name) { return *InstrInfo_FindExact(table, name); }

// Runs the command handlers directly on a simulator's interpreter. The tables they edit are
// global, so SetUp copies the static one and TearDown assigns it back and frees the rest;
// otherwise one test's edits would reach the next.
class Commands : public testing::Test {
 protected:
  void SetUp() override {
    interp_ = sim_.interp();
    saved_ = InstrInfo_Static;
  }
  void TearDown() override {
    InstrInfo_Static = saved_;
    InstrInfo_Table_FreeAll();
  }
  // Clears the interpreter's result first, so Result() reflects the latest call only. words[0] is
  // the command name, as in a Tcl argv; the return value is the handler's own status, 0 for
  // success and 1 for an error.
  int Call(int (*handler)(SimCmdSelection*, Tcl_Interp*, int, const char**), std::initializer_list<const char*> words) {
    Tcl_ResetResult(interp_);
    std::vector<const char*> argv(words);
    return handler(nullptr, interp_, static_cast<int>(argv.size()), argv.data());
  }
  std::string Result() const { return Tcl_GetStringResult(interp_); }
  pell_test::Simulator sim_;
  Tcl_Interp* interp_ = nullptr;
  InstrInfo_StaticTable saved_{};
};

TEST_F(Commands, InternalOperationCountIsOneByte) {
  InstrInfo* t = InstrInfo_GetTable(0);
  EXPECT_EQ(Call(iops_Cmd, {"iops", "add", "300"}), 0);
  // The count is cut to its low byte: 300 - 256 = 44.
  EXPECT_EQ(Rec(t, "add").iops, 44);
  EXPECT_EQ(Call(iops_Cmd, {"iops", "add", "-3"}), 0);
  // A negative count is stored as 0, not wrapped to 253.
  EXPECT_EQ(Rec(t, "add").iops, 0);
  EXPECT_EQ(Call(iops_Cmd, {"iops", "all", "2"}), 0);
  EXPECT_EQ(Rec(t, "xoris").iops, 2);
  EXPECT_EQ(t[0].iops, 1);  // INVALID is never touched
  EXPECT_EQ(Result(), "");
  // The id form refuses a negative count and edits only its own table.
  EXPECT_EQ(Call(instruction_iops_Cmd, {"iops", "4", "add", "-1"}), 1);
  EXPECT_EQ(Result(), "Can't set iops for add to negative (-1)");
  EXPECT_EQ(Call(instruction_iops_Cmd, {"iops", "4", "add", "9"}), 0);
  EXPECT_EQ(Rec(InstrInfo_GetTable(4), "add").iops, 9);
  // Still the 2 that "all" stored, although table 4 now holds 9 for the same name.
  EXPECT_EQ(Rec(t, "add").iops, 2);
}

TEST_F(Commands, OperationTypesByPrefix) {
  InstrInfo* t = InstrInfo_GetTable(0);
  // The leading letters decide, in either case, and the rest of a word may differ from the type's
  // name, as in "int_srU". "LDF" must not stop at the shorter "ld". The order matters: the last
  // entry leaves the type that the refused word below must not change.
  struct Case {
    const char* word;
    uint32_t type;
  } cases[] = {{"f", OPTYPE_FX}, {"ld", OPTYPE_LOAD}, {"ST", OPTYPE_STORE}, {"int_srU", OPTYPE_INT_SPR},
               {"VMFSP", OPTYPE_VSP}, {"LDF", OPTYPE_LDF}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call(optype_Cmd, {"optype", "lwz", c.word}), 0) << c.word;
    EXPECT_EQ(Rec(t, "lwz").optype, c.type) << c.word;
  }
  EXPECT_EQ(Call(optype_Cmd, {"optype", "lwz", "QQ"}), 1);
  // An unknown type fails through the status alone, with no message.
  EXPECT_EQ(Result(), "");
  EXPECT_EQ(Rec(t, "lwz").optype, OPTYPE_LDF);
}

TEST_F(Commands, FlagsAndAttributesAreOnlySet) {
  InstrInfo* t = InstrInfo_GetTable(0);
  EXPECT_EQ(Call(iflags_Cmd, {"iflags", "addi", "FX_IN_LSU"}), 0);
  EXPECT_EQ(Rec(t, "addi").attr_bits, INSTR_ATTR_FX_IN_LSU);
  // Flag names must match whole; one extra letter is refused.
  EXPECT_EQ(Call(iflags_Cmd, {"iflags", "addi", "FX_IN_LSUX"}), 1);
  EXPECT_EQ(Call(attributes_Cmd, {"attributes", "addi", "fusable"}), 0);
  EXPECT_EQ(Call(attributes_Cmd, {"attributes", "addi", "Fusable"}), 0);
  // The new bit is added to the earlier one, and setting it twice does not toggle it.
  EXPECT_EQ(Rec(t, "addi").attr_bits, INSTR_ATTR_FX_IN_LSU | INSTR_ATTR_FUSABLE);
  // An unknown instruction is reported in the result text only; the status stays 0.
  EXPECT_EQ(Call(attributes_Cmd, {"attributes", "addi.", "fusable"}), 0);
  EXPECT_EQ(Result(), "instruction \"addi.\" is not found for this processor");
}

TEST_F(Commands, ThroughputOfAGroup) {
  InstrInfo* t = InstrInfo_GetTable(0);
  std::vector<uint32_t> before;
  // Snapshot taken before the command, to show that records outside the group keep their values.
  for (uint32_t i = 0; i < InstrInfo_Count(); ++i) before.push_back(t[i].throughput);
  EXPECT_EQ(Call(itimes_Cmd, {"itimes", "branches", "6"}), 0);
  int branches = 0, others_changed = 0;
  // Starts at 1 because record 0 is INVALID, which the commands skip.
  for (uint32_t i = 1; i < InstrInfo_Count(); ++i) {
    if (t[i].class_bits & INSTR_CLASS_BRANCH)
      branches += t[i].throughput == 6;
    else
      others_changed += t[i].throughput != before[i];
  }
  // Counts the branch records that now hold 6, so it depends on how many branches the table
  // defines.
  EXPECT_EQ(branches, 18);
  EXPECT_EQ(others_changed, 0);
  EXPECT_EQ(Call(itimes_Cmd, {"itimes", "all", "0"}), 0);
  EXPECT_EQ(Rec(t, "divw").throughput, 0u);
  EXPECT_EQ(t[0].throughput, 1u);
}

TEST(DecoderProcessorTables, ProcessorsShareTheTableOfTheirId) {
  {
    loop_test::Rig rig({{"cpus", "2"}, {"core/ii_table", "5"}});
    ProcessorState* p0 = rig.cpu(0);
    ProcessorState* p1 = rig.cpu(1);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p0->instruction_table, InstrInfo_GetTable(5));
    EXPECT_EQ(p1->instruction_table, p0->instruction_table);
    EXPECT_NE(p0->instruction_table, InstrInfo_Static.records);
    // "fusable" set on the shared copy is seen by both processors only.
    InstrInfo* shared = InstrInfo_GetTable(5);
    // The index found in the copy also addresses the static table below, as both keep their
    // records in the same order.
    const uint32_t add = InstrInfo_FindExact(shared, "add")->index;
    shared[add].attr_bits |= INSTR_ATTR_FUSABLE;
    EXPECT_NE(p1->instruction_table[add].attr_bits & INSTR_ATTR_FUSABLE, 0u);
    EXPECT_EQ(InstrInfo_Static.records[add].attr_bits & INSTR_ATTR_FUSABLE, 0u);
    // A record made a nop for a thread names the nop of the thread's table.
    IOPDesc r;
    IOPDesc_Init(&r, rig.thread());
    EXPECT_EQ(r.info, &shared[InstrInfo_FindExact(shared, "nop")->index]);
  }
  {
    // The copy is gone with its machine; later nops name the static table.
    loop_test::Rig rig;
    EXPECT_EQ(rig.cpu(0)->instruction_table, InstrInfo_Static.records);
    IOPDesc r;
    IOPDesc_Init(&r, rig.thread());
    EXPECT_EQ(r.info, InstrInfo_FindExact(InstrInfo_Static.records, "nop"));
  }
  // This test has no fixture to free the tables it requested.
  InstrInfo_Table_FreeAll();
}

}  // namespace
