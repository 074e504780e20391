// Looking into the cycle core: the configuration listing with its
// instruction part, the "core" commands and the bucket words of the
// "stats" tables, the state dump and the internal error's dump.
#include <gmock/gmock.h>
#include <tcl.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_commands.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_dump.h"
#include "cyclesim/core/core_listing.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"

namespace core_test {
namespace {

// A statistics line as the line printer lays it out.
std::string Row(std::string name, const std::string& value) {
  // Blanks in the name become underscores, and the name is padded to 26 columns before the
  // separating space, so GCT size is printed as GCT_size with its value in column 28.
  std::replace(name.begin(), name.end(), ' ', '_');
  // The test matters because resize would also cut a longer name down to 26.
  if (name.size() < 26) name.resize(26, ' ');
  return name + " " + value;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start of the line, so this is a
  // starts-with test.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The instruction line of a mnemonic in a listing, or "".
std::string InstrLine(const std::vector<std::string>& lines, const std::string& mnemonic) {
  // The mnemonic begins at index 2, after a blank and the mark column. Comparing it with a
  // trailing space keeps lha from matching lhaux. The length check skips headings and blank lines,
  // on which compare would throw if index 2 lay past their end.
  for (const std::string& l : lines)
    if (l.size() > 12 && l.compare(2, mnemonic.size() + 1, mnemonic + " ") == 0) return l;
  return "";
}

// A machine of two processors with two threads each, driven through its
// Tcl command "cm".
class CoreInspectTest : public CoreConfigTest {
 protected:
  // Builds a configuration, applies the keys to it and only then defines the machine from it. A
  // key such as gct_size 64 becomes one more config command in the script. A failed assertion here
  // returns from Make only, not from the calling test.
  void Make(const pell_test::Keys& keys = {}) {
    // The counter outlives a single test, so every call uses a new configuration name: cmconf1,
    // cmconf2 and so on. The machine's name stays cm, so a test that calls Make twice quits the
    // first machine in between.
    static int made = 0;
    const std::string conf = "cmconf" + std::to_string(++made);
    std::string script = "define dup caldrin " + conf + "; " + conf + " config cpus 2";
    for (const auto& k : keys) script += "; " + conf + " config " + k.first + " " + k.second;
    script += "; define machine " + conf + " cm; cm cpu 0 config_on";
    ASSERT_EQ(sim_.eval(script), TCL_OK) << sim_.result();
    machine_ = Machine_FindByName("cm");
    ASSERT_NE(machine_, nullptr);
  }
  void TearDown() override {
    // The machine has to go before the base class tears down its part. The pointer is null if Make
    // failed early or the test has already quit the machine.
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  // The printed text of a command; its status and result in the members.
  std::string Run(const std::string& script) {
    // The capture lives only for this one command, so the returned text holds nothing printed by
    // earlier ones. The result is copied, so a later command cannot change it.
    pell_test::MessageCapture capture;
    status_ = sim_.eval(script);
    result_ = sim_.result();
    return capture.plain();
  }
  // Goes through Run, so it overwrites status_ and result_. Check those for an earlier command
  // before asking for the listing.
  std::vector<std::string> Listing() { return Lines(Run("cm core display setting")); }

  GenericMachine* machine_ = nullptr;
  // Neither TCL_OK nor TCL_ERROR, so a check made before any command has run cannot pass by
  // chance.
  int status_ = -1;
  std::string result_;
};

TEST_F(CoreInspectTest, TheListingGivesEveryLineOfTheBuiltRecordInOrder) {
  Make();
  // Make defines the machine but does not build its cores. The switch to cycle mode does that, so
  // the listing has nothing to show yet.
  EXPECT_EQ(Run("cm core display setting"), "") << "nothing before the first build";
  EXPECT_EQ(status_, TCL_OK);
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  const std::vector<std::string> lines = Listing();
  EXPECT_EQ(status_, TCL_OK);
  // The register pools appear at their full size. The record holds 512 - 36 * 2 = 440 GPRs for two
  // threads, and the listing shows 512.
  ExpectInOrder(lines, {
                           ":::Core-0 configuration:::",
                           "----------------------------",
                           Row("Core Frequency", "3200MHz"),
                           Row("private_ii_table", "0"),
                           Row("instructions/group", "1"),
                           Row("issue/commit width", "2"),
                           Row("btac_pc_shift_bits", "2"),
                           Row("btac_table_target_bits", "0"),
                           Row("Num of GPR phy regs", "512"),
                           Row("Num of SPR phy regs", "512"),
                           Row("Num of issue queues", "4"),
                           Row("GCT size", "200"),
                           Row("Dispatch queue size", "0"),
                           Row("LRQ size", "64/64"),
                           Row("SRQ size", "16/16"),
                           Row("FPU2FXU_delay", "9"),
                           ":::Individual_Instruction_Config:::",
                           "  divw        1 24 xx xx DIV     ",
                           "",
                           ":::Core-1 is identical to Core-0:::",
                       });
  EXPECT_TRUE(HasLineStarting(lines, "FPU2FPU_delay"));
  EXPECT_FALSE(HasLineStarting(lines, "FXU2FPU_delay")) << "only pairs with the consumer at or after the producer";
  EXPECT_FALSE(HasLineStarting(lines, "ssets_")) << "store sets are listed only for their policy";
  // The first 18 characters take in the mark, mnemonic, operation count and cycles, and leave out
  // the attribute and type columns.
  EXPECT_EQ(InstrLine(lines, "lhaux").substr(0, 18), "  lhaux       4  1");
  // The same listing under the display command's all_setting.
  const std::string all = Run("cm display all_setting");
  EXPECT_NE(all.find(":::Core-0 configuration:::\n"), std::string::npos);
  EXPECT_NE(all.find("  divw        1 24 xx xx DIV     \n"), std::string::npos);
}

// The listing shows pool sizes that differ from the stored ones. This test checks that printing
// them leaves the live record unchanged, since the cores go on using it.
TEST_F(CoreInspectTest, TheListingLeavesTheRecordAsItWas) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  CycleCoreConfig* c = SettingsOf(machine_).configs[0];
  // A copy by value taken before the listing. The pointer c still refers to the live record, so
  // the two can be compared afterwards.
  const CycleCoreConfig before = *c;
  // The record holds the pools less the architected registers of its threads.
  EXPECT_EQ(before.num_gpr_phy_regs, 512 - 36 * 2);
  Listing();
  // Pointers to members let one loop check each pool and name the one that changed.
  const struct {
    const char* name;
    uint16_t CycleCoreConfig::*field;
  } pools[] = {
      {"gpr", &CycleCoreConfig::num_gpr_phy_regs}, {"fpr", &CycleCoreConfig::num_fpr_phy_regs},
      {"vmr", &CycleCoreConfig::num_vmr_phy_regs}, {"cr", &CycleCoreConfig::num_cr_phy_regs},
      {"xer", &CycleCoreConfig::num_xer_phy_regs}, {"spr", &CycleCoreConfig::num_spr_phy_regs},
      {"fpscr", &CycleCoreConfig::num_fpscr_phy_regs},
  };
  for (const auto& p : pools) EXPECT_EQ(c->*p.field, before.*p.field) << p.name;
  EXPECT_EQ(c->dispatch_buffers, before.dispatch_buffers);
  EXPECT_EQ(c->decode_stages, before.decode_stages);
}

// In cycle mode the table stores times in ticks and the listing converts them back. At two ticks
// per cycle divw is stored as 48 and listed as 24. In simple mode the stored number is printed
// unchanged.
TEST_F(CoreInspectTest, TimesAreInCyclesWhileCrackedAndAsStoredOutsideTheCycleMode) {
  // A second core twice as fast makes the tick half of core 0's cycle.
  Make({{"processor/1/cpu_frequency", "2/1"}});
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  const CycleCoreConfig* c = SettingsOf(machine_).configs[0];
  const uint64_t tpc = CycleCore_ticks_per_cycle(c);
  // At one tick per cycle both rules give 24, and the test would pass without telling them apart.
  ASSERT_GT(tpc, 1u) << "the two rules would print the same";
  const InstrInfo* divw = InstrTable_find(c->instr_table, "divw");
  ASSERT_NE(divw, nullptr);
  EXPECT_EQ(divw->cycles, 24 * tpc);
  EXPECT_EQ(InstrLine(Listing(), "divw").substr(0, 18), "  divw        1 24");
  Run("cm mode simple");
  ASSERT_EQ(status_, TCL_OK) << result_;
  // Leaving cycle mode must also leave the table uncracked, because that state decides which of
  // the two rules the listing follows.
  ASSERT_FALSE(IOP_table_cracked(c->instr_table));
  char want[64];
  // Follows the listing's own columns, including its rule that a count of 255 or more is shown as
  // 0.
  snprintf(want, sizeof want, "  divw       %2d %2u", divw->iops >= 255 ? 0 : divw->iops, divw->cycles);
  EXPECT_EQ(InstrLine(Listing(), "divw").substr(0, 18), want);
}

TEST_F(CoreInspectTest, CoresWithTheirOwnRecordsListThemselves) {
  // Core 1 has its own record in both cases, so it is listed in full either way. Only a private
  // instruction table adds a second instruction part.
  const struct {
    const char* private_table;
    int instruction_parts;
  } cases[] = {{"0", 1}, {"1", 2}};
  for (const auto& k : cases) {
    Make({{"core/1/configured", "yes"}, {"core/1/gct_size", "64"}, {"core/1/private_ii_table", k.private_table}});
    Run("cm mode cycle");
    ASSERT_EQ(status_, TCL_OK) << result_;
    const std::vector<std::string> lines = Listing();
    ExpectInOrder(lines, {":::Core-0 configuration:::", Row("GCT size", "200"), ":::Core-1 configuration:::",
                          Row("private_ii_table", k.private_table), Row("GCT size", "64")});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ":::Individual_Instruction_Config:::"), k.instruction_parts)
        << "private_ii_table " << k.private_table;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ":::Core-1 is identical to Core-0:::"), 0);
    Machine_Quit(machine_);
    // Cleared so that TearDown does not quit the same machine again if the next Make fails before
    // it sets a new one.
    machine_ = nullptr;
  }
}

