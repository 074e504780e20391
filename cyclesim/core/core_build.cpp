// Building and freeing the units of one cycle-level core, and the queue
// operations that sit with the units' records.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/fast_malloc.h"
#include "common/utils/tracked_alloc.h"
#include "cyclesim/core/core_config.h"
#include "cyclesim/core/core_state.h"
#include "cyclesim/core/core_stats.h"
#include "cyclesim/core/front/core_fetch.h"
#include "cyclesim/core/front/core_fetch_stage.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/lsu/core_tlb.h"
#include "cyclesim/core/core_units.h"
#include "cyclesim/traces/vorbel_commands.h"
#include "cyclesim/core/core_pipeline.h"
#include "cyclesim/core/issue/core_select_hooks.h"

namespace {

// The elements an issue queue's pool has beyond its entries.
constexpr uint64_t kSpareElements = 20;

// A count of zero still allocates one element, so an array configured empty gets a valid pointer.
// Code that needs to know whether there are elements must test the count, not the pointer.
template <typename T>
T* Calloc(size_t n, const char* tag) {
  return static_cast<T*>(Tracked_Calloc(sizeof(T) * (n ? n : 1), sizeof(T), tag, __FILE__, __LINE__));
}
template <typename T>
T* Malloc(size_t n, const char* tag) {
  // Has the same zero-count rule as Calloc but does not ask for cleared memory, so whoever fills
  // the array must write an entry before reading it.
  return static_cast<T*>(Tracked_Malloc(sizeof(T) * (n ? n : 1), sizeof(T), tag, __FILE__, __LINE__));
}
void Free(void* p) {
  if (p) Tracked_Free(p, __FILE__, __LINE__);
}

// The in-order execute jobs of "in_order_pipeline" exist but run nothing
// (operations flow through the issue queues): each sleeps, frozen, and goes
// back to sleep when woken.
void IdleJob(void*) {
  tsim_job* self = tsim_current_job();
  for (;;) {
    // Freezing has to come before the wait on each pass, since the thaw that ended the last wait
    // would otherwise let the next one return at once.
    job_set_frozen(self, 1);
    job_wait_thawed(self);
  }
}

// Carries what the init functions share, so that each one takes a single argument for the machine,
// simulator and configuration. It lives only while the core is being built; nothing keeps a
// pointer to it.
struct Builder {
  GenericMachine* machine;
  tsim* sim;
  CycleCoreConfig* config;
  uint32_t unit;  // one core cycle

