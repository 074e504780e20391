// The frame every vector routine shares, through the routines themselves on
// a machine's thread: the availability check over every vector record of
// the table (and the data-stream touches that skip it), VSCR and its moves,
// the sticky SAT, the PC step in 32-bit mode, the instruction-mix counts, and
// the traces of the GPR and VMX debug flags.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/registers/reg_trigger.h"
#include "common/tcl/core/triggers.h"
#include "common/utils/cmdline_options.h"
#include "common/utils/tracked_alloc.h"
#include "tests/unit/vmx/vmx_test_support.h"

namespace {

using namespace vmx_test;

// One word for each vector record of the table: the whole VX/VA/VC space of
// primary opcode 4 and the X-form space of opcode 31 (with bit 6 set and
// clear: dstt, dststt and dssall differ from their plain forms there).
std::map<int, uint32_t> VectorRecords(const ThreadState* t) {
  // Keyed by record index. Many words decode to the same record, and the first one found stands
  // for it.
  std::map<int, uint32_t> words;
  auto look = [&](uint32_t word) {
    const InstrInfo* info = Decoder_Slot(t->processor->instruction_table, 0, word);
    // An empty slot gives null, and records without the vector class are passed over.
    if (info && (info->class_bits & INSTR_CLASS_VECTOR) && !words.count(info->index)) words[info->index] = word;
  };
  // Eleven low bits cover the longest extended opcode. In the VA forms the upper five of them are
  // an operand, so the same record turns up again and again.
  for (uint32_t low = 0; low < 2048; ++low) look(VX(0, 1, 2, 3) | low);
  // Target fields 1 and 17 differ in their top bit alone, which is bit 6 of the instruction.
  for (uint32_t xo = 0; xo < 1024; ++xo)
    for (uint32_t t_field : {1u, 17u}) look(VLS(xo, t_field, 2, 3));
  return words;
}

// A search from the end that may start only at position 0 is a test for a prefix; it matches dst,
// dstt, dstst and dststt, and dss and dssall.
bool IsDataStream(const char* name) {
  return std::string(name).rfind("dst", 0) == 0 || std::string(name).rfind("dss", 0) == 0;
}

// The instruction-mix slots of the vector rows and the misaligned-access rule.
constexpr int kMixSlots[] = {PPCSTAT_VMX32_OPS,    PPCSTAT_VMX32_FP_OPS,     PPCSTAT_VMX32_FP_FMA,
                             PPCSTAT_VMX32_LOADS,  PPCSTAT_VMX32_STORES,     PPCSTAT_MISALIGNED_LOADS,
                             PPCSTAT_MISALIGNED_STORES};
// A snapshot in the order of kMixSlots, so element 0 is the plain vector operation count.
std::vector<uint64_t> Mix(const Rig& rig) {
  std::vector<uint64_t> out;
  for (int slot : kMixSlots) out.push_back(rig.stat(slot));
  return out;
}

TEST(VmxFrame, EveryVectorRecordTakesVmxUnavailableWithMsrVecClearExceptTheDataStreams) {
  Rig rig;
  const std::map<int, uint32_t> records = VectorRecords(rig.thread());
  // The exact count keeps the loop below from passing on an empty or shortened list.
  EXPECT_EQ(records.size(), 183u);
  std::set<std::string> streams;
  ThreadState* t = rig.thread();
  Rig& fresh = rig;
  for (const auto& [index, word] : records) {
    // One rig serves all the records, so the state is set again each time round and no record sees
    // what the last one left behind.
    t->MSR.value &= ~uint64_t{MSR_VMX};
    // Register n holds byte n repeated in its first half, 0x0505... for register 5, so a write to
    // the wrong register shows as well.
    for (int n = 0; n < 32; ++n) fresh.set_vr(n, V{0x0101010101010101ull * n, ~0x0101010101010101ull * n});
    fresh.vscr() = VSCR_NJ | VSCR_SAT;
    fresh.cr() = 0x12345678;
    // As base and index these give kArea + 0x13, in the second quadword of the area, so a vector
    // store would land inside the 32 bytes checked at the end.
    fresh.gpr(2) = kArea;
    fresh.gpr(3) = 0x13;
    // The counters run on from record to record, so they are compared with a snapshot from just
    // before the instruction.
    const std::vector<uint64_t> mix = Mix(fresh);
    const int status = fresh.exec(word);
    // The name comes from the thread's current instruction, so it can be read only after the word
    // has run.
    const char* name = t->iop->info->name;
    SCOPED_TRACE(name);
    if (IsDataStream(name)) {
      streams.insert(name);
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(fresh.nothing_pending());
      EXPECT_EQ(fresh.pc(), kPC + 4);
      // A touch still counts as one vector operation even though the vector unit is switched off.
      EXPECT_EQ(fresh.stat(PPCSTAT_VMX32_OPS), mix[0] + 1);
      continue;
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fresh.pending_kind(INTERRUPT_VMX_UNAVAILABLE));
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    for (int n = 0; n < 32; ++n) EXPECT_EQ(fresh.vr(n), (V{0x0101010101010101ull * n, ~0x0101010101010101ull * n}));
    EXPECT_EQ(fresh.vscr(), VSCR_NJ | VSCR_SAT);
    EXPECT_EQ(fresh.cr(), 0x12345678u);
    // The PC stays on the instruction, so it can be run again once the unit is available.
    EXPECT_EQ(fresh.pc(), kPC);
    EXPECT_EQ(Mix(fresh), mix);
    EXPECT_EQ(fresh.peek(kArea, 32), Bytes(32, 0));
  }
  // The full set is compared, so a touch that is missing, or another record whose name passes the
  // prefix test, would fail here.
  EXPECT_EQ(streams, (std::set<std::string>{"dss", "dssall", "dst", "dstst", "dststt", "dstt"}));
}

// GPR read triggers as Tcl procedures that count their calls.
class GprReadTrigger {
 public:
  GprReadTrigger(ThreadState* t, int reg) : slot_(&t->GPR[reg]) {
    record_ = static_cast<Reg_Trigger_Desc*>(
        Tracked_Calloc(sizeof(Reg_Trigger_Desc), sizeof(Reg_Trigger_Desc), "Reg_Trigger_Desc", __FILE__, __LINE__));
    std::snprintf(record_->name, sizeof record_->name, "r%d", reg);
    Reg_Trigger_Read(record_, Reg_Trigger_List_Append(&record_->read_all), "gpr_read");
    slot_->trigger = record_;
    // The procedure takes any number of arguments, because only the number of calls matters.
    Tcl_Eval(Sim_Globals.interp, "set ::reads 0; proc gpr_read {args} {incr ::reads}");
  }
  ~GprReadTrigger() {
    // Unhook before freeing, so the register never points at a freed record.
    slot_->trigger = nullptr;
    Reg_Trigger_Desc_Free(record_);
  }
  int reads() const { return std::stoi(Tcl_GetVar(Sim_Globals.interp, "::reads", TCL_GLOBAL_ONLY)); }

