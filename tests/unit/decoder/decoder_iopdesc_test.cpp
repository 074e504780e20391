// The instruction instance record and the semantic-routine contract: records
// from the free list, the operand accessors (functional and renamed), the
// completion step in 32- and 64-bit mode, instruction accounting and the
// invalid-form report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/run/ppc_stat.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/registers/spr.h"
#include "common/utils/debug_flags.h"
#include "tests/unit/processor/loop_test_support.h"

namespace {

using loop_test::Flags;
using loop_test::MessageCapture;
using loop_test::Rig;

// Exercises the per-instruction record and the functions that read operands, write results, step
// the PC and count statistics through it. Each test builds its own Rig and either prepares the
// thread's standing record with Ready or makes records through IOPDesc_Alloc and IOPDesc_Init. The
// outcome is then read from the thread's registers, the record's slots, the statistics or captured
// messages. Processor options, MSR, replay and rename_slots select the path taken, so they must be
// set before the call under test. Captured text is checked only after Message_FlushRepeats.
const InstrInfo* Record(const char* name) {
  // The search starts at 1, so record 0 cannot be found by name. The match is exact and
  // case-sensitive, and a name without a row yields nullptr, which Ready would store as it is.
  for (uint32_t i = 1; i < InstrInfo_Count(); ++i)
    if (std::strcmp(InstrInfo_Static.records[i].name, name) == 0) return &InstrInfo_Static.records[i];
  return nullptr;
}

// The thread's record, ready for one instruction at its PC.
IOPDesc* Ready(ThreadState* t, const char* name) {
  // This is the thread's own record, not a fresh one. Only the fields set below are reset, so a
  // test that depends on others, such as src_valid or the signature masks, has to set those
  // itself.
  IOPDesc* r = t->iop;
  r->info = Record(name);
  r->replay = 0;
  r->rename_slots = 0;
  r->pc_step = 4;
  return r;
}

TEST(DecoderIOPDesc, AllocatedRecordsStartFromTheTemplate) {
  Rig rig;
  ThreadState* t = rig.thread();
  IOPDesc* a = IOPDesc_Alloc(t);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->thread, t);
  EXPECT_EQ(a->pc_step, 4);
  EXPECT_EQ(a->fetch.length, 4);
  EXPECT_EQ(a->fetch.kind, MEM_ACCESS_FETCH);
  EXPECT_EQ(a->fetch.owner, a);
  EXPECT_EQ(a->data.owner, a);
  EXPECT_EQ(a->data.align_unit, -1);
  EXPECT_EQ(a->data.ac_attrs, 0xFFFFFFFFu);
  EXPECT_EQ(a->data.page_shift, 12);
  EXPECT_EQ(a->data.length, 0);
  const uint64_t first = a->sequence;
  // Dirty the fields that the next allocation has to bring back to the template, so that a
  // recycled record which kept its old contents would fail below.
  a->update_ea = a->algebraic = a->byte_reverse = 1;
  a->isig_gpr_read.mask = 5;  // as the signature log leaves it, marked
  a->isig_logged = 1;
  a->per_inst_word = 9;
  FreeList_Push(a);
  IOPDesc* b = IOPDesc_Alloc(t);
  EXPECT_EQ(b, a);  // recycled
  EXPECT_EQ(b->update_ea + b->algebraic + b->byte_reverse, 0);
  EXPECT_EQ(b->isig_gpr_read.mask, 0u);
  EXPECT_EQ(b->per_inst_word, 0u);
  // The sequence number is not part of the template: it grows with each of these allocations, even
  // though the storage is the same.
  EXPECT_GT(b->sequence, first);
  // The cycle-level core's form keeps the sequence and the per-instruction word.
  b->per_inst_word = 7;
  // Taken after b was allocated, so equality below shows that IOPDesc_AllocClear neither restores
  // an old number nor draws a new one.
  const uint64_t seq = b->sequence;
  FreeList_Push(b);
  IOPDesc* c = IOPDesc_AllocClear(t);
  EXPECT_EQ(c, b);
  EXPECT_EQ(c->sequence, seq);
  EXPECT_EQ(c->per_inst_word, 7u);
  FreeList_Push(c);
}

TEST(DecoderIOPDesc, InitMakesANop) {
  Rig rig;
  IOPDesc r;
  // Values that Init must overwrite; without them a field it left alone could pass by chance.
  r.pc_step = 9;
  r.word = 1;
  IOPDesc_Init(&r, rig.thread());
  EXPECT_EQ(r.thread, rig.thread());
  EXPECT_EQ(r.word, 0x60000000u);
  ASSERT_NE(r.info, nullptr);
  EXPECT_STREQ(r.info->name, "nop");
  // Init leaves a step of 0, unlike the 4 of an allocated record, so a record made this way does
  // not move the PC until pc_step is set.
  EXPECT_EQ(r.pc_step, 0);
  // A null thread is accepted, and the record still gets its nop row.
  IOPDesc none;
  IOPDesc_Init(&none, nullptr);
  EXPECT_EQ(none.thread, nullptr);
  EXPECT_STREQ(none.info->name, "nop");
}

