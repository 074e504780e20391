// Logical, rotate, shift, count and extend semantics: the rules qemu cannot
// check (processor options, the or/ori hints and the NOOP trigger, the
// illegal popcntb, rename slots, internal operations) and the Part's own
// edge cases.
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <tcl.h>

#include "common/ppc-shared/bogus_halt.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/tcl/core/triggers.h"
#include "tests/unit/semantics/fixed_test_support.h"

namespace {

using fixed_test::D;
using fixed_test::Keys;
using fixed_test::Flags;
using fixed_test::MessageCapture;
using fixed_test::Rig;
using fixed_test::X;

constexpr uint64_t kPC = 0x10000;
// The four bits of CR field 0, which is the top nibble of CR.
constexpr uint32_t CR0_LT = 0x80000000u, CR0_GT = 0x40000000u, CR0_EQ = 0x20000000u, CR0_SO = 0x10000000u;
constexpr uint64_t XER_SO_BIT = 0x80000000ull, XER_CA_BIT = 0x20000000ull, XER_OC_BIT = 0x10000000ull;

// The Part's edge cases: one instruction on rS (r4) and rB (r5), into r3.
TEST(FixedLogical, PartEdgeCases) {
  Rig rig;
  struct Row {
    const char* what;
    uint32_t word;
    // Address width of the thread. It decides how a record form sets CR0: the result
    // 0x0000000100000000 is greater than zero at 64 bits, but equal at 32 because its low word is
    // 0.
    int width;
    uint64_t rs, rb;
    uint64_t want_ra;
    // CA is set when a negative value loses a 1 bit in the shift. So 0x80000001 shifted by 1 sets
    // it and 0x80000000 shifted by 1 does not, though both give the same result.
    int want_ca;      // -1: CA not looked at
    uint32_t want_cr0;  // 0: CR0 not looked at
  } rows[] = {
      // rlwinm 3,4,0,31,0: the wrapped mask covers the whole high word.
      {"rlwinm wrap", (21u << 26) | (4 << 21) | (3 << 16) | (0 << 11) | (31 << 6) | (0 << 1), 64, 0x00000000FFFFFFFF,
       0, 0xFFFFFFFF80000001ull, -1, 0},
      {"slw 32", X(24, 4, 3, 5), 64, 1, 32, 0, -1, 0},
      {"slw 31", X(24, 4, 3, 5), 64, 1, 31, 0x80000000ull, -1, 0},
      {"srawi 0x80000001,1", X(824, 4, 3, 1), 64, 0x80000001, 0, 0xFFFFFFFFC0000000ull, 1, 0},
      {"srawi 0x80000000,1", X(824, 4, 3, 1), 64, 0x80000000, 0, 0xFFFFFFFFC0000000ull, 0, 0},
      {"srawi 0x7FFFFFFF,4", X(824, 4, 3, 4), 64, 0x7FFFFFFF, 0, 0x07FFFFFF, 0, 0},
      {"sraw negative by 0x20", X(792, 4, 3, 5), 64, 0x12345678F0000000ull, 0x20, ~0ull, 1, 0},
      {"sraw positive by 0x20", X(792, 4, 3, 5), 64, 0xFFFFFFFF70000000ull, 0x20, 0, 0, 0},
      {"srad min by 64", X(794, 4, 3, 5), 64, 0x8000000000000000ull, 64, ~0ull, 1, 0},
      {"srad min+1 by 1", X(794, 4, 3, 5), 64, 0x8000000000000001ull, 1, 0xC000000000000000ull, 1, 0},
      {"cntlzw 0", X(26, 4, 3, 0), 64, 0, 0, 32, -1, 0},
      {"cntlzw ignores high word", X(26, 4, 3, 0), 64, 0xFFFFFFFF00000001ull, 0, 31, -1, 0},
      {"cntlzd 0", X(58, 4, 3, 0), 64, 0, 0, 64, -1, 0},
      {"and. 64-bit GT", X(28, 4, 3, 5, 1), 64, 0x0000000300000000ull, 0x0000000100000001ull, 0x0000000100000000ull,
       -1, CR0_GT},
      {"and. 32-bit EQ", X(28, 4, 3, 5, 1), 32, 0x0000000300000000ull, 0x0000000100000001ull, 0x0000000100000000ull,
       -1, CR0_EQ},
      {"popcntb", X(122, 4, 3, 0), 64, 0xFF00030180000000ull, 0, 0x0800020101000000ull, -1, 0},
      {"cmpb", X(508, 4, 3, 5), 64, 0x1122334455667788ull, 0x1100330055007700ull, 0xFF00FF00FF00FF00ull, -1, 0},
      {"cmpb equal", X(508, 4, 3, 5), 64, 0x0123456789ABCDEFull, 0x0123456789ABCDEFull, ~0ull, -1, 0},
  };
  // Without this option popcntb is illegal and its row would stop the test.
  rig.option(PROC_OPT_POPCNTB, true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rig.mode(row.width);
    // The marker in r3 shows that the instruction wrote the whole register, even where the result
    // is 0.
    rig.gpr(3) = 0x5555555555555555ull;
    rig.gpr(4) = row.rs;
    rig.gpr(5) = row.rb;
    // CA starts clear, so a set CA after the run was put there by the instruction.
    rig.thread()->XER.value = 0;
    rig.thread()->CR.value = 0;
    ASSERT_EQ(rig.run(row.word, kPC), 1);
    EXPECT_EQ(rig.gpr(3), row.want_ra);
    if (row.want_ca >= 0) {
      EXPECT_EQ((rig.thread()->XER.value & XER_CA_BIT) != 0, row.want_ca == 1);
    }
    if (row.want_cr0) {
      EXPECT_EQ(rig.thread()->CR.value & 0xF0000000u, row.want_cr0);
    }
    EXPECT_EQ(rig.thread()->PC.value, kPC + 4);
  }
}

// CR0 of a record form takes SO from XER and leaves the other fields alone.
TEST(FixedLogical, RecordFormCopiesSummaryOverflow) {
  Rig rig;
  rig.mode(64);
  rig.gpr(4) = ~0ull;
  rig.gpr(5) = 0;
  // The result is all ones and therefore negative, so LT and the copied SO make 9 in field 0. The
  // seven digits ABCDEF1 behind it stay, and the full value is 0x9ABCDEF1.
  rig.thread()->XER.value = XER_SO_BIT;
  rig.thread()->CR.value = 0x0ABCDEF1u;
  ASSERT_EQ(rig.run(X(444, 4, 3, 5, 1), kPC), 1);  // or. 3,4,5
  EXPECT_EQ(rig.thread()->CR.value, CR0_LT | CR0_SO | 0x0ABCDEF1u);
}

TEST(FixedLogical, AlgebraicShiftOffsetCarryOption) {
  Rig rig;
  rig.option(PROC_OPT_XER_OC_BEHAVIOR, true);
  const struct {
    bool force_zero;
    bool want_oc;
  } rows[] = {{false, true}, {true, false}};
  for (const auto& row : rows) {
    rig.option(PROC_OPT_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO, row.force_zero);
    rig.mode(64);
    rig.gpr(4) = 0x80000001;
    // OC starts set and CA clear. The shift drops a 1 from a negative value, so CA must become set
    // in both rows, while OC may be cleared just where the option forces it to zero.
    rig.thread()->XER.value = XER_OC_BIT;
    ASSERT_EQ(rig.run(X(824, 4, 3, 1), kPC), 1);  // srawi 3,4,1
    EXPECT_TRUE(rig.thread()->XER.value & XER_CA_BIT);
    EXPECT_EQ((rig.thread()->XER.value & XER_OC_BIT) != 0, row.want_oc) << row.force_zero;
  }
}

TEST(FixedLogical, PopcntbIsIllegalWithoutTheOption) {
  Rig rig;
  rig.option(PROC_OPT_POPCNTB, false);
  rig.mode(64);
  rig.gpr(3) = 0x1234;
  rig.gpr(4) = ~0ull;
  IOPDesc* r = rig.prepare(X(122, 4, 3, 0), kPC);
  // The counters may be absent here, so the check of the count is made only when they exist.
  const uint64_t alu_before = rig.thread()->stats ? rig.thread()->stats->slot[PPCSTAT_ALU_OPS] : 0;
  // An illegal instruction returns 0 with an exception pending. It writes no result, takes no PC
  // step and does not count as an ALU operation.
  EXPECT_EQ(r->info->semantic(r), 0);
  EXPECT_EQ(rig.gpr(3), 0x1234u);
  EXPECT_EQ(rig.thread()->PC.value, kPC);
  EXPECT_NE(r->pending_exceptions, nullptr);
  if (rig.thread()->stats) {
    EXPECT_EQ(rig.thread()->stats->slot[PPCSTAT_ALU_OPS], alu_before);
  }
  Exception_DiscardPending(r, 0);
}

// Every counted routine counts one ALU operation.
TEST(FixedLogical, CountsOneAluOperation) {
  Rig rig;
  ASSERT_NE(rig.thread()->stats, nullptr);
  rig.mode(64);
  // The last word is the preferred no-op, ori 0,0,0. It counts as an ALU operation like the
  // others.
  for (uint32_t word : {X(28, 4, 3, 5), X(24, 4, 3, 5), X(824, 4, 3, 1), D(24, 4, 3, 1) /* ori */, 0x60000000u}) {
    const uint64_t before = rig.thread()->stats->slot[PPCSTAT_ALU_OPS];
    ASSERT_EQ(rig.run(word, kPC), 1);
    EXPECT_EQ(rig.thread()->stats->slot[PPCSTAT_ALU_OPS], before + 1) << std::hex << word;
  }
}

// Register reads show as "gpr[n] -> ..." lines under the GPR flag.
int Reads_Of(const std::string& text, int reg) {
  // The closing bracket keeps register 1 from matching gpr[10], and the arrow to the right leaves
  // out the lines for writes.
  const std::string pattern = "gpr[" + std::to_string(reg) + "] ->";
  int n = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++n;
  return n;
}

TEST(FixedLogical, KnownNopsReadNothing) {
  Rig rig;
  rig.mode(64);
  const struct {
    const char* what;
    ProcessorOptionIndex option;
    uint32_t word;
    int reg;
  } rows[] = {
      {"ori 0,0,0", PROC_OPT_KNOW_ORI_NOP, D(24, 0, 0, 0), 0},
      {"nop", PROC_OPT_KNOW_ORI_NOP, 0x60000000u, 0},
      {"or 5,5,5", PROC_OPT_KNOW_OR_NOP, X(444, 5, 5, 5), 5},
  };
  for (const auto& row : rows) {
    for (bool on : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (on ? " known" : " plain"));
      rig.option(row.option, on);
      // A new capture for each pass, so that reads traced in an earlier pass are not found again.
      MessageCapture messages;
      Flags flags({DEBUG_GPR});
      ASSERT_EQ(rig.run(row.word, kPC), 1);
      // When the processor knows the no-op, the source register must not be read at all; otherwise
      // at least one read must show in the trace. The PC moves on in both cases.
      EXPECT_EQ(Reads_Of(messages.text(), row.reg) > 0, !on) << messages.text();
      EXPECT_EQ(rig.thread()->PC.value, kPC + 4);
    }
  }
}