 private:
  Reg64* slot_;
  Reg_Trigger_Desc* record_;
};

TEST(VmxFrame, LvslAndLvsrReadTheirGprsBeforeTheUnavailableInterrupt) {
  for (uint32_t xo : {uint32_t{XO_LVSL}, uint32_t{XO_LVSR}}) {
    SCOPED_TRACE(xo);
    Rig rig;
    rig.thread()->MSR.value &= ~uint64_t{MSR_VMX};
    rig.gpr(3) = 0x1000;
    rig.gpr(4) = 0x3;
    rig.set_vr(1, Splat(0x5A5A5A5A));
    // The trigger sits on rB, the second register read, so its count shows that the reads were
    // finished although the instruction then took the interrupt.
    GprReadTrigger trigger(rig.thread(), 4);
    MessageCapture messages(MessageCapture::Form::Console);
    Flags flags({DEBUG_GPR});
    EXPECT_EQ(rig.exec(VLS(xo, 1, 3, 4)), 0);
    EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_UNAVAILABLE));
    EXPECT_EQ(trigger.reads(), 1);
    // The order of events is judged by where each trace line stands in the captured text.
    const std::string text = messages.text();
    const size_t ra = text.find("gpr[3] -> 0x0000000000001000"), rb = text.find("gpr[4] -> 0x0000000000000003"),
                 msr = text.find("MSR -> ");
    ASSERT_NE(ra, std::string::npos) << text;
    ASSERT_NE(rb, std::string::npos) << text;
    EXPECT_LT(ra, rb);  // rA first, then rB
    EXPECT_LT(rb, msr);
    // The target keeps its old value, since the interrupt comes before the result is written.
    EXPECT_EQ(rig.vr(1), Splat(0x5A5A5A5A));
  }
}

