// Shared helpers of the handlers: the property value visitors, argument
// vectors, the callback-list commands and the operation-type names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/common/runtime/callback.h"
#include "common/mmdevice/maps/sim_memory.h"
#include "common/tcl/commands/cmd_helpers.h"
#include "common/tcl/core/triggers.h"
#include "common/tcl/commands/instruction_cmds.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "common/processor/core/run/sim_cmd_resolve.h"
#include "common/utils/hash2.h"
#include "common/utils/tracked_alloc.h"
#include "machcmds_test_util.h"

namespace {

// The same visitor and result object serve three rounds. Each OfPropOut_Init must drop the
// previous text and reset the count, since the later expectations hold only the new round's
// values.
TEST(MachcmdsVisitors, OutputVisitorListsEveryValueAfterTheFirst) {
  Simulator in;
  Tcl_Obj* result = Tcl_NewObj();
  // A new Tcl object starts with no references. Holding one here keeps the object alive across the
  // rounds and lets the final decrement free it.
  Tcl_IncrRefCount(result);
  OfPropVisitor v;
  OfPropOut_Init(&v, in.interp(), result);
  uint64_t a = 0x1122334455667788ull, b = 0xAull;
  v.ops->u64(&v, &a, sizeof a);
  v.ops->u64(&v, &b, sizeof b);
  EXPECT_STREQ(Tcl_GetString(result), "1122334455667788 000000000000000a");
  EXPECT_EQ(v.count, 2u);

  OfPropOut_Init(&v, in.interp(), result);
  uint32_t word = 0xBEEF;
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
  v.ops->u32(&v, &word, sizeof word);
  v.ops->byte_array(&v, const_cast<uint8_t*>(bytes), sizeof bytes);
  char text[] = "two words";
  v.ops->string(&v, text, sizeof text);
  // Widths and case differ by type: a u32 is eight lowercase digits, while a byte array is two
  // uppercase digits per byte with no gaps. A string containing a blank is braced, so it stays one
  // list element.
  EXPECT_STREQ(Tcl_GetString(result), "0000beef 0AFF00 {two words}");
  EXPECT_EQ(v.count, 3u);

  OfPropOut_Init(&v, in.interp(), result);
  v.ops->byte_array(&v, nullptr, 0);
  EXPECT_STREQ(Tcl_GetString(result), "@empty");
  EXPECT_EQ(v.count, 0u);  // not counted
  Tcl_DecrRefCount(result);
}

TEST(MachcmdsVisitors, InputVisitorFillsOnlyWhatParses) {
  OfPropVisitor v;
  char small[4] = "zzz";
  OfPropIn_Init(&v, "node", "prop", "abcdef");
  // Truncation is not reported as a failure: the return value is 0 although only three of the six
  // characters fit.
  EXPECT_EQ(v.ops->string(&v, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");  // cut to size - 1, terminated

  uint8_t bytes[3] = {1, 1, 1};
  // Blanks and dashes between digits are skipped. The digits pair up as 0a and 1b, and the lone 2
  // becomes the high half of the last byte, giving 0x20.
  OfPropIn_Init(&v, "node", "prop", "0a 1b-2");
  v.ops->byte_array(&v, bytes, sizeof bytes);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x1B);
  EXPECT_EQ(bytes[2], 0x20);

  uint32_t word = 7;
  uint64_t wide = 7;
  OfPropIn_Init(&v, "node", "prop", "0x123456789");
  v.ops->u32(&v, &word, sizeof word);
  v.ops->u64(&v, &wide, sizeof wide);
  EXPECT_EQ(word, 0x23456789u);  // the low 32 bits
  EXPECT_EQ(wide, 0x123456789ull);
  // Both variables still hold the numbers from the previous parse, so a visitor that stored 0 for
  // unreadable text would be caught.
  OfPropIn_Init(&v, "node", "prop", "junk");
  v.ops->u32(&v, &word, sizeof word);
  v.ops->u64(&v, &wide, sizeof wide);
  EXPECT_EQ(word, 0x23456789u);  // unchanged
  EXPECT_EQ(wide, 0x123456789ull);
}

// The result is freed with one call on the pointer array; its strings are never freed one by one.
TEST(MachcmdsArgVector, OneBlockWithCopiesAndATerminator) {
  const char* words[] = {"alpha", "", "gamma", nullptr};
  struct Case {
    int count;
    const char* first;
    std::vector<std::string> expected;
  };
  // The count covers only the words, not the leading string: 3 words plus lib.so give four
  // entries. An empty word is kept as an entry, and a count of 0 leaves the leading string alone.
  const Case cases[] = {
      {3, "lib.so", {"lib.so", "alpha", "", "gamma"}},
      {2, nullptr, {"alpha", ""}},
      {-1, nullptr, {"alpha", "", "gamma"}},  // up to the first null word
      {0, "only", {"only"}},
  };
  for (const Case& c : cases) {
    char** v = ArgVector_Copy(c.count, words, c.first);
    ASSERT_NE(v, nullptr);
    size_t i = 0;
    // The walk depends on the null terminator. The bound check inside ends the test before a
    // missing terminator could index past the expected words.
    for (; v[i]; ++i) {
      ASSERT_LT(i, c.expected.size());
      EXPECT_EQ(v[i], c.expected[i]);
      // This compares addresses, whereas the line before compares text through std::string.
      EXPECT_NE(v[i], c.first);  // copies, not the caller's strings
    }
    EXPECT_EQ(i, c.expected.size());
    Tracked_Free(v, __FILE__, __LINE__);
  }
}

// The callbacks are plain functions, so they report through globals. The verbose flag starts at
// -1, a value neither print command passes, so a callback that never ran cannot look like a match.
int g_list2_calls = 0, g_list5_calls = 0, g_stats_verbose = -1;
GenericMachine* g_seen = nullptr;
void list2_fn(GenericMachine* m, void*) {
  ++g_list2_calls;
  g_seen = m;
}
void list5_fn(GenericMachine* m, void*) {
  ++g_list5_calls;
  g_seen = m;
}
void stats_fn(GenericMachine* m, int zero, int verbose, void*) {
  EXPECT_EQ(zero, 0);
  g_stats_verbose = verbose;
  g_seen = m;
}

TEST_F(CommandTreeTest, CallbackListCommandsRunWithTheSelectedMachine) {
  FakeMachine machine(1, 1, 1);
  std::string result;
  // Without registered functions they do nothing and succeed.
  EXPECT_EQ(machine.run(interp(), {"display", "all_setting"}, &result), 0);
  EXPECT_EQ(result, "");
  Callback_Register_List2(1, list2_fn, nullptr);
  Callback_Register_List5(1, list5_fn, nullptr);
  Callback_Register_Stats(1, stats_fn, nullptr);
  EXPECT_EQ(machine.run(interp(), {"display", "all_setting"}, &result), 0);
  EXPECT_EQ(g_list2_calls, 1);
  EXPECT_EQ(g_seen, machine.get());
  const char* path[] = {"m", "stats"};
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, machine.get());
  // Cleared so that the next check proves list 5 received the machine, rather than finding the
  // pointer left by list 2.
  g_seen = nullptr;
  // The handlers are called directly with a hand-made selection, bypassing the word dispatch.
  EXPECT_EQ(StatsResetAllCmd(&sel, interp(), 1, path), 0);
  EXPECT_EQ(g_list5_calls, 1);
  EXPECT_EQ(g_seen, machine.get());
  // The plain and verbose commands run the same registered function and differ only in the flag
  // they hand it, 0 or 1.
  EXPECT_EQ(StatsPrintAllCmd(&sel, interp(), 1, path), 0);
  EXPECT_EQ(g_stats_verbose, 0);
  EXPECT_EQ(StatsVerbosePrintAllCmd(&sel, interp(), 1, path), 0);
  EXPECT_EQ(g_stats_verbose, 1);
  // The lists are global, so the ones filled here are emptied before another test runs.
  for (int list : {CALLBACK_LIST_2, CALLBACK_LIST_5, CALLBACK_LIST_STATS}) Callback_FreeList(&Callback_Lists[list]);
}

TEST_F(CommandTreeTest, SetInstructionCountTakesOnlyANumber) {
  FakeMachine machine(1, 1, 1);
  std::string result;
  EXPECT_EQ(machine.run(interp(), {"set", "instruction_count", "0x20"}, &result), 0);
  EXPECT_EQ(machine.get()->instruction_count, 0x20u);
  OutputCapture out;
  // A word that is no number fails with status 1, leaves the count at 0x20 and puts its message on
  // the console.
  EXPECT_EQ(machine.run(interp(), {"set", "instruction_count", "lots"}, &result), 1);
  EXPECT_EQ(machine.get()->instruction_count, 0x20u);
  EXPECT_NE(out.text().find("Bad int argument value: lots"), std::string::npos) << out.text();
}

TEST(MachcmdsMemory, UseSwapMarksEveryRegion) {
  FakeMachine machine(1, 1, 1);
  sim_memory regions[3] = {};
  sim_memory* table[3] = {&regions[0], &regions[1], &regions[2]};
  machine.get()->region_memory = table;
  machine.get()->memory_regions = 2;  // the third is not one of the machine's regions
  SimCmdSelection sel;
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetMachine(&sel, machine.get());
  const char* argv[] = {"m memory use_swap"};
  // No interpreter is passed, so this path of the handler has to work without one.
  EXPECT_EQ(MEMTCL_MemoryUseSwap(&sel, nullptr, 1, argv), 0);
  EXPECT_EQ(regions[0].anonymous, 1);
  EXPECT_EQ(regions[1].anonymous, 1);
  EXPECT_EQ(regions[2].anonymous, 0);
  // The table is a local array that goes out of scope before the machine does, so the pointer is
  // detached first.
  machine.get()->region_memory = nullptr;
}

TEST(MachcmdsTriggerLists, AProcessorSeesItsMachinesTriggers) {
  FakeMachine machine(1, 1, 1);
  ProcessorState* cpu = Machine_GetProcessor(machine.get(), 0);
  ASSERT_NE(cpu, nullptr);
  // A machine whose trigger pointer is null counts as having no triggers: the walk is empty and
  // the page test answers 0.
  EXPECT_EQ(PcTrigger_First(cpu), nullptr);  // no trigger table
  EXPECT_EQ(PC_Trigger_PageOffsetMatch(cpu, 0x234), 0);

  auto pcs = std::make_unique<HASH2_Table>();
  HASH2_Init(pcs.get());
  HASH2_Entry first{}, second{};
  first.key1 = 0x10001234;
  second.key1 = 0x5000;
  // The table links the caller's own entries, as the address comparisons below show, so both must
  // outlive its use.
  HASH2_Insert(pcs.get(), &first);
  HASH2_Insert(pcs.get(), &second);
  auto triggers = std::make_unique<TriggerTable>();
  triggers->pc_table = pcs.get();
  machine.get()->triggers = triggers.get();
  EXPECT_EQ(PcTrigger_First(cpu), &first);
  EXPECT_EQ(Trigger_Next(cpu, &first), &second);
  EXPECT_EQ(Trigger_Next(cpu, &second), nullptr);
  // Only the pc table is set; the walks over the other trigger kinds must accept their missing
  // tables and end at once.
  EXPECT_EQ(RealPcTrigger_First(cpu), nullptr);
  EXPECT_EQ(PidTrigger_First(cpu), nullptr);
  // Only the low 12 bits (the offset in the page) count.
  EXPECT_EQ(PC_Trigger_PageOffsetMatch(cpu, 0xABCDE234), 1);
  // 0x5000 and 0x7000 both have offset 0, so they match. 0x1235 has offset 0x235, which neither
  // 0x234 nor 0 equals.
  EXPECT_EQ(PC_Trigger_PageOffsetMatch(cpu, 0x7000), 1);
  EXPECT_EQ(PC_Trigger_PageOffsetMatch(cpu, 0x1235), 0);
  machine.get()->triggers = nullptr;
  EXPECT_STREQ(MemTrigger_KindText(1), "R");
  EXPECT_STREQ(MemTrigger_KindText(0), "W");
}

// The text has to begin a table name, in either letter case, and the earliest such row wins. Text
// that begins no name gives -1.
TEST(MachcmdsOptypes, PrefixOfTheFirstNameInTableOrder) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"ST", 4}, {"store_sp", 12}, {"FMA", 7}, {"int_s", 13}, {"VMP", 18}, {"LDV", 24}, {"fx", 0},
      {"F", 0},  // FX is the first name it begins
      {"LOADX", -1}, {"bogus", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(InstrOptype_FromName(c.text), c.value) << c.text;
  int rows = 0;
  // A row with a null name ends the table and is not part of the 39.
  for (const InstrOptypeName* r = InstrOptype_Names(); r->name; ++r) ++rows;
  EXPECT_EQ(rows, 39);
}

}  // namespace
