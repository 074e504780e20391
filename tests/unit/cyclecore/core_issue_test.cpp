// The issue queues and the execute lanes on a hand-built fixture core of
// one queue and one lane, with a core cycle of two ticks so that a stage
// count taken for a cycle count shows: the ready-list order, the wake list,
// the PPU vector issue queue's pairing and blocking, the write-back time
// announced at selection, the lane's stage timing and its not-pipelined
// occupancy, rejection and retry, delayed slot release, store-data
// elements, the flushes of the issue structures and a stop raised inside a
// semantic routine.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/common/runtime/sim_stop.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/sem/fp_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/sim_error.h"
#include "cyclesim/core/front/core_branch.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_regs_sb.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_units.h"
#include "core_error_capture.h"
#include "tests/unit/tsim/tsim_test_util.h"
#include "zem/ppu/cyclesim_ppu.h"

namespace core_test {
namespace {

constexpr uint64_t kCycle = 2;  // ticks per core cycle

// Semantic routines record (sequence, tick) here.
struct Call {
  // The tick is the simulator's time when the routine ran, so a list of these gives both the
  // execution order and the write-back time of the recorded operations.
  uint64_t sequence, tick;
};
// Both pointers are set by the Rig constructor and cleared by its destructor, so two Rigs must not
// be alive at the same time: the second would take over the recording and its end would switch it
// off for the first.
std::vector<Call>* g_calls = nullptr;
tsim* g_sim = nullptr;
// Works without a Rig too: a null list records nothing and a null simulator gives tick 0. Make
// installs this as the default routine, so a test that wants other behaviour replaces the semantic
// pointer afterwards.
int Record(IOPDesc* r) {
  if (g_calls) g_calls->push_back({r->sequence, g_sim ? tsim_now(g_sim) : 0});
  return 1;
}
void PrintToStderr(void*, int, const char* text) { fprintf(stderr, "%s", text); }
// The bit is ORed in so that stop bits already set survive. The stop tests then look at whether
// the lane leaves the bit in Sim_StopWord or moves it to the thread's held_stop.
int RaiseExitStop(IOPDesc*) {
  Sim_StopWord = Sim_StopWord | SIM_STOP_EXIT_SYSCALL;
  return 1;
}
// Branch routines: taken to 0x2000, or on to the next word.
int BranchTaken(IOPDesc* r) {
  r->taken = 1;
  r->next_pc = 0x2000;
  return 1;
}
// With the pc of 0x1000 used by the branch test this gives 0x1004, which differs from the 0x2000
// of the taken routine, so the two outcomes cannot be confused.
int BranchFallsThrough(IOPDesc* r) {
  r->taken = 0;
  r->next_pc = r->pc + 4;
  return 1;
}

// A floating-point routine that sets FI over the FPSCR it reads, and a move
// that writes a whole FPSCR; each keeps what it read.
uint32_t g_fpscr_seen = 0;
// The whole value read is handed to the store, but the mask names the single bit 0x20000. The test
// expects that mask to arrive in fpscr_mask, which is what lets a commit merge one bit instead of
// replacing the register.
int SetFi(IOPDesc* r) {
  FP_Scope scope(r);
  g_fpscr_seen = FP_Get_FPSCR(r);
  FP_Store_FPSCR(r, g_fpscr_seen | 0x20000u, 0x20000u);
  return 1;
}
// In contrast to SetFi the mask covers all 32 bits and fpscr_written is set. The test expects this
// to come out as plain_fpscr_write, so the commit writes the register and does not merge.
int MoveToFpscr(IOPDesc* r) {
  FP_Scope scope(r);
  g_fpscr_seen = FP_Get_FPSCR(r);
  FP_Store_FPSCR(r, 0x000000F8u, 0xFFFFFFFFu);
  r->fpscr_written = 1;
  return 1;
}

// The constructor multiplies these by kCycle before they reach the lane. The default {1, 1, 1, 1}
// becomes 2 ticks a stage, and {1, 2, 3, 1} becomes 2, 4, 6 and 2 ticks.
struct LaneShape {
  uint64_t is, rf, ex, wb;  // in cycles
};

// One thread, one issue queue of `size` slots with one port onto one lane.
struct Rig {
  // Wires the parts together by address, so a Rig must stay where it was built. It starts just the
  // wake and release jobs. Selection and the lane stages stay off until StartPipeline or StartViq,
  // which lets a test call the issue functions by hand at tick 0 without a selection pass taking
  // its elements.
  explicit Rig(uint16_t size = 1, LaneShape shape = {1, 1, 1, 1}) {
    saved_error = Processor_Hooks.cycle_core.internal_error;
    // The hook and the stop word belong to the whole process. They are saved here and put back by
    // the destructor, so that one test's settings do not leak into the next. With this hook an
    // internal error reaches ErrorOf as text that a test can compare.
    Processor_Hooks.cycle_core.internal_error = ThrowCoreError;
    saved_stop = Sim_StopWord;
    Sim_StopWord = 0;
    g_calls = &calls;
    g_sim = kernel.sim;
    config.td_scaling = kCycle;
    config.num_threads = 1;
    config.rf_reject_delay = 2 * kCycle;
    config.exe_reject_delay = 2 * kCycle;
    config.load_exec_time = 2 * kCycle;
    // Every unit-to-unit delay starts as one cycle, so the consumer's unit makes no difference to
    // a time unless a test overrides an entry, as the write-back time test does with 3 ticks.
    for (auto& row : config.unit_delay)
      for (auto& d : row) d = kCycle;
    core.config = &config;
    core.sim = kernel.sim;
    core.threads = cycle;
    // Two thread records are wired although the configuration names one thread. This lets the
    // flush tests mix operations of two threads in one queue, where they expect the slots of both
    // to be counted in used[0].
    core.num_threads = 2;
    core.iq_release.pool = FastMalloc_New("IQRelease", sizeof(IQReleaseEntry), 32, 32);
    core.iq_release.config = &config;
    for (int t = 0; t < 2; ++t) {
      cycle[t].core = &core;
      cycle[t].config = &config;
      cycle[t].thread = &threads[t];
      cycle[t].mmu = &mmu;
    }
    // The unit and its lane.
    fu.word1 = 15;
    fu.config = &config;
    lane.config = &config;
    lane.core = &core;
    lane.unit = &fu;
    lane.is_stages = static_cast<uint32_t>(shape.is * kCycle);
    lane.rf_stages = static_cast<uint32_t>(shape.rf * kCycle);
    lane.ex_stages = static_cast<uint32_t>(shape.ex * kCycle);
    lane.wb_stages = static_cast<uint32_t>(shape.wb * kCycle);
    // The distance from selection to execution: the two stages before it plus one cycle. The
    // default shape gives 2 + 2 + 2 = 6 ticks, the 6 that the wake-up tests subtract from an
    // operand's ready time. It reads the stage lengths, so it must follow them.
    lane.issue_offset = lane.is_stages + lane.rf_stages + kCycle;
    lane.iq_reuse_delay = kCycle;
    lane.op_mask = 0x1FFFFFF;
    lane.ls_index = 0xFFFF;
    lane.unit_kind = UNIT_FXU;
    lane.semantic_done = 1;
    // The number of cycles an element can spend in the release ring: (6 - 2) / 2 = 2 for the
    // default shape, and (8 - 4) / 2 = 2 for {1, 2, 3, 1}. The ring is rounded up to a power of
    // two because its mask is the size less one.
    lane.rf_depth = static_cast<uint8_t>((lane.issue_offset - lane.rf_stages) / kCycle);
    rf_ring.assign(RoundUp_Pow2(lane.rf_depth), nullptr);
    lane.release_ring = rf_ring.data();
    lane.release_mask = static_cast<uint32_t>(rf_ring.size() - 1);
    lane.ring_length = 8;
    ex_ring.assign(8, nullptr);
    lane.ring = ex_ring.data();
    // Must stay one less than ring_length, which must be a power of two, because ring positions
    // are wrapped by masking.
    lane.ring_mask = 7;
    // An idle lane starts with these counters at 1. The tests read them the same way later: 1
    // again means that the ring or the write-back list has been emptied.
    lane.release_used = Counter("iq-is-used", 1);
    lane.ring_used = Counter("iq-is-used", 1);
    lane.not_empty = Counter("iq-not-empty", 1);
    // The queue.
    q.config = &config;
    q.core = &core;
    q.index = 0;
    q.capacity[0] = q.capacity[1] = size;
    // The two queue counters start at different values for an empty queue: readyq_free is 1 while
    // nothing can be selected and drops to 0 on an insertion, whereas not_full is 0 while there is
    // room and rises to 1 when the slots run out.
    q.readyq_free = Counter("iq-readyq-free", 1);
    q.not_full = Counter("iq-not-full", 0);
    // The largest 64-bit value is a tick that no run here reaches, so it cannot be equal to the
    // time of a pass, not even one at tick 0.
    q.last_pass = ~0ull;
    // More elements than slots are needed, because a split store takes two elements for one slot
    // and an element can stay allocated after its slot is given up. A queue of 4 slots gets 32
    // elements, so running out of slots shows before running out of elements.
    elements.resize(2 * size + 24);
    for (size_t e = 0; e < elements.size(); ++e) {
      elements[e].queue = &q;
      elements[e].next = e + 1 < elements.size() ? &elements[e + 1] : nullptr;
    }
    // At first the free list holds the whole array, so FreeCount equal to elements.size() later
    // proves that no element was lost.
    q.free_list = elements.data();
    q.elements = elements.data();
    q.num_elements = static_cast<uint32_t>(elements.size());
    bypass.assign(elements.size(), nullptr);
    q.bypass = bypass.data();
    lanes[0] = &lane;
    // A copy of the lane's mask, so a test that narrows what the lane takes must change both, as
    // the store-data test does in one assignment.
    port.op_mask = lane.op_mask;
    port.num_lanes = 1;
    port.lanes = lanes;
    q.ports = &port;
    q.num_ports = 1;
    // The larger priority runs first within a tick. The wake job at -137 therefore comes before
    // selection at -138, and an element due in this tick is already on the ready list when the
    // pass looks. The releaser at -98 runs before both.
    q.wake_job = Spawn("iq-wake", -137, [this] { IssueQueue_wake_job(&q); });
    core.iq_release.job = Spawn("IQRelease", -98, [this] { IQRelease_job(&core.iq_release); });
  }
  ~Rig() {
    for (tsim_counter* c : counters) counter_delete_force(c);
    FastMalloc_Delete(core.iq_release.pool);
    Processor_Hooks.cycle_core.internal_error = saved_error;
    Sim_StopWord = saved_stop;
    g_calls = nullptr;
    g_sim = nullptr;
  }

