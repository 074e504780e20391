// Cracking a core's instruction table into internal operations and back,
// checked against the cracking table's rows, and the attribute derivation.
#include <cstring>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/sem/semantics.h"
#include "common/utils/debug_flags.h"
#include "core_config_fixture.h"
#include "cyclesim/core/front/core_crack.h"

namespace core_test {
namespace {

// A core record over a private copy of the static table.
class CrackTest : public CoreConfigTest {
 protected:
  // The base saves the forced flag in a member that the one below hides, so two copies of the flag
  // exist. Both are taken before it is cleared here, and each TearDown puts its own copy back.
  // With the flag at 0, a test sees the table's own counts decide unless it sets the flag itself.
  void SetUp() override {
    CoreConfigTest::SetUp();
    saved_forced_ = IOP_Globals.iop_counts_forced;
    IOP_Globals.iop_counts_forced = 0;
    // The record belongs to settings_, and the base's TearDown frees it. This class only borrows
    // the pointer, which is why the base's TearDown has to come last.
    config_rec_ = Read();
    ASSERT_NE(config_rec_, nullptr);
    table_.assign(InstrInfo_Static.records, InstrInfo_Static.records + InstrInfo_Count());
    // The record points straight into the vector's storage, so table_ must not grow or move while
    // a test runs. Assigning the same number of records again keeps the storage where it is.
    config_rec_->instr_table = table_.data();
  }
  void TearDown() override {
    // Follow-on slots and the cracked state are looked up by the table's address. They are dropped
    // while table_ still exists, because a later test's vector may get the same address.
    IOP_forget_tables();
    IOP_Globals.iop_counts_forced = saved_forced_;
    CoreConfigTest::TearDown();
  }
  InstrInfo* R(const char* name) { return InstrTable_find(table_.data(), name); }
  const InstrInfo* S(const char* name) { return InstrTable_find(InstrInfo_Static.records, name); }
  uint16_t Index(const char* name) { return static_cast<uint16_t>(InstrTable_index(table_.data(), name)); }
  // Gives the table index held for IOP k of the instruction. IOP 1 is the record itself, so k
  // starts at 2. An answer of 0 means there is no such IOP, and 0xFFFF in slot 2 marks a
  // microcoded record.
  uint16_t Slot(const char* name, int k) { return IOP_follow_on(table_.data(), Index(name), k); }
  // The timing table's counts and times, as a configured core has them.
  void ApplyTimes() {
    int count = 0;
    const CoreITimeRow* rows = CycleCore_itime_rows(&count);
    for (int i = 0; i < count; ++i) {
      InstrInfo_set_latency(table_.data(), InstrInfo_Count(), rows[i].mnemonic, rows[i].cycles);
      InstrInfo_set_iop_count(table_.data(), InstrInfo_Count(), rows[i].mnemonic, rows[i].iops);
    }
    // Comes after the rows, so that only counts and latencies still at zero are turned into one.
    IOP_default_counts(config_rec_);
  }
  // Passes the record's own owner as the core, since a request made for another core leaves the
  // table as it was.
  void Crack() { IOP_set_crack_mode(config_rec_, config_rec_->owner, 1); }
  void Uncrack() { IOP_set_crack_mode(config_rec_, config_rec_->owner, 0); }

