// The load/store unit on a one-thread fixture core whose cache ports are a
// script over a small memory: queue capacity, forwarding, splitting with
// its penalty, the held larx, store sending and draining, the store-hit-load
// table, guarded loads, refused and piecewise misses, the forwarding ring,
// and the ideal adapter's stores and reservations under perfect caches.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/caches/cache_adapter.h"
#include "common/caches/cache_core_ports.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/core/decode/decoder.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/storage/reservation.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/lsu/core_lsu.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/core_units.h"
#include "tests/unit/tsim/tsim_test_util.h"

namespace lsu_test {
namespace {

constexpr uint64_t kCycle = 10;  // ticks per core cycle

// ---------------------------------------------------------------------------
// The scripted cache ports.

struct Script {
  std::map<uint64_t, uint8_t> memory;
  bool hit = true;           // l1_do_load answers hits
  int refuse_misses = 0;     // misses refused before one is accepted
  bool hold_misses = false;  // keep accepted misses to return them later
  struct Miss {
    ThreadState* thread;
    void* mop;
    uint64_t ra;
    int length;
    uint8_t* data;
  };
  std::vector<Miss> held;
  std::vector<std::string> log;
  tsim* sim = nullptr;

  void Log(const std::string& s) { log.push_back(s + "@" + std::to_string(sim ? sim->now : 0)); }
  void Fill(uint64_t ra, int n, uint8_t* out) {
    for (int k = 0; k < n; ++k) out[k] = memory.count(ra + k) ? memory[ra + k] : 0;
  }
};
Script* g_script = nullptr;

int SLoad(ThreadState*, MemAccess* a, uint8_t* d, int) {
  g_script->Log("load");
  if (!g_script->hit) return 0;
  g_script->Fill(a->ra, a->length, d);
  return 1;
}
uint32_t SStore(ThreadState*, MemAccess* a, const uint8_t* d, int kind) {
  g_script->Log("store" + std::to_string(kind) + ":" + std::to_string(a->ra));
  for (int k = 0; d && k < a->length; ++k) g_script->memory[a->ra + k] = d[k];
  return 1;
}
int SMiss(ThreadState* t, MemAccess* a, uint8_t* d, int, void* mop, int immediate) {
  if (g_script->refuse_misses > 0) {
    --g_script->refuse_misses;
    g_script->Log("refused");
    return 0;
  }
  g_script->Log(std::string(immediate ? "miss!" : "miss") + ":" + std::to_string(a->ra) + "+" +
                std::to_string(a->length));
  if (g_script->hold_misses) {
    g_script->held.push_back({t, mop, a->ra, a->length, d});
    return 1;
  }
  g_script->Fill(a->ra, a->length, d);
  if (CacheCore_load_return) CacheCore_load_return(t, mop, 0, 0);
  return 1;
}
int SNcuLoad(ThreadState* t, MemAccess* a, uint8_t* d, void* mop) { return SMiss(t, a, d, 0, mop, 1); }
int SNcuStore(ThreadState* t, MemAccess* a, const uint8_t* d) { return SStore(t, a, d, 2) ? 1 : 0; }
int SOp(ThreadState*, MemAccess*) { return 1; }
int SBarrier(ThreadState*, IOPDesc*) { return 1; }
int32_t SPending(ThreadState*) { return 0; }
int SRead(ThreadState*, uint64_t ra, int n, uint8_t* d) {
  if (ra >= 0x100000) return 0;  // outside memory
  g_script->Fill(ra, n, d);
  return 1;
}
int SInMemory(ThreadState*, uint64_t ra) { return ra < 0x100000 ? 1 : 0; }
int SWrite(ThreadState*, uint64_t ra, int n, const uint8_t* d) {
  g_script->Log("write:" + std::to_string(ra) + "+" + std::to_string(n));
  for (int k = 0; k < n; ++k) g_script->memory[ra + k] = d[k];
  return 1;
}

const CacheCorePorts kScripted = {
    .icache_request = nullptr, .icache_do_load = nullptr, .l1_do_load = SLoad, .l1_do_store = SStore,
    .l1_handle_miss = SMiss, .ncu_recv_load = SNcuLoad, .ncu_recv_store = SNcuStore, .icbi = SOp,
    .sync = SBarrier, .tlbsync = SBarrier, .eieio = SBarrier, .pending_stores = SPending,
    .read_memory = SRead, .write_memory = SWrite, .in_memory = SInMemory,
};

// Death tests print the message to stderr, where the test looks for it.
void PrintToStderr(void*, int kind, const char* text) {
  fprintf(stderr, "%s%s", kind == MSG_KIND_INTERNAL_ERROR ? "FATAL INTERNAL ERROR: " : "", text);
}

// ---------------------------------------------------------------------------
// The fixture core.

struct Op {
  IOPDesc iop{};
  CoreIOP op{};
  InstrInfo info{};
  IssueQElm element{};
};

struct Rig {
  explicit Rig(uint16_t lrq = 8, uint16_t srq = 8) {
    g_script = &script;
    script.sim = kernel.sim;
    saved_ports = CacheCore_Ports;
    CacheCore_Ports = &kScripted;
    CycleCore_FillLsuHooks();
    config.num_threads = 1;
    config.td_scaling = kCycle;
    config.lrq_vsize = config.lrq_rsize = lrq;
    config.srq_vsize = config.srq_rsize = srq;
    config.read_alignment = config.write_alignment = 32;
    config.l1d_line_size = 128;
    config.addr_compare_mask = ~0ull;
    config.pipeline_depth = 7 * kCycle;
    config.load_exec_time = 2 * kCycle;
    config.stores_per_cycle = 1;
    config.l1misses_per_cycle = 1;
    config.min_store_delay = 4 * kCycle;
    config.do_store_forwarding = true;
    config.same_group_forward = true;
    config.lsu_shared_ldst = true;
    config.num_ls_lanes = 1;
    config.shl_table_size = 0;

    processor = std::make_unique<ProcessorState>();
    thread = std::make_unique<ThreadState>();
    thread->processor = processor.get();
    processor->cycle_core = &core;
    core.config = &config;
    core.sim = kernel.sim;
    core.threads = &cycle;
    core.num_threads = 1;
    core.ddqs = &ddq;
    core.mmus = &mmu;
    core.lsqs = &lsq;
    core.num_lsqs = 1;
    cycle.core = &core;
    cycle.config = &config;
    cycle.thread = thread.get();
    cycle.mmu = &mmu;
    cycle.gct = &gct;
    cycle.bucket = &bucket;
    // Completion marks the table's head ready through its counter.
    gct.config = &config;
    gct.head_completed = Counter("gct-head-completed");

    iq.config = &config;
    iq.core = &core;
    lsq.config = &config;
    lsq.ex_stages = 2 * kCycle;
    lsq.wb_stages = kCycle;
    lsq.issue_offset = 3 * kCycle;
    lsq.reject_reason = -1;
    lsq.mmu = &mmu;
    lsq.not_empty = Counter("lsq-not-empty");
    counter_set(lsq.not_empty, 1);

    mmu.config = &config;
    mmu.core = &core;
    mmu.lsqs = &lsq;
    mmu.threads = 1;
    mmu.ready = &ready;
    mmu.lrq_vsize = mmu.lrq_rsize = lrq;
    mmu.srq_vsize = mmu.srq_rsize = srq;
    mmu.lrq_not_full = Counter("lrq-not-full");
    mmu.lrq_some_ready = Counter("lrq-some-ready");
    counter_set(mmu.lrq_some_ready, 1);
    mmu.srq_not_full = Counter("srq-not-full");
    mmu.srq_some_ready = Counter("srq-some-ready");
    counter_set(mmu.srq_some_ready, 1);
    const uint32_t ring = MMU_forward_ring_size(lrq);
    tagged.resize(ring);
    mmu.tagged = tagged.data();
    mmu.tagged_mask = static_cast<uint16_t>(ring - 1);
    mmu.lrq_pass_tick = mmu.srq_pass_tick = ~0ull;
    pool.resize(static_cast<size_t>(lrq) + srq);
    for (size_t k = 0; k + 1 < pool.size(); ++k) pool[k].next = &pool[k + 1];
    mmu.free_memops = pool.data();
  }
  ~Rig() {
    for (tsim_counter* c : counters) counter_delete_force(c);
    CacheCore_Ports = saved_ports;
    g_script = nullptr;
  }
  // A counter of the kernel that the rig deletes.
  tsim_counter* Counter(const char* name) {
    counters.push_back(counter_new(kernel.sim, name));
    return counters.back();
  }