  // Remembers the counter so that the destructor can delete it. Tests that build a second queue
  // should take their counters from here as well.
  tsim_counter* Counter(const char* name, int32_t value) {
    tsim_counter* c = counter_new(kernel.sim, name);
    if (value) counter_set(c, value);
    counters.push_back(c);
    return c;
  }
  // The priority decides the order inside one tick and not the time of the first run. Jobs may
  // also be added between two runs of the kernel, as the flush job test does.
  tsim_job* Spawn(const char* name, int32_t priority, std::function<void()> body) {
    tsim_job* j = kernel.spawn(name, std::move(body));
    job_set_priority(j, priority);
    return j;
  }
  // The select job and the lane's three stage jobs.
  void StartPipeline() {
    Spawn("inst-select", -138, [this] { IssueQueue_select_job(&q); });
    // The stage jobs run later stage first within a tick: write-back at -129, execute at -130,
    // register file at -131 and then selection at -138. A stage so empties its place before the
    // stage ahead of it fills it again, and an element moves one stage at a time.
    Spawn("inst-eq", -131, [this] { ExecuteQueue_rf_job(&lane); });
    Spawn("inst-eq", -130, [this] { ExecuteQueue_ex_job(&lane); });
    lane.complete_job = Spawn("inst-eq", -129, [this] { ExecuteQueue_wb_job(&lane); });
  }
  void StartViq() {
    // The hooks have to be in place before the pop job makes its first pass. The lane's stage jobs
    // are not started, so an issued element stays where the pop put it and its ready_time can be
    // read as the due time in the execute queue.
    IssueQueue_fill_ppu_hooks();
    Spawn("inst-viq", -138, [this] { PPU_viq_pop(&q); });
  }
  // Ends the run at tick t.
  void RunUntil(uint64_t t) {
    // Runs after the probes at -100000, so a check placed at the tick where the run ends is still
    // made. The stop flag stays set afterwards, and a test that runs the kernel a second time must
    // clear it first.
    Spawn("stop", -100001, [this, t] {
      current_wait_until(t);
      kernel.stop = 1;
    });
    kernel.run();
  }
  // At tick t, run the check.
  void At(uint64_t t, std::function<void()> check) {
    // A larger priority runs first within a tick: the probe looks last.
    Spawn("probe", -100000, [t, check] {
      // The check runs inside RunUntil and not when At is called. The test must register it
      // beforehand, and the variables it captures by reference must still be alive when the kernel
      // reaches tick t.
      current_wait_until(t);
      check();
    });
  }

  // One heap block holds the three records that point at each other. The Rig keeps it through a
  // unique_ptr, so these pointers stay valid when the ops vector grows.
  struct Op {
    IOPDesc iop{};
    CoreIOP op{};
    InstrInfo info{};
  };
  // Builds an operation without queueing it. Its flags, operand state and destinations are meant
  // to be set before IssueQueue_insert, since the insertion decides from them between the ready
  // list and the wake list.
  CoreIOP* Make(uint64_t sequence, int op_type = OPT_FX, uint64_t itime = kCycle, uint32_t attributes = 0,
                int thread = 0) {
    ops.push_back(std::make_unique<Op>());
    Op* o = ops.back().get();
    o->info.throughput = static_cast<uint32_t>(itime);
    o->info.attributes = attributes;
    o->info.optype = static_cast<uint32_t>(op_type);
    o->info.semantic = Record;
    // The name holds nine digits: the sequences here are small.
    std::snprintf(o->info.name, sizeof o->info.name, "op%llu",
                  static_cast<unsigned long long>(sequence % 1000000000u));
    o->iop.sequence = sequence;
    // A non-zero count makes the operation write renamed destinations. Tests that want the result
    // in the thread's register, or no write at all, set it to 0.
    o->iop.rename_slots = 1;
    o->iop.cycle_record = &o->op;
    o->iop.thread = &threads[thread];
    o->op.iop = &o->iop;
    o->op.info = &o->info;
    o->op.thread = &cycle[thread];
    o->op.sequence = sequence;
    o->op.issue_queue = &q;
    o->op.op_type = static_cast<uint8_t>(op_type);
    o->op.unit_type = UNIT_FXU;
    o->op.lane = &lane;
    return &o->op;
  }
  std::vector<uint64_t> ReadySequences() const {
    std::vector<uint64_t> v;
    // The ready list and the wake list are both threaded through link, so an element can be on one
    // of them at a time and has to be taken off the first before it enters the other.
    for (const IssueQElm* e = q.ready_head; e; e = e->link) v.push_back(e->iop->sequence);
    return v;
  }
  std::vector<uint64_t> WakeSequences() const {
    std::vector<uint64_t> v;
    for (const IssueQElm* e = q.wake_head; e; e = e->link) v.push_back(e->iop->sequence);
    return v;
  }
  std::vector<uint64_t> OccupancySequences() const {
    std::vector<uint64_t> v;
    // The occupancy list runs through next, not link, so an element can hold its slot here while
    // it is also on the ready or wake list. The free list reuses next, which is why an element
    // must leave this list before it is freed.
    for (const IssueQElm* e = q.occ_head; e; e = e->next) v.push_back(e->iop->sequence);
    return v;
  }
  size_t FreeCount() const {
    size_t n = 0;
    for (const IssueQElm* e = q.free_list; e; e = e->next) ++n;
    return n;
  }
  // Gives the text of the internal error that the action raises, or "(none)" when it raises none,
  // so a test can also assert that nothing went wrong.
  std::string ErrorOf(const std::function<void()>& action) { return CoreErrorText(action); }

  Kernel kernel;
  CycleCoreConfig config{};
  CycleCoreState core{};
  CycleThreadState cycle[2]{};
  ThreadState threads[2]{};
  MMU mmu{};
  FunctionUnit fu{};
  InstExecuteQ lane{};
  InstExecuteQ* lanes[1];
  IssueQPort port{};
  InstIssueQ q{};
  std::vector<IssueQElm> elements;
  std::vector<IssueQElm*> bypass, rf_ring, ex_ring;
  std::vector<tsim_counter*> counters;
  std::vector<std::unique_ptr<Op>> ops;
  std::vector<Call> calls;
  decltype(Processor_Hooks.cycle_core.internal_error) saved_error = nullptr;
  uint32_t saved_stop = 0;
};

// ---------------------------------------------------------------------------
// Lists.

TEST(CoreIssueQueue, ReadyListStaysOldestFirst) {
  // The store data has the sequence of its store, so the third case lists 7 twice: 3 and 7 go in,
  // then the 0 adds the data of 7 behind it.
  const struct Case {
    const char* label;
    std::vector<uint64_t> inserted;  // sequences; 0 names the store data of the previous
    std::vector<uint64_t> order;
  } cases[] = {
      {"5 goes between 3 and 7", {3, 7, 5}, {3, 5, 7}},
      {"oldest last", {7, 5, 3}, {3, 5, 7}},
      {"the tail's store data goes behind it", {3, 7, 0}, {3, 7, 7}},
  };
  for (const Case& k : cases) {
    Rig rig(20);
    CoreIOP* last = nullptr;
    std::vector<IssueQElm*> want_last;
    for (uint64_t s : k.inserted) {
      if (s == 0) {
        // The flag is set after the insertion on purpose. Had it been set before, the insertion
        // would have made the data element itself and the explicit call below would fail with
        // "issued twice".
        last->flags |= CORE_IOP_SPLIT_STORE;
        IssueQueue_issue_data(last, 0);
        continue;
      }
      last = rig.Make(s);
      IssueQueue_insert(last);
    }
    EXPECT_EQ(rig.ReadySequences(), k.order) << k.label;
    // This check is chosen by the words "store data" in the label, so a reworded label has to keep
    // them.
    if (std::string(k.label).find("store data") != std::string::npos) {
      EXPECT_EQ(rig.q.ready_tail, last->data_element) << k.label;
      EXPECT_TRUE(rig.q.ready_tail->store_data) << k.label;
    }
    // The data half counts as an element of its own here: the third case expects 3 although two
    // operations were inserted.
    EXPECT_EQ(rig.q.class_count[UNIT_FXU], k.order.size()) << k.label;
    EXPECT_EQ(counter_value(rig.q.readyq_free), 0) << k.label;
  }
}

// The second insertion ends the process and does not go through the internal error hook, so
// ErrorOf cannot catch it and a death test is needed. The message hook is set inside the tested
// statement, which runs in the child process, and the death test matches what the child prints on
// stderr.
TEST(CoreIssueQueue, ReadyListRefusesAnElementTwice) {
  Rig rig(4);
  CoreIOP* x = rig.Make(3);
  IssueQueue_insert(x);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        IssueQueue_readyq_insert(&rig.q, x->element);
      },
      "Already in readyq.");
}

// The wake list is ordered by due time when an element enters it: 11 at 6 goes ahead of 10 at 10.
// Moving 10 to tick 4 changes its time but not its place, so it stays behind the head. At tick 6
// both are due and enter the ready list, which is ordered by sequence, giving 10 and then 11.
TEST(CoreIssueQueue, AnElementRescheduledOnTheWakeListKeepsItsPlace) {
  Rig rig(4);
  CoreIOP* a = rig.Make(10);
  CoreIOP* b = rig.Make(11);
  a->reg_status1 = b->reg_status1 = REGSB_SRC_A;  // inserted unready
  IssueQueue_insert(a);
  IssueQueue_insert(b);
  IssueQueue_schedule(&rig.q, a->element, 10);
  IssueQueue_schedule(&rig.q, b->element, 6);
  IssueQueue_schedule(&rig.q, a->element, 4);
  EXPECT_EQ(rig.WakeSequences(), (std::vector<uint64_t>{11, 10}));
  std::vector<uint64_t> at5, at6;
  // Probes run after the wake job of the same tick, so these show the ready list as tick 5 and
  // tick 6 left it.
  rig.At(5, [&] { at5 = rig.ReadySequences(); });
  rig.At(6, [&] { at6 = rig.ReadySequences(); });
  rig.RunUntil(20);
  EXPECT_TRUE(at5.empty()) << "the element due at 4 waits behind the head due at 6";
  EXPECT_EQ(at6, (std::vector<uint64_t>{10, 11}));
  EXPECT_EQ(rig.q.wake_head, nullptr);
}


