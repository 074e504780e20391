// The pipeline event trace: the line stamp (a pending cycle, else the
// machine's cycle count when the console format asks for it), the fetch
// and decode lines, the lines of operations in flight on fixture records,
// and the functional instruction trace of committed operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/run/ppc_loop.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/debug_flags.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/trace/core_trace.h"
#include "tests/support/message_capture.h"
#include "tests/support/output_capture.h"
#include "tests/support/sim_startup.h"

namespace {

using pell_test::OutputCapture;

// Console format and pending stamp belong to the process, not to a test, so the fixture saves the
// first and puts both back afterwards. The simulator is a member and therefore exists before SetUp
// reads the format. Derived fixtures that override SetUp or TearDown have to call these versions
// too.
class CoreTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_format_ = Sim_Globals.console_format; }
  void TearDown() override {
    Sim_Globals.console_format = saved_format_;
    // Zero means that no stamp is pending, so a stamp that a failed test left unused cannot prefix
    // the first line of the next one.
    CoreTrace_set_stamp(0);
  }
  pell_test::Simulator sim_;
  uint32_t saved_format_ = 0;
};

// Each row pairs a console format with a stamp. A nonzero stamp prints whatever the format is, as
// 7 does with format 0. With stamp 0 the prefix depends on the cycles format, which gives "0: "
// here, while the instructions format adds nothing.
TEST_F(CoreTraceTest, ALineStartsWithThePendingStampElseTheMachinesCycles) {
  const struct {
    uint32_t format;
    uint64_t stamp;
    const char* want;
  } cases[] = {
      {0, 0, "FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_CYCLES, 0, "0: FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_CYCLES, 101, "101: FETCH:  T=3 PC=0x0000000000001000\n"},
      {0, 7, "7: FETCH:  T=3 PC=0x0000000000001000\n"},
      {CONSOLE_FORMAT_INSTRUCTIONS, 0, "FETCH:  T=3 PC=0x0000000000001000\n"},
  };
  for (const auto& k : cases) {
    Sim_Globals.console_format = k.format;
    CoreTrace_set_stamp(k.stamp);
    // A fresh capture for each row, made after the stamp is set, keeps the comparison to the one
    // line of that row.
    OutputCapture out;
    CoreTrace_fetch(3, 0x1000);
    EXPECT_EQ(out.text(), k.want) << k.format << "/" << k.stamp;
    // Printing a line consumes the stamp and leaves 0. For the rows that began with 0 this checks
    // that the fallback to the cycle count did not store a stamp.
    EXPECT_EQ(CoreTrace_pending_stamp(), 0u) << "the line took the stamp";
  }
}

// One line is built from three calls. The first takes stamp 42 and prints the prefix, the two
// appends continue the same line bare, and the following printf finds no stamp, so with format 0
// it starts unprefixed.
TEST_F(CoreTraceTest, TheStampIsUsedOnceAndAppendsCarryNoPrefix) {
  Sim_Globals.console_format = 0;
  OutputCapture out;
  CoreTrace_set_stamp(42);
  CoreTrace_printf("ISSUE:  T=%d", 1);
  CoreTrace_append(" DATA");
  CoreTrace_append("\n");
  CoreTrace_printf("next\n");
  EXPECT_EQ(out.text(), "42: ISSUE:  T=1 DATA\nnext\n");
}