TEST_F(CoreInspectTest, StoreSetLinesComeWithTheirPolicy) {
  Make({{"core/mdp_policy", "ssets"}, {"core/ssets_index_xor_mask", "5"}});
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  // The store-set lines sit between the btac and register-split lines. The mask is configured as 5
  // and printed in hexadecimal as 0x5.
  ExpectInOrder(Listing(), {Row("btac_coverage", "0.0%"), "ssets_pc_shift_bits        0",
                            "ssets_index_bits           0", "ssets_index_mask           0x5",
                            "ssets_store_tag_bits       0", Row("Phy registers splits", "1")});
}

// The marks and columns of the instruction part, on a table of the test's own.
class InstructionPart : public CoreConfigTest {
 protected:
  // Works on a private copy of the shared table, so the edits below cannot reach other tests.
  void SetUp() override {
    CoreConfigTest::SetUp();
    const InstrInfo* shared = InstrInfo_GetTable(0);
    table_.assign(shared, shared + InstrInfo_Count());
    // Gives each listed record a non-null operand function, so that the * mark appears only where
    // a case takes it away. Record 0 is skipped because the listing skips it as well.
    for (uint32_t i = 1; i < table_.size(); ++i) table_[i].cycle_operands = operands_none;
    // The record points into the vector's storage, so table_ must not be resized after this line.
    config_rec_.instr_table = table_.data();
  }
  std::vector<InstrInfo> table_;
  CycleCoreConfig config_rec_{};
};