// Two lower limits apply. The queue's stages give their length less a cycle: 6 - 2 = 4. An operand
// gives its ready time less the issue offset: 40 - 6 = 34. An operand at tick 4 lies within the
// offset of 6, so the limit is 0 and the element goes straight to the ready list.
TEST(CoreIssueQueue, InsertionTimeFollowsTheQueueStagesAndTheOperands) {
  const struct Case {
    const char* label;
    uint64_t stages, operand_ready;
    uint64_t want;  // when it becomes selectable
  } cases[] = {
      {"no stages, operands ready", 0, 0, 0},
      {"three stages: less one cycle", 3 * kCycle, 0, 2 * kCycle},
      {"operands later than the issue offset", 0, 20 * kCycle, 20 * kCycle - (1 + 1 + 1) * kCycle},
      {"operands within the offset", 0, 2 * kCycle, 0},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    rig.q.stages = static_cast<uint32_t>(k.stages);
    CoreIOP* x = rig.Make(1);
    x->ready_time = k.operand_ready;
    IssueQueue_insert(x);
    EXPECT_EQ(x->element->ready_time, k.want) << k.label;
    EXPECT_EQ(x->element->in_wakeq, k.want > 0 ? 1 : 0) << k.label;
    EXPECT_EQ(x->element->in_readyq, k.want == 0 ? 1 : 0) << k.label;
  }
}

// The producer's value is ready at 30, the unit delay makes it 32 and the issue offset of 6 brings
// the consumer's selection to 26. With the early wake it is 24, one cycle sooner, so that the
// consumer can follow a one-cycle producer directly.
TEST(CoreIssueWake, SourcesReadyScheduleAndTakeBacksUnschedule) {
  const struct Case {
    const char* label;
    bool wake_bypass;
    uint8_t consumer_unit;
    uint64_t want;  // the consumer's schedule time
  } cases[] = {
      // Ready at 30 + the unit delay 2, less the issue offset 6.
      {"plain", false, UNIT_FXU, 30 + kCycle - 6},
      {"woken a cycle early by a one-cycle FXU producer", true, UNIT_FXU, 30 + kCycle - 6 - kCycle},
      {"early wake is for FXU consumers only", true, UNIT_FPU, 30 + kCycle - 6},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    CoreIOP* x = rig.Make(1);
    CoreIOP* y = rig.Make(2);
    y->unit_type = k.consumer_unit;
    y->reg_status1 = REGSB_SRC_A;
    IssueQueue_insert(y);
    MapReg r{};
    r.reg_class = REGCLASS_GPR;
    r.owner = x;
    RegWaiter w{};
    w.op = y;
    w.sequence = y->sequence;
    w.src_bit = REGSB_SRC_A;
    // The record has a waiter list of one entry, so head and tail are the same. The wake-up walks
    // it and clears the waiter's source bit in the consumer.
    r.head = r.tail = &w;
    x->dests = &r;
    IOP_wake_dependents(x, 30, &rig.config);
    EXPECT_EQ(y->reg_status1, 0u) << k.label;
    // The queue's early-wake flag is still off here, so this first wake-up gives 26 in all three
    // cases.
    EXPECT_EQ(y->element->ready_time, 30 + kCycle - 6) << k.label;
    EXPECT_EQ(y->element->in_wakeq, 1) << k.label;
    // A take-back makes it unready and takes it off the wake list.
    IOP_unwake_dests(x);
    EXPECT_EQ(y->reg_status1, REGSB_SRC_A) << k.label;
    EXPECT_EQ(y->element->in_wakeq, 0) << k.label;
    EXPECT_EQ(y->element->ready, 0) << k.label;
    EXPECT_EQ(r.avail_time, 0u) << k.label;
    // Woken again with the queue's early-wake flag as a selection sets it.
    y->ready_time = 0;
    // The flag is set just around the wake-up, so it affects the consumers woken by this call and
    // not later ones.
    rig.q.wake_bypass = k.wake_bypass;
    r.avail_time = 30;
    RenameRec_wake(&r);
    rig.q.wake_bypass = 0;
    EXPECT_EQ(y->reg_status1, 0u) << k.label;
    EXPECT_EQ(y->element->ready_time, k.want) << k.label;
    // The time is noted when the element was really woken early, 24 in the second case, and stays
    // 0 otherwise.
    EXPECT_EQ(y->element->woken_early_time, k.want != 30 + kCycle - 6 ? k.want : 0) << k.label;
    EXPECT_EQ(y->element->in_wakeq, 1) << k.label;
  }
}

// ---------------------------------------------------------------------------
// The PPU vector issue queue.

TEST(CorePpuIssueQueue, PairsOnlyAcrossTheTwoTypeSets) {
  // The first pass is at tick 0 and an issued element is due after the lane's is stage, at tick 2.
  // One that has to wait for the next pass is due at tick 4. In the last case the oldest element
  // is unready, and since the queue issues in order the ready one behind it stays as well.
  const struct Case {
    const char* label;
    int first, second;
    bool first_ready;
    std::vector<uint64_t> due;  // execute-queue due times, 0: not issued
  } cases[] = {
      {"FP then VMF: the second waits a pass", OPT_FP, OPT_VMF, true, {kCycle, 2 * kCycle}},
      {"FP then SDF: one pass", OPT_FP, OPT_SDF, true, {kCycle, kCycle}},
      {"VPM then LDF: the second waits a pass", OPT_VPM, OPT_LDF, true, {kCycle, 2 * kCycle}},
      {"FX then FMUL: one pass", OPT_FX, OPT_FMUL, true, {kCycle, kCycle}},
      {"a ready element that is not the oldest blocks", OPT_FP, OPT_FP, false, {0, 0}},
  };
  for (const Case& k : cases) {
    Rig rig(20);
    CoreIOP* a = rig.Make(1, k.first);
    CoreIOP* b = rig.Make(2, k.second);
    if (!k.first_ready) a->reg_status1 = REGSB_SRC_A;
    IssueQueue_insert(a);
    IssueQueue_insert(b);
    rig.StartViq();
    rig.RunUntil(10 * kCycle);
    // For an issued element ready_time means the time it is due in the execute queue, no longer
    // the time it can be selected, so issued is looked at first.
    const std::vector<uint64_t> got = {a->element->issued ? a->element->ready_time : 0,
                                       b->element->issued ? b->element->ready_time : 0};
    EXPECT_EQ(got, k.due) << k.label;
    if (k.first_ready) {
      // The mask and the timing must agree: if the second type is in the set that cannot go with
      // the first, the due times differ, and if it is not, they are equal.
      EXPECT_EQ(PPU_viq_pair_mask(1u << k.first) & (1u << k.second) ? 1 : 0, k.due[0] != k.due[1] ? 1 : 0)
          << k.label;
    }
  }
}

// With issue queues ("no_issue_queue" off) an issued element leaves the
// occupancy list; when its lane sends it back (a source not there yet) it
// is rescheduled outside the list. It is older than every element still
// listed, so the in-order queue must issue it, not wait for it to become
// the list's head, which it never would.
TEST(CorePpuIssueQueue, AnElementSentBackAfterLeavingTheQueueIssuesAgain) {
  Rig rig(20);
  CoreIOP* a = rig.Make(1);
  CoreIOP* b = rig.Make(2);
  b->reg_status1 = REGSB_SRC_A;  // waits for a's result
  IssueQueue_insert(a);
  IssueQueue_insert(b);
  IssueQElm* e = a->element;
  // Puts the element by hand into the state after an issue and a rejection. It leaves the ready
  // list, then gives up its slot while staying allocated (the 0), and then enters the wake list
  // for tick 4. The wake list needs link, so the ready list must be left first.
  IssueQueue_readyq_remove(&rig.q, e, nullptr);
  IssueQueue_remove(&rig.q, e, 0);
  IssueQueue_schedule(&rig.q, e, 2 * kCycle);
  ASSERT_EQ(rig.OccupancySequences(), (std::vector<uint64_t>{2}));
  rig.StartViq();
  rig.RunUntil(10 * kCycle);
  EXPECT_EQ(e->issued, 1);
  // Woken and issued at tick 4, plus the is stage of 2 ticks, gives 6.
  EXPECT_EQ(e->ready_time, 2 * kCycle + rig.lane.is_stages);
  EXPECT_EQ(b->element->issued, 0);
}

// ---------------------------------------------------------------------------
// Selection: the write-back time announced to dependents.

TEST(CoreIssueSelect, WriteBackTimeFollowsTheLateWriteBackAttributes) {
  // With the shape {1, 2, 3, 1} the element issues at 2 + 4 + 2 = 8 and the base write-back time
  // is 8 + 6 = 14. In the order of the cases the announced times are 14, 14 - 3 = 11, 14 + 8 - 3 =
  // 19, 14 + 10 + 6 - 3 = 27 and 14.
  constexpr uint64_t kIssueStages = 3 * kCycle;
  const struct Case {
    const char* label;
    uint32_t attributes;
    uint64_t itime;
  } cases[] = {
      {"plain one-cycle", 0, kCycle},
      {"plain multi-cycle", 0, 5 * kCycle},
      {"0x4000 late by the time less a cycle", 0x4000, 5 * kCycle},
      {"0x8000 late by the time and the queue's stages", 0x8000, 5 * kCycle},
      {"0x4000 one-cycle", 0x4000, kCycle},
  };
  for (const Case& k : cases) {
    Rig rig(4, {1, 2, 3, 1});
    rig.q.stages = kIssueStages;
    // 3 ticks is not a whole number of cycles, so a calculation that took the default cycle of 2
    // in place of this delay gives a different result.
    rig.config.unit_delay[UNIT_FXU][UNIT_FXU] = 3;
    CoreIOP* x = rig.Make(5, OPT_FX, k.itime, k.attributes);
    MapReg rec{};
    rec.reg_class = REGCLASS_GPR;
    rec.owner = x;
    rec.pending = 1;
    x->dests = &rec;
    // A consumer waiting for the value.
    CoreIOP* y = rig.Make(6);
    y->reg_status1 = REGSB_SRC_B;
    IssueQueue_insert(y);
    RegWaiter w{};
    w.op = y;
    w.sequence = y->sequence;
    w.src_bit = REGSB_SRC_B;
    rec.head = rec.tail = &w;
    IssueQueue_insert(x);
    // Plays the part of the selection pass: the picked element has to be off the ready list before
    // it is handed to the lane.
    IssueQueue_readyq_remove(&rig.q, x->element, nullptr);
    const uint64_t now = 0;
    const uint64_t ti = now + rig.lane.is_stages + rig.lane.rf_stages + kCycle;
    uint64_t tw = ti + rig.lane.ex_stages;
    if (k.attributes & 0x4000) tw += k.itime - kCycle;
    if (k.attributes & 0x8000) tw += k.itime + kIssueStages;
    // Operations longer than one cycle announce their result 3 ticks sooner. The consumer adds the
    // unit delay of 3 again, so for the plain multi-cycle case it is ready at 11 + 3 = 14.
    if (k.itime > kCycle) tw -= 3;
    ASSERT_EQ(IssueQueue_issue_picked(&rig.q, x->element, &rig.lane, ti, 0), 1) << k.label;
    EXPECT_EQ(rec.avail_time, tw) << k.label;
    EXPECT_EQ(y->ready_time, tw + 3) << k.label << ": the unit-to-unit delay on top";
    EXPECT_EQ(y->reg_status1, 0u) << k.label;
    // Schedulable once its operand is ready, less the lane's issue offset.
    EXPECT_EQ(y->element->ready_time, tw + 3 - rig.lane.issue_offset) << k.label;
    EXPECT_EQ(rig.lane.rf_count, 1) << k.label;
    EXPECT_EQ(x->element->ready_time, ti) << k.label;
  }
}

