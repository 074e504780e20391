// The command catalogue as a user meets it: the global commands' tables and
// the machine level tables, their argument counts, usage texts, hide
// reasons, shared rows and the listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/common/runtime/callback.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/sim_cmd_catalog.h"
#include "machcmds_test_util.h"

namespace {

// Fixture for tests that depend on which words are hidden. The mask is a global shared by the
// whole process, so each test starts with every hide reason active and the former value is put
// back afterwards.
class CatalogTest : public CommandTreeTest {
 protected:
  void SetUp() override {
    CommandTreeTest::SetUp();
    saved_mask_ = SimCmd_HiddenMask;
    // With all bits set, an entry with any hide reason stays out of the listings; tests that
    // reveal words clear bits from here.
    SimCmd_HiddenMask = 0xFFFFFFFFu;
  }
  void TearDown() override {
    // Restored before the base class takes the simulator down, so a test that changed the mask
    // does not affect the next one.
    SimCmd_HiddenMask = saved_mask_;
    CommandTreeTest::TearDown();
  }
  // Runs a script as a user would type it. The result is copied into a string because the
  // interpreter replaces its own result on the next evaluation.
  int eval(const char* script) {
    int status = Tcl_Eval(interp(), script);
    result_ = Tcl_GetStringResult(interp());
    return status;
  }
  std::string result_;
  uint32_t saved_mask_ = 0;
};

// Checks word counts and argument parsing of the global commands. The wording is not uniform: some
// tables answer with a usage line, others with "incorrect number of arguments", and zorva_update
// writes a blank before its colon.
TEST_F(CatalogTest, GlobalCommandsCheckTheirWords) {
  struct Case {
    const char* script;
    int status;
    const char* result;
  };
  // Numbers must be readable to their last character. For 1k the parser gets as far as 1 and then
  // meets k, so the command fails and reports both the value reached, 0x0000000000000001, and the
  // whole word.
  const Case cases[] = {
      {"define machine caldrin", TCL_ERROR, "Usage: define machine {config-name} {machine-name}"},
      {"define cpu x", TCL_ERROR, "Usage: define cpu {config-name} {cpu-name}"},
      {"alias delete", TCL_ERROR, "Usage: alias delete {alias_name}"},
      // create takes any count and answers with its own usage line.
      {"alias create", TCL_OK, "create {alias_name} {cmdstring}\n"},
      {"alias create_unique", TCL_OK, "create_unique {cmdstring}\n"},
      {"modify instruction itimes 0 add", TCL_ERROR,
       "Usage: modify instruction itimes {table_id} {mnemonic} {throughput}"},
      {"modify itimes add 3 4", TCL_ERROR, "Usage: modify itimes {mnemonic} {throughput}"},
      {"modify instruction itimes x all 3", TCL_ERROR, "Error: reading instruction table id got 0x0 from x"},
      // An empty usage text still prints as a blank.
      {"trc on x", TCL_ERROR, "Usage: trc on "},
      {"simstop status x", TCL_ERROR, "simstop: incorrect number of arguments for status"},
      {"object load", TCL_ERROR, "Usage: object load [simulated-filesystem-relative-filename]"},
      {"object functions 3", TCL_ERROR, "Unable to find file by id : 3"},
      {"object inst_data 3 0x10 0x20", TCL_ERROR, "Unable to find file by id : 3"},
      {"trigger set assoc x", TCL_ERROR, "Usage: trigger set assoc {event-name} {procedure-name}"},
      {"zorva_update", TCL_ERROR, "Usage : zorva_update <force>"},
      {"zorva_update 1 2", TCL_ERROR, "Usage : zorva_update <force>"},
      {"zorva_update 1", TCL_OK, "0x0000000000000001"},
      {"zorva_update 0x10", TCL_OK, "0x0000000000000010"},
      {"zorva_update 1k", TCL_ERROR, "Error reading force got 0x0000000000000001 from 1k\n"},
      {"zorva_update 0x1g", TCL_ERROR, "Error reading force got 0x0000000000000001 from 0x1g\n"},
      {"mallocs", TCL_OK, ""},
      {"display machines x", TCL_ERROR, "display: incorrect number of arguments for machines"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.script), c.status) << c.script;
    // The whole text is compared, so trailing blanks and newlines count: "Usage: trc on " must
    // keep its final blank.
    EXPECT_EQ(result_, c.result) << c.script;
  }
}