// A record without an operand function is marked *, and one whose count is not 1 is marked !.
// Attribute bits 0x10 and 0x20 give F and L in the first column. In the second, 0x01 gives SI,
// 0x04 gives SE and 0x06 gives SD.
TEST_F(InstructionPart, MarksCountsAttributesAndTypeColumn) {
  // A count of 255 is printed as 0, while 254 is printed as it is. Its three digits overflow the
  // two-character field and push the rest of the line one column to the right.
  const struct {
    bool operands;
    uint8_t iops;
    uint32_t cycles, attributes, optype;
    const char* want;
  } cases[] = {
      {false, 1, 3, 0x00, OPT_FX, " *rec         1  3 xx xx FX      "},
      {true, 2, 3, 0x30, OPT_LOAD, " !rec         2  3 FL xx LOAD    "},
      {true, 1, 3, 0x10, OPT_STORE, "  rec         1  3 Fx xx STORE   "},
      {true, 255, 7, 0x21, OPT_BR, " !rec         0  7 xL SI BR      "},
      {true, 3, 12, 0x06, OPT_FDIV, " !rec         3 12 xx SD FDIV    "},
      {true, 1, 1, 0x04, OPT_CR, "  rec         1  1 xx SE CR      "},
      {true, 254, 1, 0x00, OPT_FX, " !rec        254  1 xx xx FX      "},
  };
  // Record 1 is the first one listed, so its line directly follows the heading, at lines[1].
  const uint32_t index = 1;
  for (const auto& k : cases) {
    InstrInfo& r = table_[index];
    std::snprintf(r.mnemonic, sizeof r.mnemonic, "rec");
    r.cycle_operands = k.operands ? operands_none : nullptr;
    r.iops = k.iops;
    r.cycles = k.cycles;
    r.attr_bits = k.attributes;
    r.optype = k.optype;
    pell_test::MessageCapture capture;
    CycleCore_print_instr_configs(&config_rec_, &config_rec_);
    const std::vector<std::string> lines = Lines(capture.plain());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], ":::Individual_Instruction_Config:::");
    EXPECT_EQ(lines[1], k.want);
    EXPECT_EQ(lines.size(), InstrInfo_Count()) << "one line per record after record 0";
  }
}

