// Kernel gates and mutual exclusion objects: gates (counting semaphores of a
// fixed capacity), keyed pgates, gate boxes, gate holders, multi-unit
// storages and facilities, single-holder servers and mutexes, fences,
// barriers and the arbiter.
#pragma once

#include "common/tsim/src/tsim.h"

struct Clock_Spec;
struct TimeDomainSet;

// A clock domain of a machine's domain set: its cycle is `scale` ticks of the
// set's common tick (common/processor/config/time_domain.h keeps the sets).
struct time_domain {
  char* name;            // own copy
  uint64_t scale;        // ticks per cycle
  uint64_t frequency;    // Hz at the last re-evaluation
  time_domain* next;
  TimeDomainSet* set;
  Clock_Spec* clock;     // not owned
};

// The clocked mode: grants happen only on the grid origin + k x step, the
// step being the multiplier times the clock's period (its ticks per cycle).
struct tsim_clocking {
  int32_t clocked;
  uint64_t origin;      // in ticks
  uint64_t multiplier;
  const time_domain* clock;
};
void clock_set(tsim_clocking* object, const time_domain* clock, uint64_t origin, uint64_t multiplier);
uint64_t clock_next_time(const tsim_clocking* object);
inline int clock_is_on(const tsim_clocking* object) { return object->clocked; }

struct tsim_gate {
  jobq_entry header;  // a JobProxy of priority 0x7ffffffa (the clocked mode's)
  tsim_clocking clock;
  tsim* sim;
  uint32_t capacity;
  uint32_t nominal_capacity;  // becomes the capacity at the next leave
  uint32_t in_use;
  int32_t handed_over;        // waiters handed a unit that have not resumed yet
  jobq queue;                 // "gate queue"
};

void gate_init(tsim_gate* gate, tsim* sim, uint32_t capacity);
tsim_gate* gate_new(tsim* sim, uint32_t capacity);
// The common turns end in the callers: entering an unclocked gate with a
// unit free and none handed to a waiter takes it, and leaving one that
// nobody waits for (its capacity unchanged) gives it back. The calls take
// every other turn.
void gate_enter_slow(tsim_gate* gate);
void gate_leave_slow(tsim_gate* gate);
// Takes a unit of an unclocked gate when one is free and none is handed to
// a waiter: 1; else 0, nothing taken.
inline int gate_try_enter(tsim_gate* gate) {
  if (gate->clock.clocked || gate->in_use >= gate->capacity || gate->handed_over > 0) return 0;
  gate->in_use++;
  return 1;
}
inline void gate_enter(tsim_gate* gate) {
  if (tsim_globals.current_job && gate_try_enter(gate)) return;
  gate_enter_slow(gate);
}
inline void gate_leave(tsim_gate* gate) {
  if (!gate->clock.clocked && !gate->queue.head && gate->in_use > 0 && gate->in_use <= gate->capacity &&
      gate->capacity == gate->nominal_capacity) {
    gate->in_use--;
    return;
  }
  gate_leave_slow(gate);
}
void gate_set_max(tsim_gate* gate, uint32_t capacity);
void gate_cleanup(tsim_gate* gate);
void gate_delete(tsim_gate* gate);

// Waiters served by key: larger keys first, equal keys in order of arrival.
struct tsim_pgate {
  tsim* sim;
  uint32_t capacity;
  uint32_t in_use;
  jobq queue;  // "pgate", keyed
};

int pgate_init(tsim_pgate* pgate, tsim* sim, uint32_t capacity);
tsim_pgate* pgate_new(tsim* sim, uint32_t capacity);
void pgate_enter(tsim_pgate* pgate, uint32_t key);
int pgate_try_enter(tsim_pgate* pgate, uint32_t key);
void pgate_leave(tsim_pgate* pgate);
void pgate_cleanup(tsim_pgate* pgate);
void pgate_delete(tsim_pgate* pgate);

struct tsim_gatebox {
  tsim* sim;
  int32_t n;
  tsim_gate* gates;
  tsim_gate main;
};