// Both elements have the same issue time and the same length, so they would write back in the same
// tick. With conflict resolution on, the second is refused with 0, returned to the ready list and
// left without a lane. With it off, both enter the lane.
TEST(CoreIssueSelect, WriteBackConflictSendsTheSecondBack) {
  for (bool resolve : {true, false}) {
    Rig rig(4);
    rig.config.resolve_wb_conflicts = resolve;
    CoreIOP* a = rig.Make(1);
    CoreIOP* b = rig.Make(2);
    IssueQueue_insert(a);
    IssueQueue_insert(b);
    IssueQueue_readyq_remove(&rig.q, a->element, nullptr);
    IssueQueue_readyq_remove(&rig.q, b->element, nullptr);
    const uint64_t ti = rig.lane.issue_offset;
    EXPECT_EQ(IssueQueue_issue_picked(&rig.q, a->element, &rig.lane, ti, 0), 1);
    EXPECT_EQ(IssueQueue_issue_picked(&rig.q, b->element, &rig.lane, ti, 0), resolve ? 0 : 1) << resolve;
    EXPECT_EQ(b->element->in_readyq, resolve ? 1 : 0) << resolve;
    EXPECT_EQ(b->element->lane, resolve ? nullptr : &rig.lane) << resolve;
  }
}


// The operand time of 80 puts the wake time at 80 - 6 = 74, while the run ends at tick 8. If the
// element is taken within the run, it can only have come through the bypass list.
TEST(CoreIssueSelect, TheBypassListTakesOnlyFreshElementsOfTheFirstTwoQueues) {
  const struct Case {
    const char* label;
    uint8_t queue;
    bool young_producer, srq, d1_bypass;
    bool listed, picked_early;
  } cases[] = {
      {"queue 0, bypass on: picked before its wake time", 0, false, false, true, true, true},
      {"queue 1", 1, false, false, true, true, true},
      {"queue 2 never lists it", 2, false, false, true, false, false},
      {"a producer not yet issued", 0, true, false, true, false, false},
      {"a store-queue operation", 0, false, true, true, false, false},
      {"bypass off: listed, never picked", 0, false, false, false, true, false},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    rig.q.index = k.queue;
    rig.config.d1_issue_bypass = k.d1_bypass;
    CoreIOP* x = rig.Make(1);
    if (k.young_producer) x->flags |= CORE_IOP_YOUNG_PRODUCER;
    MemOP m{};
    if (k.srq) {
      m.flags = 0x40000000 | 0x04000000;  // a store-queue operation holding its real slot
      x->memop = &m;
    }
    x->ready_time = 40 * kCycle;  // its operands come late: it waits on the wake list
    IssueQueue_insert(x);
    EXPECT_EQ(rig.q.bypass_count, k.listed ? 1 : 0) << k.label;
    // A listed element clears the counter although the ready list is empty, so the queue counts as
    // having work. An unlisted one leaves it at 1.
    EXPECT_EQ(counter_value(rig.q.readyq_free), k.listed ? 0 : 1) << k.label;
    rig.StartPipeline();
    rig.RunUntil(4 * kCycle);
    // By tick 8 a picked element may have reached different stages, so any of the three signs
    // counts as picked: marked issued, bound to a lane, or gone from the wake list.
    EXPECT_EQ(x->element->issued == 1 || x->element->lane != nullptr || !x->element->in_wakeq, k.picked_early)
        << k.label;
    EXPECT_EQ(rig.q.bypass_count, 0) << k.label << ": every pass empties it";
  }
}

// ---------------------------------------------------------------------------
// The lanes, end to end on the fixture: select, register file, execute and
// write-back, where the semantic routine runs.

TEST(CoreExecuteLane, StageTimingAndTheNotPipelinedLane) {
  const struct Case {
    const char* label;
    uint32_t attributes;
    uint64_t itime;
    bool second_unready_at_reject;
  } cases[] = {
      {"pipelined: the second one cycle later", 0, 12 * kCycle, false},
      {"0x2000: the lane is busy for the instruction time", 0x2000, 12 * kCycle, false},
      {"0x2000, one-cycle time", 0x2000, kCycle, false},
      {"a rejected element still waiting on a source is not rescheduled", 0x2000, 12 * kCycle, true},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    CoreIOP* a = rig.Make(1, OPT_DIV, k.itime, k.attributes);
    CoreIOP* b = rig.Make(2, OPT_DIV, k.itime, k.attributes);
    IssueQueue_insert(a);
    IssueQueue_insert(b);
    rig.StartPipeline();
    // Selected at 0; issued at the lane's issue offset, is + rf + 1 cycle;
    // executed from there, writing back after ex - 1 cycle + the time.
    const uint64_t offset = rig.lane.is_stages + rig.lane.rf_stages + kCycle;
    // Default shape, 12-cycle time: the offset is 6 and the first writes back at 6 + 2 - 2 + 24 =
    // 30. The second follows at 32 when pipelined, and at 30 + 24 = 54 when the lane is held. With
    // a one-cycle time the two are at 8 and 10.
    const uint64_t wb_a = offset + rig.lane.ex_stages - kCycle + k.itime;
    // The attribute makes no difference to a one-cycle operation, since the lane is free again by
    // the next cycle anyway.
    const bool busy = (k.attributes & 0x2000) && k.itime > kCycle;
    const uint64_t wb_b = busy ? wb_a + k.itime : wb_a + kCycle;
    if (k.second_unready_at_reject)
      rig.At(kCycle + 1, [&] { b->reg_status1 = REGSB_SRC_A; });  // after its selection
    // Runs 20 cycles beyond the last expected write-back, so that a second operation which should
    // stay away, or one that ran twice, would appear in the calls.
    rig.RunUntil(wb_b + 20 * kCycle);
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const Call& c : rig.calls) got.push_back({c.sequence, c.tick});
    std::vector<std::pair<uint64_t, uint64_t>> want = {{1, wb_a}};
    if (!k.second_unready_at_reject) want.push_back({2, wb_b});
    EXPECT_EQ(got, want) << k.label;
    if (k.second_unready_at_reject) {
      // The rejected element is on neither list. Its source's wake-up is what schedules it again,
      // and selecting it before that would run it without its operand.
      EXPECT_FALSE(b->element->in_readyq || b->element->in_wakeq) << k.label;
      EXPECT_EQ(b->element->issued, 0) << k.label << ": the take-back clears it";
    } else {
      // Both slots released and both elements back on the free list.
      EXPECT_EQ(rig.q.used[0], 0) << k.label;
      EXPECT_EQ(rig.FreeCount(), rig.elements.size()) << k.label;
    }
  }
}

TEST(CoreExecuteLane, TheLoadDataStepWritesTheLoadedBytes) {
  const struct Case {
    const char* label;
    int size;
    bool partial;
    int16_t length;
    bool algebraic;
    uint64_t want;
  } cases[] = {
      {"word", 4, false, 4, false, 0x89ABCDEFull},
      {"doubleword", 8, false, 8, false, 0x89ABCDEF01234567ull},
      {"halfword, algebraic", 2, false, 2, true, 0xFFFFFFFFFFFF89ABull},
      {"partial word: zeros beyond its length", 4, true, 1, false, 0x89000000ull},
      {"byte", 1, false, 1, false, 0x89ull},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    CoreIOP* x = rig.Make(3, OPT_LOAD);
    // Without rename slots the loaded value goes to the thread's GPR 5, where the test reads it.
    // The instruction word is the same in all cases, so the width comes from data.length and the
    // sign extension from algebraic.
    x->iop->rename_slots = 0;
    x->iop->replay = 1;
    x->iop->word = 0x80A40000;  // lwz r5,0(r4)
    x->iop->data.length = static_cast<uint8_t>(k.size);
    x->iop->algebraic = k.algebraic;
    // A value that none of the cases expects, so a write that did not happen shows.
    rig.threads[0].GPR[5].value = 0x5555;
    MemOP m{};
    // The first byte has its top bit set, so the algebraic halfword 0x89AB extends to
    // 0xFFFFFFFFFFFF89AB. The bytes of 9 after the first eight would show in the result if too
    // much were read.
    const uint8_t bytes[16] = {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 9, 9, 9, 9, 9, 9, 9, 9};
    std::memcpy(m.data, bytes, sizeof m.data);
    m.length = k.length;
    // For the partial word the operation's length is 1 while the size is 4: the byte 0x89 goes to
    // the top of the word and the other three become zero, giving 0x89000000.
    if (k.partial) m.flags |= 0x80;
    x->memop = &m;
    // The operation itself is not inserted, so there is no slot and no address element, just the
    // data element. Once that is freed the free list must be whole again.
    IssueQueue_issue_data(x, 0);  // the data pass of the load
    IssueQElm* e = x->data_element;
    IssueQueue_readyq_remove(&rig.q, e, nullptr);
    e->ready_time = 4 * kCycle;
    // Just the write-back job is started, and the element is placed in its list by hand for tick
    // 8. The result time must then be exactly 8.
    rig.lane.complete_job = rig.Spawn("inst-eq", -129, [&rig] { ExecuteQueue_wb_job(&rig.lane); });
    ExecuteQueue_wb_insert(&rig.lane, e);
    rig.RunUntil(10 * kCycle);
    EXPECT_EQ(rig.threads[0].GPR[5].value, k.want) << k.label;
    EXPECT_EQ(x->load_result_time, 4 * kCycle) << k.label;
    EXPECT_EQ(x->data_element, nullptr) << k.label << ": the data element is freed";
    EXPECT_EQ(rig.FreeCount(), rig.elements.size()) << k.label;
  }
}

TEST(CoreExecuteLane, WriteBackListOrdersByCompletionTime) {
  // Out of order, the list is sorted by time and equal times both stay. In order, an element may
  // not complete before the one ahead of it: 10, then 6 is moved to 12, then 10 is moved to 14,
  // one cycle apart.
  const struct Case {
    bool in_order;
    std::vector<uint64_t> times;
    std::vector<uint64_t> order;
  } cases[] = {
      {false, {10, 6, 10, 8}, {6, 8, 10, 10}},
      {true, {10, 6, 10}, {10, 10 + kCycle, 10 + 2 * kCycle}},
  };
  for (const Case& k : cases) {
    Rig rig(8);
    rig.config.in_order_complete = k.in_order;
    rig.lane.complete_job = rig.Spawn("inst-eq", -129, [] {});
    // Sized once and not grown, because the write-back list links these elements by address.
    std::vector<IssueQElm> es(k.times.size());
    for (size_t i = 0; i < es.size(); ++i) {
      es[i].ready_time = k.times[i];
      ExecuteQueue_wb_insert(&rig.lane, &es[i]);
    }
    std::vector<uint64_t> got;
    while (IssueQElm* e = ExecuteQueue_wb_pop(&rig.lane)) got.push_back(e->ready_time);
    EXPECT_EQ(got, k.order) << k.in_order;
    // 1 means that the list is empty again after the last pop.
    EXPECT_EQ(counter_value(rig.lane.not_empty), 1);
  }
}