  int saved_forced_ = 0;
  CycleCoreConfig* config_rec_ = nullptr;
  std::vector<InstrInfo> table_;
};

// The count a row should leave in its record. For IOP_CRACK_WITH it follows from the named
// followers: with next[1] set there are the first IOP and two more, so 3, otherwise 2. A
// microcoded record carries the marker 255 instead of a real count.
int ExpectedIops(const IOPCrackRow& row) {
  switch (row.kind) {
    case IOP_CRACK_CRACK3:
    case IOP_CRACK_CRACK3_CHECKED: return 3;
    case IOP_CRACK_CRACK4:
    case IOP_CRACK_CRACK4_CHECKED: return 4;
    case IOP_CRACK_WITH: return row.next[1] ? 3 : 2;
    case IOP_CRACK_MICROCODED: return 255;
    default: return 2;
  }
}

// Every row of the cracking table, with the counts forced, under the keys
// that choose each conditional row: the count, the follow-on IOPs and the
// routines of IOP 1; then uncracking gives the functional routines back
// and keeps the counts.
TEST_F(CrackTest, EveryRowCracksAndUncracksAsTheTableSays) {
  IOP_Globals.iop_counts_forced = 1;
  int count = 0;
  const IOPCrackRow* rows = IOP_crack_rows(&count);
  const struct {
    bool all_fp, xform_fp, addc3;
  } settings[] = {{false, false, false}, {true, false, true}, {false, true, false}};
  for (const auto& k : settings) {
    // Each setting starts from static records. The vector keeps its address here, so what was
    // remembered about the previous round's table has to be forgotten as well, or it would be
    // taken for this one's.
    table_.assign(InstrInfo_Static.records, InstrInfo_Static.records + InstrInfo_Count());
    IOP_forget_tables();
    config_rec_->crack_all_fpstores = k.all_fp;
    config_rec_->crack_xform_fpstores = k.xform_fp;
    // Written before cracking because the count of addc. is itself a key: IOP_row_applies gets the
    // same choice as k.addc3, and the two must agree.
    R("addc.")->iops = k.addc3 ? 3 : 2;
    Crack();
    ASSERT_TRUE(IOP_table_cracked(table_.data()));
    for (int i = 0; i < count; ++i) {
      const IOPCrackRow& row = rows[i];
      // Rows whose condition fails under this setting are passed over, since their record may have
      // been cracked by another row or not at all.
      if (!IOP_row_applies(row, config_rec_, k.addc3) || row.kind == IOP_CRACK_OPTYPE_FX) continue;
      SCOPED_TRACE(row.mnemonic);
      const InstrInfo* r = R(row.mnemonic);
      ASSERT_NE(r, nullptr);
      if (row.kind != IOP_CRACK_ROUTINES) {
        EXPECT_EQ(r->iops, ExpectedIops(row));
      }
      if (row.kind == IOP_CRACK_MICROCODED) {
        EXPECT_EQ(Slot(row.mnemonic, 2), 0xFFFF);
      } else if (row.kind != IOP_CRACK_ROUTINES) {
        // next[0] names IOP 2, next[1] IOP 3 and next[2] IOP 4. A null name must leave its slot at
        // 0, so a row with a single follower has slots 3 and 4 empty.
        for (int n = 0; n < 3; ++n)
          EXPECT_EQ(Slot(row.mnemonic, n + 2), row.next[n] ? Index(row.next[n]) : 0) << "IOP " << n + 2;
      }
      if (row.first) {
        // The first record as the rows before left it (stbux takes stbx's
        // cracked operand routine).
        EXPECT_EQ(r->semantic, R(row.first)->semantic);
        EXPECT_EQ(r->cycle_operands, R(row.first)->cycle_operands);
      } else if (row.semantic) {
        EXPECT_EQ(r->semantic, row.semantic);
        EXPECT_EQ(r->cycle_operands, row.operands);
      } else {
        // A row that names neither a first record nor a routine keeps the functional routine for
        // IOP 1. Its operand routine is compared only when the row gives one.
        EXPECT_EQ(r->semantic, S(row.mnemonic)->semantic);
        if (row.operands) {
          EXPECT_EQ(r->cycle_operands, row.operands);
        }
      }
    }
    EXPECT_EQ(R("lbzux")->optype, static_cast<uint32_t>(OPT_FX));
    EXPECT_EQ(R("nop")->semantic, IOP_nop_semantic);
    // The global holds the address of nop's record inside this very table, not that of the static
    // one.
    EXPECT_EQ(IOP_Globals.nop_instr, R("nop"));

    Uncrack();
    ASSERT_FALSE(IOP_table_cracked(table_.data()));
    // The functional modes get the table back as the static table has it.
    for (uint32_t i = 1; i < InstrInfo_Count(); ++i) {
      const InstrInfo& r = table_[i];
      const InstrInfo& s = InstrInfo_Static.records[i];
      SCOPED_TRACE(r.mnemonic);
      // The test itself wrote 2 or 3 into this record, so its count need not match the static one.
      const bool addc_count = strcmp(r.mnemonic, "addc.") == 0;
      ASSERT_EQ(r.semantic, s.semantic);
      EXPECT_EQ(r.class_bits, s.class_bits);
      EXPECT_EQ(r.attributes, s.attributes);
      EXPECT_EQ(r.optype, s.optype);
      EXPECT_EQ(r.throughput, s.throughput);
      if (!addc_count) {
        EXPECT_EQ(r.iops, s.iops);
      }
      for (int n = 2; n <= 4; ++n) EXPECT_EQ(IOP_follow_on(table_.data(), i, n), 0);
    }
    // The core's counts come back with the next crack, even unforced.
    IOP_Globals.iop_counts_forced = 0;
    pell_test::MessageCapture capture;
    Crack();
    // With the counts no longer forced, a record whose count did not fit its row could be
    // reported. Silence here shows that the counts of the first crack were remembered through the
    // uncracking, although the table itself showed the static ones in between.
    EXPECT_EQ(capture.count(MSG_KIND_WARNING), 0u) << capture.text();
    for (int i = 0; i < count; ++i) {
      const IOPCrackRow& row = rows[i];
      if (!IOP_row_applies(row, config_rec_, k.addc3) || row.kind == IOP_CRACK_OPTYPE_FX ||
          row.kind == IOP_CRACK_ROUTINES)
        continue;
      EXPECT_EQ(R(row.mnemonic)->iops, ExpectedIops(row)) << row.mnemonic;
    }
    Uncrack();
    // The next setting begins from static counts again and needs them forced, as the first one
    // did.
    IOP_Globals.iop_counts_forced = 1;
    EXPECT_EQ(R("nop")->semantic, S("nop")->semantic);
  }
}

TEST_F(CrackTest, CountsFromTheTimingTableDecideEachRow) {
  ApplyTimes();
  // Set after ApplyTimes, which could otherwise write the timing table's counts over them. Both
  // records now have one IOP where their rows expect two.
  R("lha")->iops = 1;
  R("addeo")->iops = 1;
  pell_test::MessageCapture capture;
  Crack();
  // A silent helper leaves a mismatched record as the functional mode has it.
  EXPECT_EQ(R("lha")->semantic, S("lha")->semantic);
  EXPECT_EQ(Slot("lha", 2), 0);
  // A checked helper reports it and runs it as one serialising IOP.
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "addeo has wrong num_iops: expect=2, got=1"));
  EXPECT_EQ(R("addeo")->attributes, 0x35u);
  EXPECT_EQ(R("addeo")->iops, 1);
  EXPECT_EQ(R("addeo")->cycle_operands, nullptr);
  // mfcr at two IOPs cannot be microcoded.
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "mfcr has wrong num_iops: expect=3, got=2"));
  EXPECT_EQ(R("mfcr")->attributes, 0x35u);
  EXPECT_EQ(R("mfcr")->semantic, S("mfcr")->semantic);
  // lmw at four IOPs is microcoded; the carry forms follow addc.'s 3.
  EXPECT_EQ(R("lmw")->iops, 255);
  EXPECT_EQ(Slot("addc.", 2), Index("add"));
  EXPECT_EQ(R("addco.")->iops, 4);
  // Four IOPs are the record itself and slots 2 to 4, so the compare in slot 4 is the last one.
  EXPECT_EQ(Slot("addco.", 4), Index("cmpxi_rt"));
}