TEST(VmxFrame, LvslAndLvsrByteTables) {
  struct Case {
    uint32_t xo;
    uint64_t sum;
    V expected;
  } cases[] = {
      {XO_LVSL, 0x1000, V{0x0001020304050607ull, 0x08090A0B0C0D0E0Full}},
      {XO_LVSL, 0xF, V{0x0F10111213141516ull, 0x1718191A1B1C1D1Eull}},
      {XO_LVSR, 0x1000, V{0x1011121314151617ull, 0x18191A1B1C1D1E1Full}},
      {XO_LVSR, 0x3, V{0x0D0E0F1011121314ull, 0x15161718191A1B1Cull}},
      // rA + rB carries out of 64 bits: only the low four bits count.
      {XO_LVSR, 0xFFFFFFFFFFFFFFFFull + 0x4, V{0x0D0E0F1011121314ull, 0x15161718191A1B1Cull}},
  };
  // With s as the low four bits of the sum, lvsl gives the bytes s to s + 15 and lvsr the bytes 16
  // - s to 31 - s. For s = 3, lvsr starts at 0x0D and ends at 0x1C.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    Rig rig;
    rig.gpr(3) = 0xFFFFFFFFFFFFFFFFull;
    // rA is all ones, so rB works out as the sum plus 1, and every case carries out of 64 bits:
    // for a sum of 3, rB is 4 and the addition wraps back to 3.
    rig.gpr(4) = c.sum - 0xFFFFFFFFFFFFFFFFull;
    ASSERT_EQ(rig.exec(VLS(c.xo, 1, 3, 4)), 1);
    EXPECT_EQ(rig.vr(1), c.expected);
    EXPECT_EQ(rig.stat(PPCSTAT_VMX32_OPS), 1u);
  }
}

// ---------------------------------------------------------------------------
// VSCR.

TEST(VmxVscr, MtvscrKeepsNjAndSatOnlyAndMfvscrShowsThemInWordThree) {
  Rig rig;
  rig.set_vr(2, Splat(0xFFFFFFFF));
  ASSERT_EQ(rig.exec(VX(XO_MTVSCR, 0, 0, 2)), 1);
  // Of 32 set bits two survive, NJ at 0x10000 and SAT at 1.
  EXPECT_EQ(rig.vscr(), 0x00010001u);
  // The old contents show that mfvscr clears words 0 to 2 instead of leaving them.
  rig.set_vr(1, Splat(0x77777777));
  ASSERT_EQ(rig.exec(VX(XO_MFVSCR, 1, 0, 0)), 1);
  EXPECT_EQ(rig.vr(1), W(0, 0, 0, 0x00010001));
  // Only word 3 is read.
  rig.set_vr(2, W(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0));
  ASSERT_EQ(rig.exec(VX(XO_MTVSCR, 0, 0, 2)), 1);
  EXPECT_EQ(rig.vscr(), 0u);
  EXPECT_EQ(rig.stat(PPCSTAT_VMX32_OPS), 3u);
}

TEST(VmxVscr, TheWritableMaskRemovesBitsFromEveryWrite) {
  Rig rig;
  // The mask belongs to the register's descriptor, not to its value, so it is saved here and put
  // back at the end. The checks in between are of the kind that carries on after a failure,
  // because leaving early would skip the restore.
  reg_desc_table_entry* desc = rig.thread()->VSCR.entry->desc;
  const uint64_t saved = desc->mask;
  desc->mask = VSCR_NJ;  // a processor without SAT
  rig.set_vr(2, Splat(0xFFFFFFFF));
  EXPECT_EQ(rig.exec(VX(XO_MTVSCR, 0, 0, 2)), 1);
  EXPECT_EQ(rig.vscr(), VSCR_NJ);
  // 0x7FFFFFFF doubled is out of range, so the result is clamped, but the mask takes SAT out of
  // the write to VSCR.
  rig.set_vr(3, Splat(0x7FFFFFFF));
  EXPECT_EQ(rig.exec(VX(XO_VADDSWS, 1, 3, 3)), 1);  // clamps
  EXPECT_EQ(rig.vr(1), Splat(0x7FFFFFFF));
  EXPECT_EQ(rig.vscr(), VSCR_NJ);
  desc->mask = saved;
}

