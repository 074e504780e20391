// Dispatch on a one-thread fixture core: the dispatcher of one-IOP groups
// and the whole-group dispatcher, the issue-queue slot reservation and its
// retry timing, serialising groups, a full completion table, the
// instruction-time stop, rename stalls on a small register file, the
// same-cycle hazard rules, bc+8 fusion, an operand routine that leaves an
// exception, and the renaming that the in-order dependence records and the
// vector registers need.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/machines/machine/machine_modes.h"
#include "common/machines/record/simulation_modes.h"
#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/sim_error.h"
#include "core_config_fixture.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/front/core_crack.h"
#include "cyclesim/core/issue/core_operands.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regmap.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"
#include "tests/support/message_capture.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace core_test {
namespace {

constexpr uint64_t kCycle = 10;  // ticks per core cycle of the fixture

uint32_t XForm(uint32_t primary, uint32_t rt, uint32_t ra, uint32_t rb, uint32_t xo, uint32_t rc = 0) {
  return primary << 26 | rt << 21 | ra << 16 | rb << 11 | xo << 1 | rc;
}
uint32_t Add(uint32_t rt, uint32_t ra, uint32_t rb) { return XForm(31, rt, ra, rb, 266); }
uint32_t Fadd(uint32_t frt, uint32_t fra, uint32_t frb) { return 63u << 26 | frt << 21 | fra << 16 | frb << 11 | 21u << 1; }
void PrintToStderr(void*, int, const char* text) { fprintf(stderr, "%s", text); }

struct Rig {
  Rig(bool reg_dependence = false) {
    config.num_threads = 1;
    config.phy_regs_splits = 1;
    config.num_gpr_phy_regs = 64;
    config.num_fpr_phy_regs = 32;
    config.num_spr_phy_regs = 8;
    config.num_vmr_phy_regs = 32;
    config.num_cr_phy_regs = 32;
    config.num_xer_phy_regs = 16;
    config.num_fpscr_phy_regs = 4;
    config.do_reg_dependence = reg_dependence;
    config.td_scaling = kCycle;
    config.groups_per_cycle = 1;
    config.insts_per_group = 1;
    config.dispatch2NTC_delay = 2;
    config.num_iqs = 1;
    config.num_ddqs = 1;
    iq_info.size = 8;
    iq_info.op_mask = ~0u;
    config.iqs = &iq_info;
    lane.issue_offset = 3 * kCycle;
    lane.is_stages = kCycle;
    lane.total_stages = 5 * kCycle;
    config.lanes = &lane;
    config.num_lanes = 1;
    for (auto& e : map.entry) e = IQMAP_ONE;  // queue 0 for every type

    core.config = &config;
    core.threads = &cycle;
    core.num_threads = 1;
    core.sim = kernel.sim;
    core.iqs = &iq;
    cycle.core = &core;
    cycle.config = &config;
    cycle.gct = &gct;
    cycle.ddq = &dq;
    processor = std::make_unique<ProcessorState>();
    thread = std::make_unique<ThreadState>();
    thread->processor = processor.get();
    cycle.thread = thread.get();
    RegMap_init(&cycle, &cycle.regmap);

    iq.config = &config;
    iq.capacity[0] = iq.capacity[1] = 8;
    iq.not_full = Counter("iq-not-full");
    // The queue's elements, which inserted operations take.
    iq.core = &core;
    elements.resize(16);
    for (size_t k = 0; k + 1 < elements.size(); ++k) elements[k].next = &elements[k + 1];
    iq.elements = elements.data();
    iq.num_elements = static_cast<uint32_t>(elements.size());
    iq.free_list = elements.data();
    pool.capacity = 4;
    pool.counter = Counter("gct");
    gct.config = &config;
    gct.pool = &pool;
    dq.config = &config;
    dq.capacity = 8;
    dq.first_iq = &iq;
    dq.iq_map = map.entry;
    dq.not_full = Counter("dq-not-full");
    dq.not_empty = Counter("dq-not-empty");
    counter_set(dq.not_empty, 1);
    dq.gcts_not_full = Counter("gcts-not-full");
  }
  ~Rig() {
    for (auto& o : ops) o->iop.pending_exceptions = nullptr;
    RegMap_destroy(&cycle, &cycle.regmap);
    for (tsim_counter* c : counters) counter_delete_force(c);
  }
  // A counter of the kernel that the rig deletes.
  tsim_counter* Counter(const char* name) {
    counters.push_back(counter_new(kernel.sim, name));
    return counters.back();
  }

  struct Op {
    IOPDesc iop{};
    CoreIOP op{};
    InstrInfo info{};
  };
  // An operation of the word with the routine of a mnemonic.
  Op* Make(uint32_t word, const char* routine, uint32_t optype = OPT_FX, uint32_t class_bits = 1,
           uint32_t attr = 0) {
    ops.push_back(std::make_unique<Op>());
    Op* o = ops.back().get();
    std::snprintf(o->info.name, sizeof o->info.name, "%s", routine);
    o->info.cycle_operands = CycleCore_operand_routine(routine);
    EXPECT_NE(o->info.cycle_operands, nullptr) << routine;
    o->info.optype = optype;
    o->info.class_bits = class_bits;
    o->info.attr_bits = attr;
    o->info.iops = 1;
    o->iop.thread = thread.get();
    o->iop.word = word;
    o->iop.info = &o->info;
    o->iop.cycle_record = &o->op;
    o->op.iop = &o->iop;
    o->op.thread = &cycle;
    o->op.info = &o->info;
    o->op.sequence = ++next_sequence;
    o->op.unit_kind = optype >= OPT_FP && optype <= OPT_FSQRT ? UNIT_FPU : UNIT_FXU;
    return o;
  }
  // A group of the operations appended to the dispatch queue; `last`
  // closes its decode cycle.
  InstGroup* Group(std::vector<Op*> members, uint64_t ready = 0, bool last = true, uint8_t flags = 0) {
    groups.push_back(std::make_unique<InstGroup>());
    InstGroup* g = groups.back().get();
    g->thread = &cycle;
    g->commit_time = ready;
    g->last_of_cycle = last;
    g->flags = flags;
    for (size_t k = 0; k < members.size(); ++k) {
      CoreIOP* x = &members[k]->op;
      x->group = g;
      x->slot = static_cast<uint8_t>(k);
      if (g->last) g->last->group_next = x;
      else g->first = x;
      g->last = x;
      ++g->count;
      g->type_mask |= 1u << members[k]->info.optype;
    }
    if (dq.tail) dq.tail->next = g;
    else dq.head = g;
    dq.tail = g;
    if (last) ++dq.count;
    return g;
  }
  // Runs the queue's dispatcher (the whole-group one when asked) until
  // nothing is left to do; the helpers run beside it.
  void Run(bool whole_groups = false, int32_t dispatch_priority = TSIM_PRIORITY_DEFAULT) {
    counter_set(dq.not_empty, 0);
    tsim_job* dispatch = kernel.spawn("inst-dq", [this, whole_groups] {
      if (whole_groups) DispatchQueue_group_job(&dq);
      else DispatchQueue_job(&dq);
    });
    job_set_priority(dispatch, dispatch_priority);
    // Selection issues whatever the queue holds within the cycle (always
    // for the one-IOP dispatcher, which waits for the queue's first half to
    // empty after each insertion), so those waits end.
    if (drain_queue || !whole_groups) kernel.spawn("select", [this] {
      for (int k = 0; k < 100000 && (dq.head || iq.occ_head || k < 1000); ++k) {
        current_delay_ticks(1);
        while (iq.occ_head) IssueQueue_remove(&iq, iq.occ_head, 1);
      }
    });
    kernel.run();
  }
  // When the group was dispatched (its next-to-complete time less the
  // dispatch-to-NTC delay), or -1.
  static int64_t DispatchedAt(const InstGroup* g, const Rig& rig) {
    return g->gct ? static_cast<int64_t>(g->ntc_time - rig.config.dispatch2NTC_delay) : -1;
  }