TEST_F(CoreTraceTest, FetchAndDecodeLines) {
  Sim_Globals.console_format = 0;
  const InstrInfo* table = InstrInfo_GetTable(0);
  const InstrInfo* add = nullptr;
  // The scan starts at entry 1 and ends at the first match, because the condition also tests that
  // add is still null. If nothing matches, the pointer stays null and the assertion below ends the
  // test before the trace calls use it.
  for (uint32_t i = 1; i < InstrInfo_Count() && !add; ++i)
    if (std::string(table[i].mnemonic) == "add") add = &table[i];
  ASSERT_NE(add, nullptr);
  OutputCapture out;
  CoreTrace_ifetch(2, 17, 0x100, add);
  CoreTrace_serializes_ifetch(2, 17, 0x100, add);
  // The argument order differs from the fetch calls: sequence 9 and iid 0 come before the address,
  // and fetch number 17 comes after it. Distinct values make a swapped pair show up in the text.
  CoreTrace_decode(2, 9, 0, 0x100, 17, add);
  // The order of this array is the order of the expected lines below, so an event added here needs
  // its line at the same place.
  const CoreTraceFetchEvent events[] = {FETCH_ICACHE_RETURN, FETCH_ICACHE_MISS, FETCH_IERAT_MISS, FETCH_ITLB_MISS,
                                        FETCH_ITLB_DONE,     FETCH_ITLB_FAULT,  FETCH_XLATE_FAULT};
  // The address is the highest one aligned to four bytes. It fills all 16 hex digits, so a value
  // cut to 32 bits or sign-handled wrongly would change the text. These lines carry no thread
  // number.
  for (CoreTraceFetchEvent e : events) CoreTrace_fetch_event(0xFFFFFFFFFFFFFFFCull, e);
  EXPECT_EQ(out.text(),
            "IFETCH: T=2 fseq=17 PC=0x0000000000000100 add\n"
            "SERIALIZES IFETCH: T=2 fseq=17 PC=0x0000000000000100 add\n"
            "DECODE: T=2 seq=9 iid=0 PC=0x0000000000000100 fseq=17 (add)\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ICACHE return.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ICACHE miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC IERAT miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB miss.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB done.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC ITLB fault.\n"
            "FETCH:  PC=0xFFFFFFFFFFFFFFFC XLATE fault.\n");
}

// Both checks are expectations rather than assertions, so a failure still reaches the last
// statement, which restores the saved level for later tests.
TEST_F(CoreTraceTest, TheTraceIsOnWithTheFlag) {
  const int saved = DebugFlag_Level[DEBUG_TESSVAR];
  DebugFlag_Level[DEBUG_TESSVAR] = 0;
  EXPECT_FALSE(CoreTrace_on());
  DebugFlag_Level[DEBUG_TESSVAR] = 1;
  EXPECT_TRUE(CoreTrace_on());
  DebugFlag_Level[DEBUG_TESSVAR] = saved;
}


// An operation of thread 3 (its global number) on a core of 4 ticks a
// cycle, with its issue-queue element.
class CoreTraceOpTest : public CoreTraceTest {
 protected:
  // Links the records the way the trace functions follow them: the element leads to the operation,
  // the operation to its record and its cycle thread, and the latter to the thread number and the
  // clock. The test prints go through these pointers, so each link has to be in place before the
  // first call.
  void SetUp() override {
    // The base SetUp goes first, since it has to save the console format before the next statement
    // overwrites it.
    CoreTraceTest::SetUp();
    Sim_Globals.console_format = 0;
    // Times are passed in ticks and printed in cycles, so with 4 ticks a cycle a time of 28 prints
    // as 7.
    clock_.scale = 4;
    config_.clock = &clock_;
    thread_.device_number = 3;
    cycle_.thread = &thread_;
    cycle_.config = &config_;
    record_.thread = &thread_;
    // This value is what the lines print as iid; a test that wants iid=0 changes it.
    record_.crack_position = -1;
    op_.iop = &record_;
    op_.thread = &cycle_;
    op_.sequence = 42;
    element_.iop = &op_;
  }
  // The empty braces zero each record, so pointers that SetUp leaves alone, such as the memory
  // operation and the pending exceptions, start as null. The fixture owns all of them by value and
  // nothing here is freed.
  time_domain clock_{};
  CycleCoreConfig config_{};
  ThreadState thread_{};
  CycleThreadState cycle_{};
  IOPDesc record_{};
  CoreIOP op_{};
  IssueQElm element_{};
};