// ---------------------------------------------------------------------------
// Retry and reissue.

TEST(CoreIssueRetry, AnElementWithoutASlotTakesOneAgain) {
  // A retried element may already have given up its slot. The retry must take one again, restore
  // the queue membership bits and choose the kind for the next pass. It enters the wake list only
  // if no source is outstanding, and the 6 is the delay counted from tick 0.
  const struct Case {
    const char* label;
    uint32_t not_ready;
    int16_t position;
    bool scheduled;
    uint8_t kind;
    uint8_t kind_before = IQE_RUN_SEMANTIC;
    bool exception = false;
  } cases[] = {
      {"ready: selectable after the delay", 0, 0, true, IQE_RUN_SEMANTIC},
      {"waiting on a source: its wake-up schedules it", REGSB_SRC_A, 0, false, IQE_RUN_SEMANTIC},
      // Rejected before write-back: the address part of a split store has
      // not run its routine, which gives its memory operation its kind.
      {"an earlier part of a cracked instruction runs its routine", 0, -1, true, IQE_RUN_SEMANTIC},
      {"a part with position 1 or more skips it", 0, 1, true, IQE_SKIP_SEMANTIC},
      {"a pending exception skips it", 0, 0, true, IQE_SKIP_SEMANTIC, IQE_RUN_SEMANTIC, true},
      {"a nullified fused operation stays nullified", 0, 0, true, IQE_NULLIFIED, IQE_NULLIFIED},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    CoreIOP* other = rig.Make(1);
    IssueQueue_insert(other);
    CoreIOP* x = rig.Make(2);
    x->iop->crack_position = k.position;
    IssueQueue_insert(x);
    IssueQElm* e = x->element;
    IssueQueue_readyq_remove(&rig.q, e, nullptr);
    IssueQueue_remove(&rig.q, e, 0);
    ASSERT_EQ(rig.q.used[0], 1) << k.label;
    x->reg_status1 = k.not_ready;
    e->kind = k.kind_before;
    PowerPCException raised{};
    x->iop->pending_exceptions = k.exception ? &raised : nullptr;
    IssueQueue_retry(x, e, 6);
    // The exception lives in this loop body and the operation in the Rig, so the pointer is
    // cleared before the exception goes out of scope.
    x->iop->pending_exceptions = nullptr;
    // The element comes back in its place by age behind operation 1.
    EXPECT_EQ(rig.OccupancySequences(), (std::vector<uint64_t>{1, 2})) << k.label;
    EXPECT_EQ(rig.q.used[0], 2) << k.label;
    EXPECT_EQ(e->in_iq, 1) << k.label;
    EXPECT_EQ(x->flags & CORE_IOP_IQ_MASK, CORE_IOP_IN_IQ) << k.label;
    EXPECT_EQ(e->kind, k.kind) << k.label;
    EXPECT_EQ(e->in_wakeq, k.scheduled ? 1 : 0) << k.label;
    if (k.scheduled) {
      EXPECT_EQ(e->ready_time, 6u) << k.label;
    }
  }
}

// A split store's data element sent back under "no_issue_queue" stays a
// data element: no slot taken, its data type and kind kept (given the
// store's own type it could wait for ever in a queue of no store lane);
// waiting on a source it is freed, to be issued again when that is ready.
TEST(CoreIssueRetry, AStoreDataElementGoesBackAsData) {
  const struct Case {
    const char* label;
    uint32_t not_ready;
  } cases[] = {
      {"ready: selectable after the delay", 0},
      {"waiting on a source: freed", REGSB_SRC_A},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Rig rig(4);
    CoreIOP* x = rig.Make(1, OPT_STORE);
    x->flags |= CORE_IOP_SPLIT_STORE;
    x->sd_unit_type = UNIT_FXU;
    IssueQueue_insert(x);
    IssueQElm* d = x->data_element;
    ASSERT_NE(d, nullptr);
    IssueQueue_readyq_remove(&rig.q, d, nullptr);
    // The membership bits describe the address element's slot. A retry of the data half must leave
    // them alone, so they are compared before and after.
    const uint64_t membership = x->flags & CORE_IOP_IQ_MASK;
    x->reg_status1 = k.not_ready;
    IssueQueue_retry(x, d, 6);
    EXPECT_EQ(rig.q.used[0], 1);
    EXPECT_EQ(rig.OccupancySequences(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(x->flags & CORE_IOP_IQ_MASK, membership);
    if (k.not_ready) {
      EXPECT_EQ(x->data_element, nullptr);
      // The freed element can still be read because the elements live in the Rig's vector. Freeing
      // one clears its mark and returns it to the free list without releasing memory.
      EXPECT_EQ(d->allocated, 0);
      continue;
    }
    EXPECT_EQ(x->data_element, d);
    EXPECT_EQ(d->in_iq, 0);
    // The store data comes from the fixed-point unit, so its type is OPT_SDI, not the OPT_STORE of
    // the operation.
    EXPECT_EQ(d->op_mask, 1u << OPT_SDI);
    EXPECT_EQ(d->kind, IQE_SKIP_SEMANTIC);
    EXPECT_EQ(d->in_wakeq, 1);
    EXPECT_EQ(d->ready_time, 6u);
  }
}

// A reissue needs an element that is attached and marked ready, and it reports which of the two
// fails. The readiness check follows the element's own mark: setting it is enough here, although
// the operation's source bit stays set.
TEST(CoreIssueRetry, ReissueChecksItsElement) {
  Rig rig(4);
  CoreIOP* x = rig.Make(1);
  EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_reissue(x, 2, 1); }), "IssueQueue_reissue: no matched entry.");
  x->reg_status1 = REGSB_SRC_A;
  IssueQueue_insert(x);
  EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_reissue(x, 2, 1); }), "IssueQueue_reissue: not ready yet.");
  x->element->ready = 1;
  // The write-back stage hands a memory operation's element to the
  // load/store unit still naming its lane; given back, it is scheduled.
  x->element->lane = &rig.lane;
  IssueQueue_reissue(x, 4, IQE_SKIP_SEMANTIC);
  EXPECT_EQ(x->element->kind, IQE_SKIP_SEMANTIC);
  EXPECT_EQ(x->element->lane, nullptr);
  EXPECT_EQ(rig.WakeSequences(), (std::vector<uint64_t>{1}));
  EXPECT_EQ(x->element->ready_time, 4u);
}

// ---------------------------------------------------------------------------
// Slot release.

TEST(CoreIssueRelease, ReleaserReleasesAtItsTimeAndOnlyOnce) {
  // A release time of now takes effect inside the call, without a job. A later one leaves the slot
  // taken until the releaser's tick, and in between both a second request and a direct removal are
  // errors, since the slot would otherwise be given back twice.
  const struct Case {
    const char* label;
    uint64_t at;
    int free;
  } cases[] = {
      {"now: at once", 0, 0},
      {"now, freeing: at once", 0, 1},
      {"later", 8, 0},
      {"later, freeing", 8, 1},
  };
  for (const Case& k : cases) {
    Rig rig(2);
    CoreIOP* x = rig.Make(1);
    IssueQueue_insert(x);
    IssueQElm* e = x->element;
    IssueQueue_releaser_schedule(&rig.core, e, k.at, k.free);
    if (k.at == 0) {
      EXPECT_EQ(e->in_iq, 0) << k.label;
    } else {
      EXPECT_EQ(e->in_iq, 1) << k.label;
      EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_releaser_schedule(&rig.core, e, k.at + 2, 0); }),
                "IssueQueue_releaser_schedule: already being released.")
          << k.label;
      EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_remove(&rig.q, e, 0); }), "IssueQueue_remove: being released already.")
          << k.label;
      int before = -1;
      // With a release at tick 8 this looks at the end of tick 7, where the slot must still be
      // held.
      rig.At(k.at - 1, [&] { before = e->in_iq; });
      rig.RunUntil(k.at + 4);
      EXPECT_EQ(before, 1) << k.label;
      EXPECT_EQ(e->in_iq, 0) << k.label;
      EXPECT_EQ(e->release_pending, 0) << k.label;
    }
    EXPECT_EQ(rig.q.used[0], 0) << k.label;
    // Releasing the slot and freeing the element are separate. Without the free argument the
    // element stays allocated for its later stages, and with it a further free is reported.
    EXPECT_EQ(e->allocated, k.free ? 0 : 1) << k.label;
    if (k.free) {
      EXPECT_EQ(rig.ErrorOf([&] { IssueQueueElms_free(&rig.q, e); }), "IssueQueueElms_free: already free'd");
    }
  }
}

// A queue of 2 slots has 28 elements, so the overflow at the end comes from the slots and not from
// an empty free list. One release is enough to take not_full back to 0, and the insertion of 3
// fills the queue again.
TEST(CoreIssueRelease, AFullHalfReleasedBecomesNotFull) {
  Rig rig(2);
  CoreIOP* a = rig.Make(1);
  CoreIOP* b = rig.Make(2);
  IssueQueue_insert(a);
  EXPECT_EQ(counter_value(rig.q.not_full), 0);
  IssueQueue_insert(b);
  EXPECT_EQ(counter_value(rig.q.not_full), 1) << "full at capacity";
  IssueQueue_remove(&rig.q, b->element, 1);
  EXPECT_EQ(counter_value(rig.q.not_full), 0);
  IssueQueue_insert(rig.Make(3));
  EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_insert(rig.Make(4)); }), "IssueQueue-0 overflows.");
}

// ---------------------------------------------------------------------------
// Store-data elements.