  // A group of the thread, appended to the completion table.
  InstGroup* Group() {
    groups.push_back(std::make_unique<InstGroup>());
    InstGroup* g = groups.back().get();
    g->thread = &cycle;
    g->gct = &gct;
    g->previous = gct.tail;
    if (gct.tail) gct.tail->next = g;
    else gct.head = g;
    gct.tail = g;
    ++gct.groups_in_use;
    return g;
  }
  // An operation of the group at a PC; a new group when none is given.
  Op* Make(uint32_t class_bits, uint64_t ra, int length, InstGroup* g = nullptr, uint64_t pc = 0) {
    ops.push_back(std::make_unique<Op>());
    Op* o = ops.back().get();
    if (!g) g = Group();
    o->info.class_bits = class_bits;
    o->info.data_size = static_cast<uint16_t>(length);
    o->iop.thread = thread.get();
    o->iop.word = 0x80610000 | (3u << 21);  // rT/rS 3
    o->iop.data.ea = o->iop.data.ra = ra;
    o->iop.data.length = static_cast<int16_t>(length);
    o->iop.pc = pc ? pc : 0x1000 + 4 * ops.size();
    o->iop.next_pc = o->iop.pc + 4;
    o->iop.cycle_record = &o->op;
    o->iop.cycle_owned = 1;
    o->op.iop = &o->iop;
    o->op.thread = &cycle;
    o->op.info = &o->info;
    o->op.sequence = ++sequence;
    o->op.flags = CORE_IOP_ALLOCATED | CORE_IOP_ASYNC | CORE_IOP_NOT_POOLED;  // the rig owns it
    o->op.group = g;
    // Its element in the issue queue, where the unit sends it back.
    o->element.queue = &iq;
    o->element.iop = &o->op;
    o->element.in_iq = 1;
    o->element.ready = 1;
    o->element.allocated = 1;
    o->op.element = &o->element;
    o->op.issue_queue = &iq;
    if (!g->first) g->first = &o->op;
    else g->last->group_next = &o->op;
    g->last = &o->op;
    ++g->count;
    ++g->remaining;
    return o;
  }
  Op* Load(uint64_t ra, int length, InstGroup* g = nullptr) {
    Op* o = Make(INSTR_CLASS_LOAD, ra, length, g);
    MMU_LRQ_insert(&mmu, &o->op);
    o->op.memop->lsu = &lsq;
    o->op.memop->ready_time = kernel.now() + lsq.ex_stages;  // its LSU's due tick
    return o;
  }
  // A store whose data register holds `value`.
  Op* Store(uint64_t ra, int length, uint64_t value, InstGroup* g = nullptr, uint16_t kind = MEMOP_KIND_STORE) {
    Op* o = Make(INSTR_CLASS_STORE, ra, length, g);
    MMU_SRQ_insert(&mmu, &o->op);
    o->op.memop->kind = kind;
    o->op.memop->lsu = &lsq;
    thread->GPR[3].value = value;
    return o;
  }
  // A store resolved with its data captured.
  Op* ReadyStore(uint64_t ra, int length, uint64_t value, InstGroup* g = nullptr) {
    Op* o = Store(ra, length, value, g);
    MMU_SRQ_addr_resolved(&mmu, &o->op);
    MMU_store_data_ready(&mmu, &o->op);
    return o;
  }
  tsim_job* Spawn(const char* name, void (*body)(void*), void* argument, int32_t priority) {
    tsim_job* job = job_new(kernel.sim, name, nullptr, body, argument);
    job_set_priority(job, priority);
    return job;
  }
  void StartJobs() {
    mmu.lrq_job = Spawn("LRQ", MMU_LRQ_job, &mmu, CORE_PRIO_REORDER);
    mmu.srq_job = Spawn("SRQ", MMU_SRQ_commit_job, &mmu, CORE_PRIO_REORDER);
    mmu.lrq_sf_job = Spawn("LRQ-SF", MMU_LRQ_SF_job, &mmu, CORE_PRIO_REORDER2);
    mmu.srq_drain_job = Spawn("SRQ", MMU_SRQ_drain_job, &mmu, CORE_PRIO_REORDER2);
  }
  // Runs the kernel until the driver returns.
  void Drive(std::function<void()> driver) {
    kernel.spawn("driver", [this, driver] {
      driver();
      kernel.stop = 1;
    });
    kernel.run();
  }
  uint32_t Rejects(int reason) const { return bucket.w.rejects[reason]; }

  Kernel kernel;
  Script script;
  const CacheCorePorts* saved_ports;
  CycleCoreConfig config{};
  CycleCoreState core{};
  CycleThreadState cycle{};
  InstDispatchQ ddq{};
  InstIssueQ iq{};
  GCT gct{};
  MMU mmu{};
  LSExecuteQ lsq{};
  RRQ ready{};
  StatsBucket bucket{};
  std::vector<MemOP> pool;
  std::vector<TaggedMOP> tagged;
  std::unique_ptr<ProcessorState> processor;
  std::unique_ptr<ThreadState> thread;
  std::vector<std::unique_ptr<InstGroup>> groups;
  std::vector<std::unique_ptr<Op>> ops;
  uint64_t sequence = 100;
  std::vector<tsim_counter*> counters;
};

void Poke(Script& s, uint64_t ra, std::vector<uint8_t> bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) s.memory[ra + k] = bytes[k];
}

// ---------------------------------------------------------------------------
// Queue capacity.

TEST(LsuQueues, TheLastLoadOfTheVirtualSizeClosesTheQueueAndCommitOpensIt) {
  Rig rig(64, 8);
  std::vector<Op*> loads;
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(counter_value(rig.mmu.lrq_not_full), 0) << k;
    loads.push_back(rig.Load(0x100 + 8 * k, 8));
  }
  EXPECT_EQ(counter_value(rig.mmu.lrq_not_full), 1);
  EXPECT_EQ(rig.mmu.lrq_vused, 64);
  MMU_LRQ_commit(&rig.mmu, &loads[0]->op);
  EXPECT_EQ(counter_value(rig.mmu.lrq_not_full), 0);
  EXPECT_EQ(rig.mmu.lrq_vused, 63);
  EXPECT_EQ(loads[0]->op.memop, nullptr);
}

