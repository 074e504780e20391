// Gates, pgates, gate boxes, valves and latches, and the clocked mode shared
// with storages, facilities and ports.
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_clocked.h"
#include "common/tsim/src/tsim_internal.h"

// ---------------------------------------------------------------------------
// The clocked mode

namespace {

// Every job has one grant proxy: the per-job data of this module.
struct GrantProxy {
  // Owned by the job, and queued only while a grant is pending. One entry per job means one
  // pending grant per job.
  jobq_entry entry;
  tsim_grant_check check;
  void* object;
  jobq* queue;
};

void* grant_init(tsim_module*, void* owner, void* data) {
  auto* job = static_cast<tsim_job*>(owner);
  auto* proxy = static_cast<GrantProxy*>(data);
  // The base priority is just a start value; tsim_grant_schedule replaces it with that of the
  // waiting entry.
  jobq_proxy_init(&proxy->entry, job->sim, job, job->base_priority);
  proxy->check = nullptr;
  proxy->object = nullptr;
  proxy->queue = nullptr;
  return proxy;
}

// At the job's end its grant proxy leaves the ready queue.
void grant_fini(tsim_module*, void*, void* data) {
  auto* proxy = static_cast<GrantProxy*>(data);
  if (proxy->entry.queue) jobq_unlink(&proxy->entry);
}

tsim_module grant_module = {-1, 0, nullptr, nullptr, sizeof(GrantProxy), grant_init, grant_fini};

// The grant: when the object's first waiter is still the proxy's job and the
// check takes a unit for it, the waiter leaves the queue and is resumed.
jobq_entry* grant_fire(jobq_entry* entry, void* argument) {
  auto* proxy = static_cast<GrantProxy*>(argument);
  jobq_entry* first = proxy->queue ? proxy->queue->head : nullptr;
  // The queue may have changed since the grant was scheduled, for example when the job left it or
  // another moved ahead. This must come before the check, which takes a unit as a side effect.
  if (!first || first->job != entry->owner) return nullptr;
  if (!proxy->check(proxy->object)) return nullptr;
  jobq_unlink(first);
  return first;
}

int gate_grant(void* object) {
  auto* gate = static_cast<tsim_gate*>(object);
  // Decided when the grant fires, not when it was scheduled, as the last unit may have gone in
  // between.
  if (gate->in_use >= gate->capacity) return 0;
  gate->in_use++;
  return 1;
}

}  // namespace

// Origin and multiplier both zero switch the clocked mode off. The origin is converted to ticks
// here, so 3 on a clock of scale 10 is stored as 30, while the multiplier stays in clock units and
// is scaled in clock_next_time.
void clock_set(tsim_clocking* object, const time_domain* clock, uint64_t origin, uint64_t multiplier) {
  if (origin == 0 && multiplier == 0) {
    object->clocked = 0;
    return;
  }
  object->clocked = 1;
  object->multiplier = multiplier;
  object->clock = clock;
  object->origin = clock ? origin * clock->scale : origin;
}

// Gives the first clock edge at or after now. With origin 30, multiplier 2 and scale 10 the step
// is 20: at time 45, k is (15 + 19) / 20 = 1 and the edge is 50. At time 50 the result is 50
// again, so an edge counts as its own next one.
uint64_t clock_next_time(const tsim_clocking* object) {
  tsim* sim = tsim_active();
  const uint64_t t = sim ? sim->now : TSIM_NEVER;
  if (!object->clocked || t == TSIM_NEVER) return t;
  if (object->origin >= t) return object->origin;
  const uint64_t step = object->multiplier * (object->clock ? object->clock->scale : 1);
  // A multiplier of zero with a nonzero origin means no grid: after the origin, every moment will
  // do. The test also guards the division.
  if (step == 0) return t;
  const uint64_t k = (t - object->origin + step - 1) / step;
  return object->origin + k * step;
}