TEST_F(CrackTest, RecordOfTooManyIopsOutsideTheTableBecomesUnsupported) {
  ApplyTimes();
  R("add")->iops = 3;  // as "modify iops add 3"
  pell_test::MessageCapture capture;
  Crack();
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "add has wrong num_iops: expect=1, got=3"));
  // The count is cut back to one, so the record is no longer taken for three IOPs without having
  // any followers.
  EXPECT_EQ(R("add")->iops, 1);
  EXPECT_EQ(R("add")->attributes, 0x35u);
  EXPECT_EQ(R("lbzux")->iops, 3) << "a record the table cracks keeps its count";
}

TEST_F(CrackTest, OnlyTheOwnerOfATableCracksIt) {
  IOP_Globals.iop_counts_forced = 1;
  const auto own = config_rec_->owner;
  config_rec_->owner = 2;
  // The core number matches the owner, yet nothing is cracked while the table is not marked
  // private. The next call has the table private but names core 1, and is ignored too. Only the
  // third, with both conditions met, cracks it.
  config_rec_->private_ii_table = 0;
  IOP_set_crack_mode(config_rec_, 2, 1);
  EXPECT_FALSE(IOP_table_cracked(table_.data()));
  EXPECT_EQ(R("nop")->semantic, S("nop")->semantic);
  config_rec_->private_ii_table = 1;
  IOP_set_crack_mode(config_rec_, 1, 1);  // not its own core
  EXPECT_FALSE(IOP_table_cracked(table_.data()));
  IOP_set_crack_mode(config_rec_, 2, 1);
  EXPECT_TRUE(IOP_table_cracked(table_.data()));
  IOP_set_crack_mode(config_rec_, 2, 0);
  EXPECT_FALSE(IOP_table_cracked(table_.data()));
  // Uncracking also clears the global pointer to the current table, so it does not go on pointing
  // into table_.
  EXPECT_EQ(IOP_Globals.current_instr_table, nullptr);
  config_rec_->owner = own;  // the record is freed as its own core's
}