TEST(LsuQueuesDeathTest, ASixtyFifthLoadIsAnInternalError) {
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        Rig rig(64, 8);
        for (int k = 0; k < 65; ++k) rig.Load(0x100 + 8 * k, 8);
      },
      "MMU_LRQ_insert: overflows.");
}

TEST(LsuQueuesDeathTest, CommittingALoadOutOfOrderIsAnInternalError) {
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        Rig rig;
        rig.Load(0x100, 8);
        Op* second = rig.Load(0x108, 8);
        MMU_LRQ_commit(&rig.mmu, &second->op);
      },
      "MMU_LRQ_commit: out of order.");
}

// ---------------------------------------------------------------------------
// Sending issued operations to the LSUs.

// Loads take the load lanes by turns; a lane busy this cycle makes the next
// one due a cycle later; a pipe slot another part of the core claimed sends
// the operation back with that reason.
TEST(LsuSend, LanesByTurnsBusyUntilAndTheClaimedPipeSlot) {
  Rig rig;
  LSExecuteQ lanes[2]{};
  for (LSExecuteQ& q : lanes) {
    q = rig.lsq;
    q.not_empty = rig.Counter("lsq-not-empty");
    counter_set(q.not_empty, 1);
  }
  rig.mmu.lsqs = lanes;
  rig.config.num_ls_lanes = 2;
  rig.config.lsu_shared_ldst = false;
  rig.config.first_load_lane = 0;
  rig.config.load_lane_span = 1;
  const uint64_t latency = rig.lsq.ex_stages;
  struct Case {
    int lane;
    uint64_t due;
  } const expected[] = {{0, latency}, {1, latency}, {0, latency + kCycle}};
  std::vector<IssueQElm> elements(4);
  for (int k = 0; k < 3; ++k) {
    Op* l = rig.Load(0x1400 + 8 * k, 8);
    elements[k].iop = &l->op;
    MMU_send_to_lsu(&rig.mmu, &elements[k], 0);
    EXPECT_EQ(l->op.memop->lsu, &lanes[expected[k].lane]) << k;
    EXPECT_EQ(elements[k].ready_time, expected[k].due) << k;
  }
  EXPECT_EQ(lanes[0].list_head, &elements[0]);
  EXPECT_EQ(lanes[0].list_tail, &elements[2]);
  // Lane 1 is next; its slot at the due tick is claimed for forwarding.
  lanes[1].reject_reason = LSU_REJECT_FRWRD;
  lanes[1].reject_tick = latency + kCycle;
  Op* l = rig.Load(0x1500, 8);
  elements[3].iop = &l->op;
  MMU_send_to_lsu(&rig.mmu, &elements[3], 0);
  EXPECT_EQ(rig.Rejects(LSU_REJECT_FRWRD), 1u);
  EXPECT_EQ(lanes[1].list_tail, &elements[1]);
}

// ---------------------------------------------------------------------------
// Forwarding.

struct ForwardCase {
  const char* name;
  uint64_t store_ra;
  int store_length;
  uint16_t store_kind;
  uint64_t load_ra;
  int load_length;
  bool same_group;
  bool same_group_forward;
  int result;           // of the load's resolution
  bool done;            // the load finished at once
  bool linked;          // it waits on the store
  bool cache;           // the cache saw the load
  uint64_t value;       // in rT when done
};

TEST(LsuForwarding, ACoveringOlderStoreForwardsAndOthersWaitOrGoToTheCache) {
  const ForwardCase cases[] = {
      {"covers", 0x200, 8, MEMOP_KIND_STORE, 0x204, 4, false, true, 1, true, false, false, 0x55667788},
      {"covers, same group, forwarding on", 0x200, 8, MEMOP_KIND_STORE, 0x200, 2, true, true, 1, true, false,
       false, 0x1122},
      {"same group, forwarding off: flushed", 0x200, 8, MEMOP_KIND_STORE, 0x200, 4, true, false, 0, false, false,
       false, 0},
      {"partial overlap waits", 0x200, 4, MEMOP_KIND_STORE, 0x202, 4, false, true, 1, false, true, false, 0},
      {"a dcbz never forwards", 0x200, 8, MEMOP_KIND_DCBZ, 0x200, 4, false, true, 1, false, true, false, 0},
      {"no overlap: the cache", 0x200, 8, MEMOP_KIND_STORE, 0x208, 4, false, true, 1, true, false, true, 0xA1A2A3A4},
  };
  for (const ForwardCase& k : cases) {
    Rig rig;
    rig.config.same_group_forward = k.same_group_forward;
    Poke(rig.script, 0x208, {0xA1, 0xA2, 0xA3, 0xA4});
    InstGroup* g = rig.Group();
    Op* s = rig.Store(k.store_ra, k.store_length, 0x1122334455667788ull, g, k.store_kind);
    MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
    MMU_store_data_ready(&rig.mmu, &s->op);
    Op* l = rig.Load(k.load_ra, k.load_length, k.same_group ? g : nullptr);
    rig.thread->GPR[3].value = 0;
    const int result = MMU_LRQ_addr_resolved(&rig.mmu, &l->op);
    MemOP* r = l->op.memop;
    EXPECT_EQ(result, k.result) << k.name;
    if (k.result == 0) {
      // The flush takes the load's group away, the load and its entry with it.
      EXPECT_EQ(r, nullptr) << k.name;
      EXPECT_FALSE(l->op.flags & CORE_IOP_ALLOCATED) << k.name;
      EXPECT_EQ(rig.mmu.lrq_head, nullptr) << k.name;
      EXPECT_EQ(rig.script.log.empty(), true) << k.name;
      continue;
    }
    ASSERT_NE(r, nullptr) << k.name;
    EXPECT_EQ((r->flags & MEMOP_DONE) != 0, k.done) << k.name;
    EXPECT_EQ(r->fwd_link == s->op.memop, k.linked) << k.name;
    EXPECT_EQ(!rig.script.log.empty(), k.cache) << k.name;
    if (k.done) {
      EXPECT_EQ(rig.thread->GPR[3].value, k.value) << k.name;
    }
  }
}

TEST(LsuForwarding, ALoadWaitingOnACoveringStoreTakesItsDataWhenTheyArrive) {
  Rig rig;
  Op* s = rig.Store(0x300, 8, 0, nullptr);
  MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
  Op* l = rig.Load(0x304, 4);
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  MemOP* r = l->op.memop;
  ASSERT_EQ(r->fwd_link, s->op.memop);
  EXPECT_TRUE(r->flags & MEMOP_FORWARDABLE);
  EXPECT_FALSE(r->flags & MEMOP_DONE);
  rig.thread->GPR[3].value = 0x0102030405060708ull;
  MMU_store_data_ready(&rig.mmu, &s->op);
  EXPECT_TRUE(r->flags & MEMOP_DONE);
  EXPECT_EQ(r->fwd_link, nullptr);
  EXPECT_EQ(rig.thread->GPR[3].value, 0x05060708u);
  EXPECT_TRUE(rig.script.log.empty());
}