// Arranges a grant for the first waiter alone. Others get their turn when they reach the head and
// this is called again, as gate_enter_clocked does after resuming.
void tsim_grant_schedule(jobq* queue, tsim_grant_check check, void* object, uint64_t time) {
  jobq_entry* first = queue->head;
  if (!first || !first->job || time == TSIM_NEVER) return;
  auto* proxy = static_cast<GrantProxy*>(module_job_data(&grant_module, first->job));
  if (!proxy) return;
  // The same grant is already pending, so it keeps its place in the ready queue.
  if (proxy->entry.queue && proxy->entry.time == time && proxy->object == object) return;
  // A grant pending for another time or object is withdrawn, since the job's single proxy is about
  // to be reused.
  if (proxy->entry.queue) jobq_unlink(&proxy->entry);
  // The grant competes at that time with the priority of the waiter it serves.
  proxy->entry.priority = first->priority;
  proxy->check = check;
  proxy->object = object;
  proxy->queue = queue;
  job_proxy_schedule(&proxy->entry, grant_fire, proxy, time);
}

// ---------------------------------------------------------------------------
// Gates

void gate_init(tsim_gate* gate, tsim* sim, uint32_t capacity) {
  jobq_proxy_init(&gate->header, sim, gate, TSIM_PRIORITY_GATE);
  // A gate starts unclocked; clock_set turns the mode on afterwards.
  gate->clock = {};
  gate->sim = sim;
  gate->capacity = capacity;
  gate->nominal_capacity = capacity;
  gate->in_use = 0;
  // Counts jobs that own a unit but have not yet run on from gate entry. Each increment is matched
  // by a decrement in the entering job.
  gate->handed_over = 0;
  jobq_init(&gate->queue, "gate queue", 0);
}

tsim_gate* gate_new(tsim* sim, uint32_t capacity) {
  auto* gate = static_cast<tsim_gate*>(tsim_alloc(sim, sizeof(tsim_gate), __FILE__, __LINE__));
  if (!gate) {
    tsim_error("can't allocate gate");
    return nullptr;
  }
  gate_init(gate, sim, capacity);
  return gate;
}

namespace {

// The turns of gate_enter and gate_leave that wait, yield or wake waiters,
// out of line: the common turns end in the callers (tsim_gate.h).
__attribute__((noinline)) void gate_enter_clocked(tsim_gate* gate, tsim_job* job) {
  // The job queues even if a unit is free, because in clocked mode units are given out by the
  // grant, which also raises the in-use count.
  job_enqueue(job, &gate->queue, TSIM_JOB_BLOCKED, 0);
  const uint64_t t = clock_next_time(&gate->clock);
  // If the gate is full and the edge lies ahead, no grant is set up here: gate_leave_slow does
  // that when a unit comes back. At an edge falling on the current time it is scheduled even for a
  // full gate, and gate_grant then decides.
  if (t == gate->sim->now || gate->in_use < gate->capacity) tsim_grant_schedule(&gate->queue, gate_grant, gate, t);
  dispatch(job->sim);
  // This job has left the queue, so the next waiter is now first. With two free units and two
  // waiters, the second can be granted on the same edge.
  tsim_grant_schedule(&gate->queue, gate_grant, gate, clock_next_time(&gate->clock));
}

// Units handed to waiters that have not resumed: they go first.
__attribute__((noinline)) void gate_enter_behind_handed(tsim_gate* gate) {
  // The unit is already counted as in use. Raising the count during the yield makes jobs that
  // enter meanwhile yield too, which keeps them behind this one.
  gate->handed_over++;
  current_yield();
  gate->handed_over--;
}

__attribute__((noinline)) void gate_enter_wait(tsim_gate* gate, tsim_job* job) {
  // The leaving side has already accounted for the unit and raised the handed-over count, so only
  // the latter is settled after the wait.
  tsim_wait_in(job, &gate->queue, 0);
  gate->handed_over--;
}

// The capacity was changed while units were in use: waiters are let in up
// to the nominal capacity again.
__attribute__((noinline)) void gate_leave_restore(tsim_gate* gate) {
  // Example: one unit in use, maximum raised from 1 to 3, four jobs waiting. The leave drops in
  // use to 0, the loop lets three jobs in and the fourth waits on. If the maximum was lowered from
  // 3 to 1 with three in use, the first leave drops in use to 2 and lets nobody in.
  gate->capacity = gate->nominal_capacity;
  if (gate->in_use > 0) gate->in_use--;
  while (gate->queue.head && gate->in_use < gate->capacity) {
    jobq_entry* e = jobq_pop(&gate->queue);
    gate->in_use++;
    gate->handed_over++;
    job_make_ready(e);
  }
}

}  // namespace