TEST(CoreIssueStoreData, TheDataHalfHoldsNoSlotAndTakesTheDataType) {
  // The unit that supplies the data decides the type: floating point gives OPT_SDF, the vector
  // unit OPT_SDV and the four others here OPT_SDI. The store's own type plays no part.
  const struct Case {
    uint8_t unit;
    int type;
  } cases[] = {
      {UNIT_FPU, OPT_SDF}, {UNIT_FXU, OPT_SDI}, {UNIT_LSU, OPT_SDI},
      {UNIT_BRU, OPT_SDI}, {UNIT_CRU, OPT_SDI}, {UNIT_VMU, OPT_SDV},
  };
  for (const Case& k : cases) {
    Rig rig(4);
    CoreIOP* x = rig.Make(1, OPT_STORE);
    x->flags |= CORE_IOP_SPLIT_STORE;
    x->sd_unit_type = k.unit;
    IssueQueue_insert(x);
    ASSERT_NE(x->data_element, nullptr) << int{k.unit};
    EXPECT_EQ(x->data_element->op_mask, 1u << k.type) << int{k.unit};
    EXPECT_EQ(x->data_element->in_iq, 0) << int{k.unit};
    EXPECT_EQ(x->data_element->kind, IQE_SKIP_SEMANTIC) << int{k.unit};
    EXPECT_EQ(rig.q.used[0], 1) << int{k.unit};
    // Both halves are ready at once and carry the sequence of the store, yet one slot is counted,
    // that of the address half.
    EXPECT_EQ(rig.ReadySequences(), (std::vector<uint64_t>{1, 1})) << int{k.unit};
    EXPECT_EQ(rig.ErrorOf([&] { IssueQueue_issue_data(x, 0); }), "IssueQueue_issue_data: issued twice.");
  }
}

// A store dual issued from a queue whose ports take no store data (a
// load/store queue without a fixed-point port) gets its data element in the
// first queue of the core that takes it; otherwise in its own.
TEST(CoreIssueStoreData, TheDataWaitsInAQueueWhosePortTakesIt) {
  for (bool own_takes : {true, false}) {
    SCOPED_TRACE(own_takes ? "the store's queue takes the data" : "another queue takes it");
    Rig rig(4);
    // Narrows the lane and its port together, so that the queue still takes the store but no
    // longer its data.
    if (!own_takes) rig.lane.op_mask = rig.port.op_mask = 1u << OPT_STORE;
    InstExecuteQ fx_lane{};
    fx_lane.op_mask = 1u << OPT_SDI;
    InstExecuteQ* fx_lanes[1] = {&fx_lane};
    IssueQPort fx_port{};
    fx_port.op_mask = fx_lane.op_mask;
    fx_port.num_lanes = 1;
    fx_port.lanes = fx_lanes;
    std::vector<IssueQElm> fx_elements(4);
    InstIssueQ iqs[2]{};  // a queue without ports, then one that takes the data
    iqs[1].config = &rig.config;
    iqs[1].core = &rig.core;
    iqs[1].index = 1;
    iqs[1].ports = &fx_port;
    iqs[1].num_ports = 1;
    iqs[1].readyq_free = rig.Counter("iq-readyq-free", 1);
    for (size_t e = 0; e < fx_elements.size(); ++e) {
      fx_elements[e].queue = &iqs[1];
      fx_elements[e].next = e + 1 < fx_elements.size() ? &fx_elements[e + 1] : nullptr;
    }
    iqs[1].free_list = fx_elements.data();
    // The store's own queue is not in this array. The data can reach the second entry only by a
    // search of the core's queues, which has to pass over the first entry because it has no ports.
    rig.core.iqs = iqs;
    rig.config.num_iqs = 2;
    CoreIOP* x = rig.Make(1, OPT_STORE);
    x->flags |= CORE_IOP_SPLIT_STORE;
    x->sd_unit_type = UNIT_FXU;
    IssueQueue_insert(x);
    ASSERT_NE(x->data_element, nullptr);
    InstIssueQ* want = own_takes ? &rig.q : &iqs[1];
    EXPECT_EQ(x->data_element->queue, want);
    EXPECT_TRUE(want->ready_head == x->data_element || want->ready_tail == x->data_element);
    EXPECT_EQ(x->element->queue, &rig.q);
    // The core outlives this array, since the array was declared after the Rig and is destroyed
    // before it. The pointer is cleared so that it does not dangle during the teardown.
    rig.core.iqs = nullptr;
  }
}

// The outstanding source is the data register. When store data is not tracked, that bit does not
// count for the address half, which becomes ready at once. When it is tracked, the address half
// waits too.
TEST(CoreIssueStoreData, UntrackedDataDoesNotHoldTheAddressBack) {
  for (bool untracked : {false, true}) {
    Rig rig(4);
    rig.config.st_data_not_tracked = untracked;
    CoreIOP* x = rig.Make(1, OPT_STORE);
    x->flags |= CORE_IOP_SPLIT_STORE;
    x->reg_status1 = REGSB_SRC_D;
    IssueQueue_insert(x);
    EXPECT_EQ(x->element->ready, untracked ? 1 : 0) << untracked;
    EXPECT_EQ(x->element->in_readyq, untracked ? 1 : 0) << untracked;
  }
}

// ---------------------------------------------------------------------------
// Flushes.

TEST(CoreIssueFlush, TheThreadsYoungerWorkLeavesEveryList) {
  // The flush takes the thread's operations from sequence 3 on, 3 included, off all lists. Thread
  // 1 has an operation 4 as well, which must stay: a comparison by sequence alone would remove it.
  Rig rig(16);
  // Thread 0: 1 and 2 ready, 3 ready, 4 on the wake list, 5 waiting on a
  // source, 6 a split store with its data element; thread 1: 4 and 7.
  std::vector<CoreIOP*> t0;
  for (uint64_t s = 1; s <= 6; ++s) t0.push_back(rig.Make(s, s == 6 ? OPT_STORE : OPT_FX));
  t0[3]->ready_time = 50;
  t0[4]->reg_status1 = REGSB_SRC_A;
  t0[5]->flags |= CORE_IOP_SPLIT_STORE;
  CoreIOP* o4 = rig.Make(4, OPT_FX, kCycle, 0, 1);
  CoreIOP* o7 = rig.Make(7, OPT_FX, kCycle, 0, 1);
  o7->ready_time = 60;
  for (CoreIOP* x : t0) IssueQueue_insert(x);
  IssueQueue_insert(o4);
  IssueQueue_insert(o7);
  rig.q.reserved[0] = 2;
  // Of 56 elements 9 are in use: eight operations and one data element. The flush returns 5,
  // leaving the elements of 1 and 2 and of thread 1's 4 and 7.
  const size_t free_before = rig.FreeCount();
  IssueQueue_flush(&rig.q, &rig.cycle[0], 3, 0);
  EXPECT_EQ(rig.ReadySequences(), (std::vector<uint64_t>{1, 2, 4}));
  // Thread 1's 4 has become the last ready element, so the tail must have moved with the removals
  // and not point at a freed element.
  EXPECT_EQ(rig.q.ready_tail->iop, o4);
  EXPECT_EQ(rig.WakeSequences(), (std::vector<uint64_t>{7}));
  EXPECT_EQ(rig.OccupancySequences(), (std::vector<uint64_t>{1, 2, 4, 7}));
  EXPECT_EQ(rig.q.used[0], 4);
  EXPECT_EQ(rig.FreeCount(), free_before + 5) << "3, 4, 5, 6 and 6's data element";
  EXPECT_EQ(t0[5]->data_element, nullptr);
  EXPECT_EQ(rig.q.reserved[0], 2) << "kept without the note";
  EXPECT_EQ(rig.q.bypass_count, 0);
  // The last argument is the note that also drops the queue's reservations. The flush before it
  // passed 0 and had to leave them at 2.
  IssueQueue_flush(&rig.q, &rig.cycle[1], 0, 1);
  EXPECT_EQ(rig.q.reserved[0], 0) << "cleared with the note";
  IssueQueue_flush(&rig.q, &rig.cycle[0], 0, 0);
  EXPECT_EQ(rig.q.ready_head, nullptr);
  EXPECT_EQ(counter_value(rig.q.readyq_free), 1);
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
}

// The releaser still holds the element until tick 10. A flush that freed it now would let it be
// reused while that release is outstanding, so the flush leaves a request and the releaser frees
// the element once it has released the slot.
TEST(CoreIssueFlush, AnElementWhoseReleaseIsPendingIsFreedByTheReleaser) {
  Rig rig(4);
  CoreIOP* x = rig.Make(5);
  IssueQueue_insert(x);
  IssueQElm* e = x->element;
  IssueQueue_releaser_schedule(&rig.core, e, 10, 0);
  IssueQueue_flush(&rig.q, &rig.cycle[0], 5, 0);
  EXPECT_EQ(e->allocated, 1);
  EXPECT_EQ(e->free_requested, 1);
  rig.RunUntil(20);
  EXPECT_EQ(e->allocated, 0);
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
}

TEST(CoreIssueFlush, AnElementHandedOnFromItsLaneIsFreed) {
  // A memory operation leaves its lane at write-back for the load/store
  // unit and keeps its slot (and its lane for the completion there): a
  // flush in that state must still give the element back.
  Rig rig(4);
  CoreIOP* x = rig.Make(5);
  IssueQueue_insert(x);
  IssueQElm* e = x->element;
  IssueQueue_readyq_remove(&rig.q, e, nullptr);
  e->ready_time = 10;
  ExecuteQueue_wb_insert(&rig.lane, e);
  // The pop takes the element off the write-back list but leaves its lane pointer and its slot.
  ASSERT_EQ(ExecuteQueue_wb_pop(&rig.lane), e);
  ASSERT_EQ(e->lane, &rig.lane);
  ASSERT_EQ(e->in_iq, 1);
  const size_t free_before = rig.FreeCount();
  // The lane's flush finds nothing, because the element has already been popped. The queue's flush
  // finds it through the occupancy list, which the next test takes away by giving up the slot
  // first.
  ExecuteQueue_flush(&rig.lane, &rig.cycle[0], 5);
  IssueQueue_flush(&rig.q, &rig.cycle[0], 5, 0);
  EXPECT_EQ(e->allocated, 0);
  EXPECT_EQ(rig.FreeCount(), free_before + 1);
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
  EXPECT_EQ(rig.q.used[0], 0);
}

TEST(CoreIssueFlush, AnOperationLeavingThePipelineGivesBackItsIssuedElement) {
  // Issued, its slot given up early, then handed on from its lane: on no
  // list a flush walks, so the operation itself gives the element back.
  Rig rig(4);
  CoreIOP* x = rig.Make(5);
  IssueQueue_insert(x);
  IssueQElm* e = x->element;
  IssueQueue_readyq_remove(&rig.q, e, nullptr);
  // Gives up the slot but keeps the element allocated, so it is no longer on the occupancy list
  // that the queue's flush walks.
  IssueQueue_remove(&rig.q, e, 0);
  e->ready_time = 10;
  ExecuteQueue_wb_insert(&rig.lane, e);
  ASSERT_EQ(ExecuteQueue_wb_pop(&rig.lane), e);
  ExecuteQueue_flush(&rig.lane, &rig.cycle[0], 5);
  IssueQueue_flush(&rig.q, &rig.cycle[0], 5, 0);
  ASSERT_EQ(e->allocated, 1) << "on no list";
  IssueQueue_remove_iop(x);
  EXPECT_EQ(e->allocated, 0);
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
  IssueQueue_remove_iop(x);  // a second time finds nothing to give back
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
  // An element whose release is pending is freed by the releaser.
  CoreIOP* y = rig.Make(6);
  IssueQueue_insert(y);
  IssueQElm* f = y->element;
  IssueQueue_readyq_remove(&rig.q, f, nullptr);
  IssueQueue_releaser_schedule(&rig.core, f, 20, 0);
  IssueQueue_remove_iop(y);
  // As with a flush, the removal leaves a request when a release is outstanding, and the releaser
  // frees the element at tick 20.
  EXPECT_EQ(f->allocated, 1);
  EXPECT_EQ(f->free_requested, 1);
  rig.RunUntil(30);
  EXPECT_EQ(f->allocated, 0);
  EXPECT_EQ(rig.FreeCount(), rig.elements.size());
}