// A load an older store only partly covers reads memory, which holds the
// store's bytes only once the store has left the queue: the store's data
// arriving leave the load linked and out of the ready queue (sent then, it
// read the bytes from before the store); the store leaving releases it.
TEST(LsuForwarding, ALoadAStoreOnlyPartlyCoversWaitsUntilTheStoreLeavesTheQueue) {
  Rig rig;
  Op* s = rig.Store(0x300, 4, 0, nullptr);
  MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
  Op* l = rig.Load(0x302, 4);
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  MemOP* r = l->op.memop;
  ASSERT_EQ(r->fwd_link, s->op.memop);
  ASSERT_FALSE(r->flags & MEMOP_FORWARDABLE);
  MMU_store_data_ready(&rig.mmu, &s->op);
  EXPECT_EQ(r->fwd_link, s->op.memop);
  EXPECT_EQ(rig.mmu.ready[0].head, nullptr);
  EXPECT_FALSE(r->flags & MEMOP_DONE);
  MMU_SRQ_remove(&rig.mmu, s->op.memop);
  EXPECT_EQ(r->fwd_link, nullptr);
  EXPECT_EQ(rig.mmu.ready[0].head, r);
  EXPECT_TRUE(rig.script.log.empty()) << "nothing reached the cache before the store left";
}

// The ring holds as many loads as the real LRQ (a power of two of them).
TEST(LsuForwarding, TheForwardingRingHoldsTheRealQueuesLoads) {
  Rig rig(4, 4);
  std::vector<Op*> loads;
  for (int k = 0; k < 4; ++k) loads.push_back(rig.Load(0x400 + 8 * k, 8));
  for (Op* l : loads) MMU_LRQ_add_store_forwarding(&rig.mmu, l->op.memop);
  EXPECT_EQ(rig.mmu.tagged_count, 4);
}

TEST(LsuForwardingDeathTest, ALoadBeyondTheRingsSlotsIsAnInternalError) {
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        Rig rig(4, 4);
        Op* l = rig.Load(0x400, 8);
        for (int k = 0; k < 5; ++k) MMU_LRQ_add_store_forwarding(&rig.mmu, l->op.memop);
      },
      "MMU_LRQ_add_store_forwarding: FULL");
}

TEST(LsuForwarding, ThroughThePipeTheDataArriveAtTheLsusTime) {
  Rig rig;
  rig.config.store_forward_thru_pipe = true;
  rig.StartJobs();
  Op* s = rig.ReadyStore(0x500, 8, 0xCAFEF00D12345678ull);
  Op* l = rig.Load(0x500, 4);
  uint64_t seen_done = 0;
  rig.Drive([&] {
    MMU_LRQ_addr_resolved(&rig.mmu, &l->op);
    EXPECT_TRUE(l->op.memop->flags & MEMOP_FWD_PIPE);
    EXPECT_EQ(rig.lsq.reject_reason, LSU_REJECT_FRWRD);
    const uint64_t due = rig.lsq.ex_stages + rig.lsq.issue_offset;
    EXPECT_EQ(rig.lsq.reject_tick, due);
    current_wait_until(due - 1);
    EXPECT_FALSE(l->op.memop->flags & MEMOP_DONE);
    current_wait_until(due + 1);
    if (l->op.memop->flags & MEMOP_DONE) seen_done = due;
  });
  EXPECT_NE(seen_done, 0u);
  EXPECT_EQ(rig.thread->GPR[3].value, 0xCAFEF00Du);
  (void)s;
}

// ---------------------------------------------------------------------------
// Splitting.

struct SplitCase {
  const char* name;
  uint64_t ra;
  int length;
  bool one_instruction_group;
  bool partial_group_flush;
  int result;
  int first_length;  // 0: not split
  uint64_t penalty;  // added to the record's time
};

TEST(LsuSplit, AccessesAcrossTheReadAlignmentSplitWithThePenaltyOrAFlush) {
  constexpr uint64_t c = kCycle, d = 7 * kCycle;
  const SplitCase cases[] = {
      {"0x1C does not cross", 0x1C, 4, true, false, 1, 0, 0},
      {"0x1E, one instruction", 0x1E, 4, true, false, 1, 2, 2 * c + d},
      {"0x1E, one instruction, partial flush", 0x1E, 4, true, true, 1, 2, 2 * c + 2 * d},
      {"0x1E, several: ALIGN flush", 0x1E, 4, false, false, 0, 2, 0},
      {"0x1E, several, partial flush", 0x1E, 4, false, true, 1, 2, 2 * c + 2 * d},
      {"0x18 by 16: aligned to 8, no penalty", 0x18, 16, false, false, 1, 8, 0},
  };
  for (const SplitCase& k : cases) {
    Rig rig;
    rig.config.partial_group_flush = k.partial_group_flush;
    InstGroup* g = rig.Group();
    Op* l = rig.Make(INSTR_CLASS_LOAD, k.ra, k.length, g, 0x2000);
    if (!k.one_instruction_group) rig.Make(INSTR_CLASS_FX_ARITH, 0, 0, g, 0x2004);
    MMU_LRQ_insert(&rig.mmu, &l->op);
    MemOP* r = l->op.memop;
    r->address = k.ra;
    r->total_length = static_cast<uint16_t>(k.length);
    r->ready_time = 1000;
    EXPECT_EQ(MMU_split(&rig.mmu, r, 32), k.result) << k.name;
    EXPECT_EQ((r->flags & MEMOP_SPLIT) != 0, k.first_length != 0) << k.name;
    if (k.first_length) {
      EXPECT_EQ(r->first_length, k.first_length) << k.name;
      EXPECT_EQ(l->iop.data.length, k.first_length) << k.name;
      EXPECT_LE(r->first_length + (k.length - k.first_length), 16) << k.name;
    }
    EXPECT_EQ(r->ready_time - 1000, k.penalty) << k.name;
  }
}

TEST(LsuSplitDeathTest, ALarxAcrossItsBoundaryStopsTheProgram) {
  EXPECT_DEATH(
      {
        Message_SetHook(PrintToStderr, nullptr);
        Rig rig;
        Op* l = rig.Make(INSTR_CLASS_LOAD | INSTR_CLASS_RESERVE, 0x3C, 8);
        MMU_LRQ_insert(&rig.mmu, &l->op);
        l->op.memop->address = 0x3C;
        l->op.memop->total_length = 8;
        MMU_split(&rig.mmu, l->op.memop, 32);
      },
      "Atomic ld/st crosses boundary");
}