void gate_enter_slow(tsim_gate* gate) {
  tsim_job* job = tsim_need_current("gate_enter");
  if (!job) return;
  if (gate->clock.clocked) {
    gate_enter_clocked(gate, job);
    return;
  }
  // A free unit is taken at once, but while handed-over units are outstanding the job first lets
  // their owners run.
  if (gate->capacity > gate->in_use) {
    gate->in_use++;
    if (gate->handed_over > 0) gate_enter_behind_handed(gate);
    return;
  }
  gate_enter_wait(gate, job);
}

void gate_leave_slow(tsim_gate* gate) {
  if (gate->clock.clocked) {
    // No direct hand-over in clocked mode: the unit becomes free and the first waiter has to win
    // it at the next edge.
    if (gate->in_use > 0) gate->in_use--;
    tsim_grant_schedule(&gate->queue, gate_grant, gate, clock_next_time(&gate->clock));
    return;
  }
  // Holds while no capacity change is pending and the gate is not overfull. With capacity 2, both
  // units in use and one waiter, in use stays 2 throughout, so no newcomer can slip in before the
  // waiter resumes.
  if (gate->in_use <= gate->capacity && gate->capacity == gate->nominal_capacity) {
    if (jobq_entry* e = jobq_pop(&gate->queue)) {
      // The unit passes to the first waiter; in use stays the same.
      gate->handed_over++;
      job_make_ready(e);
    } else if (gate->in_use > 0) {
      gate->in_use--;
    }
    return;
  }
  gate_leave_restore(gate);
}

// Only the nominal value changes here. An unclocked gate adopts it in gate_leave_slow, and until
// then entering jobs are still measured against the old capacity.
void gate_set_max(tsim_gate* gate, uint32_t capacity) { gate->nominal_capacity = capacity; }

void gate_cleanup(tsim_gate* gate) {
  jobq_forget_all(&gate->queue);
  if (gate->header.queue) jobq_unlink(&gate->header);
  // With no capacity, gate_enter_slow finds no free unit in a gate that has been cleaned up.
  gate->capacity = 0;
}

void gate_delete(tsim_gate* gate) {
  if (!gate) return;
  gate_cleanup(gate);
  tsim_free(gate->sim, gate);
}

// ---------------------------------------------------------------------------
// Pgates

int pgate_init(tsim_pgate* pgate, tsim* sim, uint32_t capacity) {
  pgate->sim = sim;
  pgate->capacity = capacity;
  pgate->in_use = 0;
  jobq_init(&pgate->queue, "pgate", 1);
  return 1;
}

tsim_pgate* pgate_new(tsim* sim, uint32_t capacity) {
  auto* pgate = static_cast<tsim_pgate*>(tsim_alloc(sim, sizeof(tsim_pgate), __FILE__, __LINE__));
  if (!pgate) {
    tsim_error("can't allocate space for pgate");
    return nullptr;
  }
  pgate_init(pgate, sim, capacity);
  return pgate;
}

// The key matters only for a job that has to wait, where it is passed on to the queue. After the
// dispatch nothing is counted, because pgate_leave hands over its unit with in use unchanged.
void pgate_enter(tsim_pgate* pgate, uint32_t key) {
  if (pgate->in_use < pgate->capacity) {
    pgate->in_use++;
    return;
  }
  tsim_job* job = tsim_need_current("pgate_enter");
  if (!job) return;
  job_enqueue_keyed(job, &pgate->queue, TSIM_JOB_BLOCKED, 0, key);
  dispatch(job->sim);
}

int pgate_try_enter(tsim_pgate* pgate, uint32_t key) {
  if (pgate->in_use >= pgate->capacity) return 0;
  pgate->in_use++;
  return 1;
}

void pgate_leave(tsim_pgate* pgate) {
  // With a waiter present the unit changes hands; only without one does the count fall, and never
  // below zero.
  if (jobq_entry* e = jobq_pop(&pgate->queue)) job_make_ready(e);
  else if (pgate->in_use > 0) pgate->in_use--;
}

void pgate_cleanup(tsim_pgate* pgate) {
  // Waiting jobs at this point are reported as an error and then dropped from the queue.
  if (pgate->queue.head) {
    tsim_error("pgate has waiting jobs");
    jobq_forget_all(&pgate->queue);
  }
}