// A trigger procedure that keeps its argument in a Tcl variable.
class NoopTrigger {
 public:
  explicit NoopTrigger(Tcl_Interp* interp) : interp_(interp) {
    // The Tcl variable is global and outlives the object, so it is emptied here. The procedure
    // appends all arguments of a call as one list element, which is why one call with one list
    // argument reads back with two pairs of braces.
    Tcl_Eval(interp_, "set ::fx_noop {}; proc fx_noop_proc {args} { lappend ::fx_noop $args }");
    // An expectation and not an assertion, because the fatal form needs a function that returns
    // void and cannot be used in a constructor.
    EXPECT_EQ(Assoc_Trigger_Set("NOOP", "fx_noop_proc"), 1);
  }
  // The trigger is registered outside the object. Left in place, it would still be called by later
  // tests.
  ~NoopTrigger() { Assoc_Trigger_Clear("NOOP"); }
  std::string calls() const { return Tcl_GetVar(interp_, "::fx_noop", TCL_GLOBAL_ONLY); }

 private:
  // Borrowed from the simulator and not released here.
  Tcl_Interp* interp_;
};

TEST(FixedLogical, NoopTriggerOfOrTenToThirty) {
  Rig rig;
  rig.mode(64);
  NoopTrigger trigger(Sim_Globals.interp);
  ASSERT_EQ(rig.run(X(444, 31, 31, 31), kPC), 1);  // or 31,31,31: outside the range
  EXPECT_EQ(trigger.calls(), "");
  ASSERT_EQ(rig.run(X(444, 10, 10, 10), kPC), 1);  // or 10,10,10
  // The list names the machine position, the PC of the instruction and the register number. Since
  // it stands alone, the earlier or 31,31,31 has added no call.
  EXPECT_EQ(trigger.calls(), "{{sim fx mcm 0 cpu 0 thread 0 pc 0x0000000000010000 reg 10}}");
}