  Kernel kernel;
  CycleCoreConfig config{};
  ConfigIQInfo iq_info{};
  ConfigLaneInfo lane{};
  IssueQMap map{};
  CycleCoreState core{};
  CycleThreadState cycle{};
  InstIssueQ iq{};
  std::vector<IssueQElm> elements;
  ResPool pool{};
  GCT gct{};
  InstDispatchQ dq{};
  std::unique_ptr<ProcessorState> processor;
  std::unique_ptr<ThreadState> thread;
  std::vector<std::unique_ptr<Op>> ops;
  std::vector<std::unique_ptr<InstGroup>> groups;
  uint64_t next_sequence = 100;
  bool drain_queue = false;
  std::vector<tsim_counter*> counters;
};

// Slots of the queue that dispatch's reservations hold: still reserved, or
// become entries when the operations went in.
uint32_t HeldSlots(const InstIssueQ& q) {
  return static_cast<uint32_t>(q.reserved[0] + q.reserved[1] + q.used[0] + q.used[1]);
}

// ---------------------------------------------------------------------------
// Whole groups.

TEST(CoreDispatch, WholeGroupDispatchRenamesAndEntersEveryIOP) {
  for (uint8_t per_group : {4, 5}) {
    Rig rig;
    rig.config.insts_per_group = per_group;
    rig.iq.capacity[0] = rig.iq.capacity[1] = 16;
    EXPECT_TRUE(DispatchQueue_whole_groups(&rig.config));
    std::vector<Rig::Op*> first, second;
    for (uint32_t k = 0; k < per_group; ++k) first.push_back(rig.Make(Add(3 + k, 1, 2), "add"));
    for (uint32_t k = 0; k < per_group; ++k) second.push_back(rig.Make(Add(10 + k, 3, 3), "add"));
    InstGroup* g1 = rig.Group(first, 0);
    InstGroup* g2 = rig.Group(second, kCycle);
    rig.Run(true);
    const std::string where = "insts_per_group " + std::to_string(per_group);
    for (uint32_t k = 0; k < per_group; ++k) {
      EXPECT_EQ(rig.cycle.regmap.gpr[3 + k], &first[k]->op.rec_rt) << where << " IOP " << k;
      EXPECT_EQ(rig.cycle.regmap.gpr[10 + k], &second[k]->op.rec_rt) << where << " IOP " << k;
    }
    // The second group's readers of r3 wait on the first group's record.
    EXPECT_EQ(second[0]->op.reg_status2, 3u) << where;
    EXPECT_EQ(HeldSlots(rig.iq), 2u * per_group) << where;
    EXPECT_EQ(rig.gct.head, g1) << where;
    EXPECT_EQ(rig.gct.tail, g2) << where;
    EXPECT_EQ(g2->previous, g1) << where;
    EXPECT_EQ(rig.cycle.groups_in_gct, 2) << where;
    EXPECT_EQ(rig.pool.used, 2u) << where;
    EXPECT_EQ(Rig::DispatchedAt(g1, rig), 0) << where;
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), static_cast<int64_t>(kCycle)) << where;
    EXPECT_EQ(g1->earliest_commit, 5 * kCycle) << where;
    // The last-group mark: the first IOP of the group that was the tail.
    EXPECT_EQ(rig.cycle.ref_tag, first[0]->op.sequence) << where;
    EXPECT_EQ(rig.dq.head, nullptr) << where;
    EXPECT_EQ(rig.dq.count, 0) << where;
    EXPECT_EQ(counter_value(rig.dq.not_empty), 1) << where;
  }
  CycleCoreConfig plain{};
  plain.insts_per_group = 1;
  EXPECT_FALSE(DispatchQueue_whole_groups(&plain));
  plain.fx_st_take_iq_slot = true;
  EXPECT_TRUE(DispatchQueue_whole_groups(&plain));
}

TEST(CoreDispatch, WholeGroupReservationForTheGroupWaitsForRoomInEveryQueueItUses) {
  // hovant_style_reserve: two free slots per half are needed; the queue's
  // half frees up at 35, seen at 40; the retry delay then aligns the pass.
  struct Case {
    uint32_t retry;
    int64_t at;
  } cases[] = {{0, 40}, {25, 50}};
  for (const Case& k : cases) {
    Rig rig;
    rig.config.insts_per_group = 2;
    rig.config.hovant_style_reserve = true;
    rig.config.iq_full_retry_delay = k.retry;
    rig.iq.capacity[0] = rig.iq.capacity[1] = 4;
    rig.iq.used[0] = 3;
    Rig::Op* a = rig.Make(Add(3, 1, 2), "add");
    Rig::Op* b = rig.Make(Add(4, 1, 2), "add");
    InstGroup* g = rig.Group({a, b});
    rig.kernel.spawn("release", [&] {
      current_delay_ticks(35);
      rig.iq.used[0] = 0;
    });
    rig.Run(true);
    EXPECT_EQ(Rig::DispatchedAt(g, rig), k.at) << k.retry;
    EXPECT_EQ(HeldSlots(rig.iq), 2u) << k.retry;
    EXPECT_EQ(rig.cycle.regmap.gpr[4], &b->op.rec_rt) << k.retry;
  }
}

TEST(CoreDispatch, WholeGroupPassRestartsItsCountWhenTimePassesAndCanDelayDecode) {
  // A group of three floating-point IOPs with two_cycles_fop_dispatch
  // costs a cycle: the next group of the same decode cycle goes at 10, and
  // with adjust_decode_stall the group decoded for 30 moves to 40.
  struct Case {
    bool two_cycles, adjust;
    int64_t second_at, third_at;
  } cases[] = {{false, false, 0, 30}, {true, false, 10, 30}, {true, true, 10, 40}};
  for (const Case& k : cases) {
    Rig rig;
    rig.config.insts_per_group = 3;
    rig.config.groups_per_cycle = 2;
    rig.config.two_cycles_fop_dispatch = k.two_cycles;
    rig.config.adjust_decode_stall = k.adjust;
    std::vector<Rig::Op*> fp;
    for (uint32_t r = 0; r < 3; ++r) fp.push_back(rig.Make(Fadd(3 + r, 1, 2), "fadd", OPT_FP, 0x40));
    rig.Group(fp, 0, false);
    InstGroup* g2 = rig.Group({rig.Make(Add(4, 1, 2), "add")}, 0, true);
    InstGroup* g3 = rig.Group({rig.Make(Add(5, 1, 2), "add")}, 30, true);
    rig.Run(true);
    const std::string where = std::to_string(k.two_cycles) + std::to_string(k.adjust);
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), k.second_at) << where;
    EXPECT_EQ(Rig::DispatchedAt(g3, rig), k.third_at) << where;
  }
}

