// The SPR table: privilege checks of mfspr and mtspr by SPR number and
// privilege state, the undefined-number paths and their options, and the
// lookups by number and name.
#include <string>

#include "common/processor/core/interrupts/exceptions.h"
#include "tests/unit/processor/regs_test_support.h"

using pell_test::MessageCapture;
using regs_test::Contains;
using regs_test::Count;
using regs_test::Keys;
using regs_test::Machine;
using regs_test::Mfspr;
using regs_test::Msr_For;
using regs_test::Mtspr;
using regs_test::Record;
using regs_test::State;

namespace {

constexpr uint64_t PRIV = 0x40000;     // program interrupt reasons
constexpr uint64_t ILLEGAL = 0x80000;
constexpr uint64_t OK = 0;             // completed, no interrupt

class SprMoves : public ::testing::Test {
 protected:
  SprMoves() : machine_(Keys{{"processor/number_of_threads", "2"}}) {
    ProcessorState* p = machine_.cpu(0);
    p->options[PROC_OPT_UNKNOWN_SPR_BIT10] = 0;
    p->options[PROC_OPT_UNKNOWN_SPR_BOOKE] = 0;
    p->options[PROC_OPT_UNKNOWN_SPR_ERROR] = 0;
  }
  ThreadState* thread() { return machine_.thread(); }
  ProcessorState* cpu() { return machine_.cpu(0); }

  // Runs one move in the state; the result and the program interrupt reason.
  std::pair<int, uint64_t> Move(bool is_mfspr, int spr, State state, uint64_t gpr5 = 0) {
    ThreadState* t = thread();
    t->MSR.value = Msr_For(state);
    t->GPR[5].value = gpr5;
    Record r(t, is_mfspr ? Mfspr(5, spr) : Mtspr(spr, 5));
    int done = is_mfspr ? micro_mfspr(r.get()) : micro_mtspr(r.get());
    uint64_t reason = r.program_reason();
    Exception_DiscardPending(r.get(), 0);
    return {done, reason};
  }