int gatebox_init(tsim_gatebox* box, tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t main_capacity);
tsim_gatebox* gatebox_new(tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t main_capacity);
void gatebox_enter(tsim_gatebox* box, int32_t i);
int gatebox_try_enter(tsim_gatebox* box, int32_t i);
void gatebox_leave(tsim_gatebox* box, int32_t i);
inline tsim_gate* gatebox_gate(tsim_gatebox* box, int32_t i) { return &box->gates[i]; }
inline tsim_gate* gatebox_main(tsim_gatebox* box) { return &box->main; }
void gatebox_cleanup(tsim_gatebox* box);
void gatebox_delete(tsim_gatebox* box);

struct tsim_pgatebox {
  tsim* sim;
  int32_t n;
  tsim_gate* gates;
  tsim_pgate pgate;
};

int pgatebox_init(tsim_pgatebox* box, tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t pgate_capacity);
tsim_pgatebox* pgatebox_new(tsim* sim, int32_t n, uint32_t gate_capacity, uint32_t pgate_capacity);
int pgatebox_try_enter(tsim_pgatebox* box, int32_t i, uint32_t key);
inline tsim_gate* pgatebox_gate(tsim_pgatebox* box, int32_t i) { return &box->gates[i]; }
inline tsim_pgate* pgatebox_main(tsim_pgatebox* box) { return &box->pgate; }
void pgatebox_cleanup(tsim_pgatebox* box);
void pgatebox_delete(tsim_pgatebox* box);

// Holds one gate at a time on a job's behalf.
struct tsim_valve {
  tsim* sim;
  tsim_gate* gate;
};

void valve_init(tsim_valve* valve, tsim* sim);
tsim_valve* valve_new(tsim* sim);
void valve_switch(tsim_valve* valve, tsim_gate* gate);
int valve_try_switch(tsim_valve* valve, tsim_gate* gate);
void valve_release(tsim_valve* valve);
void valve_cleanup(tsim_valve* valve);
void valve_delete(tsim_valve* valve);

// A re-entrant hold of a gate.
struct tsim_latch {
  tsim* sim;
  tsim_gate* gate;
  int32_t count;
};

void latch_init(tsim_latch* latch, tsim* sim, tsim_gate* gate);
tsim_latch* latch_new(tsim* sim, tsim_gate* gate);
void latch_enter(tsim_latch* latch);
int latch_try_enter(tsim_latch* latch);
void latch_leave(tsim_latch* latch);
void latch_cleanup(tsim_latch* latch);
void latch_delete(tsim_latch* latch);

// Units taken and given back in amounts (a job's storage request).
struct tsim_storage {
  jobq_entry header;
  tsim_clocking clock;
  tsim* sim;
  char* name;
  jobq queue;  // "storage queue"
  uint32_t available;
  uint32_t capacity;
};

void storage_init(tsim_storage* storage, tsim* sim, uint32_t units, const char* name);
tsim_storage* storage_new(tsim* sim, uint32_t units, const char* name);
int64_t storage_get(tsim_storage* storage, uint32_t units);
int64_t storage_timed_get(tsim_storage* storage, uint32_t units, uint64_t ticks, int32_t priority);
void storage_put(tsim_storage* storage, uint32_t units);
inline uint32_t storage_available(const tsim_storage* storage) { return storage->available; }
inline uint32_t storage_capacity(const tsim_storage* storage) { return storage->capacity; }
inline int storage_waiting(const tsim_storage* storage) { return jobq_length(&storage->queue); }
inline tsim_job* storage_next_waiter(const tsim_storage* storage, jobq_entry** cursor) {
  return jobq_next_job(&storage->queue, cursor);
}
void storage_cleanup(tsim_storage* storage);
void storage_delete(tsim_storage* storage);

constexpr uint32_t TSIM_FACILITY_NO_IDS = 0xffffffffu;
constexpr uint32_t TSIM_FACILITY_SLOT_FREE = 0xffffffffu;

// Servers that a job holds by id.
struct tsim_facility {
  jobq_entry header;
  tsim_clocking clock;
  tsim* sim;
  uint32_t* slots;  // free, or the holding job's id
  char* name;
  uint32_t servers; // TSIM_FACILITY_NO_IDS for a facility without server ids
  uint32_t free;
  uint32_t releases;
  jobq queue;       // "facility queue"
};