TEST(CoreDispatch, WholeGroupLeavesNopRecordIopsUnreservedAndUnrenamed) {
  Rig rig;
  rig.config.insts_per_group = 2;
  InstrInfo nop{};
  std::snprintf(nop.name, sizeof nop.name, "nop");
  nop.cycle_operands = CycleCore_operand_routine("add");
  InstrInfo* saved = IOP_Globals.nop_instr;
  IOP_Globals.nop_instr = &nop;
  Rig::Op* filler = rig.Make(Add(3, 1, 2), "add");
  filler->op.info = &nop;
  Rig::Op* b = rig.Make(Add(4, 1, 2), "add");
  InstGroup* g = rig.Group({filler, b});
  rig.Run(true);
  IOP_Globals.nop_instr = saved;
  EXPECT_EQ(Rig::DispatchedAt(g, rig), 0);
  EXPECT_EQ(HeldSlots(rig.iq), 1u);
  EXPECT_EQ(filler->op.dests, nullptr);
  EXPECT_EQ(rig.cycle.regmap.gpr[4], &b->op.rec_rt);
}

TEST(CoreDispatch, IssueQueueChoiceFixesASplitStoresDataLaneAndUnit) {
  struct Case {
    const char* label;
    uint32_t class_bits;
    bool my_special;
    int lane_type;
    uint8_t unit;
  } cases[] = {
      {"integer store", 0x1000, false, OPT_SDI, UNIT_FXU},
      {"floating-point store", 0x1040, false, OPT_SDF, UNIT_FPU},
      {"floating-point store, my_special", 0x1040, true, OPT_SDF, UNIT_VMU},
      {"vector store", 0x9000, false, OPT_SDV, UNIT_VMU},
  };
  for (const Case& k : cases) {
    Rig rig;
    ConfigLaneInfo lanes[4]{};
    rig.config.lanes = lanes;
    rig.config.num_lanes = 4;
    rig.config.first_lane_of[OPT_SDI] = 1;
    rig.config.first_lane_of[OPT_SDF] = 2;
    rig.config.first_lane_of[OPT_SDV] = 3;
    rig.config.my_special = k.my_special;
    Rig::Op* x = rig.Make(0, "add", OPT_STORE, k.class_bits);
    x->op.flags |= CORE_IOP_DUAL_STORE;
    IssueQElm stale{};
    x->op.data_element = &stale;
    InstGroup* g = rig.Group({x});
    DispatchQueue_choose_iq(&rig.dq, g, &x->op);
    EXPECT_EQ(x->op.issue_queue, &rig.iq) << k.label;
    EXPECT_EQ(x->op.sd_lane, rig.config.first_lane_of[k.lane_type]) << k.label;
    EXPECT_EQ(x->op.alt_unit_kind, k.unit) << k.label;
    EXPECT_EQ(x->op.data_element, nullptr) << k.label;
    // The issue queue gives it a store-data element of that unit's type:
    // without the mark its data would never issue and the store would
    // wait for ever.
    EXPECT_TRUE(x->op.flags & CORE_IOP_SPLIT_STORE) << k.label;
    EXPECT_EQ(x->op.sd_unit_type, k.unit) << k.label;
  }
  // A store whose data goes with it (not dual-issued) gets neither.
  Rig rig;
  Rig::Op* whole = rig.Make(0, "add", OPT_STORE, 0x1000);
  DispatchQueue_choose_iq(&rig.dq, rig.Group({whole}), &whole->op);
  EXPECT_FALSE(whole->op.flags & CORE_IOP_SPLIT_STORE);
}

// The operation's lane is the first lane of its operation type: its issue
// offset times the operation's insertion and wake-ups (without it they
// counted no offset, and a dependent operation issued late by it).
TEST(CoreDispatch, IssueQueueChoiceGivesTheOperationTheFirstLaneOfItsType) {
  const struct Case {
    const char* label;
    uint32_t optype;
    uint32_t lane;
  } cases[] = {{"integer", OPT_FX, 1}, {"load", OPT_LOAD, 2}};
  for (const Case& k : cases) {
    Rig rig;
    ConfigLaneInfo lanes[3]{};
    rig.config.lanes = lanes;
    rig.config.num_lanes = 3;
    rig.config.first_lane_of[OPT_FX] = 1;
    rig.config.first_lane_of[OPT_LOAD] = 2;
    InstExecuteQ eqs[3]{};
    rig.core.eqs = eqs;
    rig.core.num_eqs = 3;
    Rig::Op* x = rig.Make(0, "add", k.optype, 1);
    DispatchQueue_choose_iq(&rig.dq, rig.Group({x}), &x->op);
    EXPECT_EQ(x->op.lane, &eqs[k.lane]) << k.label;
  }
}

TEST(CoreDispatch, OneIopDispatcherTakesGroupsInOrderAtItsRate) {
  // groups_per_cycle 2: floating-point IOPs without memory access both go
  // in one cycle; an integer IOP first holds the second until its issue
  // queue's first half has drained (at 35, seen at the next cycle, 40).
  struct Case {
    const char* label;
    bool integer_first;
    int64_t second_at;
  } cases[] = {{"two floating-point", false, 0}, {"integer first", true, 40}};
  for (const Case& k : cases) {
    Rig rig;
    rig.config.groups_per_cycle = 2;
    Rig::Op* a = k.integer_first ? rig.Make(Add(3, 1, 2), "add") : rig.Make(Fadd(3, 1, 2), "fadd", OPT_FP, 0x40);
    Rig::Op* b = rig.Make(Fadd(4, 1, 2), "fadd", OPT_FP, 0x40);
    InstGroup* g1 = rig.Group({a}, 0, false);
    InstGroup* g2 = rig.Group({b}, 0, true);
    rig.iq.used[0] = 1;
    rig.kernel.spawn("drain", [&] {
      current_delay_ticks(35);
      rig.iq.used[0] = 0;
    });
    rig.Run();
    EXPECT_EQ(Rig::DispatchedAt(g1, rig), 0) << k.label;
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), k.second_at) << k.label;
    // Floating-point IOPs read the FPSCR and rename their FPSCR record.
    EXPECT_EQ(b->op.src_mask & REGSB_SRC_FPSCR, REGSB_SRC_FPSCR) << k.label;
    EXPECT_EQ(b->op.rec_fpscr.renamed, 1) << k.label;
  }
}

TEST(CoreDispatch, OneIopDispatcherSeesItsIssueQueueEmptyAtItsOwnPlaceInTheCycle) {
  // The integer IOP dispatched at 0 holds the next group until the queue's
  // first half is empty. The dispatcher runs at the core's dispatch priority
  // and looks once a cycle (10, 20, ...). What happens to the queue in a
  // cycle counts at that cycle's look only when it happens before it: by a
  // job of higher priority due then, not by one of lower priority, nor by a
  // job of higher priority that one of lower priority wakes after the look.
  enum class Change { kEmpty, kEmptyAndRefill, kFlush };
  struct Case {
    const char* label;
    int32_t priority;  // of the job that changes the queue
    bool woken_late;   // the job is woken at 30 by a job below dispatch
    Change change;
    int64_t second_at;
  } cases[] = {
      {"emptied above dispatch", CORE_PRIO_SELECT, false, Change::kEmpty, 30},
      {"emptied below dispatch", CORE_PRIO_IDU, false, Change::kEmpty, 40},
      {"emptied after the look by a job woken late", CORE_PRIO_SELECT, true, Change::kEmpty, 40},
      {"emptied and filled again before the look", CORE_PRIO_SELECT, false, Change::kEmptyAndRefill, 60},
      {"the waiting IOP flushed", CORE_PRIO_COMMIT, false, Change::kFlush, 30},
  };
  for (const Case& k : cases) {
    Rig rig;
    Rig::Op* a = rig.Make(Add(3, 1, 2), "add");
    Rig::Op* b = rig.Make(Fadd(4, 1, 2), "fadd", OPT_FP, 0x40);
    rig.Group({a});
    InstGroup* g2 = rig.Group({b});
    rig.iq.used[0] = 1;
    tsim_counter* wake = rig.Counter("wake");
    counter_set(wake, 1);
    tsim_job* changer = rig.kernel.spawn("change", [&] {
      if (k.woken_late)
        counter_wait(wake);
      else
        current_wait_until(30);
      switch (k.change) {
        case Change::kEmpty:
          rig.iq.used[0] = 0;
          break;
        case Change::kEmptyAndRefill:
          rig.iq.used[0] = 0;
          rig.iq.used[0] = 1;
          current_wait_until(55);
          rig.iq.used[0] = 0;
          break;
        case Change::kFlush:
          ++a->op.sequence;
          break;
      }
    });
    job_set_priority(changer, k.priority);
    tsim_job* waker = rig.kernel.spawn("waker", [&] {
      current_wait_until(30);
      counter_set(wake, 0);
    });
    job_set_priority(waker, CORE_PRIO_IDU);
    rig.Run(false, CORE_PRIO_DISPATCH);
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), k.second_at) << k.label;
  }
}