TEST(DecoderIOPDesc, CompletionStep) {
  // The rows differ in mode and in the sticky option. From 0xFFFFFFFC a step of 4 gives
  // 0x100000000 in 64-bit mode; in 32-bit mode it wraps to 0, unless the option keeps the carry.
  struct Case {
    uint64_t msr, pc;
    bool sticky;
    uint64_t next;  // before the PC register's mask
  } cases[] = {
      {MSR_SF, 0x1000, false, 0x1004},
      {MSR_SF, 0xFFFFFFFCull, false, 0x100000000ull},
      {0, 0xFFFFFFFCull, false, 0},
      {0, 0xFFFFFFFCull, true, 0x100000000ull},
      {0, 0x7FFC, false, 0x8000},
  };
  Rig rig;
  ThreadState* t = rig.thread();
  for (const Case& c : cases) {
    t->processor->options[PROC_OPT_PC_STICKY] = c.sticky ? 1 : 0;
    t->MSR.value = c.msr;
    t->PC.value = c.pc;
    IOPDesc* r = Ready(t, "add");
    Sem_Advance_PC(r);
    EXPECT_EQ(t->next_pc, c.next) << std::hex << c.pc;
    // next_pc holds the sum before the register's mask and PC.value the sum after it, so the two
    // may differ in the sticky row.
    EXPECT_EQ(t->PC.value, c.next & Reg64_Mask(&t->PC)) << std::hex << c.pc;
  }
  t->processor->options[PROC_OPT_PC_STICKY] = 0;
  // A replayed record leaves the PC alone.
  t->PC.value = 0x2000;
  IOPDesc* r = Ready(t, "add");
  r->replay = 1;
  Sem_Advance_PC(r);
  EXPECT_EQ(t->PC.value, 0x2000u);
  r->replay = 0;
}

TEST(DecoderIOPDesc, WriteCRField) {
  Rig rig;
  ThreadState* t = rig.thread();
  IOPDesc* r = Ready(t, "cmp");
  t->CR.value = 0x12345678;
  // Field 0 is the top digit of CR, and only the low four bits of the value count: 0x12 is stored
  // as 2, turning 0x12345678 into 0x22345678.
  Sem_Write_CR(r, 0, 0x12);
  EXPECT_EQ(t->CR.value, 0x22345678u);
  Sem_Write_CR(r, 7, 0xF);
  EXPECT_EQ(t->CR.value, 0x2234567Fu);
  // Writing zero must clear the field, not leave it: the fourth digit from the left goes from 4 to
  // 0 and its neighbours stay.
  Sem_Write_CR(r, 3, 0);
  EXPECT_EQ(t->CR.value, 0x2230567Fu);
}