TEST(CoreIssueFlush, LaneRingsKeepTheirOrder) {
  Rig rig(8);
  std::vector<CoreIOP*> xs;
  // Thread 0 has 1, 3 and 5, thread 1 has 2 and 4. Flushing thread 0 from 2 on drops 3 and 5 and
  // keeps 1, 2 and 4.
  const int threads[] = {0, 1, 0, 1, 0};
  for (uint64_t s = 1; s <= 5; ++s) {
    CoreIOP* x = rig.Make(s, OPT_FX, kCycle, 0, threads[s - 1]);
    IssueQueue_insert(x);
    IssueQueue_readyq_remove(&rig.q, x->element, nullptr);
    ExecuteQueue_push_ex(&rig.lane, x->element, 10 + s);
    xs.push_back(x);
  }
  ExecuteQueue_flush(&rig.lane, &rig.cycle[0], 2);
  std::vector<uint64_t> kept;
  for (uint8_t k = 0; k < rig.lane.ring_count; ++k)
    kept.push_back(rig.lane.ring[(rig.lane.ring_head + k) & rig.lane.ring_mask]->iop->sequence);
  EXPECT_EQ(kept, (std::vector<uint64_t>{1, 2, 4}));
  EXPECT_EQ(xs[2]->element->lane, nullptr);
  // The survivors are moved together so that no hole is left in the ring. The tail therefore lies
  // three places after the head, wrapped by the mask.
  EXPECT_EQ(rig.lane.ring_tail, (rig.lane.ring_head + 3) & rig.lane.ring_mask);
  ExecuteQueue_flush(&rig.lane, &rig.cycle[1], 0);
  ExecuteQueue_flush(&rig.lane, &rig.cycle[0], 0);
  EXPECT_EQ(rig.lane.ring_count, 0);
  EXPECT_EQ(counter_value(rig.lane.ring_used), 1);
}

// ---------------------------------------------------------------------------
// A stop raised by a semantic routine.

TEST(CoreExecuteStop, AStopRaisedInASemanticRoutineWaitsForItsCommit) {
  // A stop from operation 9 is kept with the thread until its fate is known. On a commit, 8 is too
  // old and 9 releases it. On a flush the number is where the flush begins: from 10 on operation 9
  // survives and the stop stays held, and from 9 on it is released.
  const struct Case {
    const char* label;
    uint64_t committed;
    int flushed;
    bool stopped;
  } cases[] = {
      {"an older operation commits", 8, 0, false},
      {"the operation commits", 9, 0, true},
      {"a flush of younger work", 10, 1, false},
      {"a flush of the operation itself", 9, 1, true},
  };
  for (const Case& k : cases) {
    Rig rig(2);
    CoreIOP* x = rig.Make(9);
    // The cast is valid because the record behind the const pointer is the Op's own InstrInfo,
    // which is not a const object.
    const_cast<InstrInfo*>(x->info)->semantic = RaiseExitStop;
    ExecuteQueue_run_semantic(&rig.lane, x);
    EXPECT_EQ(Sim_StopWord & SIM_STOP_EXIT_SYSCALL, 0u) << k.label << ": held while in flight";
    EXPECT_EQ(rig.cycle[0].held_stop, SIM_STOP_EXIT_SYSCALL) << k.label;
    EXPECT_EQ(rig.cycle[0].held_stop_sequence, 9u) << k.label;
    CycleThread_release_held_stop(&rig.cycle[0], k.committed, k.flushed);
    EXPECT_EQ((Sim_StopWord & SIM_STOP_EXIT_SYSCALL) != 0, k.stopped) << k.label;
    // The stop is in one place at a time: either still held by the thread or passed to the stop
    // word.
    EXPECT_EQ(rig.cycle[0].held_stop != 0, !k.stopped) << k.label;
  }
}

// A floating-point routine reads the FPSCR that dispatch read for it, and
// what it leaves there, with the bits it changed, is what its FPSCR record
// commits: merged for arithmetic, a plain write for the FPSCR moves.
TEST(CoreExecuteFpscr, TheRoutineReadsTheDispatchedFpscrAndItsRecordTakesTheResult) {
  const struct Case {
    const char* label;
    int (*routine)(IOPDesc*);
    uint32_t value, mask;
    uint8_t plain;
  } cases[] = {
      {"arithmetic", SetFi, 0x82024000u | 0x20000u, 0x20000u, 0},
      {"FPSCR move", MoveToFpscr, 0x000000F8u, 0xFFFFFFFFu, 1},
  };
  for (const Case& k : cases) {
    Rig rig(1);
    CoreIOP* x = rig.Make(5, OPT_FP);
    const_cast<InstrInfo*>(x->info)->semantic = k.routine;
    // Differs from the value that dispatch read, so a routine that took the architected register
    // would show in g_fpscr_seen.
    rig.threads[0].FPSCR.value = 0x11111111u;  // architected: older writers still in flight
    x->fpscr_source = 0x82024000u;
    x->flags |= CORE_IOP_USES_FPSCR;
    x->iop->src_valid |= 0x2000u;
    x->rec_fpscr.renamed = 1;  // renamed, and marked filled as the renamer marks it
    x->recs_filled |= CORE_IOP_REC_FPSCR;
    ExecuteQueue_run_semantic(&rig.lane, x);
    EXPECT_EQ(g_fpscr_seen, 0x82024000u) << k.label;
    EXPECT_EQ(static_cast<uint32_t>(x->rec_fpscr.value), k.value) << k.label;
    EXPECT_EQ(x->fpscr_mask, k.mask) << k.label;
    EXPECT_EQ(x->plain_fpscr_write, k.plain) << k.label;
    EXPECT_EQ(rig.threads[0].FPSCR.value, 0x11111111u) << k.label << ": the architected FPSCR waits for commit";
  }
}

// A branch's direction as executed is what resolution gives the predictor:
// its routine's, whatever the operation held before.
TEST(CoreExecuteBranch, TheRoutineGivesTheBranchItsDirection) {
  const struct Case {
    const char* label;
    int (*routine)(IOPDesc*);
    uint8_t before, taken;
  } cases[] = {
      {"taken", BranchTaken, 0, 1},
      {"not taken", BranchFallsThrough, 1, 0},
  };
  for (const Case& k : cases) {
    Rig rig(1);
    CoreIOP* x = rig.Make(7, OPT_BR);
    auto* info = const_cast<InstrInfo*>(x->info);
    info->semantic = k.routine;
    info->class_bits |= 0x2;
    x->iop->pc = 0x1000;
    // Starts as the opposite of the expected direction, so the check fails if the routine's result
    // is not copied to the operation.
    x->actual_taken = k.before;
    ExecuteQueue_run_semantic(&rig.lane, x);
    EXPECT_EQ(x->actual_taken, k.taken) << k.label;
    EXPECT_EQ(x->actual_next_pc, k.taken ? 0x2000u : 0x1004u) << k.label;
  }
}

// The stop was set before the routine ran, and the routine raises none itself. It must not be
// attributed to this operation, where it would be delayed until the commit.
TEST(CoreExecuteStop, AStopAlreadyRequestedIsNotHeld) {
  Rig rig(2);
  CoreIOP* x = rig.Make(9);
  Sim_StopWord = SIM_STOP_USER_TCL;
  ExecuteQueue_run_semantic(&rig.lane, x);
  EXPECT_EQ(Sim_StopWord, SIM_STOP_USER_TCL);
  EXPECT_EQ(rig.cycle[0].held_stop, 0u);
}



// ---------------------------------------------------------------------------
// Branch resolution.

TEST(CoreBranchResolve, PredictorUpdateNowOrAtCommit) {
  constexpr uint32_t kBcAlways = 0x42800010;  // bc 20,0,+16: always taken
  const struct Case {
    const char* label;
    bool mispredicted, update_on_hit, delay;
    bool updated_now, delayed;
  } cases[] = {
      {"hit, update_bht_on_hit off: untouched until commit", false, false, false, false, false},
      {"hit, update_bht_on_hit on", false, true, false, true, false},
      {"miss: updated now", true, false, false, true, false},
      {"miss, delay_bht_update: the thread's last branch", true, false, true, false, true},
  };
  for (const Case& k : cases) {
    Rig rig(2);
    rig.config.use_bpred = true;
    rig.config.update_bht_on_hit = k.update_on_hit;
    rig.config.delay_bht_update = k.delay;
    rig.config.ghv_mask = 0xFF;
    BranchPredState bp{};
    bp.config = &rig.config;
    // The operation has no statistics bucket in this test, so the counts are expected in the
    // predictor's own record.
    bp.stats = &bp.own_stats;
    bp.ghv = 0x55;
    rig.cycle[0].bpred = &bp;
    CoreIOP* x = rig.Make(12, OPT_BR);
    x->iop->word = kBcAlways;
    x->iop->fetch.ea = 0x1000;
    BIQEntry e{};
    e.ghv = 0x3;
    // The branch really goes to 0x1010, so the wrong target serves as a probe: the target miss
    // count rises exactly when the predictor was updated during resolution.
    e.target = 0x2000;  // not where it went: an update counts a target miss
    x->biq = &e;
    x->actual_taken = 1;
    x->actual_next_pc = 0x1010;
    x->predicted_next_pc = k.mispredicted ? 0x1004 : 0x1010;
    IOP_branch_resolve(&rig.cycle[0], x, &rig.config);
    EXPECT_EQ(e.actual, 1) << k.label;
    EXPECT_EQ(bp.own_stats.target_mispredictions, k.updated_now ? 1u : 0u) << k.label;
    // With the delay on, the predictor is left alone and the branch is remembered in the thread
    // instead.
    EXPECT_EQ(rig.cycle[0].bp_branch, k.delayed ? x : nullptr) << k.label;
    EXPECT_EQ(rig.cycle[0].mispredictions, k.mispredicted ? 1u : 0u) << k.label;
    EXPECT_EQ(rig.cycle[0].correct_predictions, k.mispredicted ? 0u : 1u) << k.label;
    // A misprediction restores the history from the entry, then records the branch.
    EXPECT_EQ(bp.ghv, k.mispredicted ? ((0x3u << 1) & 0xFF) | 1 : 0x55u) << k.label;
  }
}