void pgate_delete(tsim_pgate* pgate) {
  if (!pgate) return;
  pgate_cleanup(pgate);
  tsim_free(pgate->sim, pgate);
}

// ---------------------------------------------------------------------------
// Gate boxes

namespace {

tsim_gate* gate_array(tsim* sim, int32_t n, uint32_t capacity) {
  // A box without gates is treated like a failed allocation, so the init functions of both box
  // kinds return 0 for it.
  if (n <= 0) return nullptr;
  auto* gates = static_cast<tsim_gate*>(tsim_alloc(sim, sizeof(tsim_gate) * static_cast<size_t>(n), __FILE__, __LINE__));
  if (!gates) return nullptr;
  for (int32_t i = 0; i < n; ++i) gate_init(&gates[i], sim, capacity);
  return gates;
}

void gate_array_free(tsim* sim, tsim_gate* gates, int32_t n) {
  if (!gates) return;
  for (int32_t i = 0; i < n; ++i) gate_cleanup(&gates[i]);
  if (!sim) {
    tsim_error("potential memory leak, can't free");
    return;
  }
  tsim_free(sim, gates);
}

}  // namespace

int gatebox_init(tsim_gatebox* box, tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t main_capacity) {
  box->sim = sim;
  box->n = n;
  box->gates = gate_array(sim, n, gate_capacity);
  // Set up even when the gate array failed, so the main gate is in a defined state whatever the
  // result.
  gate_init(&box->main, sim, main_capacity);
  return box->gates ? 1 : 0;
}

tsim_gatebox* gatebox_new(tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t main_capacity) {
  auto* box = static_cast<tsim_gatebox*>(tsim_alloc(sim, sizeof(tsim_gatebox), __FILE__, __LINE__));
  if (!box) {
    tsim_error("can't allocate gatebox");
    return nullptr;
  }
  if (!gatebox_init(box, sim, n, gate_capacity, main_capacity)) {
    tsim_free(sim, box);
    return nullptr;
  }
  return box;
}

void gatebox_enter(tsim_gatebox* box, int32_t i) {
  // The job's own gate comes first, so a job waiting there holds no unit of the main gate. In the
  // other order, jobs queued on one busy gate could use up the main capacity and block the rest.
  // The index is not checked and must lie in 0 to n - 1.
  gate_enter(&box->gates[i]);
  gate_enter(&box->main);
}

int gatebox_try_enter(tsim_gatebox* box, int32_t i) {
  if (!gate_try_enter(&box->gates[i])) return 0;
  if (!gate_try_enter(&box->main)) {
    // All or nothing: the unit already taken goes back if the main gate is full.
    gate_leave(&box->gates[i]);
    return 0;
  }
  return 1;
}

void gatebox_leave(tsim_gatebox* box, int32_t i) {
  // Units are returned in the reverse order of entry.
  gate_leave(&box->main);
  gate_leave(&box->gates[i]);
}

void gatebox_cleanup(tsim_gatebox* box) {
  gate_array_free(box->sim, box->gates, box->n);
  box->gates = nullptr;
  gate_cleanup(&box->main);
}

void gatebox_delete(tsim_gatebox* box) {
  if (!box) return;
  // Saved before the cleanup, as the box's storage is released through it.
  tsim* sim = box->sim;
  gatebox_cleanup(box);
  if (sim) tsim_free(sim, box);
}

int pgatebox_init(tsim_pgatebox* box, tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t pgate_capacity) {
  box->sim = sim;
  box->n = n;
  box->gates = gate_array(sim, n, gate_capacity);
  pgate_init(&box->pgate, sim, pgate_capacity);
  return box->gates ? 1 : 0;
}

tsim_pgatebox* pgatebox_new(tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t pgate_capacity) {
  auto* box = static_cast<tsim_pgatebox*>(tsim_alloc(sim, sizeof(tsim_pgatebox), __FILE__, __LINE__));
  if (!box) {
    tsim_error("can't allocate pgatebox");
    return nullptr;
  }
  if (!pgatebox_init(box, sim, n, gate_capacity, pgate_capacity)) {
    tsim_free(sim, box);
    return nullptr;
  }
  return box;
}