// The short form ALL stands for the 24 bits 0xFFFFFF. With bit 24 set as well, all 25 names are
// spelled out, because ALL would leave out LDV.
TEST(OpClassMaskText, NamesJoinedByBars) {
  const struct {
    uint32_t mask;
    const char* want;
  } cases[] = {
      {0, ""},
      {(1u << OPT_LOAD) | (1u << OPT_STORE), "LOAD|STORE"},
      {1u << OPT_FX, "FX"},
      {0xFFFFFF, "ALL"},
      {0x1FFFFFF, "FX|MULT|DIV|LOAD|STORE|FP|FMUL|FMADD|FDIV|FSQRT|BR|CR|STORE_SP|INT_SPR|BR_SPR|VMS|VMC|VMF|VPM|VSP|"
                  "SDI|SDF|SDV|LDF|LDV"},
  };
  for (const auto& k : cases) EXPECT_STREQ(OpClassMask_to_text(k.mask), k.want) << std::hex << k.mask;
}

// The text with every "<0x...>" address replaced by "<p>".
std::string MaskPointers(std::string text) {
  // The search resumes one character past the replacement, which no longer contains <0x, so the
  // loop moves on. An address without a closing bracket ends it and leaves the remaining text as
  // it was. For example, lwz(<0x7f10>) becomes lwz(<p>).
  for (size_t at = text.find("<0x"); at != std::string::npos; at = text.find("<0x", at + 1)) {
    const size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    text.replace(at, end - at + 1, "<p>");
  }
  return text;
}

// The values all differ, so swapped fields would show up in the output: thread 1, sequence 77 and
// crack position 2, which is printed as id.
TEST(DumpIopLine, AddressesNameThreadSequenceAndPosition) {
  pell_test::Simulator sim;
  ThreadState thread{};
  thread.index = 1;
  IOPDesc r{};
  r.thread = &thread;
  r.info = InstrTable_find(InstrInfo_GetTable(0), "lwz");
  ASSERT_NE(r.info, nullptr);
  r.data.ea = 0x1234;
  r.pc = 0xC000000000000100ull;
  r.sequence = 77;
  r.crack_position = 2;
  pell_test::MessageCapture capture;
  // Level 1 indents the line by two spaces, and level 0 in the next call by none.
  Dump_iop_line(1, &r);
  IOP_dump(0, &r, 17);
  EXPECT_EQ(MaskPointers(capture.plain()),
            "  EA=0x0000000000001234 PC=0xC000000000000100 lwz(<p>):T=1,seq=77,id=2\n"
            "lwz(<p>):T=1 seq=77 id=2 uid=0 pc=0xC000000000000100\n");
}

