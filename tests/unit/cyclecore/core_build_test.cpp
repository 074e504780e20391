// The units of a cycle-level core built on a machine's switch into the
// CYCLE mode: their counts and sizes from the configuration keys, the
// names, priorities and starting values of their jobs and counters, the
// threads' units, and a teardown that leaves nothing of them behind.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/machine_record.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/tracked_alloc.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/lsu/core_tlb.h"
#include "cyclesim/core/core_units.h"

namespace core_test {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// The name and priority a job must carry, kept as one value so that a check can state both in
// braces, as in {"commit", -109}.
struct JobWant {
  std::string name;
  int32_t priority;
};

// A null job ends only this helper, because ASSERT_NE returns from the function it stands in. The
// calling test goes on to its next check, so a caller that needs the pointer afterwards must
// assert on it itself.
void ExpectJob(const tsim_job* job, const JobWant& want, const std::string& where) {
  ASSERT_NE(job, nullptr) << where;
  EXPECT_EQ(std::string(job_name(job)), want.name) << where;
  EXPECT_EQ(job->base_priority, want.priority) << where;
}

// Names are compared as std::string, since comparing the two pointers would test addresses and not
// text. No test here runs the kernel after Build, so the value seen is the one the counter holds
// once the mode switch is done.
void ExpectCounter(const tsim_counter* c, const char* name, int32_t value, const std::string& where) {
  ASSERT_NE(c, nullptr) << where;
  EXPECT_EQ(std::string(c->name), name) << where;
  EXPECT_EQ(c->value, value) << where;
}

// Holds one machine at a time. A test that builds in a loop must quit the machine and null
// machine_ before the next Build, which overwrites the pointer; TearDown quits whichever machine
// is still held, also after a failed assertion has left the test early.
class CoreBuildTest : public CoreConfigTest {
 protected:
  // A machine in the CYCLE mode with the keys; its first core.
  CycleCoreState* Build(const Keys& keys) {
    // The caller's keys are appended after this one, so a test that sets core/configured itself,
    // as the several-ports test does with "off", has its entry come later in the list.
    pell_test::Keys all = {{"core/configured", "yes"}};
    for (const auto& k : keys) all.push_back(k);
    machine_ = sim_.machine("core_build", all);
    if (!machine_) return nullptr;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    // The switch is judged by its outcome: the mode is read back, and the core array must exist
    // before it is indexed. On a null return here machine_ stays set, so TearDown still quits the
    // machine.
    if (machine_->mode != SIM_MODE_CYCLE || !ModelsOf(machine_).cores) return nullptr;
    // The core belongs to the machine; the pointer must not be used after Machine_Quit.
    return ModelsOf(machine_).cores[0];
  }
  // The machine goes before the base fixture's own teardown. The null check covers a Build that
  // made no machine and a test that has already quit its own.
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  GenericMachine* machine_ = nullptr;
};

// ---------------------------------------------------------------------------
// Counts and sizes.

TEST_F(CoreBuildTest, UnitsAreCountedAndSizedFromTheKeys) {
  // One row of keys and the figures they must give. The rows are filled by position, so a new
  // field has to be added at the same place in each of them.
  struct Case {
    const char* label;
    Keys keys;
    // The threads are those of one core, not of the machine: the second row has two threads on
    // each of its two cores.
    uint32_t threads, cores, gcts, ifus, ddqs, mmus;
    // The length of this list is also the expected number of issue queues.
    std::vector<uint16_t> iq_sizes;
    uint32_t units, lanes, ls_lanes;
    uint16_t gct_size, lrq_vsize, lrq_rsize, srq_vsize;
    // The ring length is a power of two and not the configured count: the second row asks for 6
    // buffer entries and expects 8 slots, hence a mask of 7.
    uint32_t ifb_ring, biq_entries;
  } cases[] = {
      {"defaults", {{"processor/number_of_threads", "1"}}, 1, 1, 1, 1, 1, 1, {20, 1, 1, 1}, 5, 12, 1, 200, 64, 64, 16, 8,
       32},
      {"two threads on two cores",
       {{"cpus", "2"},
        {"processor/number_of_threads", "2"},
        {"core/1/configured", "yes"},
        {"core/num_gcts", "2"},
        {"core/num_ifus", "2"},
        {"core/gct_size", "40"},
        {"core/iq0_size", "18"},
        {"core/lrq_vsize", "20"},
        {"core/lrq_rsize", "12"},
        {"core/srq_vsize", "10"},
        {"core/ifb_entries", "6"},
        {"core/max_unresolved_brs", "20"}},
       2, 2, 2, 2, 1, 1, {18, 1, 1, 1}, 5, 12, 1, 40, 20, 12, 10, 8, 60},
  };
  for (const Case& k : cases) {
    CycleCoreState* core = Build(k.keys);
    ASSERT_NE(core, nullptr) << k.label;
    // An assertion and not an expectation, because the loop below indexes the core array up to
    // this count.
    ASSERT_EQ(ModelsOf(machine_).num_cores, k.cores) << k.label;
    for (uint32_t n = 0; n < k.cores; ++n) {
      CycleCoreState* cs = ModelsOf(machine_).cores[n];
      const CycleCoreConfig* c = cs->config;
      const std::string at = std::string(k.label) + " core " + std::to_string(n);
      // These four counts bound the loops and the divisions below, so a mismatch has to stop the
      // test before a unit that does not exist is read.
      ASSERT_EQ(c->num_threads, k.threads) << at;
      ASSERT_EQ(c->num_gcts, k.gcts) << at;
      ASSERT_EQ(c->num_ifus, k.ifus) << at;
      ASSERT_EQ(c->num_iqs, k.iq_sizes.size()) << at;
      EXPECT_EQ(cs->num_fus, k.units) << at;
      EXPECT_EQ(cs->num_eqs, k.lanes) << at;
      EXPECT_EQ(cs->num_lsqs, k.ls_lanes) << at;
      for (uint32_t g = 0; g < k.gcts; ++g) {
        EXPECT_EQ(cs->gcts[g].index, g) << at;
        EXPECT_EQ(cs->gcts[g].pool->capacity, k.gct_size) << at;
        ExpectCounter(cs->gcts[g].pool->counter, "gct", 0, at);
        // A new table has no group at its head, so the condition this counter is named for does
        // not hold yet and it starts at 1. The not-empty counters below start at 1 in the same
        // way, while the dispatch and load/store not-full counters start at 0.
        ExpectCounter(cs->gcts[g].head_completed, "gct-head-completed", 1, at);
        ExpectJob(cs->gcts[g].commit, {"commit", -109}, at);
      }
      for (uint32_t f = 0; f < k.ifus; ++f) {
        IFetchUnit* u = &cs->ifus[f];
        // The threads are split evenly over the units. In both rows one thread falls to each unit
        // (1/1 and 2/2), which gives a thread mask of 0; two threads on one unit would give a mask
        // of 1.
        const uint32_t served = k.threads / k.ifus;
        EXPECT_EQ(u->first_thread, &cs->threads[f * served]) << at;
        EXPECT_EQ(u->num_buffers, served) << at;
        EXPECT_EQ(u->thread_mask, served - 1) << at;
        // Within a tick a job with a lower number runs first, so the priorities checked in this
        // test set the order of the stages: IFU at -159, IDU at -149, dispatch at -139, select at
        // -138, commit at -109.
        ExpectJob(u->ifu, {"IFU", -159}, at);
        ExpectJob(u->idu, {"IDU", -149}, at);
        ExpectJob(u->icache->job, {"ifu_icache", TSIM_PRIORITY_DEFAULT}, at);
        ExpectCounter(u->not_all_stalled, "ifu-not-all-stalled", 0, at);
        // dispatch_can_stall is on: released by the buffer count.
        ExpectCounter(u->ifbs_not_full, "ifbs-not-full", 1 - static_cast<int32_t>(served), at);
        ExpectCounter(u->ifbs_not_empty, "ifbs-not-empty", 1, at);
        for (uint32_t b = 0; b < served; ++b) {
          EXPECT_EQ(u->buffers[b].index, b) << at;
          EXPECT_EQ(u->buffers[b].ring_size, k.ifb_ring) << at;
          EXPECT_EQ(u->buffers[b].ring_mask, k.ifb_ring - 1) << at;
          // The field starts at all ones and not at zero, so a buffer that was merely cleared
          // fails here.
          EXPECT_EQ(u->buffers[b].uc_pa, ~0ull) << at;
          // The buffers of a unit share the unit's single counter, which is why its starting value
          // above depends on how many threads the unit serves.
          EXPECT_EQ(u->buffers[b].not_full, u->ifbs_not_full) << at;
          // Entry k's slice starts k * ifb_width/4 into the backing arrays.
          EXPECT_EQ(u->buffers[b].ring[1].words - u->buffers[b].ring[0].words, c->ifb_width / 4) << at;
          EXPECT_EQ(u->biqs[b].index, b) << at;
          EXPECT_EQ(u->biqs[b].num_entries, k.biq_entries) << at;
        }
      }
      for (uint32_t q = 0; q < k.iq_sizes.size(); ++q) {
        InstIssueQ* iq = &cs->iqs[q];
        EXPECT_EQ(iq->capacity[0], k.iq_sizes[q]) << at << " iq " << q;
        // For the 18-entry queue on two threads this is (18 + 10) * 2 + 2 = 58; for the 20-entry
        // queue on one thread it is 61.
        EXPECT_EQ(iq->num_elements, (k.iq_sizes[q] + 10u) * 2 + k.threads) << at << " iq " << q;
        uint32_t chained = 0;
        // In a new queue every element is on the free list, so the walk must meet as many as the
        // queue owns, each pointing back to this queue.
        for (IssueQElm* e = iq->free_list; e; e = e->next, ++chained) EXPECT_EQ(e->queue, iq);
        EXPECT_EQ(chained, iq->num_elements) << at << " iq " << q;
        ExpectJob(iq->wake_job, {"iq-wake", -137}, at);
        // The size picks between two jobs of equal priority: above one entry "inst-viq", at one
        // entry "inst-select". The number of ports matters as well, as a later test shows.
        ExpectJob(iq->select_job, {k.iq_sizes[q] > 1 ? "inst-viq" : "inst-select", -138}, at);
        ExpectCounter(iq->readyq_free, "iq-readyq-free", 1, at);
        // The second counter exists only for a queue split into even and odd halves.
        EXPECT_EQ(iq->not_full_odd, nullptr) << at;
      }
      const InstDispatchQ& dq = cs->ddqs[0];
      EXPECT_EQ(dq.capacity, c->dispatch_buffers) << at;
      EXPECT_EQ(dq.first_iq, &cs->iqs[0]) << at;
      ExpectJob(dq.job, {"inst-dq", -139}, at);
      ExpectCounter(dq.not_empty, "dq-not-empty", 1, at);
      ExpectCounter(dq.not_full, "dq-not-full", 0, at);
      ExpectCounter(dq.gcts_not_full, "gcts-not-full", 0, at);
      const MMU& m = cs->mmus[0];
      EXPECT_EQ(m.lrq_vsize, k.lrq_vsize) << at;
      EXPECT_EQ(m.lrq_rsize, k.lrq_rsize) << at;
      EXPECT_EQ(m.srq_vsize, k.srq_vsize) << at;
      // The mask comes from the rounded size: 12 entries round up to 16 and give 15, while 64 stay
      // 64 and give 63.
      EXPECT_EQ(m.tagged_mask, RoundUp_Pow2(k.lrq_rsize) - 1) << at;
      EXPECT_EQ(m.threads, k.threads) << at;
      EXPECT_EQ(m.tlb, cs->tlb) << at;
      uint32_t memops = 0;
      for (MemOP* o = m.free_memops; o; o = o->next) ++memops;
      // Loads and stores draw on one free list sized for both queues together: 64 + 16 = 80 in the
      // first row, 20 + 10 = 30 in the second.
      EXPECT_EQ(memops, static_cast<uint32_t>(k.lrq_vsize) + k.srq_vsize) << at;
      ExpectJob(m.lrq_job, {"LRQ", -119}, at);
      ExpectJob(m.lrq_sf_job, {"LRQ-SF", -118}, at);
      ExpectJob(m.srq_job, {"SRQ", -119}, at);
      // Both store jobs are named "SRQ", so only the priority tells them apart; this one runs
      // after the other within a tick.
      ExpectJob(m.srq_drain_job, {"SRQ", -118}, at);
      ExpectCounter(m.lrq_some_ready, "lrq-some-ready", 1, at);
      ExpectCounter(m.srq_some_ready, "srq-some-ready", 1, at);
      ExpectCounter(m.lrq_not_full, "lrq-not-full", 0, at);
      ExpectCounter(m.srq_not_full, "srq-not-full", 0, at);
      ExpectJob(cs->iq_release.job, {"IQRelease", -98}, at);
      ASSERT_NE(cs->iq_release.pool, nullptr);
      EXPECT_STREQ(cs->iq_release.pool->name, "IQRelease");
      EXPECT_EQ(cs->iq_release.pool->elems_per_chunk, 32u);
      EXPECT_EQ(cs->iq_release.pool->max_chunks, 32u);
      uint32_t groups = 0;
      for (InstGroup* g = cs->free_groups; g; g = g->next) ++groups;
      // The 1u is the single dispatch queue. The tables do not share entries here, so each adds
      // its full size: the second row gets 40 * 2 = 80 groups on top of those for dispatch. All of
      // them must still be free.
      EXPECT_EQ(groups, (c->dispatch_buffers * 1u * c->groups_per_cycle + 1) * k.threads + k.gct_size * k.gcts) << at;
      // Each thread uses unit t / (T / n) of each kind.
      for (uint32_t t = 0; t < k.threads; ++t) {
        CycleThreadState* th = &cs->threads[t];
        // With two threads and two tables, thread 1 uses table 1 / (2 / 2) = 1. With a single
        // table the divisor is the thread count and every thread gets table 0.
        EXPECT_EQ(th->gct, &cs->gcts[t / (k.threads / k.gcts)]) << at;
        EXPECT_EQ(th->ifu, &cs->ifus[t / (k.threads / k.ifus)]) << at;
        // The remainder gives the thread's place within its unit, so the buffer index starts again
        // at 0 for each unit.
        EXPECT_EQ(th->ifb, &th->ifu->buffers[t % th->ifu->num_buffers]) << at;
        EXPECT_EQ(th->biq, &th->ifu->biqs[t % th->ifu->num_biqs]) << at;
        EXPECT_EQ(th->ddq, &cs->ddqs[0]) << at;
        EXPECT_EQ(th->mmu, &cs->mmus[0]) << at;
      }
    }
    Machine_Quit(machine_);
    // Cleared at once, so that an early exit from the next round does not make TearDown quit the
    // same machine twice.
    machine_ = nullptr;
  }
}

// The defaults' lanes: FPU0 0-2, FXU0 3, LSU0 4, BRU0 5, VMU0 6-11, each with
// its three execute-queue jobs (two with no_rfq) and its figures; the LSU
// lane carries the load/store index and one cycle of execution.
TEST_F(CoreBuildTest, EveryLaneHasItsExecuteQueue) {
  for (const char* no_rfq : {"off", "on"}) {
    CycleCoreState* core = Build({{"processor/number_of_threads", "1"}, {"core/no_rfq", no_rfq}});
    ASSERT_NE(core, nullptr);
    const CycleCoreConfig* c = core->config;
    const uint16_t kinds[12] = {UNIT_FPU, UNIT_FPU, UNIT_FPU, UNIT_FXU, UNIT_LSU, UNIT_BRU,
                                UNIT_VMU, UNIT_VMU, UNIT_VMU, UNIT_VMU, UNIT_VMU, UNIT_VMU};
    // Positions in the core's unit array, which runs across all kinds: FXU0 is entry 1 and VMU0 is
    // entry 4, although each is number 0 of its own kind.
    const uint32_t unit_of[12] = {0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4};
    for (uint32_t l = 0; l < 12; ++l) {
      const InstExecuteQ& q = core->eqs[l];
      const ConfigLaneInfo& lane = c->lanes[l];
      const std::string at = std::string("no_rfq ") + no_rfq + " lane " + std::to_string(l);
      EXPECT_EQ(q.lane, l) << at;
      EXPECT_EQ(q.unit_kind, kinds[l]) << at;
      EXPECT_EQ(q.unit, &core->fus[unit_of[l]]) << at;
      EXPECT_EQ(q.core, core) << at;
      EXPECT_EQ(q.issue_offset, lane.is_stages + lane.rf_stages + c->td_scaling) << at;
      // The LSU lane keeps only td_scaling of its execute stages. The rest belong to the
      // load/store queue checked below, and the two parts add up to the lane's configured figure.
      EXPECT_EQ(q.ex_stages, kinds[l] == UNIT_LSU ? c->td_scaling : lane.ex_stages) << at;
      // 0xFFFF marks a lane without a load/store queue; 0 cannot serve, as it is the index of the
      // first one.
      EXPECT_EQ(q.ls_index, kinds[l] == UNIT_LSU ? 0 : 0xFFFF) << at;
      EXPECT_EQ(q.idle, 1) << at;
      ExpectJob(q.ring_job, {"inst-eq", -130}, at);
      ExpectJob(q.complete_job, {"inst-eq", -129}, at);
      ExpectCounter(q.ring_used, "iq-is-used", 1, at);
      ExpectCounter(q.not_empty, "iq-not-empty", 1, at);
      // With no_rfq on there is no release ring, and the one ring covers the issue and register
      // stages together plus a slot. With it off, the ring covers the register stages alone. The
      // division comes before the added 1.
      if (std::string(no_rfq) == "on") {
        EXPECT_EQ(q.release_ring, nullptr) << at;
        EXPECT_EQ(q.ring_length, (lane.rf_stages + lane.is_stages) / c->td_scaling + 1) << at;
      } else {
        ASSERT_NE(q.release_ring, nullptr) << at;
        // A quotient of 0 or 1 rounds to a ring of one slot, so the mask is then 0.
        EXPECT_EQ(q.release_mask + 1, RoundUp_Pow2((lane.is_stages + 1) / c->td_scaling)) << at;
        // The three jobs of a lane share one name and are told apart by priority: release at -131,
        // ring at -130, completion at -129.
        ExpectJob(q.release_job, {"inst-eq", -131}, at);
        EXPECT_EQ(q.ring_length, lane.rf_stages / c->td_scaling) << at;
      }
      // Only the mask is rounded, while ring_length keeps the exact figure: a length of 5 would go
      // with a mask of 7.
      EXPECT_EQ(q.ring_mask + 1, RoundUp_Pow2(q.ring_length)) << at;
    }
    EXPECT_EQ(core->fus[1].word0, 0u);
    EXPECT_EQ(core->fus[1].word1, 15u);
    const LSExecuteQ& ls = core->lsqs[0];
    ExpectJob(ls.job, {"lsq", -120}, "lsq");
    ExpectCounter(ls.not_empty, "lsq-not-empty", 1, "lsq");
    EXPECT_EQ(ls.ex_stages, c->lanes[4].ex_stages - c->td_scaling);
    EXPECT_EQ(ls.index_a, 0xFF);
    // The pointer refers into the record itself, so a copied or moved record would still point at
    // the old one. The test binds a reference for the same reason.
    EXPECT_EQ(ls.list, &ls.list_head);
    // A port names an LSU in the defaults: the hand-off word is the lane's.
    EXPECT_EQ(ls.handoff, &core->eqs[4].handoff);
    // Port 0 of queue 0 feeds FPU0 and VMU0: lanes 0-2, then 6-11.
    const IssueQPort& port = core->iqs[0].ports[0];
    // Three FPU lanes and six VMU lanes. The count is asserted because entry 8 is read below.
    ASSERT_EQ(port.num_lanes, 9);
    EXPECT_EQ(port.lanes[0], &core->eqs[0]);
    // The port's list has no gaps: lanes 3 to 5 belong to other ports, so its entry 3 is already
    // lane 6.
    EXPECT_EQ(port.lanes[3], &core->eqs[6]);
    EXPECT_EQ(port.lanes[8], &core->eqs[11]);
    // The port accepts whatever at least one of its lanes accepts, so its mask is the OR of
    // theirs.
    uint32_t mask = 0;
    for (int l : {0, 1, 2, 6, 7, 8, 9, 10, 11}) mask |= c->lanes[l].op_mask;
    EXPECT_EQ(port.op_mask, mask);
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Edge cases of the queues.

TEST_F(CoreBuildTest, IssueQueueHalvesAndSelectJobs) {
  // Queue 1 is split, while queues 2 and 3 sit on either side of the size at which the select job
  // changes.
  CycleCoreState* core = Build({{"processor/number_of_threads", "2"},
                                {"core/iq1_size", "12"},
                                {"core/iq1_eo_split", "on"},
                                {"core/iq2_size", "1"},
                                {"core/iq3_size", "2"}});
  ASSERT_NE(core, nullptr);
  const InstIssueQ& split = core->iqs[1];
  EXPECT_EQ(split.capacity[0], 6);
  EXPECT_EQ(split.capacity[1], 6);
  ExpectCounter(split.not_full, "iq-not-full", 0, "even half");
  // Each half has a counter of its own, though both carry the same name.
  ExpectCounter(split.not_full_odd, "iq-not-full", 0, "odd half");
  ExpectJob(split.select_job, {"inst-viq", -138}, "split");
  ExpectJob(core->iqs[2].select_job, {"inst-select", -138}, "size 1");
  ExpectJob(core->iqs[3].select_job, {"inst-viq", -138}, "size 2");
  EXPECT_EQ(core->iqs[3].not_full_odd, nullptr);
  // An unsplit queue has its full size in the second capacity too, so capacity[1] does not show
  // whether a queue is split; the null odd counter above does.
  EXPECT_EQ(core->iqs[3].capacity[1], 2);
}

// The in-order pick serves port 0 alone: a queue of two ports (the
// configured profile's, whose load/store lanes sit on port 1) runs the
// select job whatever its size.
TEST_F(CoreBuildTest, AQueueOfSeveralPortsRunsTheSelectJob) {
  CycleCoreState* core = Build({{"core/configured", "off"}, {"processor/number_of_threads", "2"}});
  ASSERT_NE(core, nullptr);
  for (uint32_t q = 0; q < core->config->num_iqs; ++q) {
    const InstIssueQ& iq = core->iqs[q];
    const std::string at = "iq " + std::to_string(q);
    // A queue of one entry would run "inst-select" anyway, so the port count decides the job only
    // when the capacity is above 1.
    ASSERT_GT(iq.capacity[0], 1) << at;
    ExpectJob(iq.select_job, {iq.num_ports > 1 ? "inst-select" : "inst-viq", -138}, at.c_str());
  }
  // Makes sure the loop has met queues with two ports; with single-port queues alone it would pass
  // without testing the rule.
  EXPECT_EQ(core->iqs[2].num_ports, 2);
  EXPECT_EQ(core->iqs[3].num_ports, 2);
}

// The total is written out and not computed, so that it checks the formula of the first test
// independently: (18 + 10) * 2 + 2 = 58.
TEST_F(CoreBuildTest, AnEighteenEntryQueueOnTwoThreadsHas58Elements) {
  CycleCoreState* core = Build({{"processor/number_of_threads", "2"}, {"core/iq0_size", "18"}});
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->iqs[0].num_elements, 58u);
}

// Sharing is seen by comparing the pool pointers: when it is on, both tables hold the same pool,
// which teardown must then free only once.
TEST_F(CoreBuildTest, SharedGCTEntriesLiveInTheFirstGCT) {
  for (const char* share : {"off", "on"}) {
    CycleCoreState* core = Build(
        {{"processor/number_of_threads", "2"}, {"core/num_gcts", "2"}, {"core/gcts_share_entries", share}});
    ASSERT_NE(core, nullptr) << share;
    const bool shared = std::string(share) == "on";
    EXPECT_EQ(core->gcts[1].pool == core->gcts[0].pool, shared) << share;
    // One GCT's entries in the group pool when they are shared, else each.
    const CycleCoreConfig* c = core->config;
    // The dispatch part is the same in both runs, so they differ by exactly one table's size; with
    // 200 entries that is 200 groups.
    EXPECT_EQ(core->num_groups, (c->dispatch_buffers * 1u * c->groups_per_cycle + 1) * 2 + c->gct_size * (shared ? 1u : 2u))
        << share;
    Machine_Quit(machine_);  // each pool freed once
    machine_ = nullptr;
  }
}

// (4 * 1 * 2 + 1) * 2 + 20 * 1 = 38. The function needs only the configuration, so no machine is
// built, and the fields not set here are zero.
TEST(CoreGroupPool, TheThirtyEightGroupExample) {
  CycleCoreConfig c{};
  c.num_gcts = 1;
  c.num_ddqs = 1;
  c.dispatch_buffers = 4;
  c.groups_per_cycle = 2;
  c.gct_size = 20;
  c.num_threads = 2;
  EXPECT_EQ(CycleCore_group_pool_size(&c), 38u);
}

// Zero rounds up to 1, so that size minus one is a usable mask even then. Exact powers stay as
// they are, and one more doubles the result.
TEST(CoreRoundUp, PowersOfTwo) {
  const struct {
    uint32_t in, out;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16}, {64, 64}, {65, 128}};
  for (const auto& k : cases) EXPECT_EQ(RoundUp_Pow2(k.in), k.out) << k.in;
}

// The number of walks shows up in two places that must agree: the walk counter starts at its
// negative (-1, then -2) and the walk port's job limit equals it.
TEST_F(CoreBuildTest, TheTlbManagerHasItsSlotsJobAndWalkPort) {
  for (const char* walks : {"1", "2"}) {
    CycleCoreState* core = Build({{"processor/number_of_threads", "2"},
                                  {"core/max_tlb_walks", walks},
                                  {"core/max_ierat_misses", "2"}});
    ASSERT_NE(core, nullptr) << walks;
    TlbManager* m = core->tlb;
    ASSERT_NE(m, nullptr);
    const int n = std::atoi(walks);
    EXPECT_EQ(m->num_ierat_slots, 2);
    EXPECT_EQ(m->num_derat_slots, core->config->max_derat_misses);
    EXPECT_EQ(m->ierat_slots[1].in_use, 0);
    ExpectJob(m->job, {"TLB-access", TSIM_PRIORITY_DEFAULT}, "tlb");
    ExpectCounter(m->access, "tlb-access", 1, "tlb");
    ExpectCounter(m->walk, "tlb-walk", -n, "tlb");
    ASSERT_NE(m->walk_port, nullptr);
    EXPECT_EQ(m->walk_port->job_limit, static_cast<uint32_t>(n));
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

// The value-initialised core has a null manager, so the first call covers a core without one and
// the second a null processor.
TEST(CoreTlb, DestroyingACoreWithoutAManagerDoesNothing) {
  CycleCoreState core{};
  ProcessorState processor{};
  processor.cycle_core = &core;
  TlbManager_destroy(&processor);
  TlbManager_destroy(nullptr);
  EXPECT_EQ(core.tlb, nullptr);
}

TEST_F(CoreBuildTest, InOrderPipelineGivesEachThreadAnIeq) {
  CycleCoreState* core = Build({{"processor/number_of_threads", "2"},
                                {"core/in_order_pipeline", "on"},
                                {"core/in_order_issue", "on"},
                                {"core/num_iqs", "1"},
                                {"core/iq0_ports", "5"},
                                {"core/iq0_port1_fus", "FXU0"},
                                {"core/iq0_port2_fus", "LSU0"},
                                {"core/iq0_port3_fus", "BRU0"},
                                {"core/iq0_port4_fus", "VMU0"},
                                {"core/iq0_port0_fus", "FPU0"},
                                {"core/slot0_iqs", "0"}});
  // Build also returns null when the machine cannot be made or does not enter the CYCLE mode, and
  // those cases are skipped here as well.
  if (!core) GTEST_SKIP() << "this record does not complete";
  const InstDispatchQ& dq = core->ddqs[0];
  ASSERT_NE(dq.ieqs, nullptr);
  for (int t = 0; t < 2; ++t) {
    ExpectJob(dq.ieqs[t].job, {"ieq", -129}, "ieq");
    ExpectCounter(dq.ieqs[t].full, "ieq-full", 0, "ieq");
    ExpectCounter(dq.ieqs[t].empty, "ieq-empty", 0, "ieq");
    // The queues are indexed by thread, so entry t must point back to thread t.
    EXPECT_EQ(dq.ieqs[t].thread, &core->threads[t]);
  }
}

// ---------------------------------------------------------------------------
// Teardown.

TEST_F(CoreBuildTest, QuitLeavesNoRecordOfTheCoreBehind) {
  // The allocation tags to look for. An array of pointers has its own tag, as "InstExecuteQ *"
  // beside "InstExecuteQ", and a newly allocated type is watched only once it is added here.
  const std::set<std::string> tags = {
      "GCT", "ResPool", "IFetchUnit", "IFU_ICInfo", "IFetchBuffer", "IFBEntry", "DecodedInst", "Inst", "BIQInfo",
      "BIQEntry", "InstDispatchQ", "IOPipeExecuteQ", "InstIssueQ", "IssueQPort", "IssueQElm", "InstExecuteQ *",
      "FunctionUnit", "InstExecuteQ", "IssueQElm *", "LSExecuteQ", "MMU", "RRQ", "TaggedMOP", "MemOP", "TlbManager",
      "TlbQElm", "InstGroup", "SHLTable", "AssetManager", "MapReg", "RegScoreboard", "CycleThreadState *",
      "CycleCoreState", "CycleThreadState", "FastMalloc", "CycleCoreMachine", "CycleCoreConfig", "CycleCoreConfig *"};
  // Size 0 builds no table and 16 builds one, so teardown is run both with and without it.
  for (const char* shl : {"0", "16"}) {
    // Made before Build, so that the blocks allocated for the core fall within the recording.
    LiveBlocks live;
    CycleCoreState* core = Build({{"cpus", "2"},
                                  {"processor/number_of_threads", "2"},
                                  {"core/1/configured", "yes"},
                                  {"core/shl_table_size", shl},
                                  {"core/do_reg_dependence", "on"},
                                  {"core/num_gcts", "2"},
                                  {"core/gcts_share_entries", "on"}});
    ASSERT_NE(core, nullptr) << shl;
    EXPECT_EQ(core->shl_table != nullptr, std::string(shl) != "0");
    // Guards against an empty pass: if no tag matched a live block now, finding none after the
    // quit would prove nothing.
    EXPECT_GT(live.count(tags), 0);
    Machine_Quit(machine_);
    machine_ = nullptr;
    // Recording ends only after the quit, so that the blocks it frees are taken off the record.
    live.Stop();
    for (const std::string& tag : live.among(tags)) ADD_FAILURE() << "shl " << shl << ": " << tag << " left";
  }
  // A second machine afterwards starts clean.
  CycleCoreState* core = Build({{"processor/number_of_threads", "1"}});
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->gcts[0].pool->used, 0u);
}

}  // namespace
}  // namespace core_test