TEST_F(CoreTraceOpTest, OperationLines) {
  MemOP memop{};
  PowerPCException dsi{};
  dsi.kind = INTERRUPT_DATA_STORAGE;
  // The name is taken from the interrupt table rather than spelled out, so the expected text
  // follows the table. The type number 2 is written literally and has to match the kind set above.
  const std::string dsi_text = std::string(" Exception type 2 (") + Interrupt_Table_Name(2) + ")";
  op_.reg_status1 = 0x3;
  op_.reg_status2 = 0x10;
  op_.pc = 0x1000;
  op_.actual_next_pc = 0x2000;
  op_.info = InstrTable_find(InstrInfo_GetTable(0), "bc");
  ASSERT_NE(op_.info, nullptr);
  // A row holds the state to set up, the call to make and the line expected. Times are divided by
  // 4 with the remainder dropped: a wake-up at 28 or 29 prints 7. Issue adds one cycle, so 400 and
  // 403 both give 100 + 1 = 101. Rows without a time have no prefix, because the console format is
  // 0.
  const struct {
    const char* what;
    bool data;            // the element carries data
    bool with_memop;
    bool with_exception;
    // The call is stored and not made while the table is built. It refers to the fixture's
    // records, so it sees the state that the loop sets just before running it.
    std::function<void()> print;
    std::string want;
  } cases[] = {
      {"wake-up at its time in cycles", false, false, false, [&] { CoreTrace_wakeup(&op_, &element_, 28); },
       "7: WAKEUP: T=3 seq=42 iid=-1\n"},
      {"a data element's wake-up", true, false, false, [&] { CoreTrace_wakeup(&op_, &element_, 29); },
       "7: WAKEUP: T=3 seq=42 iid=-1 DATA\n"},
      {"issue at cycle 100 is stamped 101", false, false, false,
       [&] { CoreTrace_issue(&op_, &element_, 5, 400); }, "101: ISSUE:  T=3 seq=42 iid=-1 eq=5\n"},
      {"issue of data", true, false, false, [&] { CoreTrace_issue(&op_, &element_, 0, 403); },
       "101: ISSUE:  T=3 seq=42 iid=-1 eq=0 DATA\n"},
      {"select", true, false, false, [&] { CoreTrace_select(&op_, &element_); }, "SELECT: T=3 seq=42 iid=-1 DATA\n"},
      {"reissue", false, false, false, [&] { CoreTrace_reissue(&op_, &element_); }, "REISSU: T=3 seq=42 iid=-1\n"},
      {"no store-queue entry", false, false, false, [&] { CoreTrace_cannot_issue(&op_, CANNOT_ISSUE_NO_SRQ); },
       "CANNOT ISSUE (NO SRQ FREE):  T=3 seq=42 iid=-1\n"},
      {"unit busy", false, false, false, [&] { CoreTrace_cannot_issue(&op_, CANNOT_ISSUE_UNIT_BUSY); },
       "CANNOT ISSUE (UNIT NOT FREE):  T=3 seq=42 iid=-1\n"},
      {"sources", false, false, false, [&] { CoreTrace_cannot_issue(&op_, CANNOT_ISSUE_SOURCES); },
       "CANNOT ISSUE (SOURCES NOT READY):  T=3 seq=42 iid=-1\n"},
      {"slot release keeps its blank", false, false, false, [&] { CoreTrace_iq_release(&op_, 40); },
       "10: IQ_REL: T=3 seq=42 iid=-1 \n"},
      {"register file", true, false, false, [&] { CoreTrace_rf(&op_, &element_); }, "RF:     T=3 seq=42 iid=-1 DATA\n"},
      {"execute", false, false, false, [&] { CoreTrace_execute(&op_, &element_); },
       "EXECUT: T=3 seq=42 iid=-1 reg_status=0x3/0x10\n"},
      {"cancel", true, false, false, [&] { CoreTrace_cancel(&op_, &element_); },
       "CANCEL: T=3 seq=42 iid=-1 reg_status=0x3/0x10 DATA\n"},
      {"access done without exception", false, true, false, [&] { CoreTrace_cadone(&op_, &element_); },
       "CADONE: T=3 seq=42 iid=-1 exception=No\n"},
      {"access done with one", true, true, true, [&] { CoreTrace_cadone(&op_, &element_); },
       "CADONE: T=3 seq=42 iid=-1 exception=Yes DATA" + dsi_text + "\n"},
      {"write-back", false, false, false, [&] { CoreTrace_writeback(&op_, &element_); },
       "WBACK:  T=3 seq=42 iid=-1 exception=No\n"},
      {"write-back of a memory operation's data", true, true, false, [&] { CoreTrace_writeback(&op_, &element_); },
       "WBACK:  T=3 seq=42 iid=-1 exception=No DATA\n"},
      {"a memory operation's address starts the cache access", false, true, true,
       [&] { CoreTrace_writeback(&op_, &element_); }, "CASTRT: T=3 seq=42 iid=-1 exception=Yes" + dsi_text + "\n"},
      {"new program counter", false, false, false, [&] { CoreTrace_new_pc(&op_); },
       "NEW-PC: T=3 seq=42 iid=-1 bc PC=0x0000000000001000 NPC=0x0000000000002000\n"},
      {"older store", false, false, false, [&] { CoreTrace_wait_previous_store(&op_); },
       "WAIT_PREVIOUS_STORE_FINISH:  T=3 seq=42 iid=-1\n"},
      {"dispatch held", false, false, false, [&] { CoreTrace_disp_hold_iq_full(&op_); },
       "DISP_HOLD_FX_IQ_FULL:  T=3 seq=42 iid=-1\n"},
      {"completion", false, false, false, [&] { CoreTrace_completion(&op_); }, "COMPLT: T=3 seq=42 iid=-1\n"},
      {"failed", false, false, false, [&] { CoreTrace_failed(&op_); }, "FAILED: T=3 seq=42 iid=-1\n"},
      {"commit at its time", false, false, false, [&] { CoreTrace_commit(&op_, 4000); },
       "1000: COMMIT: T=3 seq=42 iid=-1\n"},
      {"flush", false, false, false, [&] { CoreTrace_flush(&op_); }, "FLUSH:  T=3 seq=42 iid=-1\n"},
  };
  // The three flags are applied anew for each row, so rows do not depend on their order. For
  // write-back they choose the label: a memory operation without data prints CASTRT, while one
  // with data, or an operation that has no memory part, prints WBACK.
  for (const auto& k : cases) {
    element_.store_data = k.data ? 1 : 0;
    op_.memop = k.with_memop ? &memop : nullptr;
    record_.pending_exceptions = k.with_exception ? &dsi : nullptr;
    OutputCapture out;
    k.print();
    EXPECT_EQ(out.text(), k.want) << k.what;
  }
  // The exception is a local of this test while the record belongs to the fixture and outlives it,
  // so the pointer is cleared before the local goes.
  record_.pending_exceptions = nullptr;
}