// Zero values are skipped and do not count towards the five on a line. In the first case b is
// dropped, so f is the fifth pair and ends the line, and g starts a new indented one. An
// unfinished line keeps its trailing blank and gets no newline.
TEST(DumpNameValue, FiveNonZeroPairsALine) {
  const struct {
    std::vector<int> values;
    const char* want;
  } cases[] = {
      {{1, 0, 2, 3, 4, 5, 6}, "    a=1 c=2 d=3 e=4 f=5\n    g=6 "},
      {{1, 2, 3, 4, 5}, "    a=1 b=2 c=3 d=4 e=5\n"},
      {{0, 0, 7}, "    c=7 "},
      {{0, 0}, ""},
      {{-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "    a=-1 b=1 c=1 d=1 e=1\n    f=1 g=1 h=1 i=1 j=1\n    k=1 "},
  };
  const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  pell_test::Simulator sim;
  for (const auto& k : cases) {
    pell_test::MessageCapture capture;
    int n = 0;
    // The returned count has to be passed into the next call, as it is what decides where a line
    // starts and ends.
    for (size_t i = 0; i < k.values.size(); ++i) n = Dump_name_value(2, k.values[i], names[i], n);
    EXPECT_EQ(capture.plain(), k.want);
    // Negative values count as well, since the test is for non-zero and not for positive.
    EXPECT_EQ(n, static_cast<int>(std::count_if(k.values.begin(), k.values.end(), [](int v) { return v != 0; })));
  }
}

// With no cores built, the core words succeed quietly whatever their argument. Even the bad word
// maybe is accepted here, while after a build it gives a usage error. The bucket start and stop
// words do fail, as no thread holds a bucket yet.
TEST_F(CoreInspectTest, CommandsBeforeTheFirstBuildTouchNoRecord) {
  Make();
  const struct {
    const char* script;
    int status;
    const char* result;
  } cases[] = {
      {"cm core set chicken_switch on", TCL_OK, ""},
      {"cm core set chicken_switch maybe", TCL_OK, ""},
      {"cm core stats print", TCL_OK, ""},
      {"cm core stats whatever", TCL_OK, ""},
      {"cm core dump 0", TCL_OK, ":::CycleCore DUMP DONE!:::"},
      {"cm stats bucket_start roi", TCL_ERROR, "Couldn't find bucket: roi"},
      {"cm stats bucket_stop roi", TCL_ERROR, "Couldn't find bucket: roi"},
  };
  for (const auto& k : cases) {
    Run(k.script);
    EXPECT_EQ(status_, k.status) << k.script;
    EXPECT_EQ(result_, k.result) << k.script;
  }
  EXPECT_FALSE(SettingsOf(machine_).configs[0]->chicken_switch);
  // Confirms that none of the commands above built the models as a side effect, which the
  // bucket_create step below depends on.
  EXPECT_EQ(ModelsOf(machine_).cores, nullptr);
  // Creating a bucket builds the models first.
  Run("cm stats bucket_create roi");
  EXPECT_EQ(status_, TCL_OK) << result_;
  // Must hold before the loop, which reads the threads of the built models.
  ASSERT_NE(ModelsOf(machine_).cores, nullptr);
  EXPECT_TRUE(SettingsOf(machine_).completed);
  for (uint32_t t = 0; t < ModelsOf(machine_).num_threads; ++t)
    EXPECT_EQ(CycleThread_select_bucket(ModelsOf(machine_).threads[t], "roi"), 1) << "thread " << t;
}

TEST_F(CoreInspectTest, TheChickenSwitchAppliesItsSettingsToEveryCoreOfTheRecord) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  CycleCoreConfig* c = SettingsOf(machine_).configs[0];
  // Sharing is the point of the test: the switch is set through processor 1 below, and its effect
  // is read from core 0's record.
  ASSERT_EQ(SettingsOf(machine_).configs[1], c) << "core 1 shares core 0's record";
  // These four values differ from what the switch sets, so each later check proves a change and
  // not a default.
  c->groups_per_cycle = 2;
  c->insts_per_group = 4;
  c->use_bpred = true;
  c->slot_mask[OPT_FX] = 0x3;
  // A word other than on or off must be refused before anything in the record is touched.
  Run("cm core set chicken_switch maybe");
  EXPECT_EQ(status_, TCL_ERROR);
  EXPECT_EQ(result_, "Usage: cm core set chicken_switch {on|off}");
  EXPECT_FALSE(c->chicken_switch);
  Run("cm cpu 1 core set chicken_switch on");
  EXPECT_EQ(status_, TCL_OK) << result_;
  EXPECT_TRUE(c->chicken_switch);
  EXPECT_EQ(c->insts_per_group, 1);
  EXPECT_EQ(c->groups_per_cycle, 1);
  EXPECT_FALSE(c->use_bpred);
  EXPECT_FALSE(c->issueq_map_use_slot_id);
  EXPECT_EQ(c->slot_mask[OPT_FX], 0xFF);
  // Changed while the switch is on, to show that switching off neither restores the earlier
  // settings nor applies the switch's own again.
  c->insts_per_group = 4;
  Run("cm core set chicken_switch off");
  EXPECT_EQ(status_, TCL_OK) << result_;
  EXPECT_FALSE(c->chicken_switch);
  EXPECT_EQ(c->insts_per_group, 4) << "off changes only the switch";
}