TEST(CoreDispatch, SerialisingGroupWaitsForAnEmptyCompletionTable) {
  // The older group leaves the GCT at 45: the one-IOP dispatcher looks
  // again each cycle (50); the whole-group one waits one more cycle (60).
  for (bool whole : {false, true}) {
    Rig rig;
    rig.drain_queue = true;
    if (whole) rig.config.insts_per_group = 2;
    rig.cycle.groups_in_gct = 1;
    InstGroup* g = rig.Group({rig.Make(Add(3, 1, 2), "add")}, 0, true, 2);
    rig.kernel.spawn("commit", [&] {
      current_delay_ticks(45);
      rig.cycle.groups_in_gct = 0;
    });
    rig.Run(whole);
    EXPECT_EQ(Rig::DispatchedAt(g, rig), whole ? 60 : 50) << whole;
  }
}

TEST(CoreDispatch, AFullCompletionTableStopsDispatchUntilCommitFreesAnEntry) {
  for (bool whole : {false, true}) {
    Rig rig;
    if (whole) rig.config.insts_per_group = 2;
    rig.pool.capacity = 1;
    rig.pool.used = 1;
    counter_set(rig.pool.counter, 1);
    if (whole) counter_set(rig.dq.gcts_not_full, 1);
    InstGroup* g = rig.Group({rig.Make(Add(3, 1, 2), "add")});
    rig.kernel.spawn("commit", [&] {
      current_delay_ticks(45);
      rig.pool.used = 0;
      counter_set(rig.pool.counter, 0);
      counter_set(rig.dq.gcts_not_full, 0);
    });
    rig.Run(whole);
    // The one-IOP dispatcher ends its pass at the release and looks again a
    // cycle later; the whole-group one waits on "gcts-not-full".
    EXPECT_EQ(Rig::DispatchedAt(g, rig), whole ? 45 : 55) << whole;
    EXPECT_EQ(rig.pool.used, 1u) << whole;
    EXPECT_EQ(counter_value(rig.pool.counter), 1) << whole;  // full again
  }
}

TEST(CoreDispatch, LoadsAndStoresWaitForTheirReorderQueueReservation) {
  // The queue's virtual size is taken until 45.
  struct Case {
    const char* label;
    bool load;
  } cases[] = {{"load", true}, {"store", false}};
  for (const Case& k : cases) {
    Rig rig;
    MMU m{};
    MemOP pool[2]{};
    pool[0].next = &pool[1];
    m.free_memops = &pool[0];
    m.lrq_vsize = m.srq_vsize = 1;
    m.lrq_vused = m.srq_vused = 1;
    m.lrq_not_full = counter_new(rig.kernel.sim, "lrq-not-full");
    m.srq_not_full = counter_new(rig.kernel.sim, "srq-not-full");
    rig.cycle.mmu = &m;
    const uint32_t word = (k.load ? 34u : 38u) << 26 | 3u << 21 | 1u << 16 | 8u;
    Rig::Op* x = k.load ? rig.Make(word, "lbz", OPT_LOAD, 0x100) : rig.Make(word, "stb", OPT_STORE, 0x1000);
    InstGroup* g = rig.Group({x});
    rig.kernel.spawn("release", [&] {
      current_delay_ticks(45);
      m.lrq_vused = m.srq_vused = 0;
      counter_set(k.load ? m.lrq_not_full : m.srq_not_full, 0);
    });
    rig.Run();
    EXPECT_EQ(Rig::DispatchedAt(g, rig), 45) << k.label;
    // The reservation became the queue's entry when the operation went in.
    EXPECT_EQ(m.lrq_reserved, 0) << k.label;
    EXPECT_EQ(m.srq_reserved, 0) << k.label;
    EXPECT_EQ(m.lrq_vused, k.load ? 1 : 0) << k.label;
    EXPECT_EQ(m.srq_vused, k.load ? 0 : 1) << k.label;
    ASSERT_NE(x->op.memop, nullptr) << k.label;
    EXPECT_EQ(x->op.iq_bits & CORE_LSQ_RESERVED, CORE_LSQ_RESERVED) << k.label;
    counter_delete_force(m.lrq_not_full);
    counter_delete_force(m.srq_not_full);
  }
}

TEST(CoreDispatch, TimedSerialisingIntegerIopStopsDispatchForItsInstructionTime) {
  struct Case {
    const char* label;
    bool fp;
    uint32_t attr;
    int64_t second_at;
  } cases[] = {
      {"plain integer", false, 0, 10},
      {"integer with 0x40", false, 0x40, 40},  // 0 + 30, then the pass's cycle
      {"floating point with 0x40", true, 0x40, 10},
  };
  for (const Case& k : cases) {
    Rig rig;
    Rig::Op* a = k.fp ? rig.Make(Fadd(3, 1, 2), "fadd", OPT_FP, 0x40, k.attr) : rig.Make(Add(3, 1, 2), "add", OPT_FX, 1, k.attr);
    a->info.cycles = 30;
    rig.Group({a});
    InstGroup* g2 = rig.Group({rig.Make(Add(4, 1, 2), "add")});
    rig.Run();
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), k.second_at) << k.label;
  }
}

TEST(CoreDispatch, SmallRegisterFileStallsRenamingUntilCommitFreesARegister) {
  for (uint32_t capacity : {1u, 64u}) {
    Rig rig;
    rig.cycle.regmap.pools[REGPOOL_GPR]->capacity = capacity;
    Rig::Op* a = rig.Make(Add(3, 1, 2), "add");
    rig.Group({a});
    InstGroup* g2 = rig.Group({rig.Make(Add(4, 1, 2), "add")});
    rig.kernel.spawn("commit", [&] {
      current_delay_ticks(45);
      a->op.rec_rt.pending = 0;
      CycleCore_commit_check(&a->op);
    });
    rig.Run();
    EXPECT_EQ(Rig::DispatchedAt(g2, rig), capacity == 1 ? 45 : 10) << capacity;
    EXPECT_EQ(rig.cycle.regmap.pools[REGPOOL_GPR]->used, 1u) << capacity;
  }
}