  Machine machine_;
};

TEST_F(SprMoves, PrivilegeBySprAndState) {
  struct Case {
    int spr;
    const char* name;
    uint64_t mf[3];  // problem, privileged, hypervisor
    uint64_t mt[3];
  } cases[] = {
      {1, "XER", {OK, OK, OK}, {OK, OK, OK}},
      {8, "LR", {OK, OK, OK}, {OK, OK, OK}},
      {25, "SDR1", {PRIV, OK, OK}, {PRIV, PRIV, OK}},
      {272, "SPRG0", {PRIV, OK, OK}, {PRIV, OK, OK}},
      {268, "TB", {OK, OK, OK}, {OK, OK, OK}},        // no mtspr: the undefined path, nothing written
      {269, "TBU", {OK, OK, OK}, {OK, OK, OK}},       // problem-state read, as its row gives
      {284, "TBL", {OK, OK, OK}, {PRIV, PRIV, OK}},   // no mfspr: the undefined path
      {285, "TBU", {OK, OK, OK}, {PRIV, PRIV, OK}},
      {136, "CTRL_ro", {OK, OK, OK}, {OK, OK, OK}},
      {152, "CTRL", {OK, OK, OK}, {PRIV, OK, OK}},
      {287, "PVR", {PRIV, OK, OK}, {OK, OK, OK}},     // read-only without WRITE_ONLY_SPR_IGNORE
      {1008, "HID0", {PRIV, OK, OK}, {PRIV, PRIV, OK}},
      {304, "HSPRG0", {PRIV, OK, OK}, {PRIV, PRIV, OK}},
      {921, "TSCR", {PRIV, PRIV, OK}, {PRIV, PRIV, OK}},
      {896, "TSRL", {OK, OK, OK}, {OK, OK, OK}},
      {1022, "BPVR", {PRIV, OK, OK}, {OK, OK, OK}},
      {700, "undefined", {OK, OK, OK}, {OK, OK, OK}},
  };
  const State states[] = {regs_test::PROBLEM, regs_test::PRIVILEGED, regs_test::HYPERVISOR};
  MessageCapture capture;
  for (const Case& c : cases)
    for (int s = 0; s < 3; s++) {
      for (bool is_mf : {true, false}) {
        auto [done, reason] = Move(is_mf, c.spr, states[s], 0x00800000);
        uint64_t expected = is_mf ? c.mf[s] : c.mt[s];
        EXPECT_EQ(reason, expected) << (is_mf ? "mfspr " : "mtspr ") << c.name << " state " << s;
        EXPECT_EQ(done, expected == OK ? 1 : 0) << (is_mf ? "mfspr " : "mtspr ") << c.name << " state " << s;
      }
    }
}

TEST_F(SprMoves, SharedTbuDescriptionKeepsBothLevels) {
  reg_desc_table_entry* d = Reg_Desc_Table_Find(&cpu()->reg_desc_table, "TBU");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(cpu()->spr_table[269].description, d);
  EXPECT_EQ(cpu()->spr_table[285].description, d);
  EXPECT_EQ(d->read_level, REG_LEVEL_PROBLEM);
  EXPECT_EQ(d->write_level, REG_LEVEL_HYPERVISOR);
  EXPECT_EQ(d->index, 285u);
}

TEST_F(SprMoves, UndefinedNumberReadsZeroAndWarnsOnce) {
  MessageCapture capture;
  for (int i = 0; i < 2; i++) {
    auto [done, reason] = Move(true, 700, regs_test::PROBLEM, 0x5555);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(thread()->GPR[5].value, 0u);
  }
  EXPECT_EQ(Count(capture.warnings(), "Unknown SPR requested in mfspr: 700"), 1);
  Move(false, 700, regs_test::PROBLEM, 0x5555);
  Move(false, 700, regs_test::PROBLEM, 0x5555);
  // The number is warned once, whichever move met it first.
  EXPECT_EQ(Count(capture.warnings(), "Unknown SPR requested in mtspr: 700"), 0);
  Move(false, 701, regs_test::PROBLEM, 0x5555);
  EXPECT_EQ(Count(capture.warnings(), "Unknown SPR requested in mtspr: 701"), 1);
}

TEST_F(SprMoves, DefinedWithoutReadFunctionTakesTheSilentPath) {
  MessageCapture capture;
  for (int spr : {152, 284, 285}) {
    auto [done, reason] = Move(true, spr, regs_test::HYPERVISOR, 0x77);
    EXPECT_EQ(done, 1) << spr;
    EXPECT_EQ(thread()->GPR[5].value, 0u) << spr;
  }
  EXPECT_TRUE(capture.warnings().empty());
}

TEST_F(SprMoves, UnknownSprOptions) {
  struct Case {
    ProcessorOptionIndex option;
    bool is_mf;
    int spr;
    State state;
    int done;
    uint64_t reason;
    bool rt_zeroed;  // mfspr: RT := 0 (else unchanged)
  } cases[] = {
      {PROC_OPT_UNKNOWN_SPR_BIT10, false, 0x308, regs_test::PROBLEM, 1, 0, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, false, 0x300, regs_test::PRIVILEGED, 0, ILLEGAL, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, false, 0x310, regs_test::PROBLEM, 0, PRIV, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, false, 0x310, regs_test::PRIVILEGED, 1, 0, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, true, 0x300, regs_test::PROBLEM, 0, ILLEGAL, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, true, 0x300, regs_test::PRIVILEGED, 1, 0, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, true, 0x310, regs_test::PROBLEM, 0, PRIV, false},
      {PROC_OPT_UNKNOWN_SPR_BIT10, true, 0x310, regs_test::PRIVILEGED, 1, 0, true},
      {PROC_OPT_UNKNOWN_SPR_BOOKE, true, 0x310, regs_test::PROBLEM, 0, PRIV, false},
      {PROC_OPT_UNKNOWN_SPR_BOOKE, true, 0x300, regs_test::PROBLEM, 0, ILLEGAL, false},
      {PROC_OPT_UNKNOWN_SPR_BOOKE, false, 0x310, regs_test::PRIVILEGED, 0, ILLEGAL, false},
      {PROC_OPT_UNKNOWN_SPR_ERROR, true, 0x300, regs_test::HYPERVISOR, 0, ILLEGAL, false},
      {PROC_OPT_UNKNOWN_SPR_ERROR, false, 0x300, regs_test::HYPERVISOR, 0, ILLEGAL, false},
  };
  MessageCapture capture;
  machine_.get()->strict = 1;
  for (const Case& c : cases) {
    cpu()->options[c.option] = 1;
    auto [done, reason] = Move(c.is_mf, c.spr, c.state, 0x99);
    cpu()->options[c.option] = 0;
    EXPECT_EQ(done, c.done) << c.option << " spr " << c.spr << " state " << c.state;
    EXPECT_EQ(reason, c.reason) << c.option << " spr " << c.spr << " state " << c.state;
    if (c.is_mf && c.done) {
      EXPECT_EQ(thread()->GPR[5].value, c.rt_zeroed ? 0u : 0x99u) << c.spr;
    }
  }
  // Without strict mode UNKNOWN_SPR_ERROR does not refuse.
  machine_.get()->strict = 0;
  cpu()->options[PROC_OPT_UNKNOWN_SPR_ERROR] = 1;
  EXPECT_EQ(Move(true, 0x300, regs_test::HYPERVISOR).first, 1);
  cpu()->options[PROC_OPT_UNKNOWN_SPR_ERROR] = 0;
}

TEST_F(SprMoves, MovesReachTheRegisters) {
  Move(false, 9, regs_test::PROBLEM, 0xCAFE);
  EXPECT_EQ(thread()->CTR.value, 0xCAFEu);
  EXPECT_EQ(thread()->CTR.valid, 1u);
  thread()->SPRG2.value = 0x1234;
  Move(true, 274, regs_test::PRIVILEGED);
  EXPECT_EQ(thread()->GPR[5].value, 0x1234u);
  // A 4-byte SPR takes the low word of RS.
  Move(false, 18, regs_test::PRIVILEGED, 0xFFFFFFFF87654321ull);
  EXPECT_EQ(thread()->DSISR.value, 0x87654321u);
}

TEST_F(SprMoves, AlternativeReadReplacesMfsprButNotTheRawRead) {
  reg_desc_table_entry* d = cpu()->spr_table[287].description;
  ASSERT_NE(d, nullptr);
  d->alternative_read_spr = [](void*, ThreadState*, int, int) -> uint64_t { return 0xABCD; };
  Move(true, 287, regs_test::PRIVILEGED);
  EXPECT_EQ(thread()->GPR[5].value, 0xABCDu);
  EXPECT_EQ(SPR_Read_Direct(thread(), 287, 0), cpu()->PVR.value);
  d->alternative_read_spr = nullptr;
}

TEST_F(SprMoves, HooksRunBeforeTheMove) {
  static int seen_mf = -1;
  static uint64_t seen_value = 0;
  SPR_Set_Mfspr_Hook(cpu(), 9, [](ThreadState*, int spr) { seen_mf = spr; });
  SPR_Set_Mtspr_Hook(cpu(), 9, [](ThreadState*, int, uint64_t value) { seen_value = value; });
  Move(true, 9, regs_test::PROBLEM);
  Move(false, 9, regs_test::PROBLEM, 0x42);
  EXPECT_EQ(seen_mf, 9);
  EXPECT_EQ(seen_value, 0x42u);
  EXPECT_EQ(cpu()->spr_table[9].description->special, 1u);
}

TEST(SprTable, DefinitionsAndLookups) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  MessageCapture capture;
  EXPECT_EQ(Define_SPR(p, 1, 0, "FOO", 8, nullptr, 3, nullptr, 3, nullptr, nullptr), nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "Two SPRs for 1: XER and FOO"));
  EXPECT_STREQ(SPR_Get_Name(p, 1), "XER");
  EXPECT_EQ(SPR_Get_Id(p, 1), 349u);
  EXPECT_EQ(SPR_Get_Id(p, 8), 203u);
  EXPECT_EQ(SPR_Number_By_Name(p, "xer"), 1);
  EXPECT_EQ(SPR_Number_By_Name(p, "TBU"), 269);
  EXPECT_EQ(SPR_Number_By_Name(p, "nosuch"), 16000);
  EXPECT_EQ(SPR_Is_Defined(p, 16000), 0);
  EXPECT_EQ(SPR_Is_Defined(p, 945), 1);  // PID at its default number
  EXPECT_EQ(SPR_Is_Defined(p, 1023), 1);
  EXPECT_EQ(SPR_Get_Size(p, 18), 4u);
  EXPECT_EQ(SPR_Get_Size(p, 19), 8u);
  EXPECT_EQ(SPR_Get_Size(p, 700), 0u);
  EXPECT_EQ(SPR_Lookup(p, 1024), nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "SPR number out of range for 1024"));
  // A name without a register of its own gets a description that is special.
  reg_desc_table_entry* d = p->spr_table[136].description;
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "CTRL_ro");
  EXPECT_EQ(d->owner_kind, REG_OWNER_OTHER);
  EXPECT_EQ(d->special, 1u);
  // Rows with a condition.
  EXPECT_EQ(SPR_Is_Defined(p, SPR_IAR), p->options[PROC_OPT_IAR] ? 1 : 0);
  EXPECT_EQ(SPR_Is_Defined(p, SPR_SPRG3_RO), p->options[PROC_OPT_USPRG3_RO] ? 1 : 0);
}