TEST(DecoderIOPDesc, SetGprCutsArithmeticResultsIn32BitMode) {
  // The upper half is cut only when three things hold together: the option is on, MSR_SF is clear
  // and the record is arithmetic. Each later row breaks one of them and keeps all 64 bits.
  struct Case {
    bool option;
    uint64_t msr;
    const char* record;
    uint64_t stored;
  } cases[] = {
      {true, 0, "add", 0x00000001ull},
      {true, 0, "or", 0xFFFFFFFF00000001ull},
      {true, MSR_SF, "add", 0xFFFFFFFF00000001ull},
      {false, 0, "add", 0xFFFFFFFF00000001ull},
  };
  Rig rig;
  ThreadState* t = rig.thread();
  for (const Case& c : cases) {
    t->processor->options[PROC_OPT_ARITH_ZERO_HIGHER_BITS] = c.option ? 1 : 0;
    t->MSR.value = c.msr;
    IOPDesc* r = Ready(t, c.record);
    SET_GPR(r, 3, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(t->GPR[3].value, c.stored) << c.record << " " << c.option;
    // The semantic-routine accessor never cuts.
    Sem_Write_RT(r, 4, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(t->GPR[4].value, 0xFFFFFFFF00000001ull);
  }
  t->processor->options[PROC_OPT_ARITH_ZERO_HIGHER_BITS] = 0;
}

TEST(DecoderIOPDesc, AccessorsTraceAndSign) {
  Rig rig;
  ThreadState* t = rig.thread();
  Flags flags({DEBUG_GPR, DEBUG_ISIG});
  MessageCapture m;
  IOPDesc* r = Ready(t, "add");
  // Ready does not touch the signature masks, so marks left by earlier use are cleared before they
  // are compared as whole values.
  r->isig_gpr_read.mask = r->isig_gpr_written.mask = 0;
  t->GPR[4].value = 5;
  EXPECT_EQ(Sem_Read_RA(r, 4), 5u);
  Sem_Write_RA(r, 9, 0x1234);
  Message_FlushRepeats();
  EXPECT_TRUE(m.contains("gpr[4] -> 0x0000000000000005")) << m.text();
  EXPECT_TRUE(m.contains("gpr[9] <- 0x0000000000001234")) << m.text();
  // Bit n of a mask stands for GPR n, and the values array is indexed by the same number: reading
  // register 4 sets 0x10 and fills values[4].
  EXPECT_EQ(r->isig_gpr_read.mask, 1u << 4);
  EXPECT_EQ(r->isig_gpr_read.values[4], 5u);
  EXPECT_EQ(r->isig_gpr_written.mask, 1u << 9);
  EXPECT_EQ(t->GPR[9].value, 0x1234u);
}

TEST(DecoderIOPDesc, RenamedOperandsUseTheSlots) {
  Rig rig;
  ThreadState* t = rig.thread();
  IOPDesc* r = Ready(t, "add");
  r->rename_slots = 1;
  // Each source has its own valid bit. All three reads below name register 1, so 11, 22 and 33 can
  // only have come from the slots, as GPR 1 holds 99.
  r->src_valid = IOP_SRC_RA | IOP_SRC_RB | IOP_SRC_RS;
  r->src_ra = 11;
  r->src_rb = 22;
  r->src_rs = 33;
  t->GPR[1].value = 99;
  EXPECT_EQ(Sem_Read_RA(r, 1), 11u);
  EXPECT_EQ(Sem_Read_RB(r, 1), 22u);
  EXPECT_EQ(Sem_Read_RS(r, 1), 33u);
  r->dst_rt.has = 1;
  r->dst_ra.has = 1;
  // The write to RT copies this tag into the destination slot beside the value.
  r->op_tag = 0x77;
  Sem_Write_RT(r, 1, 0xABC);
  Sem_Write_RA(r, 1, 0xDEF);
  EXPECT_EQ(r->dst_rt.value, 0xABCu);
  EXPECT_EQ(r->dst_rt.tag, 0x77u);
  EXPECT_EQ(r->dst_ra.value, 0xDEFu);
  EXPECT_EQ(t->GPR[1].value, 99u);  // the thread's register is untouched
  r->dst_cr.has = 1;
  // Cleared first because the check compares the whole word: field 1 is the second digit, so 0xA
  // lands as 0x0A000000.
  r->dst_cr.value = 0;
  t->CR.value = 0x11111111;
  Sem_Write_CR(r, 1, 0xA);
  EXPECT_EQ(r->dst_cr.value, 0x0A000000u);
  EXPECT_EQ(t->CR.value, 0x11111111u);
  // GET_GPR and SET_GPR go to the thread and warn.
  {
    MessageCapture m;
    EXPECT_EQ(GET_GPR(r, 1), 99u);
    SET_GPR(r, 2, 5);
    Message_FlushRepeats();
    EXPECT_TRUE(m.contains("Cyclesim doesn't allow GET_GPR-1")) << m.text();
    EXPECT_TRUE(m.contains("Cyclesim doesn't allow SET_GPR-2")) << m.text();
  }
  EXPECT_EQ(t->GPR[2].value, 5u);
  // Put the thread's record back to unrenamed operands, after which the accessors use the thread's
  // registers again.
  r->rename_slots = 0;
  r->src_valid = 0;
}

TEST(DecoderIOPDesc, CountingInstructions) {
  Rig rig;
  ThreadState* t = rig.thread();
  ASSERT_NE(t->stats, nullptr);
  IOPDesc* r = Ready(t, "lwz");
  PPCStats* s = t->stats;
  const uint64_t loads = s->slot[PPCSTAT_DATA_LOADS], mis = s->slot[PPCSTAT_MISALIGNED_LOADS];
  // A four-byte load at 0x1002 is two bytes off its boundary, so it raises both the load and the
  // misaligned count. The one at 0x1004 raises the load count alone.
  PPCStats_Count_Instruction(r, PS_DLOAD, 4, 0x100, 0x1002);
  EXPECT_EQ(s->slot[PPCSTAT_DATA_LOADS], loads + 1);
  EXPECT_EQ(s->slot[PPCSTAT_MISALIGNED_LOADS], mis + 1);
  PPCStats_Count_Instruction(r, PS_DLOAD, 4, 0x100, 0x1004);
  EXPECT_EQ(s->slot[PPCSTAT_DATA_LOADS], loads + 2);
  EXPECT_EQ(s->slot[PPCSTAT_MISALIGNED_LOADS], mis + 1);
  // One kind per counter set.
  struct Case {
    int kind;
    int slots[3];
  } cases[] = {
      {PS_ALU, {PPCSTAT_ALU_OPS, -1, -1}},
      {PS_UBRANCH, {PPCSTAT_TAKEN_BRANCHES, PPCSTAT_UNCONDITIONAL_BRANCHES, -1}},
      {PS_FBRANCH, {PPCSTAT_FALL_THROUGH_BRANCHES, PPCSTAT_CONDITIONAL_BRANCHES, -1}},
      {PS_FDIV_SINGLE, {PPCSTAT_FP_OPS, 15, 19}},
      {PS_VMX_FAKE_4DP_FMAS, {PPCSTAT_VMX_FAKE_4DP_FMA, -1, -1}},
  };
  for (const Case& c : cases) {
    // A snapshot of the whole block lets the test count every slot that moved, so an increment in
    // an unexpected slot fails as well as a lost one.
    PPCStats before = *s;
    PPCStats_Count_Instruction(r, c.kind, 1, 0x100, 0);
    int changed = 0;
    for (int i = 0; i < PPCSTAT_SLOTS; ++i) changed += s->slot[i] != before.slot[i];
    int expected = 0;
    for (int slot : c.slots)
      if (slot >= 0) {
        ++expected;
        EXPECT_EQ(s->slot[slot], before.slot[slot] + 1) << c.kind << " slot " << slot;
      }
    EXPECT_EQ(changed, expected) << c.kind;
  }
  // Nothing while replaying.
  r->replay = 1;
  PPCStats before = *s;
  PPCStats_Count_Instruction(r, PS_ALU, 1, 0x100, 0);
  EXPECT_EQ(s->slot[PPCSTAT_ALU_OPS], before.slot[PPCSTAT_ALU_OPS]);
  r->replay = 0;
}

TEST(DecoderIOPDesc, UnknownAccountingKindStopsTheRun) {
  Rig rig;
  ThreadState* t = rig.thread();
  IOPDesc* r = Ready(t, "add");
  for (int kind : {47, 15, -1}) {
    MessageCapture m;
    // Cleared for each kind, so the stop bit tested below must come from this call and not from
    // the one before.
    Sim_StopWord = 0;
    PPCStats before = *t->stats;
    PPCStats_Count_Instruction(r, kind, 1, 0, 0);
    Message_FlushRepeats();
    EXPECT_TRUE(m.contains("ppc_stat: Unknown action " + std::to_string(kind))) << m.text();
    EXPECT_NE(Sim_StopWord & 0x10, 0u);
    for (int i = 0; i < PPCSTAT_SLOTS; ++i) EXPECT_EQ(t->stats->slot[i], before.slot[i]);
  }
  // The stop word is global and outlives this Rig, so the request must not leak into later tests.
  Sim_StopWord = 0;
}

TEST(DecoderIOPDesc, InvalidForm) {
  Rig rig;
  ThreadState* t = rig.thread();
  IOPDesc* r = Ready(t, "lwzu");
  {
    MessageCapture m;
    // With the option off the form is only reported: the result is 0 and no exception is queued on
    // the record.
    EXPECT_EQ(Invalid_Form(r, "load (d) with update and RA=0 or RA=RT"), 0);
    Message_FlushRepeats();
    EXPECT_TRUE(m.contains("Invalid Form of lwzu: load (d) with update and RA=0 or RA=RT")) << m.text();
    EXPECT_EQ(r->pending_exceptions, nullptr);
  }
  t->processor->options[PROC_OPT_INVALID_FORMS_ARE_ILLEGAL] = 1;
  {
    MessageCapture m;
    EXPECT_EQ(Invalid_Form(r, "x"), 1);
    EXPECT_NE(r->pending_exceptions, nullptr);  // the illegal-instruction interrupt
    // Drop the queued exception so that it does not stay on the thread's record.
    Exception_DiscardPending(r, 0);
  }
  t->processor->options[PROC_OPT_INVALID_FORMS_ARE_ILLEGAL] = 0;
}

TEST(DecoderIOPDesc, NullStubAdvances) {
  Rig rig;
  ThreadState* t = rig.thread();
  t->MSR.value = MSR_SF;
  t->PC.value = 0x3000;
  IOPDesc* r = Ready(t, "add");
  MessageCapture m;
  // The stub warns, returns 1 and still completes the instruction: with the step of 4 from Ready,
  // 0x3000 becomes 0x3004.
  EXPECT_EQ(Sem_Null_Stub(r), 1);
  Message_FlushRepeats();
  EXPECT_TRUE(m.contains("NULL semantics stub")) << m.text();
  EXPECT_EQ(t->PC.value, 0x3004u);
}

}  // namespace