// Latencies are in ticks while cracked; cracking or uncracking twice in a
// row changes nothing.
TEST_F(CrackTest, LatenciesScaleOnceEachWay) {
  IOP_Globals.iop_counts_forced = 1;
  config_rec_->td_scaling = 3;
  R("add")->throughput = 5;
  Crack();
  EXPECT_EQ(R("add")->throughput, 15u);
  // A second crack must see that the table is already in ticks: scaling again would give 5 * 3 * 3
  // = 45. In the same way, a second uncrack would divide 5 by 3 and leave 1.
  Crack();
  EXPECT_EQ(R("add")->throughput, 15u);
  Uncrack();
  EXPECT_EQ(R("add")->throughput, 5u);
  Uncrack();
  EXPECT_EQ(R("add")->throughput, 5u);
}

TEST_F(CrackTest, HelpfulLevelIsSavedAndRestored) {
  IOP_Globals.iop_counts_forced = 1;
  // The debug level is global to the process, so the test keeps the value it found and puts it
  // back at the end. In between, cracking sets the level to 0 and holds the 2 in
  // saved_helpful_level until uncracking.
  const int before = DebugFlag_Get(DEBUG_HELPFUL);
  DebugFlag_Set(DEBUG_HELPFUL, 2);
  Crack();
  EXPECT_EQ(DebugFlag_Get(DEBUG_HELPFUL), 0);
  EXPECT_EQ(IOP_Globals.saved_helpful_level, 2u);
  Uncrack();
  EXPECT_EQ(DebugFlag_Get(DEBUG_HELPFUL), 2);
  DebugFlag_Set(DEBUG_HELPFUL, before);
}