TEST(FixedLogical, NoopTriggerIsDeferredWhileReplaying) {
  Rig rig;
  rig.mode(64);
  NoopTrigger trigger(Sim_Globals.interp);
  IOPDesc* r = rig.prepare(X(444, 20, 20, 20), kPC);
  // While the record is replaying, the event must not reach the Tcl procedure. It is noted in
  // trigger_flags instead, so the test looks for the flag and for an empty call list.
  r->replay = 1;
  r->trigger_flags = 0;
  EXPECT_EQ(fx_or(r), 1);
  r->replay = 0;
  EXPECT_EQ(r->trigger_flags & IOP_DEFER_EVENT, IOP_DEFER_EVENT);
  EXPECT_EQ(trigger.calls(), "");
  r->trigger_flags = 0;
}

// or 1,1,1 on a two-thread processor sets the priority and still copies r1.
TEST(FixedLogical, OrPriorityHintOnTwoThreads) {
  Rig rig(Keys{{"processor/number_of_threads", "2"}});
  ASSERT_GE(rig.cpu()->thread_count, 2);
  ThreadState* t = rig.thread();
  // The thread state is set by hand: 64-bit mode with the hypervisor bit, and an address width
  // that agrees with it.
  t->MSR.value = MSR_SF | MSR_HV;
  t->address_width = 64;
  // Starts at a value other than 1, so that the change made by the hint can be seen.
  t->set_priority = 3;
  MessageCapture messages;
  Flags flags({DEBUG_GPR});
  ASSERT_EQ(rig.run(X(444, 1, 1, 1), kPC), 1);
  EXPECT_EQ(t->set_priority, 1);
  EXPECT_TRUE(messages.contains("gpr[1] <- ")) << messages.text();
}