int facility_init(tsim_facility* facility, tsim* sim, uint32_t servers, const char* name);
tsim_facility* facility_new(tsim* sim, uint32_t servers, const char* name);
int64_t facility_enter(tsim_facility* facility);
int64_t facility_timed_enter(tsim_facility* facility, uint64_t ticks, int32_t priority);
int facility_leave(tsim_facility* facility);
int facility_leave_id(tsim_facility* facility, uint32_t id);
void facility_drop_ids(tsim_facility* facility);
inline int facility_waiting(const tsim_facility* facility) { return jobq_length(&facility->queue); }
inline uint32_t facility_in_use(const tsim_facility* facility) { return facility->servers - facility->free; }
inline uint32_t facility_servers(const tsim_facility* facility) { return facility->servers; }
inline uint32_t facility_releases(const tsim_facility* facility) { return facility->releases; }
inline const char* facility_name(const tsim_facility* facility) { return facility->name; }
void facility_cleanup(tsim_facility* facility);
void facility_delete(tsim_facility* facility);

struct tsim_server {
  tsim_waitable header;
  tsim* sim;
  int32_t busy;
  char* name;
  jobq queue;  // "server queue"
};

void server_init(tsim_server* server, tsim* sim, const char* name);
tsim_server* server_new(tsim* sim, const char* name);
void server_acquire(tsim_server* server);
int server_try_acquire(tsim_server* server);
int server_request(tsim_server* server, uint64_t ticks, int32_t priority);
void server_release(tsim_server* server);
void server_cleanup(tsim_server* server);
void server_delete(tsim_server* server);

// A named queue; the kernel offers no lock or unlock on it.
struct tsim_mutex {
  tsim* sim;
  int32_t word;
  char* name;
  jobq queue;  // "mutex queue"
};

void mutex_init(tsim_mutex* mutex, tsim* sim, const char* name);
tsim_mutex* mutex_new(tsim* sim, const char* name);
void mutex_cleanup(tsim_mutex* mutex);
void mutex_delete(tsim_mutex* mutex);

struct tsim_fence {
  tsim* sim;
  uint32_t generation;
  char* name;
  jobq queue;  // "fence queue"
};

void fence_init(tsim_fence* fence, tsim* sim, const char* name);
tsim_fence* fence_new(tsim* sim, const char* name);
inline uint32_t fence_generation(const tsim_fence* fence) { return fence->generation; }
void fence_wait(tsim_fence* fence, uint32_t generation);
void fence_advance(tsim_fence* fence);
void fence_cleanup(tsim_fence* fence);
void fence_delete(tsim_fence* fence);

// Opens once, when as many jobs as its count have arrived.
struct tsim_barrier {
  tsim* sim;
  uint32_t initial;
  uint32_t remaining;
  jobq queue;  // "bar queue"
};

void barrier_init(tsim_barrier* barrier, tsim* sim, uint32_t count);
tsim_barrier* barrier_new(tsim* sim, uint32_t count);
uint32_t barrier_signal(tsim_barrier* barrier);
void barrier_wait(tsim_barrier* barrier);
void barrier_drop(tsim_barrier* barrier);
void barrier_cleanup(tsim_barrier* barrier);
void barrier_delete(tsim_barrier* barrier);

// A job serving a fixed set of input slots.
struct tsim_arbiter;
typedef void (*tsim_arbiter_fn)(tsim_arbiter* arbiter, void* argument);
struct tsim_arbiter_input {
  int32_t busy;
  void* item;
};
struct tsim_arbiter {
  tsim* sim;
  tsim_arbiter_fn serve;
  int32_t n;
  void* argument;
  uint32_t pending;
  tsim_arbiter_input* inputs;
  tsim_job* job;
  jobq queue;  // "arbiter-queue"
  char* items;  // one block of n x item size bytes
};

int arbiter_init(tsim_arbiter* arbiter, tsim* sim, tsim_arbiter_fn serve, size_t item_size, int32_t n,
                 void* argument);
tsim_arbiter* arbiter_new(tsim* sim, tsim_arbiter_fn serve, size_t item_size, int32_t n, void* argument);
void* arbiter_send(tsim_arbiter* arbiter, int32_t i);
void* arbiter_index(tsim_arbiter* arbiter, int32_t i);
void arbiter_delete(tsim_arbiter* arbiter, int32_t i);
inline uint32_t arbiter_pending_count(const tsim_arbiter* arbiter) { return arbiter->pending; }
void arbiter_cleanup(tsim_arbiter* arbiter);
void arbiter_free(tsim_arbiter* arbiter);