TEST(VmxVscr, SatIsSetByAClampAndNeverCleared) {
  // One element is enough: in the first case only word 0 overflows. In the vsumsws case the exact
  // sum is 6442450940; kept to 32 bits it would be 0x7FFFFFFC, which looks in range, so the sum
  // has to be formed wider than a word.
  struct Case {
    const char* name;
    uint32_t word;
    V a, b;
    uint32_t vscr_in, vscr_out;
  } cases[] = {
      {"vaddsws clamps", VX(XO_VADDSWS, 1, 2, 3), Splat(0x7FFFFFFF), W(1, 0, 0, 0), VSCR_NJ, VSCR_NJ | VSCR_SAT},
      {"vaddsws no clamp, SAT clear", VX(XO_VADDSWS, 1, 2, 3), Splat(1), Splat(2), VSCR_NJ, VSCR_NJ},
      {"vaddsws no clamp, SAT set", VX(XO_VADDSWS, 1, 2, 3), Splat(1), Splat(2), VSCR_SAT, VSCR_SAT},
      {"vaddubs no clamp, SAT set", VX(XO_VADDUBS, 1, 2, 3), Splat(0x01010101), Splat(0x02020202), VSCR_SAT,
       VSCR_SAT},
      {"vsumsws exact sum above the range", VX(XO_VSUMSWS, 1, 2, 3), W(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000),
       W(0, 0, 0, 0x7FFFFFFF), 0, VSCR_SAT},
      {"vctsxs of 1.0, SAT set", VX(XO_VCTSXS, 1, 0, 3), Splat(0), Splat(0x3F800000), VSCR_SAT, VSCR_SAT},
      {"mfvscr leaves it", VX(XO_MFVSCR, 1, 0, 0), Splat(0), Splat(0), VSCR_SAT, VSCR_SAT},
      // The conversions' edges, each element alike: 2^31 saturates, -2^31
      // does not; -1.0 truncates to -1, below the unsigned range, while
      // (-1.0, -0] gives 0 without SAT; a NaN gives 0 without SAT.
      {"vctsxs 2^31", VX(XO_VCTSXS, 1, 0, 3), {}, Splat(0x4F000000), VSCR_NJ, VSCR_NJ | VSCR_SAT},
      {"vctsxs -2^31", VX(XO_VCTSXS, 1, 0, 3), {}, Splat(0xCF000000), VSCR_NJ, VSCR_NJ},
      {"vctsxs NaN", VX(XO_VCTSXS, 1, 0, 3), {}, Splat(0x7FC00000), VSCR_NJ, VSCR_NJ},
      {"vctuxs -1.0", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0xBF800000), VSCR_NJ, VSCR_NJ | VSCR_SAT},
      {"vctuxs -1.5", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0xBFC00000), VSCR_NJ, VSCR_NJ | VSCR_SAT},
      {"vctuxs -0.99999994", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0xBF7FFFFF), VSCR_NJ, VSCR_NJ},
      {"vctuxs -0.5", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0xBF000000), VSCR_NJ, VSCR_NJ},
      {"vctuxs -0", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0x80000000), VSCR_NJ, VSCR_NJ},
      {"vctuxs 2^32", VX(XO_VCTUXS, 1, 0, 3), {}, Splat(0x4F800000), VSCR_NJ, VSCR_NJ | VSCR_SAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.set_vr(2, c.a);
    rig.set_vr(3, c.b);
    // Set directly and not through mtvscr, so the instruction under test is the only one that
    // runs.
    rig.vscr() = c.vscr_in;
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(rig.vscr(), c.vscr_out);
  }
}

// ---------------------------------------------------------------------------
// The PC step.

