// Completion, commit and flush on a fixture core: groups committing per
// cycle, the pause after a branch misprediction, the flush delays and the
// delayed flush, whole-group flushes bringing instructions back one by one,
// interrupts at group boundaries, a committed store kept until it drains,
// the nullified bc+8 operation, the instruction limits and the watchdog,
// and a flush of one thread of two leaving the other's fetch buffer counted.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/caches/cache_core_ports.h"
#include "common/common/runtime/sim_stop.h"
#include "common/utils/sim_error.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "core_commit_fixture.h"
#include "common/processor/core/registers/spr.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "tests/support/message_capture.h"

namespace core_test {
namespace {

class CoreCommit : public CommitFixture {};

void PrintToStderr(void*, int, const char* text) { fprintf(stderr, "%s", text); }

TEST_F(CoreCommit, GroupsCommitPerCycleUpToTheConfiguredCount) {
  // Three complete groups at once: with G groups per cycle the first G
  // commit in one cycle and the next one a cycle later.
  const struct {
    const char* gpc;
    std::vector<uint64_t> cycles_after_first;  // of the 2nd and 3rd instruction
  } cases[] = {{"2", {0, 1}}, {"1", {1, 2}}, {"3", {0, 0}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.gpc);
    ASSERT_TRUE(Build({{"core/groups_per_cycle", k.gpc}}));
    for (InstGroup* g : Groups(3)) IOP_complete(g->first, nullptr, Now());
    const std::vector<uint64_t> ticks = Run(3);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ((ticks[1] - ticks[0]) / Cycle(), k.cycles_after_first[0]);
    EXPECT_EQ((ticks[2] - ticks[0]) / Cycle(), k.cycles_after_first[1]);
    EXPECT_EQ(t_->instruction_count, 3u);
    EXPECT_EQ(c_->groups_in_flight, 0);
    EXPECT_EQ(c_->gct->head, nullptr);
    EXPECT_FALSE(watchdog_.fired);
    TearDown();
    SetUp();
  }
}

TEST_F(CoreCommit, AGroupIsCompleteOnceEverythingUpToItsExceptionHasCompleted) {
  ASSERT_TRUE(Build({}));
  CoreIOP* a = MakeOp(0x1000);
  CoreIOP* b = MakeOp(0x1004);
  InstGroup* g = MakeGroup({a, b});
  interrupt_IllegalInstruction(t_, a->iop);
  ASSERT_NE(a->iop->pending_exceptions, nullptr);
  IOP_complete(a, nullptr, Now());
  EXPECT_EQ(g->remaining, 0) << "the younger operation no longer matters";
  EXPECT_EQ(g->exception, a);
  EXPECT_EQ(g->ready, 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        IOP_complete(a, nullptr, Now());
      },
      "IOP_complete: already done.");
}

TEST_F(CoreCommit, CommitPausesAfterABranchMisprediction) {
  // A flush of reason 1 at t lets commit go on only at t + commit_stages +
  // brp_flush_cmpl_delay; other reasons do not pause it.
  const struct {
    uint32_t reason;
    bool paused;
  } cases[] = {{FLUSH_BR, true}, {FLUSH_NPC, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.reason);
    ASSERT_TRUE(Build({{"core/brp_flush_cmpl_delay", "40"}, {"core/flush_start_delay", "0"}}));
    std::vector<InstGroup*> g = Groups(2);
    Run(0, 10);  // time moves on: the flush happens at a known tick
    const uint64_t t = Now();
    CycleCore_flush(c_, g[1]->first->sequence, 0x1004, k.reason);
    IOP_complete(g[0]->first, nullptr, Now());
    const std::vector<uint64_t> ticks = Run(1);
    ASSERT_EQ(ticks.size(), 1u);
    const uint64_t resume = t + c_->config->commit_stages + c_->config->brp_flush_cmpl_delay;
    if (k.paused) {
      EXPECT_EQ(ticks[0], resume);
    } else {
      EXPECT_LT(ticks[0], resume);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CoreCommit, FlushDelaysAndTheDelayedFlush) {
  // With flush_start_delay 0 every request flushes at once; with it
  // non-zero a reason-9 or reason-18 request still does, the others wait
  // as a delayed flush on their operation.
  const struct {
    const char* start_delay;
    uint32_t reason;
    bool delayed;
  } cases[] = {{"0", FLUSH_BR, false}, {"0", FLUSH_ALIGN, false}, {"5", FLUSH_BR, true},
               {"5", FLUSH_ALIGN, true}, {"5", FLUSH_SHL, false}, {"5", FLUSH_ZORVA, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.start_delay) + " " + std::to_string(k.reason));
    ASSERT_TRUE(Build({{"core/flush_start_delay", k.start_delay}}));
    std::vector<InstGroup*> g = Groups(2);
    CoreIOP* young = g[1]->first;
    const uint64_t sequence = young->sequence;
    const uint64_t now = Now();
    CycleCore_flush(c_, sequence, 0x2000, k.reason);
    const CycleCoreConfig* cfg = c_->config;
    const uint64_t want =
        std::max(now + cfg->flush_start_delay + cfg->flush_delay[k.reason], k.delayed ? 0 : now + cfg->icache_latency);
    EXPECT_EQ(c_->resume_time, want);
    if (k.delayed) {
      EXPECT_EQ(young->sequence, sequence) << "the operation stays until the flush job runs";
      EXPECT_NE(young->flags & CORE_IOP_DELAYED_FLUSH, 0u);
      EXPECT_EQ(young->delayed_reason, k.reason);
      EXPECT_EQ(young->delayed_pc, 0x2000u);
      EXPECT_EQ(g[1]->exception, young);
      EXPECT_EQ(c_->delayed_flush, young);
      // The flush job performs it: flushing now takes the operation away.
      CycleCore_flush_now(c_, sequence, 0x2000, k.reason);
    }
    EXPECT_NE(young->sequence, sequence) << "flushed: the record's sequence moved on";
    EXPECT_EQ(c_->gct->tail, g[0]);
    EXPECT_EQ(c_->groups_in_flight, 1);
    EXPECT_EQ(c_->fetch_pc, 0x2000u);
    EXPECT_EQ(c_->bucket->c.flush_times[k.reason], 1u);
    TearDown();
    SetUp();
  }
}

TEST_F(CoreCommit, AFaultInAGroupOfThreeWithoutPartialFlushesComesBackAsSingleGroups) {
  // With a flush start delay the exception's flush is not left to the
  // delayed flush: that one would send fetch back to the faulting
  // instruction after the interrupt had moved it to the vector.
  const struct {
    const char* partial;
    const char* start_delay;
    uint64_t committed;        // instructions counted once the exception is taken: those
                               // before it and, as in the functional modes, the faulting one
    uint16_t single_groups;    // one-instruction groups asked of decode
    uint64_t srr0;
  } cases[] = {{"off", "0", 0, 3, 0}, {"on", "0", 2, 0, 0x1004}, {"on", "5", 2, 0, 0x1004}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.partial) + " " + k.start_delay);
    ASSERT_TRUE(Build({{"core/partial_group_flush", k.partial}, {"core/flush_start_delay", k.start_delay}}));
    t_->SRR0.value = 0;
    CoreIOP* a = MakeOp(0x1000);
    CoreIOP* b = MakeOp(0x1004);
    CoreIOP* c = MakeOp(0x1008);
    MakeGroup({a, b, c});
    interrupt_IllegalInstruction(t_, b->iop);
    for (CoreIOP* x : {a, b, c}) IOP_complete(x, nullptr, Now());
    Run(1, 50);
    EXPECT_EQ(t_->instruction_count, k.committed);
    EXPECT_EQ(c_->single_inst_groups, k.single_groups);
    if (k.srr0) {
      // Taken at the boundary after the first instruction: SRR0 is the
      // faulting instruction, the program interrupt's vector is next.
      EXPECT_EQ(t_->SRR0.value, k.srr0);
      EXPECT_EQ(t_->PC.value & 0xFFF, 0x700u);
      EXPECT_NE(t_->SRR1.value & 0x80000, 0u) << "illegal instruction";
      EXPECT_EQ(c_->fetch_pc, t_->PC.value) << "fetch goes on at the vector";
      // And still does once the flush start delay has passed.
      Run(0, 20);
      EXPECT_EQ(c_->fetch_pc, t_->PC.value) << "fetch stays at the vector";
    } else {
      EXPECT_EQ(c_->fetch_pc, 0x1000u) << "fetch starts again at the group's first instruction";
      EXPECT_EQ(c_->gct->head, nullptr);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CoreCommit, ACommittedStoreKeepsItsOperationUntilItDrains) {
  ASSERT_TRUE(Build({}));
  MMU* mmu = c_->mmu;
  CoreIOP* s = MakeOp(0x1000);
  CoreIOP* l = MakeOp(0x1004);
  // Their entries as dispatch makes them, in the store and load queues.
  MMU_SRQ_insert(mmu, s);
  MMU_LRQ_insert(mmu, l);
  ASSERT_NE(s->memop, nullptr);
  ASSERT_NE(l->memop, nullptr);
  MemOP& store = *s->memop;
  MemOP& load = *l->memop;
  const uint64_t sequence = s->sequence;
  const uint64_t now = Now();
  EXPECT_EQ(IOP_commit(s), 0);
  EXPECT_EQ(store.flags & (MEMOP_COMMITTED | MEMOP_OWNS_IOP), MEMOP_COMMITTED | MEMOP_OWNS_IOP);
  EXPECT_EQ(store.ready_time, now + mmu->config->pre_stq_delay);
  EXPECT_EQ(s->sequence, sequence) << "still valid for the store queue";
  EXPECT_NE(s->flags & CORE_IOP_ALLOCATED, 0u);
  EXPECT_EQ(IOP_commit(l), 0);
  EXPECT_EQ(l->memop, nullptr) << "a load's record leaves with its operation";
  EXPECT_EQ(load.iop, nullptr);
  EXPECT_EQ(l->flags & CORE_IOP_ALLOCATED, 0u);
}

// A store conditional is commit-ready as soon as its data are in, while
// its operation is still in flight: a flush from it takes its record out of
// the store queue (left there, it blocked every younger store for ever),
// and a store that commit has retired stays until it drains.
TEST_F(CoreCommit, AFlushTakesACommitReadyStoreConditionalAndKeepsARetiredStore) {
  ASSERT_TRUE(Build({}));
  MMU* mmu = c_->mmu;
  CoreIOP* retired = MakeOp(0x1000);
  CoreIOP* stcx = MakeOp(0x1004);
  MMU_SRQ_insert(mmu, retired);
  MMU_SRQ_insert(mmu, stcx);
  ASSERT_NE(retired->memop, nullptr);
  ASSERT_NE(stcx->memop, nullptr);
  MemOP* kept = retired->memop;
  EXPECT_EQ(IOP_commit(retired), 0);
  ASSERT_TRUE(kept->flags & MEMOP_OWNS_IOP);
  // Its data captured: a reservation record becomes commit-ready.
  stcx->memop->flags |= MEMOP_RESERVATION | MEMOP_ADDR_KNOWN | MEMOP_RESOLVED | MEMOP_DATA_READY | MEMOP_COMMIT_READY;
  CycleCore_flush_now(c_, stcx->sequence, 0x1004, 2);
  EXPECT_EQ(stcx->memop, nullptr);
  EXPECT_EQ(mmu->srq_head, kept);
  EXPECT_EQ(mmu->srq_tail, kept);
  EXPECT_EQ(mmu->srq_vused, 1);
  EXPECT_EQ(kept->iop, retired);
}

TEST_F(CoreCommit, NullifiedAndCheckedOperations) {
  // A nullified bc+8 operation commits without being an instruction; an
  // operation that used a stale XER[SO] is refused with reason 3.
  const struct {
    const char* label;
    uint64_t flags;
    uint8_t so_bit;
    int reason;
    uint64_t counted;
  } cases[] = {{"plain", 0, 0, 0, 1},
               {"nullified", CORE_IOP_NULLIFIED, 0, 0, 0},
               {"stale SO", CORE_IOP_USES_SO, 1, FLUSH_SO, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({}));
    t_->XER.value = 0;
    CoreIOP* x = MakeOp(0x1000);
    x->flags |= k.flags;
    x->iop->so_bit = k.so_bit;
    const uint64_t before = t_->instruction_count;
    const uint64_t iops = c_->bucket->c.committed_iops;
    EXPECT_EQ(IOP_commit(x), k.reason);
    EXPECT_EQ(t_->instruction_count - before, k.counted);
    EXPECT_EQ(c_->bucket->c.committed_iops - iops, k.reason ? 0u : 1u);
    if (k.counted) {
      EXPECT_EQ(t_->PC.value, 0x1004u) << "commit writes the architected next PC";
    }
    TearDown();
    SetUp();
  }
}

// A renamed SPR write (what mtspr's routine does with its IOP run ahead
// of commit) reaches its rename record, and the commit puts the value in
// the architected SPR (SDR1 here, which address translation reads).
TEST_F(CoreCommit, ACommittedSprWriteReachesTheArchitectedRegister) {
  constexpr int kSdr1 = 25;
  ASSERT_TRUE(Build({}));
  SPR_Write_Direct(t_, kSdr1, 0, 0);
  CoreIOP* x = MakeOp(0x1000);
  RegSB_begin_rename(x);
  ASSERT_EQ(RegSB_rename_SPR(x, &x->rec_spr, kSdr1), 1);
  x->iop->rename_slots = 1;
  SPR_Write(x->iop, kSdr1, 0x100000);
  EXPECT_EQ(x->rec_spr.value, 0x100000u) << "the routine's value reaches the record";
  EXPECT_EQ(x->rec_spr.pending, 0) << "the write was its last";
  EXPECT_EQ(SPR_Read_Direct(t_, kSdr1, 0), 0u) << "nothing architected before commit";
  EXPECT_EQ(IOP_commit(x), 0);
  EXPECT_EQ(SPR_Read_Direct(t_, kSdr1, 0), 0x100000u);
}

// With no writer in flight an SPR source reads the architected register
// (SRR0 here, as an interrupt left it), also when the operation already
// reads other sources through its rename slots.
TEST_F(CoreCommit, AnSprReadWithoutAWriterInFlightReadsTheArchitectedRegister) {
  constexpr int kSrr0 = 26;
  ASSERT_TRUE(Build({}));
  SPR_Write_Direct(t_, kSrr0, 0x1084, 0);
  CoreIOP* x = MakeOp(0x300);
  RegSB_begin_rename(x);
  x->iop->rename_slots = 1;
  uint64_t slot = 0;
  ASSERT_EQ(RegSB_read_SPR(x, &slot, kSrr0), 1);
  EXPECT_EQ(slot, 0x1084u);
}

// An instruction of two operations whose second used a summary overflow
// that an older instruction has changed since (XER[SO] set at commit, 0
// taken at dispatch). Finished with the first in one group, the second
// brings the whole instruction back before the first commits (committing
// the first and then refusing the second ran it twice on the refetch); in
// a later group and not yet run when the first commits, it takes the
// summary overflow that is architected by then and commits.
TEST_F(CoreCommit, AnInstructionIsRefusedWholeOrItsLaterPartTakesTheCommittedSummaryOverflow) {
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "one group" : "two groups");
    ASSERT_TRUE(Build({{"core/flush_start_delay", "0"}}));
    t_->XER.value = 0x80000000ull;
    CoreIOP* first = MakeOp(0x1000, -1);
    CoreIOP* second = MakeOp(0x1000);
    second->flags |= CORE_IOP_USES_SO;
    second->iop->so_bit = 0;
    if (together) {
      MakeGroup({first, second});
    } else {
      MakeGroup({first});
      MakeGroup({second});
    }
    const uint64_t iops = c_->bucket->c.committed_iops;
    IOP_complete(first, nullptr, Now());
    if (together) IOP_complete(second, nullptr, Now());
    Run(0, 30);
    if (together) {
      EXPECT_EQ(c_->bucket->c.committed_iops, iops) << "nothing of the instruction commits";
      EXPECT_EQ(c_->bucket->c.flush_times[FLUSH_SO], 1u);
      EXPECT_EQ(c_->fetch_pc, 0x1000u) << "it comes back whole";
      EXPECT_EQ(c_->gct->head, nullptr);
    } else {
      EXPECT_EQ(c_->bucket->c.committed_iops, iops + 1);
      EXPECT_EQ(second->iop->so_bit, 1) << "what its routine will put in CR0";
      IOP_complete(second, nullptr, Now());
      Run(1, 30);
      EXPECT_EQ(t_->instruction_count, 1u);
      EXPECT_EQ(c_->bucket->c.flush_times[FLUSH_SO], 0u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CoreCommit, TheInstructionCheckLaysTheEarlierPartsResultsOverTheRegisters) {
  // The later part's summary overflow is the one its own instruction's
  // first part leaves (an overflow form's compare): no refusal then, but
  // one when it does not match what the first part leaves.
  for (const uint8_t so_bit : {1, 0}) {
    SCOPED_TRACE(so_bit);
    ASSERT_TRUE(Build({}));
    t_->XER.value = 0;
    CoreIOP* first = MakeOp(0x1000, -1);
    CoreIOP* second = MakeOp(0x1000);
    MakeGroup({first, second});
    // The first part's XER record: SO and OV set.
    first->rec_xer.reg_class = REGCLASS_XER;
    first->rec_xer.reg = 0x10 | 0x1;
    first->rec_xer.value = 0xC0000000ull;
    first->dests = &first->rec_xer;
    second->flags |= CORE_IOP_USES_SO;
    second->iop->so_bit = so_bit;
    first->flags |= CORE_IOP_COMPLETED;
    second->flags |= CORE_IOP_COMPLETED;
    EXPECT_EQ(CycleCore_instruction_check(first, nullptr), so_bit ? 0 : static_cast<int>(FLUSH_SO));
    EXPECT_EQ(CycleCore_instruction_check(second, nullptr), 0) << "the last part is checked as it commits";
    first->dests = nullptr;
    first->flags &= ~CORE_IOP_COMPLETED;
    second->flags &= ~CORE_IOP_COMPLETED;
    TearDown();
    SetUp();
  }
}

// A three-part instruction whose last part finished before its middle one:
// the first part's commit checks the last against the registers it will
// meet, unless the unfinished middle part may still change them (an
// overflow sets XER[SO] at write-back; an FPSCR result is not laid yet).
TEST_F(CoreCommit, ALaterPartFinishedBeforeAnEarlierOneIsCheckedPastIt) {
  enum Middle { kNothing, kCarry, kOverflow, kFpscr };
  const struct {
    const char* label;
    Middle middle;     // what the unfinished middle part writes
    bool reads_fpscr;  // the last part used the FPSCR, else the summary overflow
    int reason;
  } cases[] = {
      {"SO, middle writes nothing", kNothing, false, FLUSH_SO},
      {"SO, middle writes CA", kCarry, false, FLUSH_SO},
      {"SO, middle writes OV", kOverflow, false, 0},
      {"FPSCR, middle writes nothing", kNothing, true, FLUSH_FPSCR},
      {"FPSCR, middle writes OV", kOverflow, true, FLUSH_FPSCR},
      {"FPSCR, middle writes the FPSCR", kFpscr, true, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({}));
    t_->XER.value = 0x80000000ull;
    t_->FPSCR.value = 0x2;
    CoreIOP* first = MakeOp(0x1000, -2);
    CoreIOP* middle = MakeOp(0x1000, -1);
    CoreIOP* last = MakeOp(0x1000);
    MakeGroup({first, middle, last});
    if (k.middle == kCarry || k.middle == kOverflow) {
      middle->rec_xer.reg_class = REGCLASS_XER;
      middle->rec_xer.reg = k.middle == kCarry ? 0x2 : 0x1;
      middle->dests = &middle->rec_xer;
    } else if (k.middle == kFpscr) {
      middle->rec_fpscr.reg_class = REGCLASS_FPSCR;
      middle->dests = &middle->rec_fpscr;
    }
    if (k.reads_fpscr) {
      last->flags |= CORE_IOP_USES_FPSCR;
      last->fpscr_source = 0;  // taken before an older instruction set RN
    } else {
      last->flags |= CORE_IOP_USES_SO;
      last->iop->so_bit = 0;
    }
    first->flags |= CORE_IOP_COMPLETED;
    last->flags |= CORE_IOP_COMPLETED;
    EXPECT_EQ(CycleCore_instruction_check(first, nullptr), k.reason);
    middle->dests = nullptr;
    first->flags &= ~CORE_IOP_COMPLETED;
    last->flags &= ~CORE_IOP_COMPLETED;
    TearDown();
    SetUp();
  }
}

// An unfinished later part is given the summary overflow and the FPSCR it
// will meet at its commit, as its earlier parts leave them, so its commit
// is not refused once they have committed. A memory part carries them for
// the check only, except a store conditional's, whose CR0 takes the
// summary overflow when its store is sent; an FPSCR still to be delivered
// is left to its delivery.
TEST_F(CoreCommit, AnUnfinishedLaterPartTakesWhatItsEarlierPartsLeave) {
  enum Earlier { kNone, kWholeXer, kFpscrResult };
  const struct {
    const char* label;
    Earlier earlier;     // what the finished first part writes
    bool memory, cr0;    // the later part: a memory operation, with a CR0 result
    bool reads_fpscr;    // else the summary overflow
    bool awaited;        // its FPSCR not yet delivered
    uint64_t want;       // its summary overflow or FPSCR after the check
  } cases[] = {
      {"SO", kNone, false, false, false, false, 1},
      {"SO of a memory part", kNone, true, false, false, false, 1},
      {"SO of a store conditional", kNone, true, true, false, false, 0},
      {"SO cleared by the first part's XER write", kWholeXer, false, false, false, false, 0},
      {"SO of a memory part, cleared by the first part", kWholeXer, true, false, false, false, 0},
      {"FPSCR", kNone, false, false, true, false, 0x2},
      {"FPSCR of a memory part", kNone, true, false, true, false, 0x2},
      {"FPSCR with the first part's result", kFpscrResult, false, false, true, false, 0x82},
      {"FPSCR awaited", kNone, false, false, true, true, 0x5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({}));
    t_->XER.value = 0x80000000ull;
    t_->FPSCR.value = 0x2;
    CoreIOP* first = MakeOp(0x1000, -1);
    CoreIOP* second = MakeOp(0x1000);
    MakeGroup({first});
    MakeGroup({second});
    if (k.earlier == kWholeXer) {  // an mtxer's whole-register part: SO clear
      first->rec_xer.reg_class = REGCLASS_XER;
      first->rec_xer.reg = 0x10;
      first->rec_xer.value = 0x20000000ull;
      first->dests = &first->rec_xer;
    } else if (k.earlier == kFpscrResult) {  // sets FPSCR bit 0x80
      first->rec_fpscr.reg_class = REGCLASS_FPSCR;
      first->rec_fpscr.value = 0x82;
      first->fpscr_mask = 0x80;
      first->plain_fpscr_write = 1;
      first->dests = &first->rec_fpscr;
    }
    MemOP record{};
    if (k.memory) second->memop = &record;
    if (k.cr0) {
      second->rec_cr.reg_class = REGCLASS_CR;
      second->dests = &second->rec_cr;
    }
    if (k.reads_fpscr) {
      second->flags |= CORE_IOP_USES_FPSCR;
      second->fpscr_source = 0x5;
      if (k.awaited) second->reg_status2 |= REGSB_SRC_FPSCR;
    } else {
      second->flags |= CORE_IOP_USES_SO;
      second->iop->so_bit = 0;
    }
    first->flags |= CORE_IOP_COMPLETED;
    EXPECT_EQ(CycleCore_instruction_check(first, nullptr), 0);
    EXPECT_EQ(k.reads_fpscr ? second->fpscr_source : second->iop->so_bit, k.want);
    first->dests = nullptr;
    second->dests = nullptr;
    second->memop = nullptr;
    second->reg_status2 = 0;
    first->flags &= ~CORE_IOP_COMPLETED;
    TearDown();
    SetUp();
  }
}

// An overflow form's routine sets OV in its XER record; an older XER write
// (mtxer 0) committing after that routine ran clears SO. The overflow's
// commit sets the sticky SO again, and the instruction check, laying the
// record over the registers, sees the SO a later part's CR0 takes.
// An mtxer's OV field sets no SO of its own (its SO field does that).
TEST_F(CoreCommit, ACommittedOverflowSetsTheSummaryOverflowAnOlderXerWriteCleared) {
  constexpr uint32_t kAddo = 0x7D484614;   // addo r10,r8,r8
  constexpr uint32_t kMtxer = 0x7C0103A6;  // mtxer r0
  const struct {
    uint32_t word;
    uint64_t xer;
  } rows[] = {{kAddo, 0xC0000000ull}, {kMtxer, 0x40000000ull}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    ASSERT_TRUE(Build({}));
    t_->XER.value = 0;
    CoreIOP* x = MakeOp(0x1000);
    x->iop->word = row.word;
    RegSB_begin_rename(x);
    ASSERT_EQ(RegSB_rename_XER(x, &x->rec_xer, 0), 1);
    x->rec_xer.value = 0x40000000ull;
    x->rec_xer.pending = 0;
    EXPECT_EQ(IOP_commit(x), 0);
    EXPECT_EQ(t_->XER.value, row.xer);
    TearDown();
    SetUp();
  }

  ASSERT_TRUE(Build({}));
  t_->XER.value = 0;
  CoreIOP* first = MakeOp(0x1000, -1);
  CoreIOP* second = MakeOp(0x1000);
  MakeGroup({first, second});
  first->rec_xer.reg_class = REGCLASS_XER;
  first->rec_xer.reg = 0x1;
  first->rec_xer.value = 0x40000000ull;
  first->dests = &first->rec_xer;
  first->iop->word = kAddo;
  second->flags |= CORE_IOP_USES_SO | CORE_IOP_COMPLETED;
  second->iop->so_bit = 1;
  first->flags |= CORE_IOP_COMPLETED;
  EXPECT_EQ(CycleCore_instruction_check(first, nullptr), 0);
  first->dests = nullptr;
  first->flags &= ~CORE_IOP_COMPLETED;
  second->flags &= ~CORE_IOP_COMPLETED;
}

TEST_F(CoreCommit, TheInstructionLimitStopsOnce) {
  ASSERT_TRUE(Build({}));
  Sim_StopWord = 0;
  t_->instruction_limit = t_->instruction_count + 1;
  EXPECT_EQ(IOP_commit(MakeOp(0x1000)), 0);
  EXPECT_NE(Sim_StopWord & SIM_STOP_INSTRUCTION_COUNT, 0u);
  EXPECT_EQ(t_->instruction_limit, ~0ull);
  Sim_StopWord = 0;
  EXPECT_EQ(IOP_commit(MakeOp(0x1004)), 0);
  EXPECT_EQ(Sim_StopWord & SIM_STOP_INSTRUCTION_COUNT, 0u);
}

TEST_F(CoreCommit, TheWatchdogEndsARunThatCommitsNothing) {
  ASSERT_TRUE(Build({}));
  MakeGroup({MakeOp(0x1000)});  // never completes
  pell_test::MessageCapture capture;
  Run(1, 3 * CycleWatchdog::kCycles);
  EXPECT_TRUE(watchdog_.fired);
  EXPECT_EQ(t_->instruction_count, 0u);
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

TEST_F(CoreCommit, ARunStartsAgainFromTheArchitectedState) {
  // What a command changed while stopped (here the PC, or memory that a
  // load ran ahead of) is read afresh: every running thread's in-flight
  // work is flushed with reason 18 and fetch goes to the architected PC.
  const struct {
    const char* label;
    uint64_t set_pc;  // 0: unchanged
    uint64_t fetch;
  } cases[] = {{"pc set by a command", 0x4000, 0x4000}, {"pc unchanged", 0, 0x1000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({}));
    t_->PC.value = 0x1000;
    CoreIOP* ahead = MakeOp(0x1000);
    MakeGroup({ahead});
    const uint64_t sequence = ahead->sequence;
    if (k.set_pc) t_->PC.value = k.set_pc;
    EXPECT_EQ(CycleCore_can_run(machine_), 1);
    EXPECT_NE(ahead->sequence, sequence);
    EXPECT_EQ(c_->gct->head, nullptr);
    EXPECT_EQ(c_->fetch_pc, k.fetch);
    EXPECT_EQ(c_->bucket->c.flush_times[FLUSH_ZORVA], 1u);
    TearDown();
    SetUp();
  }
}

// The caches' port with stores it accepted and has not yet performed.
int32_t g_port_pending = 0;
int32_t PortPending(ThreadState*) { return g_port_pending; }

TEST_F(CoreCommit, LeavingTheCycleModeWaitsForTheStoresToDrain) {
  // A store the caches' port accepted has left the store queue but not yet
  // reached memory, which the functional modes read.
  CacheCorePorts ports = CacheCore_Ideal_Ports;
  ports.pending_stores = PortPending;
  struct Swap {
    const CacheCorePorts* saved = CacheCore_Ports;
    ~Swap() { CacheCore_Ports = saved; }
  } swap;
  CacheCore_Ports = &ports;
  const struct {
    const char* label;
    bool store_queued;
    int32_t port_pending;
    int mode_after;
  } cases[] = {{"drained", false, 0, SIM_MODE_SIMPLE},
               {"a store still queued", true, 0, SIM_MODE_CYCLE},
               {"a store still on the caches' port", false, 1, SIM_MODE_CYCLE}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    g_port_pending = k.port_pending;
    ASSERT_TRUE(Build({}));
    Run(0, 5);  // the machine has run: the switch waits for the next run
    MemOP store{};
    CoreIOP* s = MakeOp(0x1000);
    if (k.store_queued) {
      store.flags = MEMOP_SRQ_OP | MEMOP_COMMITTED;
      store.iop = s;
      s->memop = &store;
      c_->mmu->srq_head = c_->mmu->srq_tail = &store;
    }
    Machine_RequestModeSwitch(machine_, SIM_MODE_SIMPLE);
    EXPECT_EQ(machine_->mode, SIM_MODE_CYCLE);
    EXPECT_EQ(CycleCore_can_run(machine_), 1);
    EXPECT_EQ(machine_->mode, k.mode_after);
    c_->mmu->srq_head = c_->mmu->srq_tail = nullptr;
    s->memop = nullptr;
    g_port_pending = 0;
    TearDown();
    SetUp();
  }
}


// The fetch unit's two counters count over the buffers of every thread it
// serves (the full ones, the non-empty ones): a flush of one thread takes its
// own buffer out of them and leaves the other's counted, so decode still
// sees the other thread's words and fetch still sees its room.
// The whole-group dispatcher renames a group's operations one after the
// other while the group is still in the dispatch queue; flushed half way,
// its renamers must be undone youngest first. Undone oldest first, the
// register stayed mapped to the younger renamer's freed record, and the next
// reader of it waited for ever.
TEST_F(CoreCommit, AFlushUndoesTheRenamesOfAGroupStillInTheDispatchQueueYoungestFirst) {
  ASSERT_TRUE(Build({}));
  CoreIOP* a = MakeOp(0x1000);
  CoreIOP* b = MakeOp(0x1004);
  for (CoreIOP* x : {a, b}) {
    RegSB_begin_rename(x);
    ASSERT_TRUE(RegSB_rename_GPR(x, &x->rec_rt, 9));
  }
  RegMap& map = c_->regmap;
  ASSERT_EQ(map.gpr[9], &b->rec_rt);
  InstGroup* g = core_->free_groups;
  core_->free_groups = g->next;
  *g = InstGroup{};
  g->thread = c_;
  g->first = a;
  g->last = b;
  g->last_of_cycle = 1;
  g->count = 2;
  a->group_next = b;
  a->group = b->group = g;
  InstDispatchQ* d = c_->ddq;
  ASSERT_EQ(d->head, nullptr);
  d->head = d->tail = g;
  d->count = 1;
  ++c_->groups_in_flight;
  CycleCore_flush_now(c_, a->sequence, 0x2000, FLUSH_BR);
  EXPECT_EQ(d->head, nullptr);
  EXPECT_EQ(map.gpr[9], RegMap_resting(&map, &map.gpr[9])) << "r9 back on its architected value";
}

TEST_F(CoreCommit, AFlushOfOneThreadLeavesTheOtherThreadsFetchBufferCounted) {
  const struct {
    const char* label;
    uint8_t used0, used1;  // entries in thread 0's and thread 1's buffer
  } cases[] = {
      {"thread 0 holds words, thread 1 is full", 2, 255},
      {"thread 0 is full, thread 1 holds words", 255, 1},
      {"thread 0 is full, thread 1 is empty", 255, 0},
      {"both are full", 255, 255},
      {"thread 0 is empty, thread 1 holds words", 0, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({{"processor/number_of_threads", "2"}}));
    ASSERT_EQ(core_->num_threads, 2u);
    IFetchBuffer* f[2] = {core_->threads[0].ifb, core_->threads[1].ifb};
    ASSERT_TRUE(f[0] && f[1]);
    ASSERT_EQ(f[0]->not_empty, f[1]->not_empty) << "one unit serves both";
    tsim_counter* not_full = f[0]->not_full;
    tsim_counter* not_empty = f[0]->not_empty;
    const int32_t full_base = counter_value(not_full), empty_base = counter_value(not_empty);
    const uint8_t entries = static_cast<uint8_t>(core_->config->ifb_entries);
    const uint8_t used[2] = {k.used0 == 255 ? entries : k.used0, k.used1 == 255 ? entries : k.used1};
    // Each buffer filled as fetch fills one.
    for (int b = 0; b < 2; ++b) {
      f[b]->used = used[b];
      f[b]->tail = static_cast<uint8_t>(used[b] & f[b]->ring_mask);
      if (used[b]) counter_decrement(not_empty);
      if (used[b] >= entries) {
        f[b]->full = 1;
        counter_increment(not_full);
      }
    }
    CycleCore_flush_now(&core_->threads[0], core_->threads[0].last_committed_sequence + 1, 0x2000, FLUSH_ZORVA);
    EXPECT_EQ(f[0]->used, 0);
    EXPECT_EQ(f[1]->used, used[1]) << "the other thread's buffer is left alone";
    EXPECT_EQ(counter_value(not_empty), empty_base - (used[1] ? 1 : 0));
    EXPECT_EQ(counter_value(not_full), full_base + (used[1] >= entries ? 1 : 0));
    TearDown();
    SetUp();
  }
}

// Without an issue queue the load queue restarts the thread's oldest
// waiting load by flushing from it, a step of the very flush that emptied
// the queue behind it. That flush waits until the first one is done, and
// fetch then starts again at the oldest instruction flushed. Taken in the
// middle, the rest of the first flush sent fetch on to its own, younger
// address, past the instructions the other had taken back, and commit
// waited for them for ever. Another thread's waiting load is not this
// flush's to restart: that restart flushed the other thread, and two
// threads whose loads waited on each other flushed each other for ever.
TEST_F(CoreCommit, AFlushThatItsOwnStepAsksForWaitsAndFetchGoesBackToTheOldestFlushed) {
  const struct {
    const char* label;
    int waiting;       // whose older load waits: thread 0's, thread 1's, or none (-1)
    uint64_t fetch;    // where thread 0 fetches next
    bool older_kept;   // thread 0's older load and the operation after it stay
  } cases[] = {
      {"the thread's oldest load waits", 0, 0x1000, false},
      {"the thread's oldest load does not wait", -1, 0x1008, true},
      {"only the other thread's load waits", 1, 0x1008, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(Build({{"processor/number_of_threads", "2"}, {"core/flush_start_delay", "0"}}));
    ASSERT_TRUE(c_->config->no_issue_queue);
    MMU* mmu = c_->mmu;
    CycleThreadState* c1 = &core_->threads[1];
    ASSERT_EQ(c1->mmu, mmu) << "one load queue for both threads";
    // Thread 1's load, older than thread 0's operations.
    CycleThreadState* c0 = c_;
    ThreadState* t0 = t_;
    c_ = c1;
    t_ = c1->thread;
    c1->state = CYCLE_STATE_RUNNING;
    CoreIOP* other = MakeOp(0x2000);
    MakeGroup({other});
    c_ = c0;
    t_ = t0;
    CoreIOP* a = MakeOp(0x1000);  // a load
    CoreIOP* b = MakeOp(0x1004);
    CoreIOP* y = MakeOp(0x1008);  // a younger load
    for (CoreIOP* x : {a, b, y}) MakeGroup({x});
    for (CoreIOP* x : {other, a, y}) MMU_LRQ_insert(mmu, x);
    if (k.waiting == 0) MMU_RRQ_insert(mmu, a->memop);
    if (k.waiting == 1) MMU_RRQ_insert(mmu, other->memop);
    const uint64_t sa = a->sequence, sb = b->sequence, so = other->sequence;
    const uint64_t other_fetch = c1->fetch_pc;
    CycleCore_flush_now(c_, y->sequence, 0x1008, FLUSH_RETRY);
    EXPECT_EQ(c_->fetch_pc, k.fetch);
    EXPECT_EQ(a->sequence == sa && b->sequence == sb, k.older_kept);
    EXPECT_EQ(other->sequence, so) << "thread 1's load stays";
    EXPECT_EQ(c1->fetch_pc, other_fetch) << "thread 1 fetches on where it was";
    TearDown();
    SetUp();
  }
}

// An operation rejected at execute without an issue queue flushes what
// follows its instruction and is tried again. When that flush also took
// the operation itself (the older flush a step of it asked for, above),
// its record and element are free: retried all the same, the element went
// back into the queue for an operation that no longer was, and the queue
// stayed full for ever.
TEST_F(CoreCommit, AnOperationTheFlushItsRejectionAskedForTookIsNotTriedAgain) {
  ASSERT_TRUE(Build({{"core/flush_start_delay", "0"}}));
  ASSERT_TRUE(c_->config->no_issue_queue);
  MMU* mmu = c_->mmu;
  CoreIOP* a = MakeOp(0x1000);  // a load waiting in the queue
  CoreIOP* x = MakeOp(0x1004);  // rejected: a source is missing at execute
  CoreIOP* y = MakeOp(0x1008);  // a younger load
  for (CoreIOP* o : {a, x, y}) MakeGroup({o});
  for (CoreIOP* o : {a, y}) MMU_LRQ_insert(mmu, o);
  MMU_RRQ_insert(mmu, a->memop);
  // The load stays waiting: the queue's sending job stands still.
  ASSERT_NE(mmu->lrq_job, nullptr);
  job_set_frozen(mmu->lrq_job, 1);
  job_apply_counter(mmu->lrq_job);
  InstExecuteQ* lane = nullptr;
  for (uint32_t k = 0; k < core_->num_eqs && !lane; ++k)
    if (core_->eqs[k].unit_kind == UNIT_FXU) lane = &core_->eqs[k];
  ASSERT_NE(lane, nullptr);
  InstIssueQ* q = &core_->iqs[0];
  IssueQElm* e = q->free_list;
  ASSERT_NE(e, nullptr);
  q->free_list = e->next;
  *e = IssueQElm{};
  e->queue = q;
  e->allocated = 1;
  e->iop = x;
  x->element = e;
  x->issue_queue = q;
  x->iop->rename_slots = 1;
  x->actual_next_pc = 0x1008;
  x->reg_status2 = REGSB_SRC_A;
  const uint64_t sequence = x->sequence;
  ExecuteQueue_push_ex(lane, e, Now());
  Run(0, 20);
  EXPECT_NE(x->sequence, sequence) << "the operation was flushed";
  EXPECT_EQ(c_->fetch_pc, 0x1000u) << "fetch goes back to the waiting load";
  EXPECT_EQ(e->allocated, 0) << "its element is free";
  for (uint32_t k = 0; k < c_->config->num_iqs; ++k)
    EXPECT_EQ(core_->iqs[k].used[0] + core_->iqs[k].used[1], 0) << "issue queue " << k << " holds nothing";
}

}  // namespace
}  // namespace core_test