// The step's enum value doubles as the index into the names, so the first step has to be 0, the
// last 10 and the values between them consecutive. A step inserted in the enum needs its name at
// the same position here.
TEST_F(CoreTraceOpTest, LoadStoreUnitSteps) {
  const char* const steps[] = {"Store Forward done", "Store Forward wait", "STORE done", "STORE out",
                               "DMISS start",        "DMISS out",          "DMISS done", "DTLB miss",
                               "DTLB done",          "DTLB fault",         "DERAT miss"};
  // Changes iid from the fixture's -1 to 0, which the expected prefix repeats.
  record_.crack_position = 0;
  std::string want;
  OutputCapture out;
  // All eleven steps go into one capture and the expected text grows beside it, so a missing,
  // extra or reordered line also fails the single comparison after the loop.
  for (int k = LSU_STORE_FORWARD_DONE; k <= LSU_DERAT_MISS; ++k) {
    CoreTrace_lsu(&op_, static_cast<CoreTraceLsuStep>(k));
    want += std::string("LSU:    T=3 seq=42 iid=0 ") + steps[k] + "\n";
  }
  EXPECT_EQ(out.text(), want);
}

// A pending stamp wins over the machine's cycle count, and an event line
// whose time is not now leaves no stamp behind for the next line.
TEST_F(CoreTraceOpTest, EventTimesStampOnlyTheirOwnLine) {
  Sim_Globals.console_format = CONSOLE_FORMAT_CYCLES;
  OutputCapture out;
  // 80 ticks are cycle 20. The flush after it has no time of its own, so its "0: " comes from the
  // machine's cycle count and shows that 20 was not kept.
  CoreTrace_commit(&op_, 80);
  CoreTrace_flush(&op_);
  EXPECT_EQ(out.text(), "20: COMMIT: T=3 seq=42 iid=-1\n0: FLUSH:  T=3 seq=42 iid=-1\n");
}