// Resolution counts the predictor's outcome in the branch's statistics
// bucket, which the report prints ("Dir mispredictions" and the rest), not
// in a record of the predictor's own that no report reads.
TEST(CoreBranchResolve, TheOutcomeIsCountedInTheBranchsBucket) {
  constexpr uint32_t kBcCond = 0x40800010;  // bc 4,0,+16: on a CR bit, no hint
  const struct Case {
    const char* label;
    uint8_t predicted;
    uint64_t direction_misses;
  } cases[] = {{"predicted", 1, 0}, {"mispredicted", 0, 1}};
  // In both cases the branch is taken to 0x1010. A prediction of 0 gives one direction miss but no
  // target miss, because a wrong direction is not counted a second time as a wrong target.
  for (const Case& k : cases) {
    Rig rig(2);
    rig.config.use_bpred = true;
    // Makes a correct prediction run the update as well, so the zero expected in the first case is
    // the result of counting and not of a skipped update.
    rig.config.update_bht_on_hit = true;
    rig.config.bp_type = BP_GLOBAL;
    rig.config.ghv_mask = 0xFF;
    BranchPredState bp{};
    bp.config = &rig.config;
    bp.stats = &bp.own_stats;
    rig.cycle[0].bpred = &bp;
    StatsBucket bucket{};
    CoreIOP* x = rig.Make(12, OPT_BR);
    x->bucket = &bucket;
    x->iop->word = kBcCond;
    x->iop->fetch.ea = 0x1000;
    BIQEntry e{};
    e.predicted = k.predicted;
    e.target = k.predicted ? 0x1010 : 0x1004;
    x->biq = &e;
    x->actual_taken = 1;
    x->actual_next_pc = 0x1010;
    x->predicted_next_pc = e.target;
    IOP_branch_resolve(&rig.cycle[0], x, &rig.config);
    EXPECT_EQ(bucket.c.bp.global_mispredictions, k.direction_misses) << k.label;
    EXPECT_EQ(bucket.c.bp.target_mispredictions, 0u) << k.label;
    EXPECT_EQ(bp.own_stats.global_mispredictions, 0u) << k.label;
  }
}

// The taken branch goes to 0x1008 while 0x1004 was predicted. If a partner has joined, this is no
// misprediction: the direction replaces the 7 in the fusion record and the partner handles the
// rest. If the branch itself is still the thread's pending fusion, no partner came, so the fusion
// is dropped and the branch is resolved normally.
TEST(CoreBranchResolve, AFusedBranchHandsItsDirectionOn) {
  for (bool pending_is_self : {false, true}) {
    Rig rig(2);
    rig.config.use_bpred = true;
    CoreIOP* x = rig.Make(12, OPT_BR);
    BIQEntry e{};
    e.bc_plus_8 = 1;
    x->biq = &e;
    x->flags |= CORE_IOP_FUSE_BRANCH;  // its fusion record is live
    MapReg& fusion = x->fusion;
    fusion.value = 7;
    x->actual_taken = 1;
    x->actual_next_pc = 0x1008;
    x->predicted_next_pc = 0x1004;
    rig.cycle[0].pending_fusion = pending_is_self ? x : nullptr;
    IOP_branch_resolve(&rig.cycle[0], x, &rig.config);
    if (pending_is_self) {
      EXPECT_EQ(rig.cycle[0].pending_fusion, nullptr);
      EXPECT_EQ(e.bc_plus_8, 0);
      EXPECT_EQ(rig.cycle[0].mispredictions, 1u) << "resolved as a branch";
    } else {
      EXPECT_EQ(fusion.value, 1u) << "the direction goes to the fused partner";
      EXPECT_EQ(rig.cycle[0].mispredictions, 0u) << "nothing more";
    }
  }
}

// A bc+8 branch decode did not mark for fusion (fusion off) skips one
// instruction when taken: mispredicted, it resolves like any other branch.
TEST(CoreBranchResolve, AnUnfusedBcPlus8BranchIsResolvedAsABranch) {
  Rig rig(2);
  rig.config.use_bpred = true;
  rig.config.bc_plus_8_fusion = false;
  CoreIOP* x = rig.Make(12, OPT_BR);
  BIQEntry e{};
  // The queue entry is marked bc+8 but the operation lacks CORE_IOP_FUSE_BRANCH, and that flag is
  // what separates this test from the one before it.
  e.bc_plus_8 = 1;
  x->biq = &e;
  x->actual_taken = 1;
  x->actual_next_pc = 0x1008;
  x->predicted_next_pc = 0x1004;
  rig.cycle[0].pending_fusion = nullptr;
  IOP_branch_resolve(&rig.cycle[0], x, &rig.config);
  EXPECT_EQ(rig.cycle[0].mispredictions, 1u) << "the skipped instruction is flushed";
  EXPECT_EQ(rig.cycle[0].correct_predictions, 0u);
}

// ---------------------------------------------------------------------------
// Trace-driven execution.

TEST(CoreTraceExecute, CacheKindsAndZeroedDestinations) {
  // Plain loads and stores are recognised by their class bits, the cache and synchronisation
  // operations by name. A name that is not known raises a fatal error and ends up with kind 17,
  // the same as sync, so the kind alone does not show the failure and the error is counted too.
  const struct Case {
    const char* name;
    int op_type;
    uint32_t class_bits;
    uint8_t kind;
    bool fatal;
  } cases[] = {
      {"lwz", OPT_LOAD, INSTR_CLASS_LOAD, 1, false},    {"stw", OPT_STORE, INSTR_CLASS_STORE, 2, false},
      {"dcbt", OPT_LOAD, 0, 3, false},                  {"dcbtst", OPT_LOAD, 0, 5, false},
      {"dcbz", OPT_STORE_SP, 0, 9, false},              {"dcbst", OPT_STORE_SP, 0, 6, false},
      {"dcbf", OPT_STORE_SP, 0, 7, false},              {"dcbi", OPT_STORE_SP, 0, 8, false},
      {"icbi", OPT_STORE_SP, 0, 14, false},             {"sync", OPT_STORE_SP, 0, 17, false},
      {"eieio", OPT_STORE_SP, 0, 20, false},            {"tlbie", OPT_STORE_SP, 0, 15, false},
      {"tlbsync", OPT_STORE_SP, 0, 18, false},          {"tlbia", OPT_STORE_SP, 0, 16, false},
      {"dcba", OPT_LOAD, 0, 17, true},                  {"mystery", OPT_STORE_SP, 0, 17, true},
      {"add", OPT_FX, 0, 17, true},
  };
  for (const Case& k : cases) {
    Rig rig(2);
    CoreIOP* x = rig.Make(4, k.op_type);
    auto* info = const_cast<InstrInfo*>(x->info);
    std::snprintf(info->name, sizeof info->name, "%s", k.name);
    info->class_bits = k.class_bits;
    MemOP m{};
    x->memop = &m;
    x->ready_time = 40;
    MapReg rec{};
    rec.reg_class = REGCLASS_GPR;
    rec.value = 0x1234;
    rec.pending = 1;
    // Must be set, because writing a record that is not renamed is an internal error.
    rec.renamed = 1;
    rec.owner = x;
    x->dests = &rec;
    std::vector<std::string> fatal;
    Message_SetHook(
        [](void* ctx, int kind, const char* text) {
          if (kind == MSG_KIND_FATAL_ERROR) static_cast<std::vector<std::string>*>(ctx)->push_back(text);
        },
        &fatal);
    // The stop word is saved around the call, so a stop that comes with a fatal error does not
    // carry over to the checks and the following cases.
    const uint32_t stop = Sim_StopWord;
    Vorbel_execute(x);
    // Removes the hook before the checks, since it points at a vector that ends with this loop
    // pass.
    Message_SetHook(nullptr, nullptr);
    Sim_StopWord = stop;
    EXPECT_EQ(m.kind, k.kind) << k.name;
    EXPECT_EQ(fatal.size(), k.fatal ? 1u : 0u) << k.name;
    // Trace-driven execution computes no result: the destination gets 0 in place of 0x1234, and is
    // available at the operation's own ready time of 40. This also holds for the fatal cases.
    EXPECT_EQ(rec.value, 0u) << k.name;
    EXPECT_EQ(rec.pending, 0) << k.name;
    EXPECT_EQ(rec.avail_time, 40u) << k.name;
  }
}

// The three steps use the same record. First it is not renamed, then its class is one that the
// function does not handle, and last the operation has no rename slots, so the record is not
// looked at and the bad class causes no error.
TEST(CoreTraceExecute, UnrenamedAndUnknownRecordsAreInternalErrors) {
  Rig rig(2);
  CoreIOP* x = rig.Make(4);
  MapReg rec{};
  rec.reg_class = REGCLASS_GPR;
  rec.reg = 7;
  rec.owner = x;
  x->dests = &rec;
  EXPECT_EQ(rig.ErrorOf([&] { Vorbel_execute(x); }), "writing to un-renamed GPR-7\n");
  rec.reg_class = REGCLASS_VSR;
  EXPECT_EQ(rig.ErrorOf([&] { Vorbel_execute(x); }), "Unknown reg type: 3");
  x->iop->rename_slots = 0;
  EXPECT_EQ(rig.ErrorOf([&] { Vorbel_execute(x); }), "(none)") << "nothing written without rename slots";
}

// ---------------------------------------------------------------------------
// The thread's delayed flush.

TEST(CoreFlushJob, ForgetsARecordWhoseOperationWasReused) {
  // The flush remembers an operation together with its sequence. When the two no longer agree, the
  // record now belongs to another operation, and flushing from it would discard the wrong work.
  Rig rig(2);
  CoreIOP* x = rig.Make(30);
  CycleThreadState& t = rig.cycle[0];
  t.flush_job = rig.Spawn("flush", -109, [&] { CycleThread_flush_job(&t); });
  t.delayed_flush = x;
  t.delayed_flush_sequence = 29;  // the record has been reused since
  rig.RunUntil(4);
  EXPECT_EQ(t.delayed_flush, nullptr);
  rig.At(6, [&] {
    t.delayed_flush = x;
    t.delayed_flush_sequence = 30;
  });
  // The new request is entered at tick 6, but the flush job has finished its pass and sleeps until
  // it is scheduled, which this job does at tick 8.
  rig.Spawn("waker", -100002, [&] {
    current_wait_until(8);
    job_schedule_at(t.flush_job, 8);
  });
  // The first run left the stop flag set, so it must be cleared before the kernel can run on to
  // tick 12.
  rig.kernel.stop = 0;
  rig.RunUntil(12);
  EXPECT_EQ(t.delayed_flush, nullptr) << "taken and flushed at once";
}

}  // namespace
}  // namespace core_test