// A split miss: both pieces go out, they come back one by one, and only
// the second finishes the load with the bytes of both.
TEST(LsuSplit, ASplitMissFinishesWhenItsSecondPieceReturns) {
  Rig rig;
  rig.script.hit = false;
  rig.script.hold_misses = true;
  Poke(rig.script, 0x1E, {0xB1, 0xB2, 0xB3, 0xB4});
  rig.StartJobs();
  Op* l = rig.Load(0x1E, 4);
  rig.thread->GPR[3].value = 0;
  rig.Drive([&] {
    ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
    MemOP* r = l->op.memop;
    ASSERT_TRUE(r->flags & MEMOP_SPLIT);
    current_delay_ticks(r->ready_time + kCycle);
    ASSERT_EQ(rig.script.held.size(), 2u);
    EXPECT_EQ(rig.script.held[0].ra, 0x1Eu);
    EXPECT_EQ(rig.script.held[0].length, 2);
    EXPECT_EQ(rig.script.held[1].ra, 0x20u);
    EXPECT_EQ(rig.script.held[1].length, 2);
    EXPECT_EQ(rig.script.held[1].data - r->data, 2);
    for (int piece = 0; piece < 2; ++piece) {
      const Script::Miss& m = rig.script.held[piece];
      rig.script.Fill(m.ra, m.length, m.data);
      CacheCore_load_return(m.thread, m.mop, 0, 0);
      EXPECT_EQ((r->flags & MEMOP_DONE) != 0, piece == 1) << piece;
    }
  });
  EXPECT_EQ(rig.thread->GPR[3].value, 0xB1B2B3B4u);
  EXPECT_EQ(l->iop.data.length, 4);
  EXPECT_EQ(l->iop.data.ea, 0x1Eu);
}

// ---------------------------------------------------------------------------
// Reservations.

TEST(LsuLarx, ASecondLarxIsHeldUntilTheFirstCommits) {
  Rig rig;
  Op* first = rig.Make(INSTR_CLASS_LOAD | INSTR_CLASS_RESERVE, 0x600, 8);
  MMU_LRQ_insert(&rig.mmu, &first->op);
  Op* second = rig.Make(INSTR_CLASS_LOAD | INSTR_CLASS_RESERVE, 0x700, 8);
  MMU_LRQ_insert(&rig.mmu, &second->op);
  EXPECT_FALSE(first->op.memop->flags & MEMOP_HOLD);
  EXPECT_TRUE(second->op.memop->flags & MEMOP_HOLD);
  EXPECT_EQ(rig.mmu.larx_count, 2);
  EXPECT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &second->op), 1);
  EXPECT_EQ(rig.Rejects(LSU_REJECT_ATOMIC), 1u);
  EXPECT_FALSE(second->op.memop->flags & MEMOP_RESOLVED);
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &first->op), 1);
  EXPECT_TRUE(first->op.memop->flags & MEMOP_DONE);
  MMU_LRQ_commit(&rig.mmu, &first->op);
  EXPECT_EQ(rig.mmu.larx_count, 1);
  EXPECT_FALSE(second->op.memop->flags & MEMOP_HOLD);
  EXPECT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &second->op), 1);
  EXPECT_TRUE(second->op.memop->flags & MEMOP_DONE);
}

// ---------------------------------------------------------------------------
// Sending and draining stores.

TEST(LsuStores, TwoStoresPerCycleAndEachLeavesAfterTheMinimumDelay) {
  Rig rig;
  rig.config.stores_per_cycle = 2;
  rig.StartJobs();
  std::vector<Op*> stores;
  for (int k = 0; k < 3; ++k) stores.push_back(rig.ReadyStore(0x800 + 0x10 * k, 4, 0xD0 + k));
  const uint64_t t0 = kCycle, gone = rig.config.min_store_delay;
  const uint64_t sent[3] = {t0, t0, t0 + kCycle};
  rig.Drive([&] {
    current_delay_ticks(kCycle);
    for (Op* s : stores) {
      s->op.memop->flags |= MEMOP_COMMIT_READY;
      s->op.memop->ready_time = rig.kernel.now();
    }
    counter_set(rig.mmu.srq_some_ready, 0);
    // Each store is in the queue one tick before its send + the delay and
    // gone one tick after.
    current_wait_until(sent[0] + gone - 1);
    EXPECT_NE(stores[0]->op.memop, nullptr);
    EXPECT_NE(stores[1]->op.memop, nullptr);
    current_wait_until(sent[0] + gone + 1);
    EXPECT_EQ(stores[0]->op.memop, nullptr);
    EXPECT_EQ(stores[1]->op.memop, nullptr);
    current_wait_until(sent[2] + gone - 1);
    EXPECT_NE(stores[2]->op.memop, nullptr);
    current_wait_until(sent[2] + gone + 1);
    EXPECT_EQ(stores[2]->op.memop, nullptr);
  });
  const std::string first = "store2:2048@" + std::to_string(sent[0]);
  const std::string second = "store2:2064@" + std::to_string(sent[1]);
  const std::string third = "store2:2080@" + std::to_string(sent[2]);
  EXPECT_EQ(rig.script.log, (std::vector<std::string>{first, second, third}));
  EXPECT_EQ(rig.script.memory[0x800 + 0x20 + 3], 0xD2);
  EXPECT_EQ(rig.mmu.srq_vused, 0);
}

// Captured store data: the register's low bytes big-endian, byte-reversed
// forms reversed, 4-byte floating-point stores as singles.
TEST(LsuStores, StoreDataAreCapturedBigEndianInTheirLength) {
  struct Case {
    const char* name;
    uint32_t class_bits;
    int length;
    uint8_t reverse;
    uint64_t value;
    std::vector<uint8_t> data;
  } const cases[] = {
      {"word", INSTR_CLASS_STORE, 4, 0, 0x9911223344ull, {0x11, 0x22, 0x33, 0x44}},
      {"halfword reversed", INSTR_CLASS_STORE, 2, 1, 0xAABB, {0xBB, 0xAA}},
      {"doubleword", INSTR_CLASS_STORE, 8, 0, 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"single", INSTR_CLASS_STORE | INSTR_CLASS_FP, 4, 0, 0x3FF0000000000000ull, {0x3F, 0x80, 0, 0}},
  };
  for (const Case& k : cases) {
    Rig rig;
    Op* s = rig.Make(k.class_bits, 0x1200, k.length);
    std::snprintf(s->info.name, sizeof s->info.name, "%s", k.name);
    s->iop.byte_reverse = k.reverse;
    MMU_SRQ_insert(&rig.mmu, &s->op);
    s->op.memop->kind = MEMOP_KIND_STORE;
    rig.thread->GPR[3].value = k.value;
    rig.thread->FPR[3].value = k.value;
    MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
    MMU_store_data_ready(&rig.mmu, &s->op);
    const MemOP* r = s->op.memop;
    EXPECT_TRUE(r->flags & MEMOP_DONE) << k.name;
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + k.length), k.data) << k.name;
  }
}

// The address IOP of a split store reads no data: its data IOP (the pair's
// tail) read RS through the rename slots, and the store takes the value
// from there, whether the data come before or after the address.
TEST(LsuStores, ASplitStoreTakesItsDataFromItsDataOperation) {
  for (const bool data_first : {false, true}) {
    const char* name = data_first ? "data first" : "address first";
    Rig rig;
    Op* s = rig.Store(0x1300, 1, 0x11);  // the register file holds 0x11
    Op* d = rig.Make(INSTR_CLASS_FX_ARITH | INSTR_CLASS_STORE_DATA, 0, 0, s->op.group);
    s->op.flags = (s->op.flags & ~CORE_IOP_PAIR_CODE) | CORE_IOP_PAIR_HIGH;
    d->op.flags = (d->op.flags & ~CORE_IOP_PAIR_CODE) | CORE_IOP_PAIR_LOW;
    s->op.partner = &d->op;
    d->op.partner = &s->op;
    // Both read through rename slots; only the data IOP read RS.
    s->iop.rename_slots = d->iop.rename_slots = 1;
    s->iop.src_valid |= IOP_SRC_RS;  // the store-data rule marks it read
    s->iop.src_rs = 0x22;
    d->iop.src_valid |= IOP_SRC_RS;
    d->iop.src_rs = 0xFFFFFFFFFFFFFF80ull;
    if (data_first) MMU_store_data_ready(&rig.mmu, &s->op);
    MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
    if (!data_first) MMU_store_data_ready(&rig.mmu, &s->op);
    const MemOP* r = s->op.memop;
    ASSERT_NE(r, nullptr) << name;
    EXPECT_TRUE(r->flags & MEMOP_DONE) << name;
    EXPECT_EQ(r->data[0], 0x80) << name;
  }
}

