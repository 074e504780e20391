// Translation misses on a fixture core: the TLB manager's access job with
// its ERAT reload time, the page-table walk of a miss that also misses the
// TLB, speculative requests refused a walk and served once their group is
// the oldest, the software ERAT fill, and an instruction miss serviced
// after fetch was redirected.
#include <gtest/gtest.h>

#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/translation/hpt.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/translation/slb.h"
#include "common/processor/core/translation/translate.h"
#include "core_commit_fixture.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/lsu/core_lsu.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/lsu/core_tlb.h"

namespace core_test {
namespace {

constexpr uint64_t kHtab = 0x40000;  // 256 KB table (size field 0)
constexpr uint64_t kVsid = 0x123;
constexpr uint64_t kEa = 0x10002000;
constexpr uint64_t kRa = 0x7000;
// Long enough for a walk: its page-table reads travel through the caches
// and over the bus to the memory controller.
constexpr uint64_t kWalkCycles = 5000;

class CoreXlateMiss : public CommitFixture {
 protected:
  bool BuildXlate(const Keys& keys) {
    if (!Build(keys)) return false;
    tlb_ = core_->tlb;
    return tlb_ != nullptr;
  }
  // Data translation on, the EA's segment in the SLB and its page in the
  // hashed page table, nothing in the ERAT or the TLB.
  void MapPage() {
    t_->MSR.value = MSR_SF | MSR_DR;
    core_->processor->SDR1.value = kHtab;
    micro_slbmte(t_, kVsid << 12, (kEa & SLB_ESID_MASK) | SLB_E_VALID);
    const PTEG_Addresses g = PTEG_Compute(kHtab, kVsid << 12, kEa, 12);
    const uint64_t upper = (kVsid << 12) | (((kEa >> 23) & 31) << 7) | PTE_UPPER_V;
    ASSERT_EQ(Write_Mapped_Memory_Reg(t_->memory_client, g.primary, 8, upper, MEM_ACCESS_STORE, 0), 1);
    ASSERT_EQ(Write_Mapped_Memory_Reg(t_->memory_client, g.primary + 8, 8, kRa | 0x2, MEM_ACCESS_STORE, 0), 1);
  }
  // A memory operation of its own group at the GCT's tail, its ERAT miss
  // reported (status 5) as the storage layer reports it.
  CoreIOP* MemoryOp(MemOP* mop, bool store) {
    CoreIOP* op = MakeOp(0x1000 + 4 * ops_.size());
    MakeGroup({op});
    *mop = MemOP{};
    mop->flags = store ? MEMOP_SRQ_OP : 0;
    mop->status = XLATE_CYCLE_MISS;
    mop->iop = op;
    op->memop = mop;
    op->iop->cycle_owned = 1;
    op->iop->data = MemAccess_Template;
    op->iop->data.ea = op->iop->data.origin_ea = kEa;
    op->iop->data.length = 4;
    op->iop->data.kind = store ? MEM_ACCESS_STORE : MEM_ACCESS_LOAD;
    op->iop->data.owner = op->iop;
    return op;
  }
  TlbManager* tlb_ = nullptr;
};

TEST_F(CoreXlateMiss, ADataMissIsServedAfterTheReloadTimeAndWalksWhenTheTlbMisses) {
  const struct {
    const char* label;
    bool mapped;  // translation on, the page in the page table only
    uint64_t walks;
  } cases[] = {{"real mode: no walk", false, 0}, {"TLB miss: one walk", true, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(BuildXlate({}));
    if (k.mapped) MapPage();
    MemOP mop;
    CoreIOP* op = MemoryOp(&mop, false);
    const uint64_t t0 = Now();
    TlbManager_request_derat(tlb_, op, 0);
    EXPECT_NE(mop.flags & MEMOP_XLATE_PENDING, 0u);
    EXPECT_EQ(tlb_->derat_slots[0].in_use, 1);
    Run(0, kWalkCycles);
    EXPECT_EQ(tlb_->derat_slots[0].in_use, 0);
    EXPECT_EQ(mop.flags & MEMOP_XLATE_PENDING, 0u);
    EXPECT_EQ(op->flags & CORE_IOP_ERAT_SERVICE, 0u);
    EXPECT_EQ(mop.status, XLATE_OK);
    EXPECT_EQ(c_->bucket->c.tlb_miss_ld, k.walks);
    if (k.mapped) {
      EXPECT_EQ(op->iop->data.ra, kRa | (kEa & 0xFFF));
    }
    // Issue may go on one cycle after the service ended; a walk adds the
    // time of its translation only.
    const uint64_t served = t0 + c_->config->erat_reload_cycles + Cycle();
    if (k.walks) {
      EXPECT_GE(core_->ddqs[0].last_dispatch, served);
    } else {
      EXPECT_EQ(core_->ddqs[0].last_dispatch, served);
    }
    TearDown();
    SetUp();
  }
}

// Without issue queues an operation whose miss was filed stays where it
// is (only the younger work is flushed) until the service sends it to the
// load/store unit again: a flush of the operation itself would take its
// request with it, and the operation would miss again for ever.
TEST_F(CoreXlateMiss, AFiledMissKeepsItsOperationWithoutIssueQueues) {
  ASSERT_TRUE(BuildXlate({{"core/no_issue_queue", "on"}}));
  MapPage();
  MemOP mop;
  CoreIOP* op = MemoryOp(&mop, false);
  const uint64_t sequence = op->sequence;
  EXPECT_EQ(MMU_erat_miss(c_->mmu, op, &mop), 1);
  EXPECT_EQ(op->sequence, sequence) << "not flushed";
  EXPECT_NE(op->flags & CORE_IOP_ALLOCATED, 0u);
  EXPECT_EQ(op->memop, &mop);
  ASSERT_EQ(tlb_->derat_slots[0].in_use, 1);
  EXPECT_EQ(tlb_->derat_slots[0].iop, op);
  Run(0, kWalkCycles);
  EXPECT_EQ(tlb_->derat_slots[0].in_use, 0);
  EXPECT_EQ(mop.status, XLATE_OK);
  EXPECT_EQ(op->iop->data.ra, kRa | (kEa & 0xFFF));
}

TEST_F(CoreXlateMiss, SpeculativeRequestsWalkOnlyWhereAllowed) {
  const struct {
    const char* label;
    bool store;
    const char* spec_walk;
    bool refused;
  } cases[] = {{"store", true, "on", true}, {"load, no speculative walks", false, "off", true},
               {"load, speculative walks", false, "on", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // Speculation exists with issue queues only.
    ASSERT_TRUE(BuildXlate(
        {{"core/no_issue_queue", "off"}, {"core/spec_tlb_hit", "on"}, {"core/spec_tlb_walk", k.spec_walk}}));
    MapPage();
    InstGroup* older = MakeGroup({MakeOp(0x0FFC)});
    MemOP mop;
    CoreIOP* op = MemoryOp(&mop, k.store);
    TlbManager_request_derat(tlb_, op, 0);
    ASSERT_EQ(tlb_->derat_slots[0].in_use, 1) << "filed with speculative hits allowed";
    EXPECT_EQ(tlb_->derat_slots[0].speculative, 1);
    Run(0, kWalkCycles);
    StatsBucket* b = c_->bucket;
    EXPECT_EQ(tlb_->derat_slots[0].in_use, 0);
    EXPECT_EQ(mop.flags & MEMOP_XLATE_PENDING, 0u);
    EXPECT_EQ(b->c.spec_walk_rejects, k.refused ? 1u : 0u);
    if (!k.refused) {
      EXPECT_EQ(mop.status, XLATE_OK);
    } else {
      EXPECT_EQ(b->c.erat_miss_st + b->c.erat_miss_ld, 0u) << "the miss counts are taken back";
      EXPECT_EQ(op->flags & CORE_IOP_ERAT_SERVICE, 0u);
      // The older group leaves; the retried request is no longer
      // speculative and walks.
      EXPECT_EQ(IOP_commit(older->first), 0);
      c_->gct->head = older->next;
      c_->gct->head->previous = nullptr;
      mop.status = XLATE_CYCLE_MISS;
      TlbManager_request_derat(tlb_, op, 0);
      EXPECT_EQ(tlb_->derat_slots[0].speculative, 0);
      Run(0, kWalkCycles);
      EXPECT_EQ(mop.status, XLATE_OK);
      EXPECT_EQ(b->c.spec_walk_rejects, 1u);
      EXPECT_EQ(k.store ? b->c.tlb_miss_st : b->c.tlb_miss_ld, 1u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(CoreXlateMiss, TheSoftwareEratFillFlushesTheYoungerWorkAndResumesLater) {
  ASSERT_TRUE(BuildXlate({{"core/sw_erat_fill_cycles", "100"}, {"core/flush_start_delay", "0"}}));
  MemOP mop;
  CoreIOP* op = MemoryOp(&mop, false);
  CoreIOP* younger = MakeOp(0x2000);
  MakeGroup({younger});
  const uint64_t younger_sequence = younger->sequence;
  const uint64_t t0 = Now();
  TlbManager_request_derat(tlb_, op, 0);
  Run(0, 200);
  EXPECT_NE(younger->sequence, younger_sequence) << "flushed behind the missing instruction";
  EXPECT_EQ(c_->bucket->c.flush_times[FLUSH_XFAULT], 1u);
  EXPECT_EQ(c_->fetch_pc, op->iop->next_pc);
  EXPECT_EQ(c_->state, CYCLE_STATE_RUNNING);
  EXPECT_EQ(c_->resume_time, t0 + c_->config->erat_reload_cycles + c_->config->sw_erat_fill_cycles);
}

TEST_F(CoreXlateMiss, AnInstructionMissServicedAfterARedirectOnlyReleasesItsDescriptor) {
  const struct {
    const char* label;
    uint8_t state;
    uint64_t awaited;
    bool resumed;
  } cases[] = {{"still waiting", CYCLE_STATE_IERAT_WAIT, 0x3000, true},
               {"redirected", CYCLE_STATE_RUNNING, 0x3000, false},
               {"waiting elsewhere", CYCLE_STATE_IERAT_WAIT, 0x5000, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(BuildXlate({}));
    CoreIOP* d = MakeOp(0x3000);
    MemOP scratch{};
    d->memop = &scratch;
    d->flags &= ~CORE_IOP_NOT_POOLED;
    d->iop->fetch = MemAccess_Template;
    d->iop->fetch.ea = d->iop->fetch.origin_ea = 0x3000;
    d->iop->fetch.length = 4;
    d->iop->fetch.kind = MEM_ACCESS_FETCH;
    d->iop->fetch.owner = d->iop;
    ASSERT_EQ(TlbManager_request_ierat(tlb_, d, 0), 1);
    c_->state = CYCLE_STATE_IERAT_WAIT;
    c_->awaited_address = 0x3000;
    // Fetch moves on before the service.
    c_->state = k.state;
    c_->awaited_address = k.awaited;
    c_->resume_time = 0;
    const uint64_t t0 = Now();
    Run(0, kWalkCycles);
    EXPECT_EQ(tlb_->ierat_slots[0].in_use, 0);
    EXPECT_EQ(d->flags & CORE_IOP_ALLOCATED, 0u) << "the descriptor is released";
    EXPECT_EQ(c_->state, k.resumed ? uint8_t{CYCLE_STATE_RUNNING} : k.state);
    const uint64_t at = t0 + c_->config->erat_reload_cycles + c_->config->sw_erat_fill_cycles +
                        c_->config->icache_latency;
    EXPECT_EQ(c_->resume_time, k.resumed ? at : 0u);
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace core_test