// With rename slots the operands come from the source slots and the result
// goes to the rA destination slot; the thread's registers stay as they are.
TEST(FixedLogical, RenamedRecordUsesTheSlots) {
  Rig rig;
  rig.mode(64);
  rig.gpr(3) = 0x33;
  // The thread's registers hold other values than the slots. Reading them by mistake would give
  // 0x44 ^ 0x55 = 0x11 instead of 0xFF00.
  rig.gpr(4) = 0x44;
  rig.gpr(5) = 0x55;
  IOPDesc* r = rig.prepare(X(316, 4, 3, 5), kPC);  // xor 3,4,5
  r->rename_slots = 1;
  // Marks just the two operands xor needs as delivered. Reading a source without its mark is an
  // internal error of the core.
  r->src_valid = IOP_SRC_RS | IOP_SRC_RB;
  r->src_rs = 0xF0F0;
  r->src_rb = 0x0FF0;
  r->dst_ra.has = 1;
  r->op_tag = 77;
  EXPECT_EQ(fx_xor(r), 1);
  r->rename_slots = 0;
  EXPECT_EQ(r->dst_ra.value, 0xFF00u);
  EXPECT_EQ(rig.gpr(3), 0x33u);
}

// A renamed record's registers: the plain case tags its result and tells
// the core of it; a GPR trace, a source not yet read and a destination
// without a rename slot keep what the full accessors do (the trace lines,
// the core's internal errors).
IOPRenameDest* g_announced = nullptr;
// Kept beside the slot so that a test can check both arguments of the hook. Both pointers are
// reset before each run.
void* g_announced_scoreboard = nullptr;
void Announce(IOPRenameDest* slot, void* scoreboard) {
  g_announced = slot;
  g_announced_scoreboard = scoreboard;
}
[[noreturn]] void ThrowInternalError(IOPDesc*, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  // Throwing leaves the semantic at the point of the error, so nothing after it runs, and the text
  // can be compared with the expected message.
  throw std::runtime_error(text);
}

// The core's hooks of the test for the life of the object (set once the
// machine, which fills them, is made).
class CoreHooks {
 public:
  // The whole hook table is saved, although two entries are replaced, and the destructor puts all
  // of it back.
  CoreHooks() : saved_(Processor_Hooks.cycle_core) {
    Processor_Hooks.cycle_core.gpr_written = Announce;
    Processor_Hooks.cycle_core.internal_error = ThrowInternalError;
  }
  ~CoreHooks() { Processor_Hooks.cycle_core = saved_; }
  // A copy would restore the saved table a second time, at the end of its own life, so copying is
  // ruled out.
  CoreHooks(const CoreHooks&) = delete;
  CoreHooks& operator=(const CoreHooks&) = delete;

