// Debug flags: the table, lookups, registration, the `debug` command
// handlers and the colours of debug lines.
#include <gtest/gtest.h>

#include <strings.h>
#include <tcl.h>

#include <cstring>
#include <set>
#include <string>

#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "msg_test_support.h"
#include "tests/support/sim_startup.h"

namespace {

// Fixture that lets each test change flags freely. The simulator is a member, so it is built
// before SetUp and destroyed after TearDown: the copies are taken after start-up has filled the
// tables, and written back while the simulator still exists.
class DebugFlagsTest : public MsgOutputTest {
 protected:
  void SetUp() override {
    MsgOutputTest::SetUp();
    // All three arrays are copied whole because registration gives names to rows of the table,
    // while the setters change levels. Saving the levels alone would leave registered names behind
    // for the next test.
    std::memcpy(saved_table_, DebugFlag_Table, sizeof saved_table_);
    std::memcpy(saved_levels_, DebugFlag_Level, sizeof saved_levels_);
    std::memcpy(saved_map_, DebugFlag_Map, sizeof saved_map_);
    saved_colour_ = Debug_ColourMode;
    interp_ = sim_.interp();
  }

  void TearDown() override {
    std::memcpy(DebugFlag_Table, saved_table_, sizeof saved_table_);
    std::memcpy(DebugFlag_Level, saved_levels_, sizeof saved_levels_);
    std::memcpy(DebugFlag_Map, saved_map_, sizeof saved_map_);
    Debug_ColourMode = saved_colour_;
    MsgOutputTest::TearDown();
  }

  // Runs one handler as the dispatcher would: argv[0] the command path, then
  // the words after the handler's word.
  int Run(SimCmdHandler handler, std::initializer_list<const char*> words) {
    // Clears the previous answer, so Result() shows what this handler left and an empty string
    // really means that it set nothing.
    Tcl_ResetResult(interp_);
    // Slot 0 is taken by the command path, which leaves room for seven words; argc starts at 1 to
    // count it.
    const char* argv[8] = {"simdebug x"};
    int argc = 1;
    for (const char* w : words) argv[argc++] = w;
    return handler(nullptr, interp_, argc, argv);
  }
  std::string Result() { return Tcl_GetStringResult(interp_); }

  pell_test::Simulator sim_;  // start-up sets the flags up
  Tcl_Interp* interp_ = nullptr;