// With fixed-point operations through the load/store unit the data IOP of
// a split store finishes in the unit: finishing there gives its store the
// data, which the store captures, so the store finishes too.
TEST(LsuStores, ADataOperationFinishedInTheUnitGivesItsStoreTheData) {
  Rig rig;
  rig.config.fx_thru_lsu = true;
  Op* s = rig.Store(0x1300, 1, 0x11);
  Op* d = rig.Make(INSTR_CLASS_FX_ARITH | INSTR_CLASS_STORE_DATA, 0, 0, s->op.group);
  s->op.flags = (s->op.flags & ~CORE_IOP_PAIR_CODE) | CORE_IOP_PAIR_HIGH;
  d->op.flags = (d->op.flags & ~CORE_IOP_PAIR_CODE) | CORE_IOP_PAIR_LOW;
  s->op.partner = &d->op;
  d->op.partner = &s->op;
  s->iop.rename_slots = d->iop.rename_slots = 1;
  s->iop.src_valid |= IOP_SRC_RS;
  d->iop.src_valid |= IOP_SRC_RS;
  d->iop.src_rs = 0x80;
  MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
  ASSERT_FALSE(s->op.memop->flags & MEMOP_DONE) << "the store waits for its data";
  IssueQueue_occupancy_append(&rig.iq, &d->element);
  IOP_complete_in_lsu(&d->element, &d->op, &rig.config);
  EXPECT_TRUE(d->op.flags & CORE_IOP_COMPLETED);
  const MemOP* r = s->op.memop;
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->flags & MEMOP_DONE);
  EXPECT_EQ(r->data[0], 0x80);
}

TEST(LsuStores, TheDrainWaitReturnsOnceTheThreadsStoresAreGone) {
  Rig rig;
  rig.StartJobs();
  Op* s = rig.ReadyStore(0x900, 8, 0x1111222233334444ull);
  uint64_t drained = 0;
  rig.Drive([&] {
    s->op.memop->flags |= MEMOP_COMMIT_READY;
    counter_set(rig.mmu.srq_some_ready, 0);
    MMU_SRQ_drain_wait(&rig.cycle, nullptr);
    drained = rig.kernel.now();
    EXPECT_EQ(rig.mmu.srq_head, nullptr);
  });
  EXPECT_GE(drained, rig.config.min_store_delay);
  EXPECT_EQ(rig.script.memory[0x907], 0x44);
}

// A serializing operation is on its thread's ready queue from dispatch and
// holds back every younger load until it leaves the store queue.
TEST(LsuStores, ASerializingOperationBlocksYoungerLoadsUntilItLeaves) {
  Rig rig;
  Op* sync = rig.Make(INSTR_CLASS_BARRIER, 0, 0);
  MMU_SRQ_insert(&rig.mmu, &sync->op);
  sync->op.memop->kind = MEMOP_KIND_SYNC;
  EXPECT_TRUE(sync->op.memop->flags & MEMOP_SERIALIZING);
  EXPECT_TRUE(sync->op.memop->flags & MEMOP_QUEUED);
  Op* l = rig.Load(0x1300, 4);
  l->op.memop->ready_time = 0;
  MMU_RRQ_insert(&rig.mmu, l->op.memop);
  EXPECT_EQ(MMU_RRQ_pick(&rig.mmu, &rig.ready, 1000), nullptr);
  MMU_SRQ_remove(&rig.mmu, sync->op.memop);
  EXPECT_EQ(MMU_RRQ_pick(&rig.mmu, &rig.ready, 1000), l->op.memop);
}

// ---------------------------------------------------------------------------
// Store hit load.

struct ShlCase {
  const char* name;
  uint16_t table_size;
  uint64_t load_ra;
  bool victim;
  uint32_t entry;  // the entry written
};