// The words are matched without regard to case, and an unknown word is accepted without printing
// or listing anything. The list word answers through the Tcl result, while print and dump write a
// report.
TEST_F(CoreInspectTest, StatsWordsReachTheReport) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  const struct {
    const char* script;
    bool prints_report;
    bool lists;
  } cases[] = {
      {"cm core stats print", true, false},     {"cm core stats DUMP", true, false},
      {"cm core stats verbose_print", true, false}, {"cm core stats list", false, true},
      {"cm core stats LIST", false, true},      {"cm core stats reset", false, false},
      {"cm core stats nothing", false, false},
  };
  for (const auto& k : cases) {
    const std::string out = Run(k.script);
    EXPECT_EQ(status_, TCL_OK) << k.script;
    EXPECT_EQ(out.find("Start of core statistics") != std::string::npos, k.prints_report) << k.script << out;
    EXPECT_EQ(out.find(":::Core-0 configuration:::"), std::string::npos) << "the report without the listing";
    // The result must begin with this text exactly for the words that list, so the other words are
    // also checked for leaving no list behind.
    EXPECT_EQ(result_.rfind("core {cycles", 0) == 0, k.lists) << k.script << ": " << result_;
  }
}

// Calls the report function directly, because the stats commands above always leave the listing
// out. The second argument turns it on.
TEST_F(CoreInspectTest, TheReportListsTheConfigurationsWhenAsked) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  for (int asked : {0, 1}) {
    pell_test::MessageCapture capture;
    CycleCore_print_stats(machine_, asked, 0);
    const std::string out = capture.plain();
    const size_t listing = out.find(":::Core-0 configuration:::");
    const size_t report = out.find("Start of core statistics");
    EXPECT_NE(report, std::string::npos);
    // This also covers a missing listing: npos is the largest size_t value, so it could not be
    // less than the report's position.
    if (asked) EXPECT_LT(listing, report);
    else EXPECT_EQ(listing, std::string::npos);
  }
}

TEST_F(CoreInspectTest, BucketNamesAreStoredListedAndMatchedAsGiven) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  const std::string long_name(10000, 'n');
  // The names hold blanks, format directives and unbalanced braces, which break code that splices
  // a name into a script, a list or a format string.
  const std::string names[] = {"two words", "%s%n%d", "{brace", "a {b} [c]", "}", long_name};
  for (const std::string& name : names) {
    // Passing the name through a variable keeps it one word. Tcl does not parse the value of $name
    // again, so braces and blanks need no quoting.
    Tcl_SetVar(sim_.interp(), "name", name.c_str(), 0);
    Run("cm stats bucket_create $name");
    EXPECT_EQ(status_, TCL_OK) << name.substr(0, 20) << result_;
    Run("cm stats bucket_start $name");
    EXPECT_EQ(status_, TCL_OK) << name.substr(0, 20) << result_;
    // The lindex command removes one level of list quoting, so a name such as {brace comes back
    // whole only if the result was built as a proper list.
    Run("lindex [cm core stats list] end-3");
    EXPECT_EQ(result_, name) << "the bucket comes back as one element";
    Run("cm stats bucket_stop $name");
    EXPECT_EQ(status_, TCL_OK) << name.substr(0, 20) << result_;
  }
  // The report names the buckets as given, never reading them as formats.
  const std::string report = Run("cm core stats verbose_print");
  EXPECT_NE(report.find("Core_0-Thread_1-%s%n%d"), std::string::npos) << report.substr(0, 2000);
  // This is the name a {b} [c], whose blanks are printed as hyphens in this part of the report.
  EXPECT_NE(report.find("Thread-a-{b}-[c]"), std::string::npos);
  // A bucket's text in the result stops at one append's 4096 bytes.
  Tcl_SetVar(sim_.interp(), "name", (long_name + "x").c_str(), 0);
  Run("cm stats bucket_stop $name");
  EXPECT_EQ(status_, TCL_ERROR);
  // That is 4096 bytes less the terminator. The fixed text takes 22 characters, which leaves 4073
  // of the name, so the final x is never shown.
  EXPECT_EQ(result_.size(), 4095u);
  EXPECT_EQ(result_.rfind("Couldn't find bucket: nnn", 0), 0u);
}