// The group is a list from first to last, linked through group_next. The first operation has
// neither writes nor a memory operation, and the second has both, so one dispatch covers the null
// and the filled forms of each field.
TEST_F(CoreTraceOpTest, DispatchedGroupWithAndWithoutRegisterWrites) {
  CoreIOP second{};
  IOPDesc second_record{};
  second_record.thread = &thread_;
  second_record.crack_position = 0;
  // Printed as mapped=1; the first operation's record keeps 0.
  second_record.rename_slots = 1;
  second.iop = &second_record;
  second.thread = &cycle_;
  second.sequence = 43;
  second.reg_status1 = 0x1;
  MemOP memop{};
  second.memop = &memop;
  // Its writes, newest first: CR field mask 8, then GPR 5.
  second.rec_rt.reg_class = 0;
  second.rec_rt.reg = 5;
  second.rec_cr.reg_class = 6;
  second.rec_cr.reg = 8;
  // The list is printed from its head, so CR-8 comes before GPR-5. Classes 6 and 0 select the two
  // names.
  second.rec_cr.next = &second.rec_rt;
  second.dests = &second.rec_cr;
  InstGroup g{};
  g.thread = &cycle_;
  g.first = &op_;
  g.last = &second;
  op_.group_next = &second;
  g.flags = 2;
  {
    OutputCapture out;
    CoreTrace_dispatch(&g);
    std::string text = out.text();
    // The memory operation's address differs from run to run, so it is replaced by "p". Searching
    // for "<0x" skips the first operation, whose null pointer prints as (nil). The offset 5 is the
    // length of "mop=<", so "mop=<0x7f>" has 9 - 0 - 5 = 4 characters replaced and becomes
    // "mop=<p>".
    const size_t at = text.find("mop=<0x");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at + 5, text.find('>', at) - at - 5, "p");
    EXPECT_EQ(text,
              "DSPTCH: T=3 iops=2 serial_bits=2\n"
              "DSPTCH: T=3 seq=42 iid=-1 status=0x0/0x0 mop=<(nil)> mapped=0\n"
              "DSPTCH: T=3 seq=43 iid=0 status=0x1/0x0 mop=<p> mapped=1\n"
              "        Writes: CR-8 GPR-5\n");
  }
  // A group without writes has no Writes line.
  g.last = &op_;
  OutputCapture out;
  // The first operation still points to the second through group_next, yet one operation is
  // printed: the walk ends at the group's last member, not at the end of the links.
  CoreTrace_dispatch(&g);
  EXPECT_EQ(out.text(),
            "DSPTCH: T=3 iops=1 serial_bits=2\n"
            "DSPTCH: T=3 seq=42 iid=-1 status=0x0/0x0 mop=<(nil)> mapped=0\n");
}

// The functional trace of a committed instruction: the line the
// functional modes print for the instruction as fetched.
class CoreTraceCompleteTest : public CoreTraceOpTest {
 protected:
  // The instruction flag is raised after the base SetUp, with its old level saved first. Both
  // table entries are asserted here, so the tests can use them without checking again.
  void SetUp() override {
    CoreTraceOpTest::SetUp();
    saved_level_ = DebugFlag_Level[DEBUG_INSTRUCTION];
    DebugFlag_Level[DEBUG_INSTRUCTION] = 1;
    table_ = InstrInfo_GetTable(0);
    lbzux_ = InstrTable_find(table_, "lbzux");
    addi_ = InstrTable_find(table_, "addi");
    ASSERT_NE(lbzux_, nullptr);
    ASSERT_NE(addi_, nullptr);
  }
  // Runs in the reverse order of SetUp: the flag's level first, then the console format and stamp
  // through the base.
  void TearDown() override {
    DebugFlag_Level[DEBUG_INSTRUCTION] = saved_level_;
    CoreTraceOpTest::TearDown();
  }
  // An operation of the instruction at pc with the word, the record, its
  // position (0 first) and its position code (0 last).
  void Place(CoreIOP& op, IOPDesc& r, uint32_t word, const InstrInfo* info, uint8_t step, int16_t code) {
    r.thread = &thread_;
    r.word = word;
    r.info = info;
    r.fetch.ea = r.pc = 0x10000100;
    r.crack_step = step;
    r.crack_position = code;
    r.rename_slots = 1;
    op.iop = &r;
    op.info = info;
    op.thread = &cycle_;
    op.pc = 0x10000100;
    op.actual_next_pc = 0x10000104;
  }
  // Produces the expected text by running the functional printer on a fresh record with the same
  // word, table entry and address. The tests thus compare the two traces with each other and hold
  // no copy of the format.
  std::string Functional(uint32_t word, const InstrInfo* info) {
    IOPDesc r{};
    r.thread = &thread_;
    r.word = word;
    r.info = info;
    r.fetch.ea = r.pc = 0x10000100;
    pell_test::MessageCapture capture;
    Debug_Trace_Instruction(&r);
    return capture.plain();
  }
  std::string Traced(CoreIOP& op) {
    pell_test::MessageCapture capture;
    CoreTrace_complete(&op);
    return capture.plain();
  }
  int saved_level_ = 0;
  InstrInfo* table_ = nullptr;
  const InstrInfo* lbzux_ = nullptr;
  const InstrInfo* addi_ = nullptr;
};