TEST(CoreDispatch, DispatchPrintsTheGroupAndEachOperationUnderThePipelineTrace) {
  Rig rig;
  Rig::Op* a = rig.Make(Add(3, 1, 2), "add");
  a->iop.pc = 0x1000;
  rig.Group({a});
  const int saved = DebugFlag_Level[DEBUG_TESSVAR];
  DebugFlag_Level[DEBUG_TESSVAR] = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  rig.Run();
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  DebugFlag_Level[DEBUG_TESSVAR] = saved;
  EXPECT_NE(out.find("DSPTCH: T=0 iops=1 serial_bits="), std::string::npos) << out;
  EXPECT_NE(out.find("DSPTCH: T=0 seq=101 iid=0 status=0x"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Issue-queue slots.

TEST(CoreDispatch, FullIssueQueueHalfIsUsableAfterTheFullToUseDelayOnTheRetryGrid) {
  // The wait begins at 0; the slot is freed at 40.
  struct Case {
    uint32_t full2use, retry;
    uint64_t resumed;
  } cases[] = {{0, 0, 40}, {3, 0, 43}, {3, 4, 44}, {3, 5, 45}, {10, 25, 50}};
  for (const Case& k : cases) {
    Rig rig;
    rig.config.iq_full_retry_delay = k.retry;
    rig.iq.capacity[0] = 1;
    rig.iq.used[0] = 1;
    rig.iq.bypass_count = 2;
    Rig::Op* x = rig.Make(Add(3, 1, 2), "add");
    int result = -1;
    uint64_t at = 0;
    rig.kernel.spawn("dispatch", [&] {
      result = IssueQueue_reserve(&rig.iq, &x->op);
      at = rig.kernel.now();
    });
    rig.kernel.spawn("release", [&] {
      current_delay_ticks(40);
      rig.iq.used[0] = 0;
      rig.iq.full2use_time = 40 + k.full2use;
      counter_set(rig.iq.not_full, 0);
    });
    rig.kernel.run();
    const std::string where = std::to_string(k.full2use) + "/" + std::to_string(k.retry);
    EXPECT_EQ(result, 1) << where;
    EXPECT_EQ(at, k.resumed) << where;
    EXPECT_EQ(rig.iq.reserved[0], 1) << where;
    EXPECT_EQ(x->op.iq_bits, CORE_IQ_RESERVED) << where;
    EXPECT_EQ(rig.iq.bypass_count, 0) << where;
  }
}

TEST(CoreDispatch, IssueQueueReservationGivesUpWhenTheIopIsFlushed) {
  Rig rig;
  rig.iq.capacity[0] = 1;
  rig.iq.used[0] = 1;
  Rig::Op* x = rig.Make(Add(3, 1, 2), "add");
  int result = -1;
  rig.kernel.spawn("dispatch", [&] { result = IssueQueue_reserve(&rig.iq, &x->op); });
  rig.kernel.spawn("flush", [&] {
    current_delay_ticks(20);
    ++x->op.sequence;
    counter_set(rig.iq.not_full, 0);
  });
  rig.kernel.run();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.iq.reserved[0], 0);
}

// ---------------------------------------------------------------------------
// Same-cycle hazards.

TEST(CoreDispatch, SameCycleHazardsDelayByTheirRules) {
  enum Touch : uint32_t { kNone = 0, kXer = 0x100, kCr = 0x10000, kLr = REGSB_SRC_LR };
  struct Case {
    const char* label;
    bool previous;
    uint32_t prev_reads, reads;
    bool prev_memop, fp, other_thread, last_now;
    int result;
    uint64_t waited;
    bool mfxer = false;  // the IOP runs the table's mfxer routine
  } cases[] = {
      {"no previous IOP", false, kCr, kCr, false, false, false, true, 0, 0},
      {"another thread", true, kCr, kCr, false, false, true, true, 0, 0},
      {"both read XER", true, kXer, kXer, false, false, false, true, 1, 2 * kCycle},
      {"both read XER a cycle after", true, kXer, kXer, false, false, false, false, 1, kCycle},
      {"mfxer after an XER reader", true, kXer, kXer, false, false, false, true, 0, 0, true},
      {"both read CR in the cycle", true, kCr, kCr, false, false, false, true, 1, kCycle},
      {"both read CR later", true, kCr, kCr, false, false, false, false, 0, 0},
      {"both read LR", true, kLr, kLr, false, false, false, true, 1, kCycle},
      {"memory then floating point", true, kNone, kNone, true, true, false, true, 1, kCycle},
      {"memory then integer", true, kNone, kNone, true, false, false, true, 0, 0},
      {"unrelated", true, kCr, kLr, false, false, false, true, 0, 0},
  };
  for (const Case& k : cases) {
    Rig rig;
    CycleThreadState other{};
    Rig::Op* p = rig.Make(0, "add");
    Rig::Op* x = k.fp ? rig.Make(0, "fadd", OPT_FP, 0x40) : rig.Make(0, "add");
    p->op.src_mask = k.prev_reads;
    x->op.src_mask = k.reads;
    if (k.mfxer) {
      const InstrInfo* mfxer = InstrTable_find(InstrInfo_Static.records, "mfxer");
      ASSERT_NE(mfxer, nullptr);
      ASSERT_NE(mfxer->semantic, nullptr);
      x->info.semantic = mfxer->semantic;
    }
    MemOP m{};
    if (k.prev_memop) p->op.memop = &m;
    if (k.other_thread) p->op.thread = &other;
    int result = -1;
    uint64_t waited = 0;
    rig.kernel.spawn("dispatch", [&] {
      current_delay_ticks(100);
      rig.dq.last_dispatch = k.last_now ? 100 : 100 - kCycle;
      result = DispatchQueue_hazard_delay(&rig.dq, k.previous ? &p->op : nullptr, &x->op);
      waited = rig.kernel.now() - 100;
    });
    rig.kernel.run();
    EXPECT_EQ(result, k.result) << k.label;
    EXPECT_EQ(waited, k.waited) << k.label;
  }
}

// ---------------------------------------------------------------------------
// Renaming at dispatch.

TEST(CoreDispatch, RenameMarksTheSummaryOverflowUseOfCrResultsAndXerReads) {
  struct Case {
    const char* routine;
    uint32_t word;
    bool uses_so;
  } cases[] = {
      {"add", Add(3, 1, 2), false},
      {"cmp", XForm(31, 0, 1, 2, 0), true},
      {"addo", XForm(31, 3, 1, 2, 266 | 0x200), false},  // writes XER itself
  };
  for (const Case& k : cases) {
    for (int so = 0; so < 2; ++so) {
      Rig rig;
      rig.thread->XER.value = so ? 0x80000000u : 0;
      Rig::Op* x = rig.Make(k.word, k.routine);
      ASSERT_EQ(IOP_rename(&x->op, &rig.config), 1) << k.routine;
      EXPECT_EQ((x->op.flags & CORE_IOP_USES_SO) != 0, k.uses_so) << k.routine;
      EXPECT_EQ(x->iop.so_bit, so) << k.routine;
      // The ready time: now + the lane's issue offset.
      EXPECT_EQ(x->op.ready_time, 3 * kCycle) << k.routine;
    }
  }
}

// A load's renamed target is its own result record, whose result time its
// selection announces as the load's data time (its consumers wait for
// that, not for the address); other operations have none, a reused
// operation record included.
TEST(CoreDispatch, RenameMakesALoadsTargetItsResultRecord) {
  const struct Case {
    const char* routine;
    uint32_t word;
    uint32_t optype, class_bits;
    bool load;
  } cases[] = {
      {"ld", 0xE8610008u, OPT_LOAD, INSTR_CLASS_LOAD, true},  // ld r3,8(r1)
      {"addi", 0x38610008u, OPT_FX, 1, false},                 // addi r3,r1,8
  };
  for (const Case& k : cases) {
    Rig rig;
    Rig::Op* x = rig.Make(k.word, k.routine, k.optype, k.class_bits);
    x->op.load_result = &x->op.rec_ra;  // left by the record's last use
    x->op.load_result_time = 77;
    ASSERT_EQ(IOP_rename(&x->op, &rig.config), 1) << k.routine;
    EXPECT_EQ(x->op.load_result, k.load ? &x->op.rec_rt : nullptr) << k.routine;
    EXPECT_EQ(x->op.load_result_time, 0u) << k.routine;
  }
}

// Floating-point operations read the FPSCR at rename; of the floating moves
// (class 0x10000000) only the record forms do, for the bits they copy into
// CR field 1. The data part of a floating store is a move too, and its word
// is the store's, whose bit 0 belongs to the displacement: it is no record
// form whatever the displacement.
TEST(CoreDispatch, FloatingMovesReadTheFpscrOnlyInTheirRecordForm) {
  constexpr uint32_t kFloat = 0x40, kMove = 0x10000000, kStore = 0x1000, kData = 0x40000000;
  const struct Case {
    const char* routine;
    uint32_t word;
    uint32_t class_bits;
    uint32_t optype;
    bool reads;
  } cases[] = {
      {"fadd", 0xFC22182Au, kFloat, OPT_FP, true},           // fadd f1,f2,f3
      {"fmr", 0xFC201090u, kFloat | kMove, OPT_FP, false},   // fmr f1,f2
      {"fmr.", 0xFC201091u, kFloat | kMove, OPT_FP, true},   // fmr. f1,f2
      {"fneg.", 0xFC201051u, kFloat | kMove, OPT_FP, true},  // fneg. f1,f2
      {"st_fpdata", 0xD8230001u, kFloat | kMove | kData, OPT_SDF, false},  // of stfd f1,1(r3)
      {"st_fpdata", 0xDC230003u, kFloat | kMove | kData, OPT_SDF, false},  // of stfdu f1,3(r3)
      {"st_fpdata", 0xD8230008u, kFloat | kMove | kData, OPT_SDF, false},  // of stfd f1,8(r3)
      {"stfd", 0xD8230001u, kFloat | kStore, OPT_STORE, true},              // stfd f1,1(r3), as floating point
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.thread->FPSCR.value = 0x9A024000u;
    Rig::Op* x = rig.Make(k.word, k.routine, k.optype, k.class_bits);
    ASSERT_EQ(IOP_rename(&x->op, &rig.config), 1) << k.routine;
    EXPECT_EQ((x->op.flags & CORE_IOP_USES_FPSCR) != 0, k.reads) << k.routine;
    EXPECT_EQ((x->iop.src_valid & 0x2000u) != 0, k.reads) << k.routine;
    if (k.reads) {
      EXPECT_EQ(x->op.fpscr_source, 0x9A024000u) << k.routine;
    }
  }
}

int LeavesAnException(IOPDesc* record) {
  static PowerPCException raised{};
  record->pending_exceptions = &raised;
  return 1;
}

TEST(CoreDispatch, AnOperandRoutineExceptionTurnsTheIopIntoANop) {
  Rig rig;
  InstrInfo nop{};
  std::snprintf(nop.name, sizeof nop.name, "nop");
  InstrInfo* saved = IOP_Globals.nop_instr;
  IOP_Globals.nop_instr = &nop;
  Rig::Op* x = rig.Make(Add(3, 1, 2), "add");
  x->info.cycle_operands = LeavesAnException;
  x->op.flags |= CORE_IOP_PAIR_CODE;
  x->op.issue_queue = &rig.iq;
  rig.iq.reserved[0] = 1;
  x->op.iq_bits = CORE_IQ_RESERVED;
  EXPECT_EQ(IOP_rename(&x->op, &rig.config), 1);
  EXPECT_EQ(x->op.info, &nop);
  EXPECT_EQ(x->iop.info, &nop);
  EXPECT_EQ(x->op.flags & CORE_IOP_PAIR_CODE, 0u);
  EXPECT_EQ(x->iop.rename_slots, 0);
  EXPECT_EQ(rig.iq.reserved[0], 0);
  EXPECT_EQ(x->op.iq_bits, 0);
  // A nop-record IOP renames nothing at all.
  Rig::Op* y = rig.Make(Add(4, 1, 2), "add");
  y->op.info = &nop;
  nop.cycle_operands = CycleCore_operand_routine("add");
  EXPECT_EQ(IOP_rename(&y->op, &rig.config), 1);
  EXPECT_EQ(y->op.dests, nullptr);
  IOP_Globals.nop_instr = saved;
}

TEST(CoreDispatch, PermanentDependenceRecordsAreNoRenamers) {
  for (bool commit : {false, true}) {
    Rig rig(true);
    ASSERT_NE(rig.cycle.regmap.entries, nullptr);
    MapReg* resting3 = rig.cycle.regmap.gpr[3];
    MapReg* resting_cr0 = rig.cycle.regmap.cr[0];
    rig.thread->GPR[1].value = 0x1234;
    rig.thread->GPR[2].value = 0x10;
    rig.thread->CR.value = 0x40000000;
    Rig::Op* x = rig.Make(Add(3, 1, 2), "add");
    ASSERT_EQ(IOP_rename(&x->op, &rig.config), 1);
    // The sources are the architected values, with nothing to wait for.
    EXPECT_EQ(x->iop.src_ra, 0x1234u);
    EXPECT_EQ(x->iop.src_rb, 0x10u);
    EXPECT_EQ(x->op.reg_status2, 0u);
    EXPECT_EQ(rig.cycle.regmap.gpr[3], &x->op.rec_rt);
    Rig::Op* c = rig.Make(0, "add");
    RegSB_read_CR(&c->op, &c->op.cr_source, 0, RegSB_cr_bit(0));
    EXPECT_EQ(c->op.cr_source, 0x40000000u);
    EXPECT_EQ(c->op.reg_status2, 0u);
    if (commit) {
      x->op.rec_rt.pending = 0;
      x->op.rec_rt.value = 0x1244;
      EXPECT_EQ(CycleCore_commit_check(&x->op), 0);
      EXPECT_EQ(rig.thread->GPR[3].value, 0x1244u);
    } else {
      CycleCore_release_rename(&x->op);
    }
    // The entry rests on its permanent record again.
    EXPECT_EQ(rig.cycle.regmap.gpr[3], resting3) << commit;
    EXPECT_EQ(rig.cycle.regmap.cr[0], resting_cr0) << commit;
  }
}

TEST(CoreScoreboard, VectorRecordsCarryBothWordsFromWriterToReaderAndCommit) {
  Rig rig;
  const auto saved = Processor_Hooks.cycle_core;
  RegSB_install_hooks();
  EXPECT_EQ(Processor_Hooks.cycle_core.vr_written, &RegSB_VR_written);
  EXPECT_EQ(Processor_Hooks.cycle_core.cr_rename_base, &CycleCore_CR_Rename_Base);
  rig.thread->VMX[5].value[0] = 1;
  rig.thread->VMX[5].value[1] = 2;
  Rig::Op* w = rig.Make(0, "add");
  // A read before the rename takes the architected register.
  uint64_t before[2] = {0, 0};
  RegSB_read_VR(&w->op, before, 5, REGSB_SRC_A);
  EXPECT_EQ(before[0], 1u);
  EXPECT_EQ(before[1], 2u);
  ASSERT_EQ(RegSB_rename_VR(&w->op, &w->op.rec_rt, 5), 1);
  EXPECT_EQ(w->iop.dst_vr.has, 1u);
  w->op.rec_rt.avail_time = 7;
  Rig::Op* r = rig.Make(0, "add");
  uint64_t slot[2] = {0, 0};
  RegSB_read_VR(&r->op, slot, 5, REGSB_SRC_B);
  EXPECT_EQ(r->op.reg_status2, REGSB_SRC_B);
  w->iop.dst_vr.value[0] = 0x1111;
  w->iop.dst_vr.value[1] = 0x2222;
  Processor_Hooks.cycle_core.vr_written(&w->iop.dst_vr, w->iop.dst_vr.scoreboard);
  EXPECT_EQ(slot[0], 0x1111u);
  EXPECT_EQ(slot[1], 0x2222u);
  EXPECT_EQ(r->op.reg_status2, 0u);
  EXPECT_EQ(CycleCore_commit_check(&w->op), 0);
  EXPECT_EQ(rig.thread->VMX[5].value[0], 0x1111u);
  EXPECT_EQ(rig.thread->VMX[5].value[1], 0x2222u);
  EXPECT_EQ(rig.cycle.regmap.vr[5], nullptr);
  Processor_Hooks.cycle_core = saved;
}

const InstrInfo* StaticRecord(const char* mnemonic) {
  for (uint32_t k = 1; k < InstrInfo_Static.count; ++k)
    if (std::string(InstrInfo_Static.records[k].mnemonic) == mnemonic) return &InstrInfo_Static.records[k];
  return nullptr;
}

TEST(CoreScoreboard, SemanticRoutinesDeliverIntoRenameRecordsThroughTheHooks) {
  // add r3 = r1 + r2; cmp cr0, r3, r2; add r4 = r3 + r3: renamed at
  // dispatch, executed in order by their semantic routines, then committed.
  Rig rig;
  const auto saved = Processor_Hooks.cycle_core;
  RegSB_install_hooks();
  rig.thread->GPR[1].value = 5;
  rig.thread->GPR[2].value = 7;
  rig.thread->CR.value = 0x0000000F;
  struct Step {
    const char* mnemonic;
    uint32_t word;
  } steps[] = {{"add", Add(3, 1, 2)}, {"cmp", XForm(31, 0, 3, 2, 0)}, {"add", Add(4, 3, 3)}};
  std::vector<Rig::Op*> ops;
  for (const Step& k : steps) {
    const InstrInfo* record = StaticRecord(k.mnemonic);
    ASSERT_NE(record, nullptr) << k.mnemonic;
    Rig::Op* o = rig.Make(k.word, k.mnemonic);
    o->info.semantic = record->semantic;
    o->info.form = record->form;
    o->iop.pc_step = 4;
    ASSERT_EQ(IOP_rename(&o->op, &rig.config), 1) << k.mnemonic;
    ops.push_back(o);
  }
  for (Rig::Op* o : ops) {
    o->op.reg_status1 = 0;  // each producer has issued before its consumers
    for (MapReg* d = o->op.dests; d; d = d->next) d->avail_time = 1;
  }
  for (Rig::Op* o : ops) {
    ASSERT_EQ(o->op.reg_status2, 0u) << o->info.name;  // every value has arrived
    o->info.semantic(&o->iop);
  }
  // Nothing architected changed before commit.
  EXPECT_EQ(rig.thread->GPR[3].value, 0u);
  EXPECT_EQ(rig.thread->CR.value, 0x0000000Fu);
  for (Rig::Op* o : ops) EXPECT_EQ(CycleCore_commit_check(&o->op), 0) << o->info.name;
  EXPECT_EQ(rig.thread->GPR[3].value, 12u);
  EXPECT_EQ(rig.thread->GPR[4].value, 24u);
  EXPECT_EQ(rig.thread->CR.value, 0x4000000Fu);  // 12 > 7: GT in CR0
  Processor_Hooks.cycle_core = saved;
}

TEST(CoreScoreboard, EnabledInvalidOperationKeepsTheTargetsOldValue) {
  // fadd f0 = f12 + f11 with a signalling NaN in f12 and FPSCR[VE] on: the
  // routine leaves f0 alone, so its rename record takes f0's old value (the
  // architected one, or an older writer's while that is in flight) and a
  // later reader of f0 receives it; commit then finds it written.
  struct Case {
    const char* label;
    bool older_writer;
    bool older_written_first;
    uint64_t expected;
  } cases[] = {
      {"architected old value", false, false, 0x5A5A5A5A5A5A5A5Aull},
      {"older writer already written", true, true, 0x1111ull},
      {"older writer written afterwards", true, false, 0x1111ull},
  };
  for (const Case& k : cases) {
    Rig rig;
    const auto saved = Processor_Hooks.cycle_core;
    RegSB_install_hooks();
    rig.processor->options[PROC_OPT_SUPPORTS_FLOATING_POINT] = 1;
    rig.thread->MSR.value |= MSR_FP;
    rig.thread->FPSCR.value = 0x80;  // VE
    rig.thread->FPR[0].value = 0x5A5A5A5A5A5A5A5Aull;
    rig.thread->FPR[12].value = 0x7FF4000000000000ull;  // signalling NaN
    rig.thread->FPR[11].value = 0x3FF0000000000000ull;
    const InstrInfo* record = StaticRecord("fadd");
    ASSERT_NE(record, nullptr);
    auto make = [&](uint32_t word) {
      Rig::Op* o = rig.Make(word, "fadd", OPT_FP, 0x40);
      o->info.semantic = record->semantic;
      o->info.form = record->form;
      o->iop.pc_step = 4;
      EXPECT_EQ(IOP_rename(&o->op, &rig.config), 1) << k.label;
      return o;
    };
    Rig::Op* older = k.older_writer ? make(Fadd(0, 1, 2)) : nullptr;
    Rig::Op* x = make(Fadd(0, 12, 11));
    Rig::Op* reader = make(Fadd(3, 0, 0));
    EXPECT_NE(reader->op.reg_status2, 0u) << k.label;  // waits for x's f0
    // Each producer has issued, which announced its result time.
    for (Rig::Op* o : {older, x, reader})
      if (o) o->op.reg_status1 = 0;
    if (older && k.older_written_first) {
      older->iop.dst_fpr.value = 0x1111;
      Processor_Hooks.cycle_core.fpr_written(&older->iop.dst_fpr, older->iop.dst_fpr.scoreboard);
    }
    InstExecuteQ lane{};
    lane.core = &rig.core;
    ExecuteQueue_run_semantic(&lane, &x->op);
    // The routine took no interrupt and left f0 unwritten.
    EXPECT_EQ(x->iop.pending_exceptions, nullptr) << k.label;
    if (older && !k.older_written_first) {
      EXPECT_EQ(x->op.rec_rt.pending, 1) << k.label;
      EXPECT_NE(reader->op.reg_status2, 0u) << k.label;
      older->iop.dst_fpr.value = 0x1111;
      Processor_Hooks.cycle_core.fpr_written(&older->iop.dst_fpr, older->iop.dst_fpr.scoreboard);
    }
    EXPECT_EQ(x->op.rec_rt.pending, 0) << k.label;
    EXPECT_EQ(x->op.rec_rt.value, k.expected) << k.label;
    EXPECT_EQ(reader->op.reg_status2, 0u) << k.label;
    EXPECT_EQ(reader->iop.src_ra, k.expected) << k.label;
    EXPECT_EQ(reader->iop.src_rb, k.expected) << k.label;
    if (older) {
      EXPECT_EQ(CycleCore_commit_check(&older->op), 0) << k.label;
    }
    EXPECT_EQ(CycleCore_commit_check(&x->op), 0) << k.label;
    EXPECT_EQ(rig.thread->FPR[0].value, k.expected) << k.label;
    CycleCore_release_rename(&reader->op);
    Processor_Hooks.cycle_core = saved;
  }
}

// ---------------------------------------------------------------------------
// bc+8 fusion.

TEST(CoreDispatch, FusedIopKeepsItsOldValuesUntilTheBranchResolves) {
  struct Case {
    const char* label;
    bool older_writer;
    uint8_t direction;
    uint64_t old_value;
    uint8_t kind;
  } cases[] = {
      {"taken, architected old value", false, 1, 0x99, 2},
      {"not taken, architected old value", false, 0, 0x99, 0},
      {"taken, in-flight old value", true, 1, 0x77, 2},
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.thread->GPR[3].value = 0x99;
    Rig::Op* older = rig.Make(Add(3, 1, 2), "add");
    if (k.older_writer) {
      ASSERT_EQ(IOP_rename(&older->op, &rig.config), 1);
      older->op.rec_rt.pending = 0;
      older->op.rec_rt.value = 0x77;
      older->op.rec_rt.avail_time = 5;
    }
    Rig::Op* branch = rig.Make(Add(20, 1, 2), "add", OPT_BR, 2);
    branch->op.flags |= CORE_IOP_FUSE_BRANCH;
    ASSERT_EQ(IOP_rename(&branch->op, &rig.config), 1);
    EXPECT_EQ(rig.cycle.pending_fusion, &branch->op) << k.label;
    Rig::Op* x = rig.Make(Add(3, 4, 5), "add", OPT_FX, 1, 0x80);
    ASSERT_EQ(IOP_rename(&x->op, &rig.config), 1) << k.label;
    EXPECT_EQ(rig.cycle.pending_fusion, nullptr) << k.label;
    EXPECT_EQ(x->op.rec_rt.value, k.old_value) << k.label;
    EXPECT_EQ(x->op.src_mask & 0x8000u, 0x8000u) << k.label;
    EXPECT_EQ(x->op.reg_status1 & 0x4000u, 0x4000u) << k.label;
    EXPECT_EQ(rig.cycle.regmap.gpr[3], &x->op.rec_rt) << k.label;
    x->op.iq_bits = CORE_IQ_HELD;
    branch->op.fusion.value = k.direction;
    FuseQ_release(&branch->op.fusion, &rig.config);
    EXPECT_EQ(x->op.element_kind, k.kind) << k.label;
    EXPECT_EQ(x->op.reg_status1 & 0x4000u, 0u) << k.label;
    EXPECT_EQ(x->op.reg_status2 & 0x4000u, 0u) << k.label;
    EXPECT_EQ(branch->op.fusion.head, nullptr) << k.label;
  }
}

TEST(CoreDispatch, DispatchInvariantsEndTheRunWithTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enum What { kUnfusable, kTwoCrFields, kXerDest, kNotInIq, kOutOfOrder };
  struct Case {
    What what;
    const char* message;
  } cases[] = {
      {kUnfusable, "IFusion_fuse: iop is unfusable"},
      {kTwoCrFields, "Wrong CR reg 3"},
      {kXerDest, "Intrs writing to 7 register cannot be fused"},
      {kNotInIq, "FuseQ_release: fused not in IQ yet."},
      {kOutOfOrder, "DispatchQueue_remove: out of order."},
  };
  for (const Case& k : cases) {
    Rig rig;
    Rig::Op* branch = rig.Make(0, "add", OPT_BR, 2);
    rig.cycle.pending_fusion = &branch->op;
    Rig::Op* x = rig.Make(0, "add", OPT_FX, 1, k.what == kUnfusable ? 0 : 0x80);
    RegSB_begin_rename(&x->op);
    if (k.what == kTwoCrFields) {
      RegSB_rename_CR(&x->op, &x->op.rec_cr, 0);
      RegSB_rename_CR(&x->op, &x->op.rec_cr, 1);
    }
    if (k.what == kXerDest) RegSB_rename_XER(&x->op, &x->op.rec_xer, 0);
    InstGroup* g1 = nullptr;
    if (k.what == kOutOfOrder) {
      rig.Group({rig.Make(Add(3, 1, 2), "add")});
      g1 = rig.Group({rig.Make(Add(4, 1, 2), "add")});
    }
    EXPECT_DEATH(
        {
          Message_SetHook(PrintToStderr, nullptr);
          switch (k.what) {
            case kNotInIq:
              IFusion_fuse(&rig.cycle, &x->op);
              FuseQ_release(&branch->op.fusion, &rig.config);
              break;
            case kOutOfOrder:
              DispatchQueue_remove(&rig.dq, g1);
              break;
            default:
              IFusion_fuse(&rig.cycle, &x->op);
          }
        },
        k.message);
  }
}

// ---------------------------------------------------------------------------
// The body a built core gives its dispatch job.

class CoreDispatchMachineTest : public CoreConfigTest {
 protected:
  void TearDown() override {
    if (machine_) Machine_Quit(machine_);
    CoreConfigTest::TearDown();
  }
  GenericMachine* machine_ = nullptr;
};

TEST_F(CoreDispatchMachineTest, GroupsOfSeveralIopsGetTheWholeGroupDispatcher) {
  // Stores split only when dual-issued.
  struct Case {
    const char* label;
    pell_test::Keys keys;
    bool whole;
  } cases[] = {
      {"one per group", {{"core/insts_per_group", "1"}}, false},
      {"four per group", {{"core/insts_per_group", "4"}, {"core/iq1_size", "4"}, {"core/iq2_size", "4"}, {"core/iq3_size", "4"}},
       true},
      {"five per group", {{"core/insts_per_group", "5"}, {"core/iq1_size", "5"}, {"core/iq2_size", "5"}, {"core/iq3_size", "5"}},
       true},
      {"stores not dual-issued", {{"core/fx_st_take_iq_slot", "yes"}}, false},
      {"FP stores split", {{"core/stores_dual_issued", "yes"}, {"core/fp_st_take_iq_slot", "yes"}}, true},
      {"FX stores split",
       {{"core/stores_dual_issued", "yes"}, {"core/fx_st_take_iq_slot", "yes"}, {"core/fp_st_take_iq_slot", "no"}},
       true},
      {"no store split",
       {{"core/stores_dual_issued", "yes"}, {"core/fx_st_take_iq_slot", "no"}, {"core/fp_st_take_iq_slot", "no"}},
       false},
  };
  for (const Case& k : cases) {
    pell_test::Keys keys = {{"core/configured", "yes"}};
    for (const auto& key : k.keys) keys.push_back(key);
    machine_ = sim_.machine("core_dispatch", keys);
    ASSERT_NE(machine_, nullptr) << k.label;
    Machine_RequestModeSwitch(machine_, SIM_MODE_CYCLE);
    ASSERT_EQ(machine_->mode, SIM_MODE_CYCLE) << k.label;
    ASSERT_NE(ModelsOf(machine_).cores, nullptr) << k.label;
    const tsim_job* job = ModelsOf(machine_).cores[0]->ddqs[0].job;
    ASSERT_NE(job, nullptr) << k.label;
    EXPECT_EQ(job->function == &DispatchQueue_group_job, k.whole) << k.label;
    EXPECT_EQ(job->function == &DispatchQueue_job, !k.whole) << k.label;
    Machine_Quit(machine_);
    machine_ = nullptr;
  }
}

}  // namespace
}  // namespace core_test