// The bucket is created for thread 0 only. A start for the whole processor changes thread 0, fails
// at thread 1 and does not undo the first change, so an error does not mean that nothing happened.
TEST_F(CoreInspectTest, BucketWalksStopAtTheFirstThreadWithoutTheBucket) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  CycleThreadState* t0 = ModelsOf(machine_).threads[0];
  CycleThreadState* t1 = ModelsOf(machine_).threads[1];
  // Kept so that the check below can compare the pointer itself and show that thread 1 still has
  // the very same bucket.
  StatsBucket* kernel1 = t1->bucket;
  Run("cm cpu 0 thread 0 stats bucket_create roi");
  ASSERT_EQ(status_, TCL_OK) << result_;
  EXPECT_NE(t0->bucket->name, std::string("roi")) << "a created bucket is not current";
  Run("cm cpu 0 stats bucket_start roi");
  EXPECT_EQ(status_, TCL_ERROR);
  EXPECT_EQ(result_, "Couldn't find bucket: roi");
  EXPECT_STREQ(t0->bucket->name, "roi") << "thread 0 keeps its change";
  EXPECT_EQ(t1->bucket, kernel1);
  // Stopping a bucket that exists but is not current fails the same way.
  Run("cm cpu 0 thread 0 stats bucket_create other");
  Run("cm cpu 0 thread 0 stats bucket_stop other");
  EXPECT_EQ(status_, TCL_ERROR);
  EXPECT_EQ(result_, "Couldn't find bucket: other");
  // The failed stop left roi current, so stopping it now succeeds and thread 0 moves to a bucket
  // with another name.
  Run("cm cpu 0 thread 0 stats bucket_stop roi");
  EXPECT_EQ(status_, TCL_OK) << result_;
  EXPECT_STRNE(t0->bucket->name, "roi");
}

// The handlers are called directly with a selection filled in by hand. They report the wrong level
// as result text but still return TCL_OK, so a caller has to read the result to notice it.
TEST_F(CoreInspectTest, AnMcmSelectionIsTheWrongLevelForBuckets) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  using Handler = int (*)(SimCmdSelection*, Tcl_Interp*, int, const char*[]);
  const struct {
    const char* word;
    Handler handler;
  } cases[] = {
      {"bucket_create", CycleCore_stats_tcl_cmd_bucket_create},
      {"bucket_start", CycleCore_stats_tcl_cmd_bucket_start},
      {"bucket_stop", CycleCore_stats_tcl_cmd_bucket_stop},
  };
  for (const auto& k : cases) {
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    sel.machine = machine_;
    sel.mcm_index = 0;
    const char* argv[] = {k.word, "roi"};
    // Clears the text left by the previous handler, so that the message checked below is known to
    // come from this one.
    Tcl_ResetResult(sim_.interp());
    EXPECT_EQ(k.handler(&sel, sim_.interp(), 2, argv), TCL_OK) << k.word;
    EXPECT_STREQ(Tcl_GetStringResult(sim_.interp()), "Wrong selector level") << k.word;
  }
  // A return of 0 means that the thread has no bucket of that name, so bucket_create did not act
  // before rejecting the level.
  for (uint32_t t = 0; t < ModelsOf(machine_).num_threads; ++t)
    EXPECT_EQ(CycleThread_select_bucket(ModelsOf(machine_).threads[t], "roi"), 0) << "nothing created";
}