  // Creates a job and registers it with the machine. The priority argument counts only when
  // set_priority is true; the icache job passes false and keeps the priority job_new gives it.
  tsim_job* Job(const char* name, int32_t priority, void* argument, bool set_priority,
               void (*body)(void*)) const {
    tsim_job* job = job_new(sim, name, nullptr, body, argument);
    if (set_priority) job_set_priority(job, priority);
    Machine_RegisterJob(machine, job);
    return job;
  }
  // A start value of 0 skips counter_set and relies on the state of a new counter. In the queue
  // counters made here, 0 means that the named condition holds: "not-full" starts at 0 and
  // "not-empty" at 1 for an empty queue.
  tsim_counter* Counter(const char* name, int32_t value) const {
    tsim_counter* c = counter_new(sim, name);
    if (value) counter_set(c, value);
    return c;
  }
};

// Takes the pointer by reference and clears it, so a job that was never made, or was already
// deleted, is passed over.
void DeleteJob(tsim_job*& job) {
  if (job) job_delete(job);
  job = nullptr;
}
void DeleteCounter(tsim_counter*& counter) {
  if (counter) counter_delete_force(counter);
  counter = nullptr;
}

// A configured thread count of 0 is treated as 1, which keeps the divisions and the per-thread
// arrays below from working with zero. Init and destroy both size per-thread arrays through this
// function, so they agree on the length.
uint32_t Threads(const CycleCoreConfig* c) { return c->num_threads ? c->num_threads : 1; }

// ---------------------------------------------------------------------------
// Fetch units.

void IFetchBuffer_init(const Builder& b, IFetchBuffer* f, IFetchUnit* u, uint16_t index) {
  const CycleCoreConfig* c = b.config;
  // Widths are in bytes and an instruction word is 4 bytes, so a 32-byte fetch gives 8 words per
  // line and a 16-byte entry gives 4 words.
  const uint32_t per_line = c->ifetch_width / 4u;
  const uint32_t per_entry = c->ifb_width / 4u;
  const uint32_t e = IFetchBuffer_ring_size(c);
  f->index = index;
  f->ring_size = static_cast<uint16_t>(e);
  // Usable as an index mask because IFetchBuffer_ring_size returns a power of two. A ring size of
  // any other kind would make masked indexes skip entries.
  f->ring_mask = static_cast<uint16_t>(e - 1);
  f->uc_pa = ~0ull;
  f->line = Calloc<uint32_t>(per_line, "Inst");
  f->ring = Calloc<IFBEntry>(e, "IFBEntry");
  // Decoded records and raw words are laid out alike: the ring's entries first, then one fetch
  // line's worth of slots. With 8 words per line, 4 per entry and 8 entries that is 8 + 32 = 40
  // slots; entry k starts at 4k and slots 32 to 39 lie past the ring.
  const uint32_t slots = per_line + e * per_entry;
  f->decoded = Calloc<DecodedInst>(slots, "DecodedInst");
  f->words = Calloc<uint32_t>(slots, "Inst");
  for (uint32_t k = 0; k < e; ++k) {
    f->ring[k].insts = f->decoded + k * per_entry;
    f->ring[k].words = f->words + k * per_entry;
  }
  // Both counters belong to the fetch unit and are shared by its buffers. They must exist before
  // this runs, and the buffer only borrows them.
  f->not_full = u->ifbs_not_full;
  f->not_empty = u->ifbs_not_empty;
}

// The ring's entries point into decoded and words, so those two blocks are freed once here and not
// per entry. Clearing the record also drops the borrowed counters without deleting them;
// IFetchUnit_destroy does that.
void IFetchBuffer_free(IFetchBuffer* f) {
  Free(f->line);
  Free(f->decoded);
  Free(f->words);
  Free(f->ring);
  *f = IFetchBuffer{};
}

void IFetchUnit_init(const Builder& b, CycleCoreState* core, IFetchUnit* u, uint32_t i) {
  const CycleCoreConfig* c = b.config;
  const uint32_t t = Threads(c), f = c->num_ifus ? c->num_ifus : 1;
  // Threads are dealt out in runs of equal length, at least one per unit. With 4 threads and 2
  // units, each serves 2 and unit 1 starts at thread 2.
  const uint32_t served = t / f ? t / f : 1;
  const uint32_t first = i * t / f;
  // A unit whose first thread lies past the core's threads gets null. The address is taken here,
  // so core->threads and num_threads must be set before the core is built.
  u->first_thread = first < core->num_threads ? &core->threads[first] : nullptr;
  u->icache = Calloc<IFU_ICInfo>(1, "IFU_ICInfo");
  u->icache->config = b.config;
  u->icache->job = b.Job("ifu_icache", 0, u->icache, false, IFU_icache_run);
  // Covers the thread numbers of this unit only when the number served is a power of two: 4
  // threads give mask 3.
  u->thread_mask = static_cast<uint16_t>(served - 1);
  u->fetch_slots = static_cast<uint16_t>(c->ifetch_bubble_stealable ? served : 1);
  u->num_buffers = u->num_biqs = static_cast<uint16_t>(served);
  u->not_all_stalled = b.Counter("ifu-not-all-stalled", 0);
  const int32_t stall = c->dispatch_can_stall ? 1 : 0;
  // Starts below zero by the number of buffers, raised by one if dispatch can stall. Two served
  // threads give -2, or -1 with the stall option; ifbs_not_empty then starts at 0 or 1 by the same
  // option.
  u->ifbs_not_full = b.Counter("ifbs-not-full", stall - static_cast<int32_t>(served));
  u->ifbs_not_empty = b.Counter("ifbs-not-empty", stall);
  u->ifu = b.Job("IFU", CORE_PRIO_IFU, u, true, VORBEL_ADVANCE);
  u->idu = b.Job("IDU", CORE_PRIO_IDU, u, true, IDU_run);
  u->buffers = Calloc<IFetchBuffer>(served, "IFetchBuffer");
  // Runs after the two shared counters are made, because each buffer copies their pointers.
  for (uint32_t k = 0; k < served; ++k) IFetchBuffer_init(b, &u->buffers[k], u, static_cast<uint16_t>(k));
  u->biqs = Calloc<BIQInfo>(served, "BIQInfo");
  for (uint32_t k = 0; k < served; ++k) {
    BIQ_init(&u->biqs[k], c, b.sim);
    u->biqs[k].index = static_cast<uint8_t>(k);
  }
  // One thread needs no choice. Two threads use the random pick unless round robin is configured,
  // and three or more use round robin whatever that option says.
  u->pick = served == 1 ? IFU_pick_only_thread
            : served == 2 && !c->ifetch_round_robin ? IFU_pick_random_of_two
                                                    : IFU_pick_round_robin;
  u->decode.thread_mask = served - 1;
  u->decode.first_thread = u->first_thread;
  u->decode.candidates = Calloc<CycleThreadState*>(served, "CycleThreadState *");
}

// ---------------------------------------------------------------------------
// Dispatch queues, completion tables, issue queues.

void DispatchQueue_init(const Builder& b, CycleCoreState* core, InstDispatchQ* q, uint32_t d) {
  CycleCoreConfig* c = b.config;
  // Issue queues are split evenly in index order. With 6 issue queues and 2 dispatch queues k is
  // 3, so dispatch queue 1 feeds issue queues 3, 4 and 5.
  const uint32_t k = c->num_ddqs ? c->num_iqs / c->num_ddqs : 0;
  q->config = c;
  q->index = static_cast<uint16_t>(d);
  q->capacity = c->dispatch_buffers;
  q->num_iqs = static_cast<uint16_t>(k);
  // The mask is gathered from the configuration because the issue queues themselves are
  // initialised later. The second bound keeps the scan inside the configured queues.
  for (uint32_t n = d * k; n < d * k + k && n < c->num_iqs; ++n) q->op_mask |= c->iqs[n].op_mask;
  q->not_full = b.Counter("dq-not-full", 0);
  q->not_empty = b.Counter("dq-not-empty", 1);
  q->job = b.Job("inst-dq", CORE_PRIO_DISPATCH, q, true,
                 DispatchQueue_whole_groups(c) ? DispatchQueue_group_job : DispatchQueue_job);
  q->gcts_not_full = b.Counter("gcts-not-full", 0);
  // Only an address is taken, so the array must be allocated by now but its records need not be
  // filled in.
  q->first_iq = d * k < c->num_iqs ? &core->iqs[d * k] : nullptr;
  // A map per dispatch queue takes precedence. Without one, all dispatch queues share the first
  // slot map; with neither, iq_map stays null from the cleared allocation.
  if (c->ddq_iq_maps) q->iq_map = c->ddq_iq_maps[d].entry;
  else if (c->slot_iq_maps) q->iq_map = c->slot_iq_maps[0].entry;
  if (c->in_order_pipeline) {
    const uint32_t t = Threads(c);
    // One queue per thread, with thread left null until CycleCore_attach_thread fills it in. The
    // array exists only for the in-order pipeline, and DispatchQueue_destroy tests the pointer for
    // that reason.
    q->ieqs = Calloc<IOPipeExecuteQ>(t, "IOPipeExecuteQ");
    for (uint32_t n = 0; n < t; ++n) {
      q->ieqs[n].full = b.Counter("ieq-full", 0);
      q->ieqs[n].empty = b.Counter("ieq-empty", 0);
      q->ieqs[n].job = b.Job("ieq", CORE_PRIO_IEQ, &q->ieqs[n], true, IdleJob);
    }
  }
}

void DispatchQueue_destroy(InstDispatchQ* q) {
  if (q->ieqs) {
    // The count is worked out again from the configuration, so num_threads must not change between
    // building and freeing.
    for (uint32_t n = 0; n < Threads(q->config); ++n) {
      DeleteCounter(q->ieqs[n].full);
      DeleteCounter(q->ieqs[n].empty);
      DeleteJob(q->ieqs[n].job);
    }
    Free(q->ieqs);
    q->ieqs = nullptr;
  }
  DeleteJob(q->job);
  DeleteCounter(q->not_full);
  DeleteCounter(q->not_empty);
  DeleteCounter(q->gcts_not_full);
}

void GCT_init(const Builder& b, CycleCoreState* core, GCT* g, uint32_t index) {
  g->config = b.config;
  g->index = index;
  // With shared entries, tables after the first borrow table 0's pool. Table 0 must therefore be
  // initialised first, which the ascending loop in CycleCore_build_core ensures.
  if (index > 0 && b.config->gcts_share_entries) {
    g->pool = core->gcts[0].pool;
  } else {
    g->pool = Calloc<ResPool>(1, "ResPool");
    g->pool->capacity = b.config->gct_size;
    g->pool->counter = b.Counter("gct", 0);
  }
  g->head_completed = b.Counter("gct-head-completed", 1);
  g->commit = b.Job("commit", CORE_PRIO_COMMIT, g, true, GCT_remove);
}

void GCT_destroy(GCT* g) {
  DeleteJob(g->commit);
  DeleteCounter(g->head_completed);
  // Repeats the test from GCT_init to tell owner from borrower. Table 0 is destroyed first and
  // frees the shared pool; the later tables must not look inside it, and merely drop their
  // pointers.
  const bool shared = g->index > 0 && g->config->gcts_share_entries;
  if (!shared && g->pool) {
    DeleteCounter(g->pool->counter);
    Free(g->pool);
  }
  g->pool = nullptr;
}

void IssueQueue_init(const Builder& b, CycleCoreState* core, InstIssueQ* q, uint32_t n) {
  CycleCoreConfig* c = b.config;
  const ConfigIQInfo& info = c->iqs[n];
  q->config = c;
  q->stages = info.stages;
  q->index = static_cast<uint8_t>(n);
  q->eo_split = info.eo_split ? 1 : 0;
  q->not_full = b.Counter("iq-not-full", 0);
  if (q->eo_split) {
    // A split queue gives half its entries to each side: size 20 becomes 10 and 10, and the second
    // side gets its own not-full counter. Unsplit, both capacities hold the full size and
    // not_full_odd stays null.
    q->capacity[0] = q->capacity[1] = static_cast<uint16_t>(info.size / 2);
    q->not_full_odd = b.Counter("iq-not-full", 0);
  } else {
    q->capacity[0] = q->capacity[1] = static_cast<uint16_t>(info.size);
  }
  q->core = core;
  // All ones stands for "no pass yet", since 0 could be a real tick.
  q->last_pass = ~0ull;
  q->wake_job = b.Job("iq-wake", CORE_PRIO_IQ_WAKE, q, true, IssueQueue_wake_job);
  q->readyq_free = b.Counter("iq-readyq-free", 1);
  // The in-order PPU pick (the chip's, through Core_Select_Hooks) issues
  // from port 0 alone: a queue of several ports (the load/store lanes of the
  // configured profile sit on port 1) needs the select job, which serves
  // every port.
  if (q->capacity[0] > 1 && info.num_ports <= 1 && Core_Select_Hooks.inorder_select)
    q->select_job = b.Job("inst-viq", CORE_PRIO_SELECT, q, true, Core_Select_Hooks.inorder_select);
  else
    q->select_job = b.Job("inst-select", CORE_PRIO_SELECT, q, true, IssueQueue_select_job);
  q->num_ports = static_cast<uint8_t>(info.num_ports);
  q->ports = Calloc<IssueQPort>(info.num_ports, "IssueQPort");
  for (uint32_t p = 0; p < info.num_ports; ++p) {
    IssueQPort& port = q->ports[p];
    const ConfigIQPort& cp = info.ports[p];
    // Lanes are counted first so that the pointer array can be sized; the second loop over the
    // same units then fills exactly that many places.
    for (uint32_t k = 0; k < cp.num_units; ++k) port.num_lanes = static_cast<uint16_t>(port.num_lanes + c->units[cp.units[k]].num_lanes);
    port.lanes = Calloc<InstExecuteQ*>(port.num_lanes, "InstExecuteQ *");
    uint32_t at = 0;
    for (uint32_t k = 0; k < cp.num_units; ++k) {
      const ConfigFUInfo& fu = c->units[cp.units[k]];
      for (uint32_t l = 0; l < fu.num_lanes; ++l) {
        // The execute queues are not initialised yet at this point, so only their addresses are
        // used and the operation mask is read from the lane configuration. Reading op_mask from
        // the queue here would give zero.
        port.lanes[at++] = &core->eqs[fu.first_lane + l];
        port.op_mask |= c->lanes[fu.first_lane + l].op_mask;
      }
    }
  }
  // An element stays taken from issue to write-back. The pool's spare
  // elements cover short lanes; a lane that holds more operations between
  // issue and write-back than that (a branch a cycle down a long lane:
  // its issue stages or its execution and write-back stages) adds one
  // element for each cycle it holds, up to the operations the groups in
  // flight can hold, each with its store-data element.
  const uint64_t in_flight = uint64_t{CycleCore_group_pool_size(c)} * (c->insts_per_group ? c->insts_per_group : 1) * 2;
  uint32_t held_on_lanes = 0;
  for (uint32_t p = 0; p < info.num_ports; ++p)
    for (uint32_t k = 0; k < info.ports[p].num_units; ++k) {
      const ConfigFUInfo& fu = c->units[info.ports[p].units[k]];
      for (uint32_t l = 0; l < fu.num_lanes; ++l) {
        const ConfigLaneInfo& lane = c->lanes[fu.first_lane + l];
        const uint64_t stages = std::max<uint64_t>(uint64_t{lane.ex_stages} + lane.wb_stages,
                                                   uint64_t{lane.is_stages} + lane.rf_stages);
        // Converts stages to whole cycles and counts the issuing cycle too. At one unit per cycle,
        // a lane with 24 execution and 2 write-back stages holds 27, which is over the spare count
        // and adds 27 elements; a lane of 5 stages holds 6 and adds none. The running total is
        // capped at in_flight, and the sum is done in 64 bits so that very long lanes cannot wrap
        // it.
        const uint64_t held = stages / (b.unit ? b.unit : 1) + 1;
        if (held > kSpareElements) held_on_lanes = static_cast<uint32_t>(std::min<uint64_t>(held_on_lanes + held, in_flight));
      }
    }
  q->num_elements = IssueQueue_element_count(info.size, Threads(c)) + held_on_lanes;
  q->elements = Calloc<IssueQElm>(q->num_elements, "IssueQElm");
  // Threads all elements into the free list in index order, with null at the end, and gives each a
  // pointer back to its queue.
  for (uint32_t e = 0; e < q->num_elements; ++e) {
    q->elements[e].queue = q;
    q->elements[e].next = e + 1 < q->num_elements ? &q->elements[e + 1] : nullptr;
  }
  q->free_list = q->elements;
  // Has a place for every element of the pool, so its length must follow num_elements if the pool
  // size changes.
  q->bypass = Calloc<IssueQElm*>(q->num_elements, "IssueQElm *");
}

void IssueQueue_destroy(InstIssueQ* q) {
  DeleteCounter(q->not_full);
  DeleteCounter(q->not_full_odd);
  DeleteJob(q->wake_job);
  DeleteJob(q->select_job);
  DeleteCounter(q->readyq_free);
  // Frees just the arrays of lane pointers; the execute queues they point to belong to the core.
  // This has to come before the ports array is freed, as the pointers are stored in it.
  for (uint32_t p = 0; p < q->num_ports; ++p) Free(q->ports[p].lanes);
  Free(q->ports);
  Free(q->elements);
  Free(q->bypass);
  q->bypass = nullptr;
  q->ports = nullptr;
  q->elements = nullptr;
  q->free_list = nullptr;
}

// ---------------------------------------------------------------------------
// Execute queues.

void ExecuteQueue_init(const Builder& b, CycleCoreState* core, InstExecuteQ* q, FunctionUnit* fu, uint32_t lane,
                       uint16_t kind) {
  const CycleCoreConfig* c = b.config;
  const ConfigLaneInfo& l = c->lanes[lane];
  const uint32_t u = b.unit;
  q->config = b.config;
  q->core = core;
  q->unit = fu;
  q->is_stages = l.is_stages;
  q->rf_stages = l.rf_stages;
  q->ex_stages = l.ex_stages;
  q->wb_stages = l.wb_stages;
  // Distance from issue to the start of execution: the issue and register stages plus one cycle.
  q->issue_offset = l.is_stages + l.rf_stages + u;
  q->iq_reuse_delay = l.iq_reuse_delay;
  q->op_mask = l.op_mask;
  q->lane = static_cast<uint16_t>(lane);
  // Means that no load/store queue is tied to this lane. LSExecuteQ_init overwrites it, so it must
  // run after this function.
  q->ls_index = 0xFFFF;
  q->unit_kind = kind;
  q->iq_reuse_at_wb = static_cast<uint8_t>(l.iq_reuse_at_wb ? 1 : 0);
  // On a load/store lane this queue models one cycle of execution, and the LSExecuteQ takes the
  // remaining stages. If reuse counts from write-back, the cycles moved away are added to the
  // delay so the entry is not released early: with unit 1, delay 2 and 4 execution stages, the
  // delay becomes 2 + 4 - 1 = 5.
  if (kind == UNIT_LSU) {
    q->ex_stages = u;
    if (q->iq_reuse_at_wb) {
      const uint64_t d = uint64_t{l.iq_reuse_delay} + l.ex_stages;
      q->iq_reuse_delay = d > u ? static_cast<uint32_t>(d - u) : 0;
    }
  }
  // Without a separate release ring, one ring covers the whole way from issue to execution.
  // Otherwise the way is split in two. With unit 1, 2 issue stages and 3 register stages, the
  // single ring is 6 long; split, the ring is 3 and rf_depth is 3, again 6 in total.
  if (c->no_rfq) {
    q->ring_length = (l.rf_stages + l.is_stages) / u + 1;
  } else {
    q->ring_length = l.rf_stages / u;
    q->rf_depth = static_cast<uint8_t>((q->issue_offset - l.rf_stages) / u);
    const uint32_t slots = RoundUp_Pow2(q->rf_depth);
    q->release_ring = Calloc<IssueQElm*>(slots, "IssueQElm *");
    q->release_mask = slots - 1;
    q->release_used = b.Counter("iq-is-used", 1);
    q->release_job = b.Job("inst-eq", CORE_PRIO_EQ_RELEASE, q, true, ExecuteQueue_rf_job);
  }
  // Rounding up lets positions wrap with a mask. A length of 3 gets 4 slots and mask 3, while
  // ring_length keeps the true delay.
  const uint32_t slots = RoundUp_Pow2(q->ring_length);
  q->ring = Calloc<IssueQElm*>(slots, "IssueQElm *");
  q->ring_mask = slots - 1;
  q->ring_used = b.Counter("iq-is-used", 1);
  q->ring_job = b.Job("inst-eq", CORE_PRIO_EQ_RING, q, true, ExecuteQueue_ex_job);
  // ExecuteQueue_insert reads idle to decide whether it must schedule complete_job, so a new queue
  // has to start idle or its first operation would not schedule the job.
  q->idle = 1;
  q->semantic_done = 1;
  q->not_empty = b.Counter("iq-not-empty", 1);
  q->complete_job = b.Job("inst-eq", CORE_PRIO_EQ_COMPLETE, q, true, ExecuteQueue_wb_job);
}

void ExecuteQueue_destroy(InstExecuteQ* q) {
  DeleteJob(q->complete_job);
  DeleteJob(q->ring_job);
  DeleteCounter(q->not_empty);
  DeleteCounter(q->ring_used);
  Free(q->ring);
  q->ring = nullptr;
  // The release ring's presence tells whether the release job and counter were made, so it is
  // freed and cleared last.
  if (q->release_ring) {
    DeleteJob(q->release_job);
    DeleteCounter(q->release_used);
    Free(q->release_ring);
    q->release_ring = nullptr;
  }
}

void LSExecuteQ_init(const Builder& b, LSExecuteQ* q, InstExecuteQ* eq, uint32_t index) {
  const CycleCoreConfig* c = b.config;
  // Uses the lane number stored by ExecuteQueue_init, so the execute queue must be initialised
  // first.
  const ConfigLaneInfo& l = c->lanes[eq->lane];
  q->config = b.config;
  q->is_stages = l.is_stages;
  q->rf_stages = l.rf_stages;
  // A lane of no execution stages takes none here either (the difference
  // would wrap, and a store on it would wait for ever).
  q->ex_stages = l.ex_stages > b.unit ? l.ex_stages - b.unit : 0;
  q->wb_stages = l.wb_stages;
  q->issue_offset = l.is_stages + l.rf_stages + 1;
  q->iq_reuse_delay = l.iq_reuse_delay;
  q->ls_index = index;
  q->index_a = q->index_b = 0xFF;
  // Points into the record itself, so an LSExecuteQ must stay where it was initialised; a copied
  // or moved record would still refer to the old list head.
  q->list = &q->list_head;
  q->not_empty = b.Counter("lsq-not-empty", 1);
  q->reject_reason = -1;
  q->job = b.Job("lsq", CORE_PRIO_LSQ, q, true, MMU_lsq_job);
  eq->ls_index = static_cast<uint16_t>(index);
  // Both queues share one handoff field, stored in the execute queue. Without the option the
  // pointer stays null. The MMU pointer is not set here; CycleCore_build_core fills it in once the
  // MMUs exist.
  if (c->lsu_has_agen) {
    eq->handoff = 0;
    q->handoff = &eq->handoff;
  }
}

void LSExecuteQ_destroy(LSExecuteQ* q) {
  DeleteJob(q->job);
  DeleteCounter(q->not_empty);
}

// ---------------------------------------------------------------------------
// MMUs.

void MMU_LRQ_init(const Builder& b, MMU* m) {
  const CycleCoreConfig* c = b.config;
  m->ready = Calloc<RRQ>(Threads(c), "RRQ");
  m->lrq_not_full = b.Counter("lrq-not-full", 0);
  m->lrq_some_ready = b.Counter("lrq-some-ready", 1);
  m->lrq_job = b.Job("LRQ", CORE_PRIO_REORDER, m, true, MMU_LRQ_job);
  m->threads = static_cast<uint16_t>(Threads(c));
  m->lrq_vsize = c->lrq_vsize;
  m->lrq_rsize = c->lrq_rsize;
  const uint32_t ring = MMU_forward_ring_size(c->lrq_rsize);
  // Works as a mask only while MMU_forward_ring_size returns a power of two.
  m->tagged_mask = static_cast<uint16_t>(ring - 1);
  m->tagged = Malloc<TaggedMOP>(ring, "TaggedMOP");
  m->lrq_sf_job = b.Job("LRQ-SF", CORE_PRIO_REORDER2, m, true, MMU_LRQ_SF_job);
}

void MMU_SRQ_init(const Builder& b, MMU* m) {
  const CycleCoreConfig* c = b.config;
  m->srq_not_full = b.Counter("srq-not-full", 0);
  m->srq_some_ready = b.Counter("srq-some-ready", 1);
  m->srq_job = b.Job("SRQ", CORE_PRIO_REORDER, m, true, MMU_SRQ_commit_job);
  m->srq_drain_job = b.Job("SRQ", CORE_PRIO_REORDER2, m, true, MMU_SRQ_drain_job);
  m->srq_vsize = c->srq_vsize;
  m->srq_rsize = c->srq_rsize;
}

void MMU_init(const Builder& b, CycleCoreState* core, MMU* m) {
  const CycleCoreConfig* c = b.config;
  m->config = b.config;
  m->core = core;
  // Copies the core's TLB and load/store queue pointers, so both must be in place before any MMU
  // is initialised.
  m->tlb = core->tlb;
  m->lsqs = core->lsqs;
  m->lrq_pass_tick = m->srq_pass_tick = ~0ull;
  MMU_LRQ_init(b, m);
  MMU_SRQ_init(b, m);
  // Both reorder queues draw their records from one free list, sized for the two virtual sizes
  // together: 32 and 40 give 72 records. When both are 0 the list is left null, although the
  // allocation still returns one element.
  const uint32_t n = static_cast<uint32_t>(c->srq_vsize) + c->lrq_vsize;
  m->memops = Calloc<MemOP>(n, "MemOP");
  for (uint32_t k = 0; k + 1 < n; ++k) m->memops[k].next = &m->memops[k + 1];
  m->free_memops = n ? m->memops : nullptr;
}

void MMU_destroy(MMU* m) {
  // Records are freed as one block, wherever they are linked at the time. The operations they
  // refer to are not freed here; CycleCore_free_operations handles those.
  Free(m->memops);
  m->memops = m->free_memops = nullptr;
  DeleteJob(m->lrq_job);
  DeleteJob(m->lrq_sf_job);
  DeleteCounter(m->lrq_not_full);
  DeleteCounter(m->lrq_some_ready);
  Free(m->ready);
  m->ready = nullptr;
  DeleteJob(m->srq_job);
  DeleteJob(m->srq_drain_job);
  DeleteCounter(m->srq_not_full);
  DeleteCounter(m->srq_some_ready);
  Free(m->tagged);
  m->tagged = nullptr;
}

// ---------------------------------------------------------------------------
// The releaser, the group pool.

void IQRelease_init(const Builder& b, IQRelease* r) {
  r->head = r->tail = nullptr;
  // The entry pool is made before the job that is handed this releaser, and IQRelease_destroy
  // removes them in the same order.
  r->pool = FastMalloc_New("IQRelease", sizeof(IQReleaseEntry), 32, 32);
  r->job = b.Job("IQRelease", CORE_PRIO_IQ_RELEASE, r, true, IQRelease_job);
  r->config = b.config;
}

void IQRelease_destroy(IQRelease* r) {
  if (r->pool) FastMalloc_Delete(r->pool);
  r->pool = nullptr;
  DeleteJob(r->job);
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t RoundUp_Pow2(uint32_t x) {
  // Returns 1 for 0 and 1, 8 for 5, and 8 for 8. The bound in the loop stops the shift at the top
  // bit; without it p would wrap to 0 and the loop would never end for larger inputs, which get
  // 0x80000000.
  if (x <= 1) return 1;
  uint32_t p = 1;
  while (p < x && p < 0x80000000u) p <<= 1;
  return p;
}

// Counts the groups that can exist at once: those in dispatch, plus one, for each thread, and
// those in the completion tables. With 4 buffers, 2 dispatch queues, 1 group per cycle, 2 threads
// and two tables of 20, that is (8 + 1) * 2 + 40 = 58. Shared tables have one pool between them
// and count once, giving 38. IssueQueue_init also uses this as the basis of its cap, so a change
// here affects both.
uint32_t CycleCore_group_pool_size(const CycleCoreConfig* c) {
  const uint32_t g = c->gcts_share_entries ? 1 : c->num_gcts;
  return (static_cast<uint32_t>(c->dispatch_buffers) * c->num_ddqs * c->groups_per_cycle + 1) * Threads(c) +
         static_cast<uint32_t>(c->gct_size) * g;
}

// Allows two elements per entry, kSpareElements more and one per thread: size 20 with 2 threads
// gives 30 * 2 + 2 = 62. The 10 here and kSpareElements must be changed together.
uint32_t IssueQueue_element_count(uint32_t size, uint32_t threads) { return (size + 10) * 2 + threads; }

// Adds the entries one fetch fills to the configured entries, takes one off and rounds up. With 6
// entries and a 32-byte fetch into 16-byte entries, wanted is 8 and the ring is 8; with 8 entries,
// wanted is 10 and the ring is 16. A zero entry width adds nothing instead of dividing by zero.
uint32_t IFetchBuffer_ring_size(const CycleCoreConfig* c) {
  const uint32_t per_fetch = c->ifb_width ? c->ifetch_width / c->ifb_width : 0;
  const uint32_t wanted = c->ifb_entries + per_fetch;
  return RoundUp_Pow2(wanted > 1 ? wanted - 1 : 1);
}

void FunctionUnit_init(FunctionUnit* unit, uint32_t index, CycleCoreConfig* config) {
  unit->word0 = 0;
  unit->word1 = 15;
  unit->index = index;
  unit->config = config;
}

void FunctionUnit_destroy(FunctionUnit*) {}

void IFetchUnit_destroy(IFetchUnit* u) {
  // IFetchUnit_init leaves this null, so it is freed only if fetch created it. Its contents go
  // first, then the record.
  if (u->fetch_state) {
    FetchJobState_free(u->fetch_state);
    Free(u->fetch_state);
    u->fetch_state = nullptr;
  }
  ICache_miss_queue_free(u->icache);
  u->icache = nullptr;
  DeleteJob(u->ifu);
  DeleteJob(u->idu);
  DeleteCounter(u->not_all_stalled);
  DeleteCounter(u->ifbs_not_full);
  DeleteCounter(u->ifbs_not_empty);
  // The buffers and queues release their own storage before the arrays that hold them are freed
  // below.
  for (uint32_t k = 0; k < u->num_buffers && u->buffers; ++k) IFetchBuffer_free(&u->buffers[k]);
  for (uint32_t k = 0; k < u->num_biqs && u->biqs; ++k) BIQ_free(&u->biqs[k]);
  Free(u->buffers);
  Free(u->biqs);
  Free(u->decode.candidates);
  u->buffers = nullptr;
  u->biqs = nullptr;
  u->decode.candidates = nullptr;
}

// Allocates the main unit arrays first, then initialises the units, because they keep pointers
// into one another's arrays. The order of the later steps matters: execute queues before
// load/store queues, and load/store queues and TLB before the MMUs. The caller must have set up
// the core's threads.
void CycleCore_build_core(GenericMachine* machine, ProcessorState* processor, CycleCoreState* core,
                          CycleCoreConfig* c) {
  // A time scale of 0 is taken as 1, since unit is used as a divisor when the execute queues are
  // sized.
  Builder b{machine, Machine_GetProcessorTsim(machine, processor), c,
            c->td_scaling ? c->td_scaling : 1};
  core->config = c;
  core->sim = b.sim;
  core->trace_input = machine && Vorbel_mode_on(machine) ? 1 : 0;
  core->top_priority = c->hw_adjust_priority ? 0 : 6;
  core->num_fus = c->num_units;
  core->num_eqs = c->num_lanes;
  core->num_lsqs = c->num_ls_lanes;
  core->gcts = Calloc<GCT>(c->num_gcts, "GCT");
  core->ifus = Calloc<IFetchUnit>(c->num_ifus, "IFetchUnit");
  core->ddqs = Calloc<InstDispatchQ>(c->num_ddqs, "InstDispatchQ");
  core->iqs = Calloc<InstIssueQ>(c->num_iqs, "InstIssueQ");
  core->fus = Calloc<FunctionUnit>(c->num_units, "FunctionUnit");
  core->eqs = Calloc<InstExecuteQ>(c->num_lanes, "InstExecuteQ");
  core->mmus = Calloc<MMU>(c->num_mmus, "MMU");

  // Fetch units, dispatch queues and issue queues come before the lanes they lead to, which works
  // because they read the configuration and take addresses without reading the later units'
  // records.
  for (uint32_t i = 0; i < c->num_ifus; ++i) IFetchUnit_init(b, core, &core->ifus[i], i);
  for (uint32_t i = 0; i < c->num_ddqs; ++i) DispatchQueue_init(b, core, &core->ddqs[i], i);
  for (uint32_t i = 0; i < c->num_gcts; ++i) GCT_init(b, core, &core->gcts[i], i);
  for (uint32_t i = 0; i < c->num_iqs; ++i) IssueQueue_init(b, core, &core->iqs[i], i);
  for (uint32_t i = 0; i < c->num_units; ++i) {
    FunctionUnit* fu = &core->fus[i];
    FunctionUnit_init(fu, i, c);
    const ConfigFUInfo& info = c->units[i];
    // A unit's lanes are consecutive in core->eqs from first_lane, the same numbering that the
    // issue ports used for their lane pointers.
    for (uint32_t l = 0; l < info.num_lanes; ++l)
      ExecuteQueue_init(b, core, &core->eqs[info.first_lane + l], fu, info.first_lane + l, info.unit_type);
  }
  core->lsqs = Calloc<LSExecuteQ>(c->num_ls_lanes, "LSExecuteQ");
  if (c->num_ls_lanes && c->unit_count[UNIT_LSU]) {
    // Load/store queue k is paired with the k-th lane counted from the first lane of the first
    // load/store unit, so those lanes must be numbered in one run. The second bound stops the
    // pairing at the last configured lane.
    const uint32_t first = c->units[c->unit_first[UNIT_LSU]].first_lane;
    for (uint32_t k = 0; k < c->num_ls_lanes && first + k < c->num_lanes; ++k)
      LSExecuteQ_init(b, &core->lsqs[k], &core->eqs[first + k], k);
  }
  core->tlb = TlbManager_create(machine, processor, c);
  for (uint32_t i = 0; i < c->num_mmus; ++i) MMU_init(b, core, &core->mmus[i]);
  // All load/store queues start on MMU 0, however many MMUs are configured.
  for (uint32_t k = 0; c->num_mmus && k < core->num_lsqs && core->lsqs; ++k) core->lsqs[k].mmu = &core->mmus[0];
  IQRelease_init(b, &core->iq_release);
  const uint32_t groups = CycleCore_group_pool_size(c);
  core->num_groups = groups;
  core->group_pool = Calloc<InstGroup>(groups, "InstGroup");
  // Links the pool into a free list; the last group's next stays null from the cleared allocation.
  // Writing the test as k + 1 < groups avoids the wrap that groups - 1 would give for zero.
  for (uint32_t k = 0; k + 1 < groups; ++k) core->group_pool[k].next = &core->group_pool[k + 1];
  core->free_groups = core->group_pool;
  core->shl_table = c->shl_table_size ? Calloc<SHLTable>(c->shl_table_size, "SHLTable") : nullptr;
}

// Gathers all operation records first and frees them afterwards, since the lists run through the
// records and freeing during the walk would read freed memory. Call it before
// CycleCore_destroy_core, which frees the queues and groups this walk starts from and does not
// free the operations.
void CycleCore_free_operations(CycleCoreState* core) {
  if (!core) return;
  // Each record once, in the order found; a record the pool did not
  // allocate (CORE_IOP_POOL_RECORD) is left to its owner.
  std::unordered_set<CoreIOP*> seen;
  // The set rejects duplicates, and the vector keeps the order of discovery, so records are freed
  // in an order that does not depend on hashing.
  std::vector<CoreIOP*> ops;
  const auto take = [&](CoreIOP* op) {
    if (op && seen.insert(op).second) ops.push_back(op);
  };
  const auto take_groups = [&](InstGroup* g) {
    for (; g; g = g->next)
      for (CoreIOP* x = g->first; x; x = x->group_next) {
        take(x);
        // The group ends at its last operation even if group_next leads on, so the link of the
        // last record is not followed.
        if (x == g->last) break;
      }
  };
  const CycleCoreConfig* c = core->config;
  for (uint32_t i = 0; c && i < c->num_ddqs && core->ddqs; ++i) take_groups(core->ddqs[i].head);
  for (uint32_t i = 0; c && i < c->num_gcts && core->gcts; ++i) take_groups(core->gcts[i].head);
  for (uint32_t i = 0; c && i < c->num_mmus && core->mmus; ++i)
    for (MemOP* m : {core->mmus[i].lrq_head, core->mmus[i].srq_head})
      for (; m; m = m->next)
        if (m->flags & MEMOP_OWNS_IOP) take(m->iop);
  for (uint32_t k = 0; k < core->num_threads && core->threads; ++k)
    for (CoreIOP*& op : core->threads[k].decode_slots) {
      // The slot is taken by reference so that it can be cleared, leaving the thread no pointer to
      // a record about to be freed.
      take(op);
      op = nullptr;
    }
  for (CoreIOP* op = core->free_iops; op; op = op->next) take(op);
  core->free_iops = nullptr;
  // A descriptor a thread keeps for its stalled fetch or decode is the
  // thread's to free.
  // The operation of a decode stalled on an illegal word is in no queue:
  // its record goes here, its descriptor with the thread.
  std::unordered_set<IOPDesc*> freed;
  for (uint32_t k = 0; k < core->num_threads && core->threads; ++k)
    if (IOPDesc* x = core->threads[k].stalled_iop) {
      // Entering the descriptor in freed before the main loop makes that loop skip it, so the
      // thread still holds a valid one afterwards.
      freed.insert(x);
      if (CoreIOP* op = CoreIOP_of(x); op && op->iop == x && (op->flags & CORE_IOP_ALLOCATED)) {
        // The descriptor outlives its record here, so its link back must be cut before the record
        // is freed.
        x->cycle_record = nullptr;
        take(op);
      }
    }
  for (CoreIOP* op : ops) {
    if (!(op->flags & CORE_IOP_POOL_RECORD)) continue;
    // Clears the memory record's link back, provided it still points to this operation, so that it
    // does not refer to freed storage.
    if (op->memop && op->memop->iop == op) op->memop->iop = nullptr;
    // Two records may name the same descriptor; the insert succeeds only the first time, so it is
    // freed once.
    if (IOPDesc* r = op->iop; r && freed.insert(r).second) {
      if (r->cycle_record == op) r->cycle_record = nullptr;
      IOPDesc_Free(r);
    }
    Free(op);
  }
  // The groups still point to freed operations, so the queue heads are cleared to keep later walks
  // from reaching them.
  for (uint32_t i = 0; c && i < c->num_ddqs && core->ddqs; ++i) core->ddqs[i].head = core->ddqs[i].tail = nullptr;
  for (uint32_t i = 0; c && i < c->num_gcts && core->gcts; ++i) core->gcts[i].head = core->gcts[i].tail = nullptr;
}

// Takes down what CycleCore_build_core made: first what each unit owns, then the arrays. It does
// nothing without a core or a configuration, and the core record itself is not freed. The pointers
// to the arrays are cleared, so the guards in the loops hold if it is called again.
void CycleCore_destroy_core(ProcessorState* processor, CycleCoreConfig* c) {
  auto* core = processor ? static_cast<CycleCoreState*>(processor->cycle_core) : nullptr;
  if (!core || !c) return;
  Free(core->shl_table);
  core->shl_table = nullptr;
  for (uint32_t i = 0; i < c->num_gcts && core->gcts; ++i) GCT_destroy(&core->gcts[i]);
  for (uint32_t i = 0; i < c->num_ifus && core->ifus; ++i) IFetchUnit_destroy(&core->ifus[i]);
  for (uint32_t i = 0; i < c->num_ddqs && core->ddqs; ++i) DispatchQueue_destroy(&core->ddqs[i]);
  for (uint32_t i = 0; i < c->num_iqs && core->iqs; ++i) IssueQueue_destroy(&core->iqs[i]);
  for (uint32_t i = 0; i < core->num_fus && core->fus; ++i) FunctionUnit_destroy(&core->fus[i]);
  for (uint32_t i = 0; i < core->num_eqs && core->eqs; ++i) ExecuteQueue_destroy(&core->eqs[i]);
  for (uint32_t i = 0; i < core->num_lsqs && core->lsqs; ++i) LSExecuteQ_destroy(&core->lsqs[i]);
  for (uint32_t i = 0; i < c->num_mmus && core->mmus; ++i) MMU_destroy(&core->mmus[i]);
  Free(core->lsqs);
  IQRelease_destroy(&core->iq_release);
  TlbManager_destroy(processor);
  Free(core->group_pool);
  Free(core->ifus);
  Free(core->ddqs);
  Free(core->iqs);
  Free(core->eqs);
  Free(core->fus);
  Free(core->mmus);
  Free(core->gcts);
  core->lsqs = nullptr;
  core->group_pool = core->free_groups = nullptr;
  core->ifus = nullptr;
  core->ddqs = nullptr;
  core->iqs = nullptr;
  core->eqs = nullptr;
  core->fus = nullptr;
  core->mmus = nullptr;
  core->gcts = nullptr;
}

// Ties a thread to its units by index and needs the core already built. Call it once per thread;
// without a configuration or completion tables it returns and leaves the thread unattached.
void CycleCore_attach_thread(CycleCoreState* core, CycleThreadState* t, uint32_t index) {
  const CycleCoreConfig* c = core->config;
  if (!c || !core->gcts) return;
  const uint32_t threads = Threads(c);
  const auto unit = [&](uint32_t n) -> uint32_t {
    // Maps threads to units in equal runs. With 4 threads and 2 units, per is 2 and thread 3 gets
    // unit 1. More units than threads makes per 0, and that case, like a result past the last
    // unit, falls back to unit 0.
    const uint32_t per = n ? threads / n : 0;
    const uint32_t u = per ? index / per : 0;
    return n && u < n ? u : 0;
  };
  t->gct = c->num_gcts ? &core->gcts[unit(c->num_gcts)] : nullptr;
  t->ifu = c->num_ifus ? &core->ifus[unit(c->num_ifus)] : nullptr;
  if (t->ifu) {
    // Within its fetch unit the thread's place is its index modulo the buffers: with 2 buffers,
    // thread 3 uses buffer 1.
    t->ifb = &t->ifu->buffers[index % t->ifu->num_buffers];
    t->biq = &t->ifu->biqs[index % t->ifu->num_biqs];
  }
  t->ddq = c->num_ddqs ? &core->ddqs[unit(c->num_ddqs)] : nullptr;
  if (t->gct) t->gct->ddq = t->ddq;
  t->iqs = core->iqs;
  t->mmu = c->num_mmus ? &core->mmus[unit(c->num_mmus)] : nullptr;
  if (c->in_order_pipeline)
    for (uint32_t d = 0; d < c->num_ddqs; ++d)
      if (core->ddqs[d].ieqs && index < threads) core->ddqs[d].ieqs[index].thread = t;
}

// ---------------------------------------------------------------------------
// Reorder-queue reservations.

namespace {

int Reserve(tsim_counter* not_full, uint16_t& reserved, uint16_t used, uint16_t size, CoreIOP* op) {
  // Entries reserved but not yet used count as taken, so operations on their way cannot be
  // promised the same place. The sum is made in 32 bits so that two 16-bit counts cannot wrap.
  if (static_cast<uint32_t>(reserved) + used < size) {
    ++reserved;
    return 1;
  }
  // While this job is blocked the operation's record may be given to another operation. A changed
  // sequence reveals that, and 0 is returned with nothing reserved, so the caller must stop using
  // the operation.
  const uint64_t sequence = op->sequence;
  counter_block(not_full);
  if (op->sequence != sequence) return 0;
  ++reserved;
  return 1;
}

int WaitRoom(tsim_counter* not_full, const uint16_t& used, uint16_t size, CoreIOP* op) {
  const uint64_t sequence = op->sequence;
  // Goes on only when at least four entries are free: with size 32, 28 used passes and 29 waits.
  // The used count is a reference, so each wake reads the current value and may wait again.
  // Nothing is reserved here.
  while (static_cast<uint32_t>(used) + 3 >= size) {
    counter_block(not_full);
    if (op->sequence != sequence) return 0;
  }
  return 1;
}

}  // namespace

int MMU_LRQ_reserve(MMU* m, CoreIOP* op) { return Reserve(m->lrq_not_full, m->lrq_reserved, m->lrq_vused, m->lrq_vsize, op); }
int MMU_SRQ_reserve(MMU* m, CoreIOP* op) { return Reserve(m->srq_not_full, m->srq_reserved, m->srq_vused, m->srq_vsize, op); }
int MMU_LRQ_wait_room(MMU* m, CoreIOP* op) { return WaitRoom(m->lrq_not_full, m->lrq_vused, m->lrq_vsize, op); }
int MMU_SRQ_wait_room(MMU* m, CoreIOP* op) { return WaitRoom(m->srq_not_full, m->srq_vused, m->srq_vsize, op); }

// ---------------------------------------------------------------------------
// Execute-queue insertion.

void ExecuteQueue_insert(InstExecuteQ* q, CoreIOP* op, uint64_t t) {
  op->exec_queue = q;
  const uint64_t unit = q->config && q->config->td_scaling ? q->config->td_scaling : 1;
  // In-order completion moves an operation past the current tail: with the tail at 100 and unit 1,
  // a request for 98 or 100 becomes 101. Such an operation then takes the append path below.
  if (q->config && q->config->in_order_complete && q->tail && q->tail->complete_time >= t)
    t = q->tail->complete_time + unit;
  op->complete_time = t;
  op->next = nullptr;
  if (!q->head) {
    q->head = q->tail = op;
    // An idle job has to be scheduled for the first operation; one that is not idle is left to its
    // current schedule, and just the counter is opened.
    if (q->idle) job_schedule_at(q->complete_job, t);
    counter_set(q->not_empty, 0);
    return;
  }
  // The head is unchanged, so the time already set for the job still holds and neither it nor the
  // counter is touched.
  if (t >= q->tail->complete_time) {
    q->tail->next = op;
    q->tail = op;
    return;
  }
  if (t >= q->head->complete_time) {
    // Stops after the last operation that completes no later than t. For times 10, 20, 20, 30 and
    // t = 20, the new one goes after the second 20. The tail completes later than t, so it never
    // has to move.
    CoreIOP* at = q->head;
    while (at->next && at->next->complete_time <= t) at = at->next;
    op->next = at->next;
    at->next = op;
    return;
  }
  CoreIOP* old = q->head;
  op->next = old;
  q->head = op;
  // The new operation now completes before the old head. The job is moved to the earlier time if
  // it is idle or the old head has rename slots; otherwise its schedule stays as it is.
  const bool renamed = old->iop && old->iop->rename_slots;
  if (!q->idle && !renamed) {
    counter_set(q->not_empty, 0);
    return;
  }
  job_schedule_at(q->complete_job, t);
  counter_set(q->not_empty, 0);
}

// ---------------------------------------------------------------------------
// The issue-queue releaser.

void Releaser_insert(IQRelease* r, IQReleaseEntry* e) {
  // The main list holds one node per release time, in rising order, linked by prev and next.
  // Further entries for the same time hang from that node by chain and keep null prev and next, so
  // a walk of the main list does not see them.
  e->chain = nullptr;
  e->prev = e->next = nullptr;
  if (!r->head) {
    r->head = r->tail = e;
    return;
  }
  // Strictly later only: an entry equal to the tail must fall through and join the tail's chain,
  // or one time would have two nodes.
  if (e->time > r->tail->time) {
    e->prev = r->tail;
    r->tail->next = e;
    r->tail = e;
    return;
  }
  if (e->time < r->head->time) {
    e->next = r->head;
    r->head->prev = e;
    r->head = e;
    return;
  }
  // The head is no later than e, so the walk always stops on a node. If that node is not an exact
  // match it lies before the tail, which is why at->next can be used below without a test.
  IQReleaseEntry* at = r->tail;
  while (at && at->time > e->time) at = at->prev;
  if (at && at->time == e->time) {
    IQReleaseEntry* last = at;
    while (last->chain) last = last->chain;
    last->chain = e;
    return;
  }
  // at->time < e->time < at->next->time
  e->prev = at;
  e->next = at->next;
  at->next->prev = e;
  at->next = e;
}

void IQRelease_adjust_on_issue(CycleCoreState* core, CoreIOP* op, InstExecuteQ* q, uint64_t t) {
  const uint64_t u = core->config && core->config->td_scaling ? core->config->td_scaling : 1;
  // Counts calls that have a thread bucket, whether or not a release is adjusted afterwards.
  if (op && op->thread && op->thread->bucket) ++op->thread->bucket->c.iq_reuse_fp;
  const bool high = q->lane > 3;
  // Looks one cycle back for lanes above 3 and two cycles back for the others. With unit 1 and t =
  // 50, lane 4 looks for a release at 49 and lane 1 for one at 48.
  const uint64_t back = high ? u : 2 * u;
  // Times are unsigned, so a t smaller than the step back would wrap to a huge value.
  if (t < back) return;
  const uint64_t want = t - back;
  IQReleaseEntry* node = core->iq_release.head;
  while (node && node->time != want) node = node->next;
  if (!node) return;
  for (IQReleaseEntry* e = node; e; e = e->chain) {
    const InstExecuteQ* own = e->iop ? e->iop->exec_queue : nullptr;
    if (!own) continue;
    // A high lane matches entries of lanes 4 and 5, a low one those of lanes 0 to 2. An entry on
    // lane 3 matches neither.
    const bool match = high ? (own->lane == 4 || own->lane == 5) : own->lane < 3;
    if (!match) continue;
    // The delay is set on the node at the head of the chain, not on the entry that matched, so it
    // applies to the release time as a whole. Several matches write the same value, but each adds
    // one to the statistic.
    node->delay = high ? 4 * u : 5 * u;
    if (op && op->thread && op->thread->bucket) ++op->thread->bucket->c.iq_reuse_adjusts;
  }
}