int pgatebox_try_enter(tsim_pgatebox* box, int32_t i, uint32_t key) {
  if (!gate_try_enter(&box->gates[i])) return 0;
  if (!pgate_try_enter(&box->pgate, key)) {
    // Same rollback as in gatebox_try_enter, with the pgate in the role of the main gate.
    gate_leave(&box->gates[i]);
    return 0;
  }
  return 1;
}

void pgatebox_cleanup(tsim_pgatebox* box) {
  gate_array_free(box->sim, box->gates, box->n);
  box->gates = nullptr;
  pgate_cleanup(&box->pgate);
}

void pgatebox_delete(tsim_pgatebox* box) {
  if (!box) return;
  tsim* sim = box->sim;
  pgatebox_cleanup(box);
  if (sim) tsim_free(sim, box);
}

// ---------------------------------------------------------------------------
// Valves and latches

void valve_init(tsim_valve* valve, tsim* sim) {
  valve->sim = sim;
  valve->gate = nullptr;
}

tsim_valve* valve_new(tsim* sim) {
  auto* valve = static_cast<tsim_valve*>(tsim_alloc(sim, sizeof(tsim_valve), __FILE__, __LINE__));
  if (!valve) {
    tsim_error("can't allocate valve");
    return nullptr;
  }
  valve_init(valve, sim);
  return valve;
}

void valve_switch(tsim_valve* valve, tsim_gate* gate) {
  // The valve already holds a unit of this gate; entering again would take a second one that
  // nobody returns.
  if (valve->gate == gate) return;
  tsim_gate* old = valve->gate;
  // The new gate is entered before the old one is left, so the job keeps its old unit while it
  // waits and briefly holds both. A null gate skips the entry and just gives up the old unit.
  if (gate) gate_enter(gate);
  if (old) gate_leave(old);
  valve->gate = gate;
}

int valve_try_switch(tsim_valve* valve, tsim_gate* gate) {
  if (valve->gate == gate) return 1;
  // On failure the valve still holds its old gate, as nothing has been released yet.
  if (gate && !gate_try_enter(gate)) return 0;
  if (valve->gate) gate_leave(valve->gate);
  valve->gate = gate;
  return 1;
}

void valve_release(tsim_valve* valve) {
  if (valve->gate) gate_leave(valve->gate);
  // Cleared so that a second release, or the cleanup after one, returns nothing twice.
  valve->gate = nullptr;
}

void valve_cleanup(tsim_valve* valve) { valve_release(valve); }

void valve_delete(tsim_valve* valve) {
  if (!valve) return;
  valve_cleanup(valve);
  tsim_free(valve->sim, valve);
}

void latch_init(tsim_latch* latch, tsim* sim, tsim_gate* gate) {
  latch->sim = sim;
  latch->gate = gate;
  latch->count = 0;
}

tsim_latch* latch_new(tsim* sim, tsim_gate* gate) {
  auto* latch = static_cast<tsim_latch*>(tsim_alloc(sim, sizeof(tsim_latch), __FILE__, __LINE__));
  if (!latch) {
    tsim_error("can't allocate latch");
    return nullptr;
  }
  latch_init(latch, sim, gate);
  return latch;
}

void latch_enter(tsim_latch* latch) {
  // Nested entries share one unit of the gate: three enters followed by three leaves take it once
  // and return it once.
  if (latch->count == 0) gate_enter(latch->gate);
  latch->count++;
}

int latch_try_enter(tsim_latch* latch) {
  // While the latch is already held this succeeds without asking the gate, even if the gate is
  // full.
  if (latch->count == 0 && !gate_try_enter(latch->gate)) return 0;
  latch->count++;
  return 1;
}

void latch_leave(tsim_latch* latch) {
  // A leave without a matching enter is ignored, so it cannot return a unit the latch does not
  // hold.
  if (latch->count <= 0) return;
  if (--latch->count == 0) gate_leave(latch->gate);
}

void latch_cleanup(tsim_latch* latch) {
  // Whatever the nesting depth, the latch holds a single unit, so one leave settles it.
  if (latch->count > 0 && latch->gate) gate_leave(latch->gate);
  latch->gate = nullptr;
  latch->count = 0;
}

void latch_delete(tsim_latch* latch) {
  if (!latch) return;
  latch_cleanup(latch);
  tsim_free(latch->sim, latch);
}