// The chosen level does not narrow these words. Even with processor 1 or one of its threads
// selected, the listing starts with core 0, preceded by a blank line.
TEST_F(CoreInspectTest, TheCoreWordsAnswerAtEveryLevel) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  for (const char* level : {"cm", "cm mcm 0", "cm cpu 1", "cm cpu 1 thread 1"}) {
    const std::string out = Run(std::string(level) + " core display setting");
    EXPECT_EQ(status_, TCL_OK) << level;
    EXPECT_EQ(out.rfind("\n:::Core-0 configuration:::\n", 0), 0u) << level;
    Run(std::string(level) + " core dump 1");
    EXPECT_EQ(result_, ":::CycleCore DUMP DONE!:::") << level;
  }
}

// Checks the whole dump of a core that has run nothing, so a change to the layout of any of its
// lines has to be made here too.
TEST_F(CoreInspectTest, AnIdleCoreDumpsItsHeaderAndThreads) {
  Make();
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  const std::string one = Run("cm core dump 1");
  EXPECT_EQ(result_, ":::CycleCore DUMP DONE!:::");
  // Both threads are in the same starting state, so one text serves for each of them.
  const std::string thread_lines =
      "  next_fetch=1t groups:0(gct=0) pc=0x0000000000000100 Not-running\n"
      "  ifar=0x0000000000000100 stall.ea=0x0000000000000000 decode=Decoding\n"
      "  smt_priority=3, step_size=8, count=8\n"
      "  EAT: size=64 used=0\n";
  // The kernel's job ids depend on what else the machine builds.
  const std::string masked = std::regex_replace(MaskPointers(one), std::regex("\\): id=[0-9]+,"), "): id=N,");
  EXPECT_EQ(masked, "::::::::::::::::::::::::\n::: State of Core 1 :::\n::::::::::::::::::::::::\n"
                    "IFU-0:::\n"
                    "  job:IFU(<p>): id=N, state=Ready, at=0t\n"
                    "  IFU_icache:\n"
                    "    job:ifu_icache(<p>): id=N, state=Ready, at=0t\n"
                    "  job:IDU(<p>): id=N, state=Ready, at=0t\n"
                    ":::Extra State of Thread 0:::\n" +
                        thread_lines + ":::Extra State of Thread 1:::\n" + thread_lines +
                        ":::ERAT miss manager:::\n"
                        "  job:TLB-access(<p>): id=N, state=Ready, at=0t\n"
                        "\n");
  // A number that names no core, such as 2, 99 or -1, and a word that is no number both select
  // every core instead of failing. The text 0x1 still picks a single core.
  const struct {
    const char* id;
    int cores;
  } cases[] = {{"0", 1}, {"1", 1}, {"2", 2}, {"99", 2}, {"x", 2}, {"-1", 2}, {"0x1", 1}};
  for (const auto& k : cases) {
    const std::string out = Run(std::string("cm core dump ") + k.id);
    int count = 0;
    // Each core prints this heading once, so counting the headings counts the dumped cores.
    // Starting again at at + 1 steps past the one just found.
    for (size_t at = out.find("::: State of Core "); at != std::string::npos; at = out.find("::: State of Core ", at + 1))
      ++count;
    EXPECT_EQ(count, k.cores) << k.id;
    EXPECT_EQ(result_, ":::CycleCore DUMP DONE!:::") << k.id;
  }
}

// A message hook for the death test, which can match only what the dying process writes to stderr.
// The prefix is added for the internal-error kind alone, so the expected text also checks the
// kind.
void PrintToStderr(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

TEST_F(CoreInspectTest, AnInternalErrorDumpsEveryCore) {
  // In this style the child process runs the test again from its start, so it builds its own
  // machine before it reaches the statement that dies.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Make();
  // Cycle mode has to be entered first, as there are no cores to dump before the build.
  Run("cm mode cycle");
  ASSERT_EQ(status_, TCL_OK) << result_;
  // The hook is set inside the statement, so it takes effect only in the child. The message and
  // the dumps of both cores must all be written before the process ends.
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        CycleCore_internal_error(nullptr, "broken %s", "state");
      },
      ::testing::AllOf(::testing::HasSubstr("FATAL INTERNAL ERROR: broken state"),
                       ::testing::HasSubstr("::: State of Core 0 :::\n"),
                       ::testing::HasSubstr("::: State of Core 1 :::\n")));
}

}  // namespace
}  // namespace core_test