TEST(VmxFrame, ThePcWrapsTo32BitsInNarrowModeUnlessSticky) {
  struct Case {
    int width;
    bool sticky;
    uint64_t next;
  } cases[] = {
      {32, false, 0},
      {32, true, 0x100000000ull},
      {64, false, 0x100000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.sticky ? " sticky" : ""));
    Rig rig;
    rig.mode(c.width);
    // Without this bit vand would take the unavailable interrupt and the PC would not move.
    rig.thread()->MSR.value |= MSR_VMX;
    rig.option(PROC_OPT_PC_STICKY, c.sticky);
    // The instruction sits on the last word below 4 GB, so the next address is exactly
    // 0x100000000, or 0 once cut to 32 bits.
    ASSERT_EQ(rig.run(VX(XO_VAND, 1, 2, 3), 0x00000000FFFFFFFCull), 1);
    EXPECT_EQ(rig.pc(), c.next);
  }
}

// ---------------------------------------------------------------------------
// Statistics: one per completed instruction in the row of its class bits;
// loads and stores feed the misaligned-access rule with their length and
// address; an interrupt counts nothing.

TEST(VmxStats, EachCompletedInstructionCountsInTheRowOfItsClassBits) {
  // Each instruction counts in exactly one of the first five slots, and a misaligned access counts
  // in one of the last two as well. lvsl goes with the plain operations, since it forms an address
  // but loads nothing.
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t rb;
    std::vector<uint64_t> mix;  // in the order of kMixSlots
  } cases[] = {
      {"vand", VX(XO_VAND, 1, 2, 3), 0, {1, 0, 0, 0, 0, 0, 0}},
      {"mtvscr", VX(XO_MTVSCR, 0, 0, 3), 0, {1, 0, 0, 0, 0, 0, 0}},
      // The table gives the single-precision instructions the vector class
      // alone; only the multiply-adds carry FP (with MADD, which comes first).
      {"vaddfp", VX(XO_VADDFP, 1, 2, 3), 0, {1, 0, 0, 0, 0, 0, 0}},
      {"vcmpeqfp.", VC(XO_VCMPEQFP, 1, 2, 3, true), 0, {1, 0, 0, 0, 0, 0, 0}},
      {"vmaddfp", VA(XO_VMADDFP, 1, 2, 3, 4), 0, {0, 0, 1, 0, 0, 0, 0}},
      {"lvx at 0x...7", VLS(XO_LVX, 1, 5, 6), 0x7, {0, 0, 0, 1, 0, 0, 0}},
      {"lvewx at 0x...6 (the word at byte 4)", VLS(XO_LVEWX, 1, 5, 6), 0x6, {0, 0, 0, 1, 0, 1, 0}},
      {"lvebx at 0x...8", VLS(XO_LVEBX, 1, 5, 6), 0x8, {0, 0, 0, 1, 0, 0, 0}},
      {"stvx", VLS(XO_STVX, 1, 5, 6), 0x9, {0, 0, 0, 0, 1, 0, 0}},
      // An element store counts its own length: never misaligned.
      {"stvebx at 0x...3", VLS(XO_STVEBX, 1, 5, 6), 0x3, {0, 0, 0, 0, 1, 0, 0}},
      {"stvlx at 0x...3", VLS(XO_STVLX, 1, 5, 6), 0x3, {0, 0, 0, 0, 1, 0, 1}},
      {"lvsl", VLS(XO_LVSL, 1, 5, 6), 0x3, {1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The area starts on an aligned address, so the low digit of the effective address is that of
    // rb. The forms that use no storage ignore both registers.
    rig.gpr(5) = kArea;
    rig.gpr(6) = c.rb;
    ASSERT_EQ(rig.exec(c.word), 1);
    EXPECT_EQ(Mix(rig), c.mix);
  }
}

TEST(VmxStats, AnInstructionThatTookAnInterruptCountsNothing) {
  Rig rig;
  rig.option(PROC_OPT_VMX_HANDLES_DENORMS, false);
  rig.set_vr(2, Splat(0x00000001));  // a denormal with NJ clear: assist
  rig.vscr() = 0;
  EXPECT_EQ(rig.exec(VX(XO_VADDFP, 1, 2, 3)), 0);
  EXPECT_TRUE(rig.pending_kind(INTERRUPT_VMX_ASSIST));
  rig.option(PROC_OPT_VRLX_LOAD_STORE_IN_GAMES_ONLY, true);
  // A second way to fail: with this option on, lvlx does not complete here, and it must not count
  // as a load either.
  EXPECT_EQ(rig.exec(VLS(XO_LVLX, 1, 0, 5)), 0);
  EXPECT_EQ(Mix(rig), std::vector<uint64_t>(7, 0));
}

// ---------------------------------------------------------------------------
// Traces.

TEST(VmxTraces, RegisterLinesUnderGprAndValueLinesUnderVmx) {
  Rig rig;
  MessageCapture messages(MessageCapture::Form::Console);
  Flags flags({DEBUG_GPR, DEBUG_VMX});
  rig.set_vr(2, W(1, 2, 3, 0xFFFFFFFF));
  rig.set_vr(3, W(0x10, 0x20, 0x30, 2));
  // The last word shows the wrap: 0xFFFFFFFF + 2 gives 1, with no carry into its neighbour.
  ASSERT_EQ(rig.exec(VX(XO_VADDUWM, 1, 2, 3)), 1);
  EXPECT_TRUE(messages.contains("vr[2]0: -> 0x0000000100000002, 1: -> 0x00000003FFFFFFFF")) << messages.text();
  EXPECT_TRUE(messages.contains("vpr[3] -> 0x0000001000000020 0x0000003000000002"));
  EXPECT_TRUE(messages.contains("VADDUWM VT 0:0x00000011 1:0x00000022 2:0x00000033 3:0x00000001"));
  EXPECT_TRUE(messages.contains("          0x0000001100000022 0x0000003300000001 -> vpr[1]"));
  EXPECT_TRUE(messages.contains("vr[1]0: -> 0x0000001100000022, 1: -> 0x0000003300000001"));

  // Emptied so that the lines of the addition cannot satisfy the checks that follow.
  messages.clear();
  rig.gpr(5) = kArea;
  // The address kArea + 0x13 is rounded down to 16 bytes, so the load reads from kArea + 0x10,
  // where the bytes are placed, and the trace shows the rounded address.
  rig.gpr(6) = 0x13;
  rig.poke(kArea + 0x10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  ASSERT_EQ(rig.exec(VLS(XO_LVX, 4, 5, 6)), 1);
  EXPECT_TRUE(messages.contains("Loaded 0:0x0001020304050607 1:0x08090A0B0C0D0E0F from ADDR:0x0000000000200010"))
      << messages.text();
  // Stores the register just loaded, so the same two values must appear.
  ASSERT_EQ(rig.exec(VLS(XO_STVX, 4, 5, 6)), 1);
  EXPECT_TRUE(messages.contains("Stored 0:0x0001020304050607 1:0x08090A0B0C0D0E0F to ADDR:0x0000000000200010"));

  messages.clear();
  rig.set_vr(3, W(0x3FC00000, 0xC0200000, 0x4F000000, 0x7FC00000));  // 1.5, -2.5, 2^31, NaN
  // Conversion drops the fraction towards zero, so -2.5 gives -2; 2^31 is clamped to 2147483647
  // and the NaN gives 0.
  ASSERT_EQ(rig.exec(VX(XO_VCTSXS, 1, 0, 3)), 1);
  EXPECT_TRUE(messages.contains("vctsxs: input= 1.5,-2.5,2.14748e+09,nan output=1,-2,2147483647,0"))
      << messages.text();
}

TEST(VmxTraces, TheSignatureLogCapturesReadsAndWrites) {
  Rig rig;
  Flags flags({DEBUG_ISIG});
  IOPDesc* r = rig.record();
  // Cleared first, so that the masks show this instruction's registers and nothing older.
  r->isig_vr_read.mask = r->isig_vr_written.mask = 0;
  rig.set_vr(2, Splat(3));
  rig.set_vr(3, Splat(4));
  ASSERT_EQ(rig.exec(VX(XO_VADDUWM, 1, 2, 3)), 1);
  // Bit n stands for register n: registers 2 and 3 were read, 0x4 + 0x8 = 0xC, and register 1 was
  // written, 0x2. The values are indexed by register and then by half.
  EXPECT_EQ(r->isig_vr_read.mask, 0xCu);
  EXPECT_EQ(r->isig_vr_read.values[3][1], 0x0000000400000004ull);
  EXPECT_EQ(r->isig_vr_written.mask, 0x2u);
  EXPECT_EQ(r->isig_vr_written.values[1][0], 0x0000000700000007ull);
}

}  // namespace