 private:
  DebugFlagRow saved_table_[DEBUG_FLAG_COUNT];
  int saved_levels_[DEBUG_FLAG_COUNT];
  DebugFlagMapEntry saved_map_[DEBUG_FLAG_COUNT];
  char saved_colour_ = 'd';
};

TEST_F(DebugFlagsTest, TableShape) {
  std::set<uint32_t> indices;
  int named = 0;
  for (const DebugFlagRow& r : DebugFlag_Table) {
    indices.insert(r.index);
    if (r.name) {
      named++;
    } else {
      EXPECT_EQ(r.category, DEBUG_CAT13) << r.index;
    }
  }
  // 189 distinct unsigned indices with 188 as the largest leave no gap: each number from 0 to 188
  // is in use. With 179 of them named, ten rows remain unnamed.
  EXPECT_EQ(indices.size(), 189u);
  EXPECT_EQ(*indices.rbegin(), 188u);
  EXPECT_EQ(named, 179);
  // Sorted by name, any case, and the map points back at each row.
  const char* previous = "";
  for (int row = 0; row < DEBUG_FLAG_COUNT; row++) {
    const DebugFlagRow& r = DebugFlag_Table[row];
    if (!r.name) continue;
    // Strictly less, so two names that differ only in case fail as well. Unnamed rows are skipped
    // and previous carries over them.
    EXPECT_LT(strcasecmp(previous, r.name), 0) << previous << " / " << r.name;
    previous = r.name;
    EXPECT_EQ(DebugFlag_Map[r.index].row, row);
    EXPECT_STREQ(DebugFlag_Name(static_cast<int>(r.index)), r.name);
  }
}

TEST_F(DebugFlagsTest, IndicesNamesAndCategories) {
  struct Case {
    int index;
    const char* name;
    uint32_t category;
  };
  const Case cases[] = {
      {DEBUG_HELPFUL, "HELPFUL", DEBUG_CAT_PPU},       {DEBUG_KIPS, "KIPS", DEBUG_CAT_MISC},
      {DEBUG_XLATE, "XLATE", DEBUG_CAT_MEMORY},        {DEBUG_GDB, "GDB", DEBUG_CAT_DEBUGGER},
      {DEBUG_UART, "UART", DEBUG_CAT_MEMORY_MAP},      {DEBUG_BUS, "BUS", DEBUG_CAT_BUS},
      {DEBUG_SIM_CTRL, "SIM_CTRL", DEBUG_CAT_TST},     {DEBUG_HYPER_HILE, "HYPER_HILE", DEBUG_CAT_HYPERVISOR},
      {DEBUG_GENERIC, "GENERIC", DEBUG_CAT13},         {DEBUG_MAGICMEM, "MAGICMEM", DEBUG_CAT13},
      {DEBUG_CALL_TRACE, "CALL_TRACE", DEBUG_CAT14},   {DEBUG_TRACE_SPU, "TRACE_SPU", DEBUG_CAT_SPU},
      {DEBUG_MALLOCS, "MALLOCS", DEBUG_CAT_INTERNAL},  {DEBUG_DEVICE_MANAGER, "DEVICE_MANAGER", DEBUG_CAT_DEVICES},
      {DEBUG_LIBSIM, "LIBSIM", DEBUG_CAT_FEATURES},    {DEBUG_SIM_MODE, "SIM_MODE", DEBUG_CAT_CONFIG},
  };
  // Pins the numbers themselves, since comparing constants with names alone would not notice the
  // whole list shifting together with the table.
  EXPECT_EQ(DEBUG_HELPFUL, 0);
  EXPECT_EQ(DEBUG_KIPS, 176);
  EXPECT_EQ(DEBUG_MAGICMEM, 178);
  for (const Case& c : cases) {
    EXPECT_STREQ(DebugFlag_Name(c.index), c.name);
    // The table is sorted by name, not by index, so the row has to be fetched through the map.
    // Using the index directly as a row would read another flag's category.
    EXPECT_EQ(DebugFlag_Table[DebugFlag_Map[c.index].row].category, c.category) << c.name;
  }
}

TEST_F(DebugFlagsTest, InitialLevels) {
  for (int i = 0; i < DEBUG_FLAG_COUNT; i++)
    EXPECT_EQ(DebugFlag_Get(i), (i == DEBUG_HELPFUL || i == DEBUG_KIPS) ? 1 : 0) << i;
  EXPECT_EQ(DebugFlag_IsOn(DEBUG_HELPFUL), 1);
  EXPECT_EQ(DebugFlag_IsOn(DEBUG_GPR), 0);
  // Indices outside the table read as off instead of reaching past the array.
  EXPECT_EQ(DebugFlag_IsOn(DEBUG_FLAG_NOT_FOUND), 0);
  EXPECT_EQ(DebugFlag_IsOn(-1), 0);
  DebugFlag_Set(DEBUG_FLAG_NOT_FOUND, 5);  // ignored
  EXPECT_EQ(DebugFlag_Get(DEBUG_FLAG_NOT_FOUND), 0);
  DebugFlag_Set(DEBUG_GPR, -3);
  // On means a level above zero; -3 is stored as a level but counts as off.
  EXPECT_EQ(DebugFlag_IsOn(DEBUG_GPR), 0);
}

TEST_F(DebugFlagsTest, FindExactPrefixAmbiguous) {
  struct Case {
    const char* name;
    int expected;
  };
  // An exact name wins over longer ones that begin with it: "XLATE" is found although XLATE_FAULTS
  // exists. Otherwise a beginning has to fit one name only, in any case, so "TURBO_K" gives
  // TURBO_KIPS while "I" and the empty string fit several and are refused. "HELPFULL" is longer
  // than the flag and matches nothing.
  const Case cases[] = {
      {"HEL", DEBUG_HELPFUL},        {"helpful", DEBUG_HELPFUL},    {"HeLpFuL", DEBUG_HELPFUL},
      {"I", DEBUG_FLAG_NOT_FOUND},   {"", DEBUG_FLAG_NOT_FOUND},    {"NOSUCHFLAG", DEBUG_FLAG_NOT_FOUND},
      {"KIPS", DEBUG_KIPS},          {"TURBO", DEBUG_TURBO},        {"TURBO_K", DEBUG_TURBO_KIPS},
      {"ICACHE", DEBUG_ICACHE},      {"ICACHE_", DEBUG_ICACHE_TOP}, {"XLATE_F", DEBUG_XLATE_FAULTS},
      {"XLATE", DEBUG_XLATE},        {"TLB", DEBUG_TLB},            {"TLBI", DEBUG_TLBIE},
      {"SPU_D", DEBUG_FLAG_NOT_FOUND}, {"HELPFULL", DEBUG_FLAG_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(DebugFlag_Find(c.name), c.expected) << '"' << c.name << '"';
  // Checked outside the table because the loop writes each name into its failure text.
  EXPECT_EQ(DebugFlag_Find(nullptr), DEBUG_FLAG_NOT_FOUND);
}

TEST_F(DebugFlagsTest, SetAllSparesTheFloodingFlags) {
  DebugFlag_SetAll(2);
  for (int i = 0; i < DEBUG_FLAG_COUNT; i++) {
    // These three stay at the 0 they had after start-up, even though every other flag goes to 2.
    const bool spared = i == DEBUG_ISIG || i == DEBUG_INSTRUCTION_W_REGS || i == DEBUG_TRACE2;
    EXPECT_EQ(DebugFlag_Get(i), spared ? 0 : 2) << i;
  }
  EXPECT_EQ(DEBUG_ISIG, 13);
  EXPECT_EQ(DEBUG_INSTRUCTION_W_REGS, 14);
  EXPECT_EQ(DEBUG_TRACE2, 68);
}

TEST_F(DebugFlagsTest, RegisterUsesSpareRowsThenGeneric) {
  static const char* const kNames[] = {"PLUG_A", "PLUG_B", "PLUG_C", "PLUG_D", "PLUG_E",
                                       "PLUG_F", "PLUG_G", "PLUG_H", "PLUG_I", "PLUG_J"};
  // A name already in the table gives back its own index, whatever the case, and uses up no spare
  // row.
  EXPECT_EQ(DebugFlag_Register("helpful", DEBUG_CAT_MISC), DEBUG_HELPFUL);
  std::set<int> given;
  for (const char* name : kNames) {
    int index = DebugFlag_Register(name, DEBUG_CAT_FEATURES);
    EXPECT_GE(index, DEBUG_SPARE_FIRST);
    EXPECT_LE(index, DEBUG_SPARE_LAST);
    given.insert(index);
    EXPECT_EQ(DebugFlag_Find(name), index);
    EXPECT_STREQ(DebugFlag_Name(index), name);
    EXPECT_EQ(DebugFlag_Get(index), 0);
  }
  // Ten different indices for ten names use up the ten unnamed rows, which sets up the full-table
  // case below.
  EXPECT_EQ(given.size(), 10u);
  EXPECT_EQ(DebugFlag_Register("plug_c", DEBUG_CAT_FEATURES), DebugFlag_Find("PLUG_C"));
  // With no spare row left the caller still gets a usable index, the shared GENERIC one, but the
  // name is not stored and cannot be looked up. TearDown frees the rows again.
  EXPECT_EQ(DebugFlag_Register("PLUG_K", DEBUG_CAT_FEATURES), DEBUG_GENERIC);
  EXPECT_EQ(DebugFlag_Find("PLUG_K"), DEBUG_FLAG_NOT_FOUND);
}

TEST_F(DebugFlagsTest, SetCommand) {
  struct Case {
    std::initializer_list<const char*> words;
    int status;
    const char* result;
  };
  // A success answers with the flag's full name and the value in decimal, so "HEL" becomes HELPFUL
  // and 0x10 becomes 16. An error repeats the word as it was typed.
  const Case cases[] = {
      {{"HEL", "3"}, TCL_OK, "HELPFUL = 3"},
      {{"gpr", "0x10"}, TCL_OK, "GPR = 16"},
      {{"KIPS", "-1"}, TCL_OK, "KIPS = -1"},
      {{"I", "1"}, TCL_ERROR, "error: debug entry I not found"},
      {{"nosuch", "1"}, TCL_ERROR, "error: debug entry nosuch not found"},
      {{"GPR", "lots"}, TCL_ERROR, "Bad int argument value: lots"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(debugsetCmd, c.words), c.status) << *c.words.begin();
    EXPECT_EQ(Result(), c.result);
  }
  EXPECT_EQ(DebugFlag_Get(DEBUG_HELPFUL), 3);
  // Still 16: the later "GPR lots" failed without touching the level.
  EXPECT_EQ(DebugFlag_Get(DEBUG_GPR), 16);
  EXPECT_EQ(DebugFlag_Get(DEBUG_KIPS), -1);
}

TEST_F(DebugFlagsTest, SetCachesAlsoSetsBothCaches) {
  EXPECT_EQ(Run(debugsetCmd, {"CACHES", "4"}), TCL_OK);
  EXPECT_EQ(Result(), "CACHES = 4");
  EXPECT_EQ(DebugFlag_Get(DEBUG_CACHES), 4);
  EXPECT_EQ(DebugFlag_Get(DEBUG_DCACHE), 4);
  EXPECT_EQ(DebugFlag_Get(DEBUG_ICACHE), 4);
  // The extra flags are exactly the two caches; ICACHE_TOP is not pulled in although its name
  // begins with ICACHE.
  EXPECT_EQ(DebugFlag_Get(DEBUG_ICACHE_TOP), 0);
}

TEST_F(DebugFlagsTest, SetAllByName) {
  for (const char* all : {"all", "ALL", "All"}) {
    DebugFlags_Init();  // each spelling from the levels start-up sets
    EXPECT_EQ(Run(debugsetCmd, {all, "2"}), TCL_OK);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(DebugFlag_Get(DEBUG_GPR), 2);
    // The command spares the same flag as DebugFlag_SetAll does. GPR above needs the fresh levels,
    // or a 2 left by the previous spelling would hide a spelling that is not recognised.
    EXPECT_EQ(DebugFlag_Get(DEBUG_TRACE2), 0);
  }
}

TEST_F(DebugFlagsTest, StatusCommand) {
  DebugFlag_Set(DEBUG_EMIT, 7);
  EXPECT_EQ(Run(debugstatusCmd, {"emit"}), TCL_OK);
  EXPECT_EQ(Result(), "7\n");
  EXPECT_EQ(Run(debugstatusCmd, {"HEL"}), TCL_OK);
  EXPECT_EQ(Result(), "1\n");
  // An ambiguous beginning is an error here too, worded "debug name" where the set command says
  // "debug entry".
  EXPECT_EQ(Run(debugstatusCmd, {"I"}), TCL_ERROR);
  EXPECT_EQ(Result(), "error: debug name I not found");
}

TEST_F(DebugFlagsTest, ListCommand) {
  EXPECT_EQ(Run(debuglistCmd, {}), TCL_OK);
  const std::string r = Result();
  // The inner find stops at the first newline and the outer one at the second, so the piece
  // compared is the first two lines with their newlines.
  EXPECT_EQ(r.substr(0, r.find('\n', r.find('\n') + 1) + 1), "ACTIVITY 0\nARDUN 0\n");
  EXPECT_NE(r.find("\nHELPFUL 1\n"), std::string::npos);
  EXPECT_NE(r.find("\nKIPS 1\n"), std::string::npos);
  int lines = 0;
  for (char ch : r) lines += ch == '\n';
  // One line per named flag; the ten unnamed rows are left out.
  EXPECT_EQ(lines, 179);
}

TEST_F(DebugFlagsTest, CategoryCommand) {
  const std::string categories =
      "Memory\nPPU\nSPU\nDebugger\nDevices\nMemory Map\nFeatures\nConfig\nInternal\nMisc\nBus\nTST\nHypervisor\n";
  // The braces keep a name with a blank, such as Memory Map, one element when the answer is read
  // as a Tcl list.
  const std::string list_form =
      "{Memory} {PPU} {SPU} {Debugger} {Devices} {Memory Map} {Features} {Config} {Internal} {Misc} {Bus} "
      "{TST} {Hypervisor} ";
  struct Case {
    std::initializer_list<const char*> words;
    std::string result;
  };
  // A category is matched in any case and answers with its flags. An unknown or empty one is not
  // an error: it gets the list of categories, in the form asked for.
  const Case cases[] = {
      {{}, categories},
      {{"listformat"}, list_form},
      {{"debugger"}, "FETCH_INSTRUCTION\nGDB\nINSTRUCTION\nINSTRUCTION_W_REGS\nISIG\n"},
      {{"Debugger", "listformat"}, "{FETCH_INSTRUCTION} {GDB} {INSTRUCTION} {INSTRUCTION_W_REGS} {ISIG} "},
      {{"memory map", "listformat"},
       "{CDRAM_MAP} {EMAC} {IIC} {INSTANCE_LINKS} {INTERNAL_INTCONTROL} {INTERRUPTS} {IOC} {IOCX} {PCI} "
       "{PIC} {PLB2PCI} {PMD} {PPUAREA} {RESAM} {RTC} {SPUAREA} {UART} "},
      {{"bus"}, "BUS\n"},
      {{"nonsense"}, categories},
      {{"nonsense", "listformat"}, list_form},
      {{""}, categories},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(debugcategoryCmd, c.words), TCL_OK);
    // The first case has no words, so there is no first element to read for the failure text.
    EXPECT_EQ(Result(), c.result) << (c.words.size() ? *c.words.begin() : "(none)");
  }
}

TEST_F(DebugFlagsTest, CommandTable) {
  SimCmdTable* table = Debug_CmdTable("debug");
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* word;
    int expected_argc;
    const char* usage;
  };
  // The count covers the words after the handler's own, so "set" takes 2 with its name and value.
  // The -1 goes with the command whose words are both optional.
  const Case cases[] = {
      {"set", 2, "{name} {value}"},
      {"status", 1, "{name}"},
      {"list", 0, nullptr},
      {"category", -1, "[category] [listformat]"},
  };
  for (const Case& c : cases) {
    SimCmdTableEntry* e = SimCmdTableLookup(table, c.word);
    ASSERT_NE(e, nullptr) << c.word;
    EXPECT_EQ(e->expected_argc, c.expected_argc) << c.word;
    if (c.usage) {
      EXPECT_STREQ(e->usage, c.usage);
    } else {
      EXPECT_EQ(e->usage, nullptr);
    }
  }
  // The table is handed over to the caller, who has to delete it.
  SimCmdTable_Delete(table);
}

TEST_F(DebugFlagsTest, ColourCodes) {
  struct Case {
    char letter;
    const char* print_begin;
    const char* print_end;
    const char* display_begin;
  };
  // The second argument of Colour_Code picks begin or end, the third picks tags or terminal
  // escapes. A capital keeps the colour number of its small letter and changes the leading 0 to 4:
  // 'r' gives 0;31 and 'R' gives 4;31.
  const Case cases[] = {
      {'r', "<r>", "</r>", "\x1b[0;31m"}, {'c', "<c>", "</c>", "\x1b[0;36m"}, {'k', "<k>", "</k>", "\x1b[0;30m"},
      {'R', "<R>", "</R>", "\x1b[4;31m"}, {'K', "<K>", "</K>", "\x1b[4;30m"}, {'Y', "<Y>", "</Y>", "\x1b[4;33m"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Colour_Code(c.letter, 1, 1), c.print_begin);
    EXPECT_STREQ(Colour_Code(c.letter, 0, 1), c.print_end);
    EXPECT_STREQ(Colour_Code(c.letter, 1, 0), c.display_begin);
    // Ending a colour on the terminal does not depend on the letter; it is the same sequence that
    // begins 'k'.
    EXPECT_STREQ(Colour_Code(c.letter, 0, 0), "\x1b[0;30m");
  }
  // An unknown letter falls back to the code of 'k' and prints a notice. The notice goes to
  // standard output, not to the fixture's memory stream, so it has to be captured there.
  testing::internal::CaptureStdout();
  EXPECT_STREQ(Colour_Code('x', 1, 1), "<k>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Entry for x not found.\n");
}

}  // namespace