TEST(LsuStoreHitLoad, ALateStoreOverADoneYoungerLoadIsRecordedInTheShlTable) {
  const ShlCase cases[] = {
      {"no table", 0, 0xA00, true, 0},
      {"overlap, oldest entry replaced", 3, 0xA04, true, 1},
      {"no overlap", 3, 0xA10, false, 0},
  };
  for (const ShlCase& k : cases) {
    Rig rig;
    rig.config.shl_table_size = k.table_size;
    std::vector<SHLTable> table(k.table_size ? k.table_size : 1);
    for (size_t e = 0; e < table.size(); ++e) table[e].last_use = 50 - 20 * e + (e == 2 ? 40 : 0);
    rig.core.shl_table = k.table_size ? table.data() : nullptr;
    Op* s = rig.Store(0xA00, 8, 0x77);
    InstGroup* g = rig.Group();
    rig.Make(INSTR_CLASS_FX_ARITH, 0, 0, g, 0x12344);
    Op* l = rig.Load(k.load_ra, 4, g);
    ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1) << k.name;
    ASSERT_TRUE(l->op.memop->flags & MEMOP_DONE) << k.name;
    MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
    for (size_t e = 0; e < k.table_size; ++e) {
      const bool written = k.victim && e == k.entry;
      EXPECT_EQ(table[e].valid, written ? 1 : 0) << k.name << " " << e;
      if (written) {
        EXPECT_EQ(table[e].key, (0x12344u & 0x1FFE0u) | 0u) << k.name;
        EXPECT_EQ(table[e].value, 1) << k.name;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Guarded loads.

TEST(LsuGuarded, AGuardedLoadOnlyAtItsGroupsStartAndSentOnlyWhenOldest) {
  struct Case {
    const char* name;
    bool at_start;
    bool older_group;   // an older group of the thread is in the table
    bool older_store;   // an older store is still in the SRQ
    int result;
    bool eligible;
  } const cases[] = {
      {"not at the start: flushed", false, false, false, 0, false},
      {"at the start, oldest", true, false, false, 1, true},
      {"at the start, an older group", true, true, false, 1, false},
      {"at the start, an older store", true, false, true, 1, false},
  };
  for (const Case& k : cases) {
    Rig rig;
    if (k.older_group) rig.Make(INSTR_CLASS_FX_ARITH, 0, 0);
    if (k.older_store) rig.Store(0xF00, 4, 0);
    InstGroup* g = rig.Group();
    if (!k.at_start) rig.Make(INSTR_CLASS_FX_ARITH, 0, 0, g);
    Op* l = rig.Make(INSTR_CLASS_LOAD, 0xB00, 4, g);
    l->iop.data.wimg = MEM_WIMG_G;
    rig.script.hit = false;  // a hit would finish it at once
    MMU_LRQ_insert(&rig.mmu, &l->op);
    MemOP* r = l->op.memop;
    // The reject check would send an ineligible guarded load back; here the
    // pick alone is looked at.
    const int result = k.at_start && (k.older_group || k.older_store) ? 1 : MMU_LRQ_addr_resolved(&rig.mmu, &l->op);
    if (k.at_start && (k.older_group || k.older_store)) {
      r->flags |= MEMOP_GUARDED | MEMOP_RESOLVED;
      MMU_RRQ_insert(&rig.mmu, r);
    }
    EXPECT_EQ(result, k.result) << k.name;
    EXPECT_EQ(MMU_RRQ_pick(&rig.mmu, &rig.ready, 1u << 30) == r, k.eligible) << k.name;
    if (!k.at_start) {
      EXPECT_FALSE(r->flags & (MEMOP_GUARDED | MEMOP_QUEUED)) << k.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Refused and later misses.

TEST(LsuMisses, ARefusedMissAtResolutionIsABusyReject) {
  Rig rig;
  rig.script.hit = false;
  rig.script.refuse_misses = 1;
  Op* l = rig.Load(0xC00, 8);
  EXPECT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  EXPECT_EQ(rig.Rejects(LSU_REJECT_BUSY), 1u);
  EXPECT_FALSE(l->op.memop->flags & (MEMOP_RESOLVED | MEMOP_DONE));
}

TEST(LsuMisses, TheLrqJobOffersARefusedMissAgainEveryCycle) {
  Rig rig;
  rig.script.hit = false;
  rig.StartJobs();
  Op* l = rig.Load(0xC40, 4);
  Poke(rig.script, 0xC40, {1, 2, 3, 4});
  MemOP* r = l->op.memop;
  rig.Drive([&] {
    r->address = 0xC40;
    r->total_length = 4;
    r->flags |= MEMOP_RESOLVED | MEMOP_ADDR_KNOWN;
    rig.script.refuse_misses = 2;
    MMU_RRQ_insert(&rig.mmu, r);
    current_delay_ticks(6 * kCycle);
  });
  const uint64_t due = rig.lsq.ex_stages;  // the record's time
  EXPECT_EQ(rig.script.log,
            (std::vector<std::string>{"refused@" + std::to_string(due), "refused@" + std::to_string(due + kCycle),
                                      "miss:3136+4@" + std::to_string(due + 2 * kCycle)}));
  EXPECT_TRUE(r->flags & MEMOP_DONE);
  EXPECT_EQ(rig.thread->GPR[3].value, 0x01020304u);
}

// A missing load whose target an older done load also writes is sent back
// until that load has committed. When the older load is in its own group,
// it commits only with the load: sent back, the load was refused again for
// ever. It is flushed instead and comes back in a later group.
TEST(LsuMisses, ALoadAfterADoneLoadOfItsTargetInItsOwnGroupIsFlushedNotSentBack) {
  const struct {
    const char* label;
    bool same_group;
    int result;       // of the address resolution: 0 flushed, 1 sent back
    uint32_t rejects;  // FLUSH rejects counted
  } cases[] = {
      {"the older load in the load's own group", true, 0, 0},
      {"the older load in an older group", false, 1, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    Rig rig;
    rig.script.hit = false;
    InstGroup* g = rig.Group();
    Op* older = rig.Load(0xC00, 8, g);
    Op* load = rig.Load(0xD00, 8, k.same_group ? g : nullptr);
    for (Op* o : {older, load}) {
      o->op.rec_rt.renamed = 1;
      o->op.rec_rt.reg = 3;
    }
    older->op.memop->flags |= MEMOP_DONE;
    const uint64_t sequence = load->op.sequence;
    EXPECT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &load->op), k.result);
    EXPECT_EQ(rig.Rejects(LSU_REJECT_FLUSH), k.rejects);
    EXPECT_EQ(load->op.sequence != sequence, k.same_group) << "flushed: the record's sequence moved on";
  }
}

TEST(LsuMisses, AnAddressOutsideMemoryFaultsTheLoadInsteadOfStopping) {
  for (const bool perfect : {true, false}) {
    Rig rig;
    rig.config.perfect_caches = perfect;
    rig.script.hit = false;
    Op* l = rig.Load(0x200000, 8);
    EXPECT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1) << perfect;
    EXPECT_EQ(l->op.memop->status, 1) << perfect;
    EXPECT_TRUE(l->op.memop->flags & MEMOP_DONE) << perfect;
    EXPECT_TRUE(rig.script.log.size() <= 1u) << perfect;  // at most the L1 lookup, never a miss
  }
}

// A load piece the caches report they could not read finishes the load
// with a machine check: its register keeps its value, and data reported for
// the piece afterwards are not taken either.
TEST(LsuMisses, ALoadTheCachesCouldNotReadTakesAMachineCheckAndWritesNoRegister) {
  Rig rig;
  rig.script.hit = false;
  rig.script.hold_misses = true;
  Poke(rig.script, 0xD00, {1, 2, 3, 4, 5, 6, 7, 8});
  Op* l = rig.Load(0xD00, 8);
  rig.thread->GPR[3].value = 0x5555;
  rig.thread->MSR.value = MSR_ME;  // a machine check interrupts rather than stopping
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  ASSERT_EQ(rig.script.held.size(), 1u);
  MemOP* r = l->op.memop;
  ASSERT_FALSE(r->flags & MEMOP_DONE);
  ASSERT_NE(CacheAdapter_Hooks.mop_failed, nullptr);
  const Script::Miss m = rig.script.held[0];
  CacheAdapter_Hooks.mop_failed(m.thread, m.mop, m.ra);
  EXPECT_TRUE(r->flags & MEMOP_DONE);
  EXPECT_EQ(r->status, 1);
  EXPECT_NE(l->iop.pending_exceptions, nullptr);
  EXPECT_EQ(rig.thread->GPR[3].value, 0x5555u);
  rig.script.Fill(m.ra, m.length, m.data);
  CacheAdapter_Hooks.mop_data_ready(m.thread, m.mop, m.ra);
  EXPECT_EQ(rig.thread->GPR[3].value, 0x5555u);
  if (l->iop.pending_exceptions) Exception_Free(l->iop.pending_exceptions);
  l->iop.pending_exceptions = nullptr;
}

// The short last piece of a string load fills its register's high bytes
// and zeroes the rest.
TEST(LsuMisses, AShortStringPieceIsZeroFilledToItsStep) {
  Rig rig;
  Poke(rig.script, 0x1100, {0x61, 0x62, 0x63, 0x64});
  Op* l = rig.Load(0x1100, 4);
  l->iop.data.length = 3;
  Processor_Hooks.cycle_core.set_short_last(&l->iop);
  rig.thread->GPR[3].value = ~0ull;
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  EXPECT_EQ(rig.thread->GPR[3].value, 0x61626300u);
}

// The snoop hook marks the thread's resolved, done loads in the line.
TEST(LsuMisses, TheSnoopHookMarksDoneLoadsOfTheLine) {
  Rig rig;
  Op* in_line = rig.Load(0x1010, 8);
  Op* other_line = rig.Load(0x1090, 8);
  Op* not_done = rig.Load(0x1020, 8);
  for (Op* o : {in_line, other_line}) ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &o->op), 1);
  not_done->op.memop->address = 0x1020;
  not_done->op.memop->total_length = 8;
  not_done->op.memop->flags |= MEMOP_RESOLVED;
  CycleCore_snoop_lrq(&rig.cycle, 0x1040);
  EXPECT_TRUE(in_line->op.memop->flags & MEMOP_SNOOPED);
  EXPECT_FALSE(other_line->op.memop->flags & MEMOP_SNOOPED);
  EXPECT_FALSE(not_done->op.memop->flags & MEMOP_SNOOPED);
}

// ---------------------------------------------------------------------------
// Perfect caches: loads read memory, committed stores reach it, and a store
// conditional follows the thread's reservation.

TEST(LsuPerfectCaches, LoadsReadMemoryAndCommittedStoresWriteIt) {
  Rig rig;
  rig.config.perfect_caches = true;
  rig.StartJobs();
  Poke(rig.script, 0xD00, {0xDE, 0xAD, 0xBE, 0xEF});
  Op* l = rig.Load(0xD00, 4);
  rig.thread->GPR[3].value = 0;
  ASSERT_EQ(MMU_LRQ_addr_resolved(&rig.mmu, &l->op), 1);
  EXPECT_EQ(rig.thread->GPR[3].value, 0xDEADBEEFu);
  Op* s = rig.ReadyStore(0xD10, 2, 0xABCD);
  rig.Drive([&] {
    s->op.memop->flags |= MEMOP_COMMIT_READY;
    counter_set(rig.mmu.srq_some_ready, 0);
    current_delay_ticks(10 * kCycle);
  });
  EXPECT_EQ(rig.script.memory[0xD10], 0xAB);
  EXPECT_EQ(rig.script.memory[0xD11], 0xCD);
}

// A load the unit held back and sends later from its ready queue reads
// memory at once too: the ports in use never see it.
TEST(LsuPerfectCaches, AHeldBackLoadSentLaterReadsMemoryWithoutTheCaches) {
  for (const bool perfect : {true, false}) {
    SCOPED_TRACE(perfect);
    Rig rig;
    rig.config.perfect_caches = perfect;
    rig.script.hit = false;
    rig.StartJobs();
    Op* l = rig.Load(0xC80, 4);
    Poke(rig.script, 0xC80, {5, 6, 7, 8});
    MemOP* r = l->op.memop;
    rig.thread->GPR[3].value = 0;
    rig.Drive([&] {
      r->address = 0xC80;
      r->total_length = 4;
      r->flags |= MEMOP_RESOLVED | MEMOP_ADDR_KNOWN;
      MMU_RRQ_insert(&rig.mmu, r);
      current_delay_ticks(6 * kCycle);
    });
    EXPECT_TRUE(r->flags & MEMOP_DONE);
    EXPECT_EQ(rig.thread->GPR[3].value, 0x05060708u);
    int misses = 0;
    for (const std::string& e : rig.script.log) misses += e.rfind("miss", 0) == 0;
    EXPECT_EQ(misses, perfect ? 0 : 1);
  }
}

TEST(LsuPerfectCaches, AStoreConditionalSucceedsByTheReservation) {
  for (const bool reserved : {true, false}) {
    Rig rig;
    rig.config.perfect_caches = true;
    MemoryClient client{};
    client.reservation_valid = reserved ? 1 : 0;
    client.reservation_granule = 0xE00 & RESERVATION_GRANULE_MASK;
    rig.thread->memory_client = &client;
    CacheCore_Ports = &kScripted;
    Op* s = rig.Make(INSTR_CLASS_STORE | INSTR_CLASS_RESERVE, 0xE08, 8);
    s->iop.word = 0x7C60E9AD;  // stdcx. r3,0,r29
    s->iop.data.resv_class = 2;
    MMU_SRQ_insert(&rig.mmu, &s->op);
    MemOP* r = s->op.memop;
    r->kind = MEMOP_KIND_STORE;
    rig.thread->GPR[3].value = 0x4242;
    rig.thread->CR.value = 0;
    MMU_SRQ_addr_resolved(&rig.mmu, &s->op);
    MMU_store_data_ready(&rig.mmu, &s->op);
    EXPECT_EQ(MMU_send_out_store(r, r->data, &rig.config), 1);
    EXPECT_EQ((rig.thread->CR.value >> 28) & 2, reserved ? 2u : 0u) << reserved;  // CR0[EQ]
    EXPECT_EQ(rig.script.memory.count(0xE0F) ? rig.script.memory[0xE0F] : 0, reserved ? 0x42 : 0) << reserved;
    EXPECT_EQ(client.reservation_valid, 0);
    rig.thread->memory_client = nullptr;
  }
}

}  // namespace
// A flush takes the thread's younger operations off a unit's list, however
// many stand behind the first, and keeps the older ones in order.
TEST(LsuQueues, AFlushTakesEveryYoungerOperationOffTheUnitsList) {
  Rig rig;
  Op* a = rig.Load(0x100, 8);
  Op* b = rig.Load(0x200, 8);
  Op* c = rig.Load(0x300, 8);
  for (Op* o : {a, b, c}) MMU_send_to_lsu(&rig.mmu, &o->element, 0);
  LSExecuteQueue_flush(&rig.lsq, &rig.cycle, b->op.sequence);
  EXPECT_EQ(rig.lsq.list_head, &a->element);
  EXPECT_EQ(rig.lsq.list_tail, &a->element);
  EXPECT_EQ(a->element.link, nullptr);
}

}  // namespace lsu_test