// An update-form load writes r5 as well as r3, and here it is split into two operations. The last
// one's record holds the addi word, yet the trace has to show lbzux. The operations are traced in
// commit order, first then last, and share the thread and the address.
TEST_F(CoreTraceCompleteTest, TheLastOperationPrintsTheFetchedInstruction) {
  const uint32_t word = 0x7C6520EE;  // lbzux r3,r5,r4
  const std::string want = Functional(word, lbzux_);
  ASSERT_NE(want.find("lbzux"), std::string::npos) << want;
  CoreIOP first{}, last{};
  IOPDesc first_record{}, last_record{};
  // The last operation's own word and record are those of its step.
  const uint32_t step_word = 0x38630001;  // addi r3,r3,1
  Place(first, first_record, word, lbzux_, 0, -1);
  Place(last, last_record, step_word, addi_, 1, 0);
  EXPECT_EQ(Traced(first), "") << "the first operation of two prints nothing";
  EXPECT_EQ(Traced(last), want);
  // These three checks guard against the trace leaving its mark on the record: after the line is
  // printed the word, table entry and rename slots have to be those that Place stored.
  EXPECT_EQ(last_record.word, step_word) << "its own word is back";
  EXPECT_EQ(last_record.info, addi_) << "its own record is back";
  EXPECT_EQ(last_record.rename_slots, 1) << "and its rename word";
  // A one-operation instruction prints itself.
  CoreIOP one{};
  IOPDesc one_record{};
  const uint32_t add = 0x7C632214;  // add r3,r3,r4
  // Step 0 and code 0 together make the operation both first and last.
  Place(one, one_record, add, InstrTable_find(table_, "add"), 0, 0);
  EXPECT_EQ(Traced(one), Functional(add, InstrTable_find(table_, "add")));
}

TEST_F(CoreTraceCompleteTest, FillersExceptionsAndTheFlag) {
  const InstrInfo* nop = InstrTable_find(table_, "nop");
  const InstrInfo* sc = InstrTable_find(table_, "sc");
  // The assertions come before the global nop is replaced, so an early return here cannot leave
  // the replacement behind.
  ASSERT_NE(nop, nullptr);
  ASSERT_NE(sc, nullptr);
  InstrInfo* saved_nop = IOP_Globals.nop_instr;
  // The filler check needs a known nop entry, so the global is pointed at the one used below; the
  // last statement puts the old one back.
  IOP_Globals.nop_instr = const_cast<InstrInfo*>(nop);
  PowerPCException x{};
  x.kind = INTERRUPT_SYSTEM_CALL;
  CoreIOP op{};
  IOPDesc r{};
  // A filler nop (its next address is its own) prints nothing.
  Place(op, r, 0x60000000, nop, 0, 0);
  // Has to follow Place, which sets the next address to pc + 4. The same word prints once that
  // address is restored, so the address and not the nop alone marks a filler.
  op.actual_next_pc = op.pc;
  EXPECT_EQ(Traced(op), "");
  op.actual_next_pc = op.pc + 4;
  EXPECT_EQ(Traced(op), Functional(0x60000000, nop)) << "a nop of the program prints";
  // An instruction that raised an exception prints nothing, unless it is
  // the system call.
  Place(op, r, 0x7C6520EE, lbzux_, 0, 0);
  r.pending_exceptions = &x;
  EXPECT_EQ(Traced(op), "");
  // Place does not clear the pending exception, so the system call still carries the one set for
  // the load above. That is the case wanted: same exception, but the line prints.
  Place(op, r, 0x44000002, sc, 0, 0);
  EXPECT_EQ(Traced(op), Functional(0x44000002, sc));
  r.pending_exceptions = nullptr;
  // Nothing while the flag is off.
  DebugFlag_Level[DEBUG_INSTRUCTION] = 0;
  // The operation is still the system call, now without an exception, so the flag alone accounts
  // for the empty result. TearDown restores the level.
  EXPECT_FALSE(CoreTrace_instructions_on());
  EXPECT_EQ(Traced(op), "");
  IOP_Globals.nop_instr = saved_nop;
}

}  // namespace