TEST_F(CatalogTest, GlobalTableListings) {
  ASSERT_EQ(eval("display"), TCL_ERROR);  // no word: the listing, as a failure
  // Kept aside because the next eval overwrites result_. Both calls must give the same text
  // although one fails and the other succeeds.
  std::string listing = result_;
  ASSERT_EQ(eval("display help"), TCL_OK);
  EXPECT_EQ(result_, listing);
  EXPECT_EQ(listing,
            "display: Available Commands"
            "\n\tcommand_line_config_options\n\tcommand_line_user_options\n\tconfigures"
            "\n\tdefault_configure\n\titimes [symbolic command]\n\tkips\n\tkips_dump_interval"
            "\n\tmachines\n\tobjects\n\tquiet_mode\n\tregress_mode\n\twarning");
  // Sub-tables follow all commands, whatever their names: instruction stands last here, although
  // it would sort before iops. The arrow marks a word that leads to another table.
  ASSERT_EQ(eval("modify help"), TCL_OK);
  EXPECT_EQ(result_,
            "modify: Available Commands"
            "\n\tattributes {mnemonic} {attributes}\n\tiflags {mnemonic} {flagtype}"
            "\n\tiops {mnemonic} {num_internal_ops}\n\titimes {mnemonic} {throughput}"
            "\n\tkips {interval}\n\tkips_dump_interval {microseconds}\n\toptype {mnemonic} {optype}"
            "\n\toutput_file_name {name-of-file-for-output}\n\tquiet_mode {on/off}"
            "\n\tregress_mode {on/off}\n\twarning {level}\n\tinstruction ->");
  ASSERT_EQ(eval("define help"), TCL_OK);
  EXPECT_EQ(result_,
            "define: Available Commands\n\tconfig {config-name}\n\tcpu {config-name} {cpu-name}"
            "\n\tdup {existing-config-name} {new-config-name}\n\tlist"
            "\n\tmachine {config-name} {machine-name}");
  // This table has no commands of its own, so every row is an arrow.
  ASSERT_EQ(eval("trigger help"), TCL_OK);
  EXPECT_EQ(result_, "trigger: Available Commands\n\tclear ->\n\tdisplay ->\n\tset ->");
}

// The status call between the two stops shows that the bare word really recorded a stop by the
// user. Only that part of the status text is checked.
TEST_F(CatalogTest, SimstopAloneStopsLikeSimstopStop) {
  ASSERT_EQ(eval("simstop"), TCL_OK);
  EXPECT_EQ(result_, "simulation stopped (USER)");
  ASSERT_EQ(eval("simstop status"), TCL_OK);
  EXPECT_NE(result_.find("user (tcl)"), std::string::npos) << result_;
  ASSERT_EQ(eval("simstop stop"), TCL_OK);
  EXPECT_EQ(result_, "simulation stopped (USER)");
}

// The table is built but no Tcl command leads to it, so the test first shows that the interpreter
// does not know the word and then dispatches into the table directly, with a null selection.
TEST_F(CatalogTest, SimTableIsReachedByNoCommand) {
  ASSERT_NE(SimCmd_SimTable, nullptr);
  EXPECT_EQ(eval("sim list"), TCL_ERROR);
  EXPECT_EQ(result_, "invalid command name \"sim\"");
  const char* argv[] = {"sim", "configures"};
  SimCmdArgs args;
  SimCmdArgs_Set(&args, 2, argv);
  // Clears the "invalid command name" message, so that the result holds only what the dispatch
  // leaves.
  Tcl_ResetResult(interp());
  ASSERT_EQ(SimCmdDispatch(SimCmd_SimTable, &args, nullptr, interp(), 2, argv), 0);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. Whatever follows the redirecting line is left unchecked.
  EXPECT_EQ(std::string(Tcl_GetStringResult(interp())).rfind(
                "** This command is no longer available; use 'display configures'\n", 0),
            0u);
}