 private:
  ProcessorCycleCoreHooks saved_;
};

TEST(FixedLogical, RenamedRecordKeepsTraceAndChecks) {
  const struct {
    const char* what;
    bool trace;
    // Source operands marked as read. Leaving one out must produce the error for exactly that
    // operand.
    uint32_t delivered;
    // Whether rA has a destination slot; 0 must produce the error on the write.
    uint32_t renamed;
    const char* error;
  } rows[] = {
      {"plain", false, IOP_SRC_RS | IOP_SRC_RB, 1, ""},
      {"traced", true, IOP_SRC_RS | IOP_SRC_RB, 1, ""},
      {"rS not read", false, IOP_SRC_RB, 1, "reading to un-read GRS-4\n"},
      {"rB not read", false, IOP_SRC_RS, 1, "reading to un-read GRB-5\n"},
      {"rA not renamed", false, IOP_SRC_RS | IOP_SRC_RB, 0, "writing to un-renamed GPR-3\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig;
    // Must come after the rig, because building the machine fills the hook table and would
    // overwrite the test's entries. It is also destroyed first, which restores the table while the
    // machine still exists.
    CoreHooks hooks;
    rig.mode(64);
    rig.gpr(3) = 0x33;
    IOPDesc* r = rig.prepare(X(316, 4, 3, 5), kPC);  // xor 3,4,5
    // Serves as an address to compare with; its value does not matter.
    int scoreboard = 0;
    r->rename_slots = 1;
    r->src_valid = row.delivered;
    r->src_rs = 0xF0F0;
    r->src_rb = 0x0FF0;
    r->dst_ra.has = row.renamed;
    r->dst_ra.scoreboard = &scoreboard;
    r->op_tag = 77;
    g_announced = nullptr;
    g_announced_scoreboard = nullptr;
    MessageCapture messages;
    std::string error;
    {
      // A braced list cannot be an operand of the conditional operator, so both branches spell out
      // the list type.
      Flags flags(row.trace ? std::initializer_list<int>{DEBUG_GPR} : std::initializer_list<int>{});
      try {
        fx_xor(r);
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    }
    // Stands after the catch, so it runs for the rows that end in an error too.
    r->rename_slots = 0;
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(rig.gpr(3), 0x33u);
    if (row.trace) {
      EXPECT_TRUE(messages.contains("gpr[4] -> 0x000000000000F0F0")) << messages.text();
      EXPECT_TRUE(messages.contains("gpr[3] <- 0x000000000000FF00")) << messages.text();
    } else {
      EXPECT_FALSE(messages.contains("gpr[")) << messages.text();
    }
    // In the error rows the semantic was left early, so there is no result, tag or announcement to
    // check.
    if (!error.empty()) continue;
    EXPECT_EQ(r->dst_ra.value, 0xFF00u);
    // The result carries the tag of the operation that produced it, here the op_tag set above.
    EXPECT_EQ(r->dst_ra.tag, 77u);
    EXPECT_EQ(g_announced, &r->dst_ra);
    EXPECT_EQ(g_announced_scoreboard, &scoreboard);
  }
}

// Only xori 0,0,0 asks for the guest halt; it still computes rA.
TEST(FixedLogical, XoriZeroAsksForTheHalt) {
  Rig rig;
  rig.mode(64);
  const int enabled = BogusHalt_IsEnabled();
  // Halting is switched off, so the request is seen as a traced message. The old setting is put
  // back at the end of the test.
  BogusHalt_SetEnabled(0);
  const struct {
    uint32_t word;
    bool halts;
  } rows[] = {
      {D(26, 0, 0, 0), true},
      {D(26, 0, 0, 1), false},
      {D(26, 0, 1, 0), false},
      {D(26, 1, 0, 0), false},
  };
  for (const auto& row : rows) {
    // Some rows write r0 or r1, so both are set again each time. The order of the rows matters as
    // well: the check after the loop relies on the last one having copied r1 into r0.
    rig.gpr(0) = 0x70;
    rig.gpr(1) = 0x71;
    MessageCapture messages;
    Flags flags({DEBUG_BOGUSHALT});
    ASSERT_EQ(rig.run(row.word, kPC), 1);
    EXPECT_EQ(messages.contains("BogusHalt attempted"), row.halts) << std::hex << row.word << messages.text();
    EXPECT_EQ(rig.thread()->PC.value, kPC + 4);
  }
  EXPECT_EQ(rig.gpr(0), 0x71u);  // xori 0,1,0 wrote r1 ^ 0 into r0
  BogusHalt_SetEnabled(enabled);
}

TEST(FixedLogical, InternalOperations) {
  Rig rig;
  rig.mode(64);
  // andi/andis: no CR0, no count, no PC step.
  rig.thread()->CR.value = 0x12345678;
  rig.gpr(4) = 0xFFFFFFFFFFFFFFFFull;
  // The immediate has its top bit set and the source is all ones, so the result shows a
  // zero-extended immediate: 0x8001, and 0x80010000 for the shifted form.
  IOPDesc* r = rig.prepare(D(28, 4, 3, 0x8001), kPC);
  EXPECT_EQ(semantic_andi(r), 1);
  EXPECT_EQ(rig.gpr(3), 0x8001u);
  r = rig.prepare(D(29, 4, 3, 0x8001), kPC);
  EXPECT_EQ(semantic_andis(r), 1);
  EXPECT_EQ(rig.gpr(3), 0x80010000u);
  // The ordinary record forms would have set CR0 for these results; the internal ones leave CR and
  // the PC alone.
  EXPECT_EQ(rig.thread()->CR.value, 0x12345678u);
  EXPECT_EQ(rig.thread()->PC.value, kPC);
}

// rlwimi split in two through the scratch register, in rename slots.
TEST(FixedLogical, RlwimiInTwoSteps) {
  Rig rig;
  rig.mode(64);
  const uint32_t word = (20u << 26) | (4 << 21) | (3 << 16) | (8 << 11) | (16 << 6) | (23 << 1);  // rlwimi 3,4,8,16,23
  IOPDesc* r = rig.prepare(word, kPC);
  r->rename_slots = 1;
  r->src_valid = IOP_SRC_RS;
  r->src_rs = 0x00000000AABBCCDDull;
  r->dst_ra.has = 1;
  // Rotating 0xAABBCCDD left by 8 gives 0xBBCCDDAA, and the mask for bits 16 to 23 keeps
  // 0x0000DD00. The old rA is not needed yet, so just rS is marked as delivered.
  EXPECT_EQ(micro_rlwimi_rotate(r), 1);
  const uint64_t rotated = r->dst_ra.value;
  EXPECT_EQ(rotated, 0x0000DD00ull);
  // The merge reads the rotated value (scratch register 32) as its data.
  r->src_valid = IOP_SRC_RA | IOP_SRC_RS;
  r->src_ra = 0x1111111111111111ull;
  r->src_rs = rotated;
  // The merge puts the masked byte into the old rA: the low word 0x11111111 becomes 0x1111DD11,
  // and the high word stays.
  EXPECT_EQ(semantic_wi(r), 1);
  r->rename_slots = 0;
  EXPECT_EQ(r->dst_ra.value, 0x111111111111DD11ull);
}

TEST(FixedLogical, ByteParity) {
  Rig rig;
  rig.mode(64);
  const struct {
    uint64_t rs;
    // prtyd gives one parity for all eight bytes, prtyw one for each word in the lowest bit of
    // that word. With 0x0100000001000000 each word has one low bit set, so prtyw gives 1 twice,
    // while the two cancel out for prtyd.
    uint64_t prtyd, prtyw;
  } rows[] = {
      {0, 0, 0},
      {0x0000000000000001ull, 1, 1},
      {0x0100000000000000ull, 1, 0x100000000ull},
      {0x0101010101010101ull, 0, 0},
      {0x0100000001000000ull, 0, 0x100000001ull},
      {0xFEFEFEFEFEFEFEFEull, 0, 0},
      {0x0000000100000000ull, 1, 0x100000000ull},
  };
  for (const auto& row : rows) {
    rig.gpr(4) = row.rs;
    IOPDesc* r = rig.prepare((31u << 26) | (4 << 21) | (3 << 16) | (186 << 1), kPC);
    // The routines are called directly, without going through the semantic chosen by the decoder.
    EXPECT_EQ(fx_prtyd(r), 1);
    EXPECT_EQ(rig.gpr(3), row.prtyd) << std::hex << row.rs;
    r = rig.prepare((31u << 26) | (4 << 21) | (3 << 16) | (154 << 1), kPC);
    EXPECT_EQ(fx_prtyw(r), 1);
    EXPECT_EQ(rig.gpr(3), row.prtyw) << std::hex << row.rs;
  }
}

}  // namespace