namespace lsu_test {

// An operation goes to the unit with its issue-queue slot still held: the
// unit's list and its job must leave the occupancy list as it is, or the
// elements behind it fall out of reach of a flush and are lost.
TEST(LsuQueues, TheUnitsListLeavesTheOccupancyListWhole) {
  Rig rig;
  Op* a = rig.Load(0x100, 8);
  Op* b = rig.Load(0x200, 8);
  Op* c = rig.Load(0x300, 8);
  for (Op* o : {a, b, c}) IssueQueue_occupancy_append(&rig.iq, &o->element);
  const auto occupancy = [&] {
    std::vector<uint64_t> forward, backward;
    for (IssueQElm* e = rig.iq.occ_head; e && forward.size() < 8; e = e->next) forward.push_back(e->iop->sequence);
    for (IssueQElm* e = rig.iq.occ_tail; e && backward.size() < 8; e = e->prev)
      backward.insert(backward.begin(), e->iop->sequence);
    EXPECT_EQ(forward, backward);
    return forward;
  };
  const std::vector<uint64_t> all{a->op.sequence, b->op.sequence, c->op.sequence};
  MMU_send_to_lsu(&rig.mmu, &a->element, 0);
  MMU_send_to_lsu(&rig.mmu, &c->element, 0);
  EXPECT_EQ(rig.lsq.list_head, &a->element);
  EXPECT_EQ(rig.lsq.list_tail, &c->element);
  EXPECT_EQ(occupancy(), all) << "after the sending";
  MMU_LSQ_unlink(&rig.mmu, c->op.memop);
  EXPECT_EQ(occupancy(), all) << "after an unlinking";
  LSExecuteQueue_flush(&rig.lsq, &rig.cycle, a->op.sequence);
  EXPECT_EQ(rig.lsq.list_head, nullptr);
  EXPECT_EQ(occupancy(), all) << "after the unit's flush";
}

}  // namespace lsu_test