TEST_F(CatalogTest, MachineLevelWordsAndHiddenTwins) {
  // Two MCMs with one processor each, because the cases below address both mcm 1 and cpu 1.
  FakeMachine machine(2, 1, 1);
  struct Case {
    std::vector<const char*> words;
    int status;
    const char* result;
  };
  // Usage texts repeat the path as it was typed, selectors included: the shared chunky row answers
  // "m set chunky" or "m modify chunky", and a row below a processor starts with "m cpu 1". The
  // fake machine has no spu, so the range 0 <= n < 0 rejects even number 0.
  const Case cases[] = {
      // set and its deprecated twin modify lead to tables with the same rows.
      {{"set", "chunky"}, 1, "Usage: m set chunky {on|off|max-instructions-per-chunk}"},
      {{"modify", "chunky"}, 1, "Usage: m modify chunky {on|off|max-instructions-per-chunk}"},
      {{"modify", "fast_minimum", "2"}, 0, "2"},
      // Hidden words still run.
      {{"display", "memory", "0x100"}, 1, "Usage: m display memory {address} {unit-size}"},
      {{"mcm", "0", "set", "probablistic-caches", "l1_miss_rate", "0.5"}, 0, "L1 miss rate: 0.500000"},
      {{"mcm", "1", "modify", "max_smt_quanta", "1"}, 0, "Maximum SMT Quanta = 1"},
      {{"cpu", "1", "processor_options", "set", "x"}, 1,
       "Usage: m cpu 1 processor_options set {option-name} {on/off}"},
      {{"tdomains", "display", "x"}, 1, "m tdomains: incorrect number of arguments for display"},
      {{"trigger", "set", "memory", "system", "r", "1", "2", "0"}, 1,
       "Usage: m trigger set memory system r {start-addr} {end-addr} {0|1} {procedure-name}"},
      {{"trigger", "clear", "memory", "system", "w"}, 1,
       "Usage: m trigger clear memory system w {start-addr} {end-addr} "},
      // The spu word of trigger set runs its own handler with the rest of the line.
      {{"trigger", "set", "spu", "0", "x"}, 1,
       "Error: (m trigger set spu) : Invalid {spu-number} found: 0\nneed 0 <= {spu-number} < 0\n"
       "Usage: m trigger set spu {spu-number} ->"},
      {{"tag", "set", "1"}, 1, "Usage: m tag set {address} {value}"},
      {{"caches", "modify", "on", "x"}, 1, "m caches modify: incorrect number of arguments for on"},
      {{"pci", "modify", "io_address_base"}, 1, "Usage: m pci modify io_address_base {address}"},
      {{"mapfu", "a", "b"}, 0, ""},
      {{"set", "instruction_seq", "5"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* w : c.words) line += std::string(" ") + w;
    std::string result;
    // Each run starts with a fresh selection, so an mcm or cpu chosen by one case does not carry
    // over to the next.
    EXPECT_EQ(machine.run(interp(), c.words, &result), c.status) << line;
    EXPECT_EQ(result, c.result) << line;
  }
}

// The table knows the word only as "probablistic-caches"; the correct spelling is an unknown word.
// Correcting the row's name would break scripts that use the present one, and this test.
TEST_F(CatalogTest, MisspelledProbabilisticCachesIsTheOnlySpelling) {
  FakeMachine machine(1, 1, 1);
  std::string result;
  // Below a selector the listing's status 2 comes back as a failure (1).
  EXPECT_EQ(machine.run(interp(), {"mcm", "0", "set", "probabilistic-caches"}, &result), 1);
  // Only the first line is compared, by a prefix search, because more text may follow it.
  EXPECT_EQ(result.rfind("m mcm 0 set: command probabilistic-caches not found\n", 0), 0u) << result;
  // Processor-level words are not words of the machine level.
  EXPECT_EQ(machine.run(interp(), {"erat"}, &result), 2);
  EXPECT_EQ(result.rfind("m: command erat not found\n", 0), 0u) << result;
}

// A row added to only one of the two tables makes this test fail, so changes to set and modify
// have to be made in step.
TEST_F(CatalogTest, SetAndModifyAreSeparateTablesWithTheSameRows) {
  SimCmdTableEntry* set = SimCmdTableLookup(SimCmd_SimtopTable, "set");
  SimCmdTableEntry* modify = SimCmdTableLookup(SimCmd_SimtopTable, "modify");
  // Stops the test if either word or its sub-table is missing, before the pointers are followed
  // below.
  ASSERT_TRUE(set && modify && set->sub_table && modify->sub_table);
  EXPECT_NE(set->sub_table, modify->sub_table);
  // Bit 0 is the reason that hides modify. A mask of 0 means that no setting of the global mask
  // can hide set.
  EXPECT_EQ(modify->hide_mask, 1u);
  EXPECT_EQ(set->hide_mask, 0u);
  std::vector<std::string> a, b;
  // The entries form a linked list. Collecting the names in list order makes the comparison cover
  // their order as well as their presence.
  for (SimCmdTableEntry* e = set->sub_table->entries; e; e = e->next) a.push_back(e->name);
  for (SimCmdTableEntry* e = modify->sub_table->entries; e; e = e->next) b.push_back(e->name);
  EXPECT_EQ(a, b);
  // Its own 30 rows, the 6 MCM rows, the 4 common rows and the 5 of the
  // trace input.
  EXPECT_EQ(a.size(), 45u);
}

// The machine's own listing: commands first, then sub-tables, each in
// case-insensitive order; hidden words appear only once revealed.
TEST_F(CatalogTest, SimtopListing) {
  FakeMachine machine(1, 1, 1);
  std::string shown;
  ASSERT_EQ(machine.run(interp(), {"help"}, &shown), 0);
  // Rows with an empty usage text keep the blank after the word, as in "dtranslate ". Ignoring
  // case puts VORNs after vorn and at the very end, where a plain byte comparison would move it
  // ahead of the lowercase words.
  EXPECT_EQ(shown,
            "m: Available Commands\n\tcheckpoint\n\tconfig_on\n\tcycle {number}\n\tdtranslate \n"
            "\tdtranslate_wimg \n\texit\n\tgo\n\titranslate \n\titranslate_wimg \n"
            "\tmode {turbo|spu_turbo|fast|simple|warmup|simple_warmup|cycle}\n\tquit\n"
            "\tsetargs [args list]\n\tstall\n\tstart_thread {PC_address}\n"
            "\tstep {number of instructions}\n\tstop_thread\n\ttick {number}\n\tto_cycle {number}\n"
            "\tbogus ->\n\tbogushalt ->\n\tbus ->\n\tcaches ->\n\tconfig ->\n\tconsole ->\n\tcore ->\n\tcpu {cpu-number} ->\n"
            "\tdebugger ->\n\tdisplay ->\n\tdram ->\n\tide ->\n\tiic ->\n\tinterrupt ->\n\tioif ->\n\tjob ->\n"
            "\tload ->\n\tmcm {mcm-number} ->\n\tmemory ->\n\tmfc {mfc-number} ->\n\tmu ->\n\tof ->\n\tpci ->\n"
            "\tplugin ->\n\tppu {ppe-number} ->\n\tprocess ->\n\tprocessor_options ->\n\tprocesstree ->\n"
            "\tset ->\n\tspu {spu-number} ->\n\tstats ->\n\ttdomains ->\n\tthread {thread-number} ->\n"
            "\ttrigger ->\n\tutil ->\n\tvorn {vorn-number} ->\n\tVORNs ->");
  // An entry is left out when its own mask shares a bit with this one, so 0 hides nothing.
  SimCmd_HiddenMask = 0;  // reveal all
  std::string all;
  ASSERT_EQ(machine.run(interp(), {"help"}, &all), 0);
  // The search texts include the line break and tab before the word and the line break after the
  // row, so a short word such as ram or tag cannot match inside another row.
  for (const char* hidden : {"\n\tcolor {off|print|display}\n", "\n\tfast {on|off}\n", "\n\tloose {on|off}\n",
                             "\n\tmapfu {from to | model-name | display}\n", "\n\tturbo {on|off}\n",
                             "\n\tmodify ->\n", "\n\tpelmora ->\n", "\n\tpviz ->\n", "\n\tram ->\n",
                             "\n\tsave ->\n", "\n\ttag ->\n"}) {
    EXPECT_EQ(shown.find(hidden), std::string::npos) << hidden;
    EXPECT_NE(all.find(hidden), std::string::npos) << hidden;
  }
  // Revealing one reason shows only its words.
  SimCmd_HiddenMask = ~1u;
  std::string deprecated;
  ASSERT_EQ(machine.run(interp(), {"help"}, &deprecated), 0);
  // The global mask now has every bit except bit 0. The mask of modify is 1, so nothing overlaps
  // and it is listed; pviz is hidden for another reason and stays out.
  EXPECT_NE(deprecated.find("\n\tmodify ->"), std::string::npos);
  EXPECT_EQ(deprecated.find("\n\tpviz ->"), std::string::npos);
}

// Compares what two kinds of cpu selector reach. A plain number selects the processor level, while
// a pair with a colon selects the thread level, even when the processor has a single thread.
TEST_F(CatalogTest, ProcessorLevelListing) {
  FakeMachine machine(1, 1, 1);
  std::string result;
  ASSERT_EQ(machine.run(interp(), {"cpu", "0", "help"}, &result), 0);
  EXPECT_EQ(result,
            "m cpu 0: Available Commands\n\tconfig_on\n\tdtranslate \n\tdtranslate_wimg \n\titranslate \n"
            "\titranslate_wimg \n\tsetargs [args list]\n\tstall\n\tstart_thread {PC_address}\n"
            "\tstep {number of instructions}\n\tstop_thread\n\tbus ->\n\tcaches ->\n\tcore ->\n\tcpu {cpu-number} ->\n"
            "\tdisplay ->\n\tdram ->\n\terat ->\n\tinterrupt ->\n\tload ->\n\tmcm {mcm-number} ->\n\tmemory ->\n"
            "\tmu ->\n\tosinfo ->\n\tppu {ppe-number} ->\n\tprocess ->\n\tprocessor_options ->\n\tset ->\n"
            "\tstats ->\n\tthread {thread-number} ->\n\ttlb ->\n\ttrigger ->\n\tutil ->");
  // The thread level has the same commands but lacks three sub-tables of the processor level:
  // erat, processor_options and tlb. A word added for threads as well as processors has to appear
  // in both expected texts.
  ASSERT_EQ(machine.run(interp(), {"cpu", "0:0", "help"}, &result), 0);
  EXPECT_EQ(result,
            "m cpu 0:0: Available Commands\n\tconfig_on\n\tdtranslate \n\tdtranslate_wimg \n\titranslate \n"
            "\titranslate_wimg \n\tsetargs [args list]\n\tstall\n\tstart_thread {PC_address}\n"
            "\tstep {number of instructions}\n\tstop_thread\n\tbus ->\n\tcaches ->\n\tcore ->\n\tcpu {cpu-number} ->\n"
            "\tdisplay ->\n\tdram ->\n\tinterrupt ->\n\tload ->\n\tmcm {mcm-number} ->\n\tmemory ->\n"
            "\tmu ->\n\tosinfo ->\n\tppu {ppe-number} ->\n\tprocess ->\n\tset ->\n"
            "\tstats ->\n\tthread {thread-number} ->\n\ttrigger ->\n\tutil ->");
}

// A module's words (callback list 11) join every level once.
TEST(CatalogModules, ThreadGroupTakesRegisteredModuleTablesOnce) {
  // A static local can be used in the lambda without being captured. That keeps the lambda
  // convertible to the plain function pointer that the registration takes, while it still counts
  // its calls.
  static int built = 0;
  auto builder = [](const char* word) -> SimCmdTable* {
    ++built;
    return Init_SimCmdTable(word);
  };
  Callback_Function* entry = Callback_Register_TclTable(1, builder, "core");
  ASSERT_NE(entry, nullptr);
  SimCmdTable* table = Init_SimCmdTable("level");
  // Adding the thread commands also brings in the registered module tables, so the builder has run
  // once by the time the word is looked up.
  Thread_AddCmds(table);
  SimCmdTableEntry* core = SimCmdTableLookup(table, "core");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->is_sub_table);
  EXPECT_EQ(built, 1);
  Tcl_Register_Callbacks(table);  // the word is there already: not built again
  EXPECT_EQ(built, 1);
  SimCmdTable_Delete(table);
  // The list is global and would still hold this builder when later tests fill their tables, so it
  // is emptied here.
  Callback_FreeList(&Callback_Lists[CALLBACK_LIST_TCLTABLE]);
}

}  // namespace