TEST(SprTable, DirectAccessCutsFourByteValues) {
  Machine m;
  ThreadState* t = m.thread();
  SPR_Write_Direct(t, 18, 0x123456789ull, 0);
  EXPECT_EQ(t->DSISR.value, 0x23456789u);
  EXPECT_EQ(SPR_Read_Direct(t, 18, 0), 0x23456789u);
  SPR_Write_Direct(t, 19, 0x123456789ull, 0);
  EXPECT_EQ(t->DAR.value, 0x123456789ull);
  EXPECT_EQ(SPR_Read_Direct(t, 700, 0), 0u);
}

TEST(SprTable, InstructionNames) {
  Machine m;
  char name[32];
  Record r(m.thread(), Mfspr(3, 8));
  SPR_Instruction_Name(r.get(), name, sizeof name);
  EXPECT_STREQ(name, "LR");
  Record u(m.thread(), Mfspr(3, 700));
  SPR_Instruction_Name(u.get(), name, sizeof name);
  EXPECT_STREQ(name, "spr700");
  SPR_Instruction_Name(nullptr, name, sizeof name);
  EXPECT_STREQ(name, "spr-1");
}

TEST(SprTable, PidAndPirTakeTheProcessorSpecificNumbers) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  EXPECT_EQ(SPR_PID_Number(p), 945);
  EXPECT_EQ(SPR_PIR_Number(p), 1023);
  EXPECT_STREQ(SPR_Get_Name(p, 945), "PID");
}

}  // namespace