TEST_F(CrackTest, StoresGetTheirDataIopAfterTheirLast) {
  // A vector store the core can analyse (the table gives stvx none).
  R("stvx")->cycle_operands = R("stw")->cycle_operands;
  pell_test::MessageCapture capture;
  ApplyTimes();
  config_rec_->fp_st_take_iq_slot = true;
  Crack();
  // The iop column is the slot just past the store's own last IOP. A store of one IOP, such as
  // stw, gets its data IOP in slot 2, and stwu with two gets it in slot 3. For stwux slot 4 must
  // stay empty, because its data IOP is already among its own, in slot 2.
  const struct {
    const char* store;
    int iop;
    const char* data;  // none: no store-data IOP
  } cases[] = {
      {"stw", 2, "st_data"},  {"stwu", 3, "st_data"}, {"stwux", 4, nullptr},
      {"stfd", 2, "st_fpdata"}, {"stvx", 2, "st_vmdata"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    ASSERT_NE(R(c.store), nullptr);
    EXPECT_EQ(Slot(c.store, c.iop), c.data ? Index(c.data) : 0);
  }
  EXPECT_EQ(Slot("stwux", 2), Index("st_data")) << "its own second IOP stays";
}

TEST_F(CrackTest, DifferentOpTypeOfFirstIsReported) {
  IOP_Globals.iop_counts_forced = 1;
  // lhau takes its routines from lhz, so changing only lhau's type makes the two disagree. The
  // mismatch is only reported: the routine is still copied.
  R("lhau")->optype = OPT_FX;
  pell_test::MessageCapture capture;
  Crack();
  EXPECT_TRUE(capture.has(MSG_KIND_WARNING, "lhau different optype with lhz"));
  EXPECT_EQ(R("lhau")->semantic, S("lhz")->semantic) << "cracking goes on";
  EXPECT_FALSE(capture.contains("stbux different optype"));
}

TEST_F(CrackTest, NoCrackingLeavesTheOverflowFormsTwoIops) {
  IOP_Globals.iop_counts_forced = 1;
  config_rec_->no_cracking = true;
  Crack();
  for (const char* m : {"addeo", "subfeo", "addmeo", "subfmeo", "addzeo", "subfzeo"}) EXPECT_EQ(R(m)->iops, 2) << m;
  for (const char* m : {"lha", "stbx", "crand", "and.", "isel"}) EXPECT_EQ(R(m)->iops, 1) << m;
  // Only counts of two are cut to one here; a record of three IOPs keeps them.
  EXPECT_EQ(R("stbux")->iops, 3);
}

TEST_F(CrackTest, DefaultCountsMakeZerosOne) {
  R("add")->iops = 0;
  R("add")->throughput = 0;
  R("lha")->iops = 2;
  IOP_default_counts(config_rec_);
  EXPECT_EQ(R("add")->iops, 1);
  EXPECT_EQ(R("add")->throughput, 1u);
  EXPECT_EQ(R("lha")->iops, 2);
  // The same table goes through a second time. With an in-order pipeline a count of two is lowered
  // to one as well, not just zeros replaced.
  config_rec_->in_order_pipeline = true;
  IOP_default_counts(config_rec_);
  EXPECT_EQ(R("lha")->iops, 1);
}

// The derivation's steps, each on one record whose fields the case sets.
TEST_F(CrackTest, AttributesFollowTheDerivationSteps) {
  struct Case {
    const char* what;
    const char* name;  // the record's new mnemonic, or none
    uint32_t class_bits, optype, latency, attributes;
    int iops;
    Semantic_Fn semantic;  // none: keep add's
    bool operands;
    // A plain function pointer, so the lambdas in the cases cannot capture. Each can change only
    // the record it is handed, which keeps the cases independent of one another.
    void (*keys)(CycleCoreConfig*);
    uint32_t want_attributes;
    int want_iops;
  };
  auto none = [](CycleCoreConfig*) {};
  // Many rows are best read against a neighbour that differs in one input. Plain FX and long FX
  // differ in latency, 1 against 3, and the result gains 0x4000. Going from two IOPs to three adds
  // 0x10, and four add 0x20000 on top, except with mtxer's routine. A class of 0x20000 gives
  // 0x2030 at the usual width of five but 0x2000 at a decode width of 1.
  const Case cases[] = {
      {"plain FX", nullptr, 0x1, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2000, 1},
      {"long FX", nullptr, 0x1, OPT_FX, 3, 0, 1, nullptr, true, none, 0x6000, 1},
      {"multiply", nullptr, 0x1, OPT_MULT, 1, 0, 1, nullptr, true, none, 0x4000, 1},
      {"chicken switch", nullptr, 0x1, OPT_FX, 1, 0, 1, nullptr, true,
       [](CycleCoreConfig* c) { c->chicken_switch = true; }, 0x2035, 1},
      {"SPR move", "mtfoo", 0x800, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2035, 1},
      {"mfspr", "mfspr", 0x800, OPT_INT_SPR, 1, 0, 1, semantic_mfspr, true, none, 0xA000, 1},
      {"mtctr", "mtctr", 0x800, OPT_BR_SPR, 1, 0, 1, nullptr, true, none, 0x2000, 1},
      {"class 0x4000", "tlbfoo", 0x4000, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2035, 1},
      {"class 0x4000 mtsr", "mtsrin", 0x4000, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2000, 1},
      {"reservation", nullptr, 0x20000, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2030, 1},
      {"branch", nullptr, 0x20002, OPT_FX, 1, 0, 1, nullptr, true, none, 0x2010, 1},
      {"CR alone", nullptr, 0x20000, OPT_CR, 1, 0, 1, nullptr, true, none, 0x2020, 1},
      {"CR starting", nullptr, 0x20000, OPT_CR, 1, 0, 1, nullptr, true,
       [](CycleCoreConfig* c) { c->cr_start_group = true; }, 0x2030, 1},
      {"divide of two slots", nullptr, 0x20000, OPT_DIV, 1, 0, 1, nullptr, true,
       [](CycleCoreConfig* c) { c->slot_mask[OPT_DIV] = 0x3; }, 0x6020, 1},
      {"divide of one slot", nullptr, 0x20000, OPT_DIV, 1, 0, 1, nullptr, true,
       [](CycleCoreConfig* c) { c->slot_mask[OPT_DIV] = 0x1; }, 0x6030, 1},
      {"bit 0x8", nullptr, 0x1, OPT_FX, 1, 0x8, 1, nullptr, true, none, 0x2038, 1},
      {"cracked start", nullptr, 0x1, OPT_FX, 1, 0, 2, nullptr, true,
       [](CycleCoreConfig* c) { c->cracked_start_group = true; }, 0x2010, 2},
      {"two IOPs", nullptr, 0x1, OPT_FX, 1, 0, 2, nullptr, true, none, 0x2000, 2},
      {"three IOPs", nullptr, 0x1, OPT_FX, 1, 0, 3, nullptr, true, none, 0x2010, 3},
      {"private microcode", nullptr, 0x1, OPT_FX, 1, 0, 3, nullptr, true,
       [](CycleCoreConfig* c) { c->microcode_private_group = true; }, 0x2030, 3},
      {"four IOPs", nullptr, 0x1, OPT_FX, 1, 0, 4, nullptr, true, none, 0x22010, 4},
      {"four IOPs of mtxer", nullptr, 0x1, OPT_FX, 1, 0, 4, semantic_mtxer, true, none, 0x2010, 4},
      {"decode width 1", nullptr, 0x20000, OPT_FX, 1, 0, 1, nullptr, true,
       [](CycleCoreConfig* c) { c->insts_per_group = 1, c->groups_per_cycle = 1; }, 0x2000, 1},
      {"isync", nullptr, 0x1, OPT_FX, 1, 0, 1, semantic_isync, true, none, 0x0, 1},
      {"FDIV", nullptr, 0x40, OPT_FDIV, 1, 0, 1, nullptr, true, none, 0xE000, 1},
      {"FP add", nullptr, 0x40, OPT_FP, 5, 0x4000, 1, nullptr, true, none, 0x2000, 1},
      {"mfxer", nullptr, 0x1, OPT_FX, 1, 0, 1, semantic_mfxer_add, true, none, 0xA000, 1},
      {"no count", nullptr, 0x1, OPT_FX, 1, 0, 0, nullptr, true, none, 0x2000, 1},
      {"no cracking", nullptr, 0x1, OPT_FX, 1, 0, 2, nullptr, true,
       [](CycleCoreConfig* c) { c->no_cracking = true; }, 0x2000, 1},
      {"no cracking, overflow form", nullptr, 0x1, OPT_FX, 1, 0, 2, semantic_addeo, true,
       [](CycleCoreConfig* c) { c->no_cracking = true; }, 0x2000, 2},
      {"no operand routine", nullptr, 0x1001, OPT_STORE, 1, 0, 2, nullptr, false, none, 0x35, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_.assign(InstrInfo_Static.records, InstrInfo_Static.records + InstrInfo_Count());
    // Reading again gives a record with configured values, so a key set by one case does not reach
    // the next. The new record has to be pointed at table_ again.
    config_rec_ = Read();
    ASSERT_NE(config_rec_, nullptr);
    config_rec_->instr_table = table_.data();
    // These are the values the expected results are worked out from. They come before c.keys,
    // which then overrides just what its case is about; the other way round they would undo it.
    config_rec_->insts_per_group = 5;
    config_rec_->groups_per_cycle = 1;
    config_rec_->chicken_switch = config_rec_->no_cracking = config_rec_->cr_start_group = false;
    config_rec_->cracked_start_group = config_rec_->microcode_private_group = false;
    config_rec_->slot_mask[OPT_DIV] = 0x1;
    c.keys(config_rec_);
    // The record is found while it is still called add. After the renaming below, a search for
    // that name would miss it, so the pointer is kept for the checks.
    InstrInfo* r = R("add");
    if (c.name) snprintf(r->mnemonic, sizeof r->mnemonic, "%s", c.name);
    r->class_bits = c.class_bits;
    r->optype = c.optype;
    // The latency of a case goes into the field named throughput, the one that cracking scales
    // into ticks.
    r->throughput = c.latency;
    r->attributes = c.attributes;
    r->iops = static_cast<uint8_t>(c.iops);
    if (c.semantic) r->semantic = c.semantic;
    if (!c.operands) r->cycle_operands = nullptr;
    // Called directly on an uncracked table, so the result depends on the fields set above and not
    // on a cracking row.
    IOP_derive_attributes(config_rec_, table_.data());
    EXPECT_EQ(r->attributes, c.want_attributes) << std::hex << r->attributes;
    EXPECT_EQ(r->iops, c.want_iops);
  }
}

TEST_F(CrackTest, StoreDataIssuePredicate) {
  // Store-data types take a slot only if stores are dual issued and their own flag is set: fx for
  // OPT_SDI, fp for OPT_SDF and OPT_SDV. The other group's flag does not help, so OPT_SDF with
  // only fx set gives 0. OPT_STORE and OPT_FX give 1 even with all three flags off.
  const struct {
    int optype;
    bool dual, fx, fp;
    int want;
  } cases[] = {
      {OPT_SDI, true, true, false, 1},  {OPT_SDI, true, false, true, 0}, {OPT_SDI, false, true, true, 0},
      {OPT_SDF, true, false, true, 1},  {OPT_SDV, true, false, true, 1}, {OPT_SDF, true, true, false, 0},
      {OPT_STORE, false, false, false, 1}, {OPT_FX, false, false, false, 1},
  };
  for (const auto& c : cases) {
    config_rec_->stores_dual_issued = c.dual;
    config_rec_->fx_st_take_iq_slot = c.fx;
    config_rec_->fp_st_take_iq_slot = c.fp;
    EXPECT_EQ(IOP_takes_iq_slot(c.optype, config_rec_), c.want) << c.optype << c.dual << c.fx << c.fp;
  }
}

}  // namespace
}  // namespace core_test
