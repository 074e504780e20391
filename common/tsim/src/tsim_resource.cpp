// Storages and facilities (resources of several units), servers and
// mutexes (single holders), fences, barriers and the arbiter.
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_clocked.h"
#include "common/tsim/src/tsim_internal.h"

namespace {

// A timed wait queues with "satisfied" and adds a time-out; an untimed one
// queues with 0. The result is the wake value.
int64_t wait_units(tsim_job* job, jobq* queue, bool timed, uint64_t ticks, int32_t priority) {
  // The ticks and priority arguments are read for a timed wait alone, so untimed callers can pass
  // zeros.
  if (!timed) return static_cast<int64_t>(tsim_wait_in(job, queue, 0));
  job_enqueue(job, queue, TSIM_JOB_BLOCKED, static_cast<uint64_t>(TSIM_WAKE_SATISFIED));
  job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
  dispatch(job->sim);
  // Read after dispatch comes back, when the entry holds the value of whichever wake ended the
  // wait.
  return static_cast<int64_t>(job->entry.wake);
}

// A null name stays null, so code that prints a name has to allow for it, as facility_take_id
// does.
char* copy_name(tsim* sim, const char* name) { return name ? tsim_strdup(sim, name) : nullptr; }

// Takes the pointer by reference and clears the owner's field, so a second cleanup finds null and
// frees nothing.
void free_name(tsim* sim, char*& name) {
  if (name) tsim_free(sim, name);
  name = nullptr;
}

// ---------------------------------------------------------------------------
// Storages

int storage_grant(void* object) {
  // Decides for the head waiter alone and books its units when it returns 1; it neither unlinks
  // nor wakes the job. With 3 units available and a head that wants 5 it returns 0, even if the
  // next waiter wants just 1.
  auto* storage = static_cast<tsim_storage*>(object);
  jobq_entry* first = storage->queue.head;
  if (!first) return 0;
  const uint32_t request = first->job->storage_request;
  if (request > storage->available) return 0;
  storage->available -= request;
  return 1;
}

// A clocked storage sends every request through the queue and storage_grant, even when units are
// at hand. An unclocked one takes the units at once if it can and otherwise waits for storage_put
// to book them. The result is 0 for units taken at once, else the wake value; without a current
// job it is the time-out value.
int64_t storage_take(tsim_storage* storage, uint32_t units, bool timed, uint64_t ticks, int32_t priority,
                     const char* operation) {
  tsim_job* job = tsim_need_current(operation);
  if (!job) return TSIM_WAKE_TIMEOUT;
  // Must be set before the job is queued: storage_grant and storage_put read the wanted amount
  // from the waiting job.
  job->storage_request = units;
  if (storage->clock.clocked) {
    if (timed) {
      job_enqueue(job, &storage->queue, TSIM_JOB_BLOCKED, static_cast<uint64_t>(TSIM_WAKE_SATISFIED));
      job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority,
                      static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
    } else {
      job_enqueue(job, &storage->queue, TSIM_JOB_BLOCKED, 0);
    }
    // With nothing available and the clock's next time still ahead, no grant is scheduled here;
    // storage_put schedules one when units come back.
    const uint64_t t = clock_next_time(&storage->clock);
    if (t == storage->sim->now || storage->available > 0)
      tsim_grant_schedule(&storage->queue, storage_grant, storage, t);
    dispatch(job->sim);
    // A grant serves the head alone. Now that this job has left the queue, by grant or by
    // time-out, the next waiter needs a grant attempt of its own.
    tsim_grant_schedule(&storage->queue, storage_grant, storage, clock_next_time(&storage->clock));
    return static_cast<int64_t>(job->entry.wake);
  }
  jobq_entry* first = storage->queue.head;
  // A newcomer yields to a head whose priority number is greater than its own, but not to an equal
  // one. With 2 units available and a head of the same priority that wants 5, a request for 1 is
  // met at once and leaves 1.
  if (units <= storage->available && (!first || first->priority <= job->base_priority)) {
    storage->available -= units;
    return 0;
  }
  // No units are deducted after this wait: storage_put has already done so for a job it wakes.
  return wait_units(job, &storage->queue, timed, ticks, priority);
}

// ---------------------------------------------------------------------------
// Facilities

int facility_grant(void* object) {
  // Books one unit for the head waiter. The server id is not chosen here but in facility_take_id,
  // once the woken job runs.
  auto* facility = static_cast<tsim_facility*>(object);
  if (facility->free == 0) return 0;
  facility->free--;
  return 1;
}

// The id of the server just taken by the current job.
int64_t facility_take_id(tsim_facility* facility) {
  // Without ids there is no slot to claim, and the caller gets the number of units left after its
  // own was taken.
  if (facility->servers == TSIM_FACILITY_NO_IDS) return static_cast<int64_t>(facility->free);
  if (facility->slots && facility->servers > 0) {
    // The lowest free slot wins: with slots 0 and 2 of 3 held, the result is 1. The slot records
    // the job's id, by which facility_leave finds it again.
    for (uint32_t i = 0; i < facility->servers; ++i) {
      if (facility->slots[i] == TSIM_FACILITY_SLOT_FREE) {
        facility->slots[i] = static_cast<uint32_t>(current_job_id());
        return i;
      }
    }
  }
  tsim_error("Facility %s entered but no free server id.  Expect previous messages.",
             facility->name ? facility->name : "");
  return -1;
}

// Gives back one unit. The callers clear the slot first, because a woken job looks for a free one
// in facility_take_id.
void facility_release(tsim_facility* facility) {
  facility->releases++;
  if (facility->clock.clocked) {
    // In clocked mode the unit goes back to the count even if jobs wait; facility_grant takes it
    // off again for the head at the clock's next time.
    facility->free++;
    tsim_grant_schedule(&facility->queue, facility_grant, facility, clock_next_time(&facility->clock));
    return;
  }
  // The unit passes straight to the waiter, so the count stays as it is and facility_take does not
  // lower it after the wait. With both of 2 servers held and one job waiting, free is 0 before and
  // after the release.
  if (jobq_entry* e = jobq_pop(&facility->queue)) job_make_ready(e);
  else facility->free++;
}

// Returns a server id, or the units left when the facility has no ids. A wait that times out gives
// -1.
int64_t facility_take(tsim_facility* facility, bool timed, uint64_t ticks, int32_t priority, const char* operation) {
  // The queue need not be checked here: unclocked jobs queue only when free is 0, and
  // facility_release raises free only when nobody waits.
  if (!facility->clock.clocked && facility->free > 0) {
    facility->free--;
    return facility_take_id(facility);
  }
  tsim_job* job = tsim_need_current(operation);
  if (!job) return TSIM_WAKE_TIMEOUT;
  // Queued with the satisfied value even when untimed, as the wake value is compared with the
  // time-out value below.
  job_enqueue(job, &facility->queue, TSIM_JOB_BLOCKED, static_cast<uint64_t>(TSIM_WAKE_SATISFIED));
  if (timed)
    job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
  if (facility->clock.clocked) {
    const uint64_t t = clock_next_time(&facility->clock);
    if (t == facility->sim->now || facility->free > 0)
      tsim_grant_schedule(&facility->queue, facility_grant, facility, t);
  }
  dispatch(job->sim);
  if (facility->clock.clocked)
    tsim_grant_schedule(&facility->queue, facility_grant, facility, clock_next_time(&facility->clock));
  // A job that timed out holds no unit, so it must return before facility_take_id would mark a
  // slot for it.
  if (static_cast<int64_t>(job->entry.wake) == TSIM_WAKE_TIMEOUT) return -1;
  return facility_take_id(facility);
}

// ---------------------------------------------------------------------------
// Servers

int server_test(tsim_waitable* header, tsim_job* job, uint64_t argument) {
  // Returns 0 when the job now holds the server and 1 when it has been queued instead. The
  // argument becomes the wake value of the queued entry.
  auto* server = static_cast<tsim_server*>(header->object);
  if (!server->busy) {
    server->busy = 1;
    return 0;
  }
  job_enqueue(job, &server->queue, TSIM_JOB_BLOCKED, argument);
  return 1;
}

// Undoes the queueing done by server_test. The busy mark stays, since a queued job does not hold
// the server.
void server_remove(tsim_waitable* header, tsim_job* job) {
  job_remove_from_queue(job, &static_cast<tsim_server*>(header->object)->queue);
}

// ---------------------------------------------------------------------------
// Arbiters

void arbiter_loop(void* argument) {
  auto* arbiter = static_cast<tsim_arbiter*>(argument);
  tsim_job* self = tsim_current_job();
  // The serve function must lower pending through arbiter_delete. While pending is above 0 the
  // loop calls it again without waiting, so one that neither blocks nor deletes an input keeps
  // this job running for good.
  for (;;) {
    while (arbiter->pending == 0) tsim_wait_in(self, &arbiter->queue, 0);
    arbiter->serve(arbiter, arbiter->argument);
  }
}

// Returns true, after reporting, for an index outside 0 to n - 1: with n of 4, both -1 and 4 are
// refused. The text is passed through "%s" so that it is not read as a format.
bool arbiter_bad_index(const tsim_arbiter* arbiter, int32_t i, const char* report) {
  if (i >= 0 && i < arbiter->n) return false;
  tsim_error("%s", report);
  return true;
}

}  // namespace

void storage_init(tsim_storage* storage, tsim* sim, uint32_t units, const char* name) {
  jobq_proxy_init(&storage->header, sim, storage, TSIM_PRIORITY_GATE);
  storage->clock = {};
  storage->sim = sim;
  storage->name = copy_name(sim, name);
  jobq_init(&storage->queue, "storage queue", 0);
  // A storage starts full.
  storage->available = units;
  storage->capacity = units;
}

tsim_storage* storage_new(tsim* sim, uint32_t units, const char* name) {
  auto* storage = static_cast<tsim_storage*>(tsim_alloc(sim, sizeof(tsim_storage), __FILE__, __LINE__));
  if (!storage) {
    tsim_error("can't allocate storage");
    return nullptr;
  }
  storage_init(storage, sim, units, name);
  return storage;
}

int64_t storage_get(tsim_storage* storage, uint32_t units) {
  return storage_take(storage, units, false, 0, 0, "storage_get");
}

// In a clocked storage a request that succeeds gives the satisfied value, not 0, because it has
// always been through the queue.
int64_t storage_timed_get(tsim_storage* storage, uint32_t units, uint64_t ticks, int32_t priority) {
  return storage_take(storage, units, true, ticks, priority, "storage_timed_get");
}

// Needs no current job, since it never waits.
void storage_put(tsim_storage* storage, uint32_t units) {
  storage->available += units;
  if (storage->clock.clocked) {
    tsim_grant_schedule(&storage->queue, storage_grant, storage, clock_next_time(&storage->clock));
    return;
  }
  // Waiters of the first waiter's priority are served in order while units
  // last; one whose request does not fit stays.
  jobq_entry* e = storage->queue.head;
  if (!e) return;
  // Kept apart from the entry, as the first waiter may leave the queue during the loop while its
  // priority still bounds the pass.
  const int32_t priority = e->priority;
  // With 4 units and equal-priority requests for 3, 2 and 1, the first leaves 1 unit, the second
  // does not fit and stays, and the third takes the last one.
  while (e && storage->available > 0 && e->priority == priority) {
    // Read before the entry is unlinked and made ready, both of which may change its links.
    jobq_entry* next = e->next;
    const uint32_t request = e->job->storage_request;
    if (request <= storage->available) {
      // Deducted on the waiter's behalf before it runs, so that no other job can take the units in
      // between.
      storage->available -= request;
      jobq_unlink(e);
      job_make_ready(e);
    }
    e = next;
  }
}

// Waiting jobs are dropped from the queue without a report, unlike in facility_cleanup.
void storage_cleanup(tsim_storage* storage) {
  jobq_forget_all(&storage->queue);
  // The header can sit in another queue, which would otherwise keep a link to an entry that is
  // about to go.
  if (storage->header.queue) jobq_unlink(&storage->header);
  free_name(storage->sim, storage->name);
}

void storage_delete(tsim_storage* storage) {
  if (!storage) return;
  storage_cleanup(storage);
  // The sim field is still valid here, as the cleanup releases what the storage owns but leaves
  // the structure itself.
  tsim_free(storage->sim, storage);
}

// Returns 0 when the slot table can't be allocated. The name has been copied by then, and the
// caller has to free it.
int facility_init(tsim_facility* facility, tsim* sim, uint32_t servers, const char* name) {
  jobq_proxy_init(&facility->header, sim, facility, TSIM_PRIORITY_GATE);
  facility->clock = {};
  facility->sim = sim;
  facility->name = copy_name(sim, name);
  facility->servers = servers;
  facility->free = servers;
  facility->releases = 0;
  jobq_init(&facility->queue, "facility queue", 0);
  facility->slots = nullptr;
  // No table is made for zero servers or for a facility without ids; facility_leave then releases
  // a unit without looking for its holder.
  if (servers > 0 && servers != TSIM_FACILITY_NO_IDS) {
    facility->slots = static_cast<uint32_t*>(tsim_alloc(sim, sizeof(uint32_t) * servers, __FILE__, __LINE__));
    if (!facility->slots) return 0;
    for (uint32_t i = 0; i < servers; ++i) facility->slots[i] = TSIM_FACILITY_SLOT_FREE;
  }
  return 1;
}

tsim_facility* facility_new(tsim* sim, uint32_t servers, const char* name) {
  auto* facility = static_cast<tsim_facility*>(tsim_alloc(sim, sizeof(tsim_facility), __FILE__, __LINE__));
  if (!facility || !facility_init(facility, sim, servers, name)) {
    if (facility) {
      // The slot table is what failed to be allocated, so the name and the structure are all there
      // is to give back.
      free_name(sim, facility->name);
      tsim_free(sim, facility);
    }
    tsim_error("can't allocate facility");
    return nullptr;
  }
  return facility;
}

int64_t facility_enter(tsim_facility* facility) { return facility_take(facility, false, 0, 0, "facility_enter"); }

int64_t facility_timed_enter(tsim_facility* facility, uint64_t ticks, int32_t priority) {
  return facility_take(facility, true, ticks, priority, "facility_timed_enter");
}

// Gives back a server held by the current job and returns 0, releasing nothing, if it holds none.
// A facility without a slot table makes no such check.
int facility_leave(tsim_facility* facility) {
  if (facility->slots && facility->servers != TSIM_FACILITY_NO_IDS) {
    const uint32_t id = static_cast<uint32_t>(current_job_id());
    // Searches from the top, so a job with several servers gives back the highest first: holding 0
    // and 2, it leaves 2 and then 0. The decrement inside the test lets the unsigned index stop
    // after 0.
    for (uint32_t i = facility->servers; i-- > 0;) {
      if (facility->slots[i] == id) {
        facility->slots[i] = TSIM_FACILITY_SLOT_FREE;
        facility_release(facility);
        return 1;
      }
    }
    return 0;
  }
  facility_release(facility);
  return 1;
}

// Releases by slot number whichever job holds it. A slot already free gives 0, so leaving twice
// does not return the unit twice.
int facility_leave_id(tsim_facility* facility, uint32_t id) {
  if (!facility->slots || facility->servers == TSIM_FACILITY_NO_IDS || id >= facility->servers ||
      facility->slots[id] == TSIM_FACILITY_SLOT_FREE)
    return 0;
  facility->slots[id] = TSIM_FACILITY_SLOT_FREE;
  facility_release(facility);
  return 1;
}

// The free count is left alone, so units held at this moment can still come back through
// facility_leave. facility_leave_id returns 0 from here on.
void facility_drop_ids(tsim_facility* facility) {
  if (facility->slots) tsim_free(facility->sim, facility->slots);
  facility->slots = nullptr;
  facility->servers = TSIM_FACILITY_NO_IDS;
}

void facility_cleanup(tsim_facility* facility) {
  const char* name = facility->name ? facility->name : "";
  if (facility->queue.head) {
    tsim_error("facility %s has blocked jobs", name);
    // Runs until the queue is empty, so each removal has to take the head out.
    while (jobq_entry* e = facility->queue.head) {
      tsim_error("  job on facility %s", job_name(e->job));
      job_remove_from_queue(e->job, &facility->queue);
    }
  }
  if (facility->header.queue) jobq_unlink(&facility->header);
  if (facility->slots) tsim_free(facility->sim, facility->slots);
  facility->slots = nullptr;
  free_name(facility->sim, facility->name);
}

void facility_delete(tsim_facility* facility) {
  if (!facility) return;
  facility_cleanup(facility);
  tsim_free(facility->sim, facility);
}

void server_init(tsim_server* server, tsim* sim, const char* name) {
  // The two functions let code that knows just the waitable header test or leave the server; the
  // last member leads them back to it.
  server->header = {server_test, server_remove, server};
  server->sim = sim;
  server->busy = 0;
  server->name = copy_name(sim, name);
  jobq_init(&server->queue, "server queue", 0);
}

tsim_server* server_new(tsim* sim, const char* name) {
  auto* server = static_cast<tsim_server*>(tsim_alloc(sim, sizeof(tsim_server), __FILE__, __LINE__));
  if (!server) {
    tsim_error("can't allocate server");
    return nullptr;
  }
  server_init(server, sim, name);
  return server;
}

void server_acquire(tsim_server* server) {
  if (!server->busy) {
    server->busy = 1;
    return;
  }
  tsim_job* job = tsim_need_current("server_acquire");
  // Busy is not set after the wait, because server_release hands the server over with the mark
  // still up.
  if (job) tsim_wait_in(job, &server->queue, 0);
}

int server_try_acquire(tsim_server* server) {
  if (server->busy) return 0;
  server->busy = 1;
  return 1;
}

int server_request(tsim_server* server, uint64_t ticks, int32_t priority) {
  if (!server->busy) {
    server->busy = 1;
    return 1;
  }
  tsim_job* job = tsim_need_current("server_request");
  if (!job) return 0;
  // The wake values double as the result: 1 if the server was handed over, 0 from the time-out
  // entry.
  job_enqueue(job, &server->queue, TSIM_JOB_BLOCKED, 1);
  job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, 0);
  dispatch(job->sim);
  return static_cast<int>(job->entry.wake);
}

void server_release(tsim_server* server) {
  // Busy stays 1 on a hand-over. Clearing it would let another job take the server before the
  // woken one runs.
  if (jobq_entry* e = jobq_pop(&server->queue)) job_make_ready(e);
  else server->busy = 0;
}

void server_cleanup(tsim_server* server) {
  if (server->queue.head) {
    tsim_error("server has blocked jobs");
    jobq_forget_all(&server->queue);
  }
  free_name(server->sim, server->name);
}

void server_delete(tsim_server* server) {
  if (!server) return;
  server_cleanup(server);
  tsim_free(server->sim, server);
}

void mutex_init(tsim_mutex* mutex, tsim* sim, const char* name) {
  mutex->sim = sim;
  mutex->word = 0;
  mutex->name = copy_name(sim, name);
  jobq_init(&mutex->queue, "mutex queue", 0);
}

tsim_mutex* mutex_new(tsim* sim, const char* name) {
  auto* mutex = static_cast<tsim_mutex*>(tsim_alloc(sim, sizeof(tsim_mutex), __FILE__, __LINE__));
  if (!mutex) {
    tsim_error("can't allocate mutex");
    return nullptr;
  }
  mutex_init(mutex, sim, name);
  return mutex;
}

void mutex_cleanup(tsim_mutex* mutex) {
  if (mutex->queue.head) {
    tsim_error("mutex has waiting jobs");
    jobq_forget_all(&mutex->queue);
  }
  free_name(mutex->sim, mutex->name);
}

void mutex_delete(tsim_mutex* mutex) {
  if (!mutex) return;
  mutex_cleanup(mutex);
  tsim_free(mutex->sim, mutex);
}

void fence_init(tsim_fence* fence, tsim* sim, const char* name) {
  fence->sim = sim;
  fence->generation = 0;
  fence->name = copy_name(sim, name);
  jobq_init(&fence->queue, "fence queue", 0);
}

tsim_fence* fence_new(tsim* sim, const char* name) {
  auto* fence = static_cast<tsim_fence*>(tsim_alloc(sim, sizeof(tsim_fence), __FILE__, __LINE__));
  if (!fence) {
    tsim_error("can't allocate fence %s", name ? name : "");
    return nullptr;
  }
  fence_init(fence, sim, name);
  return fence;
}

// Waits only if the generation is still the one the caller read. A caller that read 4 returns at
// once if the fence has since moved to 5, so an advance between the read and the wait is not
// missed.
void fence_wait(tsim_fence* fence, uint32_t generation) {
  if (fence->generation != generation) return;
  tsim_job* job = tsim_need_current("fence_wait");
  if (job) tsim_wait_in(job, &fence->queue, 0);
}

void fence_advance(tsim_fence* fence) {
  fence->generation++;
  jobq_release_all(&fence->queue);
}

void fence_cleanup(tsim_fence* fence) {
  if (fence->queue.head) {
    tsim_error("fence has waiting jobs");
    jobq_forget_all(&fence->queue);
  }
  free_name(fence->sim, fence->name);
}

void fence_delete(tsim_fence* fence) {
  if (!fence) return;
  fence_cleanup(fence);
  tsim_free(fence->sim, fence);
}

void barrier_init(tsim_barrier* barrier, tsim* sim, uint32_t count) {
  barrier->sim = sim;
  barrier->initial = count;
  barrier->remaining = count;
  jobq_init(&barrier->queue, "bar queue", 0);
}

tsim_barrier* barrier_new(tsim* sim, uint32_t count) {
  auto* barrier = static_cast<tsim_barrier*>(tsim_alloc(sim, sizeof(tsim_barrier), __FILE__, __LINE__));
  if (!barrier) {
    tsim_error("(barrier_new) can't allocate barrier");
    return nullptr;
  }
  barrier_init(barrier, sim, count);
  return barrier;
}

// Counts one arrival without waiting and returns how many are still due. The arrival that brings
// the count to 0 releases the waiters.
uint32_t barrier_signal(tsim_barrier* barrier) {
  // Stepping below 0 would wrap the unsigned count, hence the early return.
  if (barrier->remaining == 0) {
    tsim_error("(barrier_signal) bar count is already 0");
    return 0;
  }
  if (--barrier->remaining == 0) jobq_release_all(&barrier->queue);
  return barrier->remaining;
}

void barrier_wait(tsim_barrier* barrier) {
  // Has to be read before the signal, which empties the queue when it releases the waiters.
  const bool had_waiters = barrier->queue.head != nullptr;
  // With a count of 3, the first two callers get 2 and 1 and wait; the third gets 0, releases both
  // and goes on.
  if (barrier_signal(barrier) > 0) {
    tsim_job* job = tsim_need_current("barrier_wait");
    if (job) tsim_wait_in(job, &barrier->queue, 0);
    return;
  }
  // The last to arrive yields once to the jobs it has just released; with none waiting there is no
  // need.
  if (had_waiters) current_yield();
}

// Opens the barrier at once, however many arrivals are still due.
void barrier_drop(tsim_barrier* barrier) {
  if (barrier->remaining == 0) tsim_error("(barrier_drop) bar count is already 0");
  barrier->remaining = 0;
  jobq_release_all(&barrier->queue);
}

void barrier_cleanup(tsim_barrier* barrier) { jobq_forget_all(&barrier->queue); }

void barrier_delete(tsim_barrier* barrier) {
  if (!barrier) return;
  barrier_cleanup(barrier);
  tsim_free(barrier->sim, barrier);
}

int arbiter_init(tsim_arbiter* arbiter, tsim* sim, tsim_arbiter_fn serve, size_t item_size, int32_t n,
                 void* argument) {
  // Clears all pointers first, so that arbiter_cleanup can run after a failure at any later step.
  std::memset(arbiter, 0, sizeof *arbiter);
  arbiter->sim = sim;
  arbiter->serve = serve;
  arbiter->n = n;
  arbiter->argument = argument;
  jobq_init(&arbiter->queue, "arbiter-queue", 0);
  if (n <= 0) return 0;
  arbiter->inputs =
      static_cast<tsim_arbiter_input*>(tsim_alloc(sim, sizeof(tsim_arbiter_input) * static_cast<size_t>(n), __FILE__, __LINE__));
  const size_t block = item_size * static_cast<size_t>(n);
  // With an item size of 0 one byte is still requested, so that a null pointer means failure
  // alone.
  arbiter->items = static_cast<char*>(tsim_alloc(sim, block ? block : 1, __FILE__, __LINE__));
  if (!arbiter->inputs || !arbiter->items) {
    arbiter_cleanup(arbiter);
    return 0;
  }
  std::memset(arbiter->items, 0, block);
  for (int32_t i = 0; i < n; ++i) {
    arbiter->inputs[i].busy = 0;
    // Items lie side by side in one block: with a size of 24, input 2 starts at byte 48.
    arbiter->inputs[i].item = arbiter->items + item_size * static_cast<size_t>(i);
  }
  // Created last, once everything its loop uses is in place. The job keeps the arbiter's address,
  // so the structure must not move while the job exists.
  arbiter->job = job_new_port(sim, "arbiter", arbiter_loop, arbiter);
  if (!arbiter->job) {
    arbiter_cleanup(arbiter);
    return 0;
  }
  return 1;
}

tsim_arbiter* arbiter_new(tsim* sim, tsim_arbiter_fn serve, size_t item_size, int32_t n, void* argument) {
  auto* arbiter = static_cast<tsim_arbiter*>(tsim_alloc(sim, sizeof(tsim_arbiter), __FILE__, __LINE__));
  if (!arbiter || !arbiter_init(arbiter, sim, serve, item_size, n, argument)) {
    // arbiter_init has already cleaned up after its own failure, which leaves the structure alone
    // to free.
    if (arbiter) tsim_free(sim, arbiter);
    tsim_error("can't allocate arbiter");
    return nullptr;
  }
  return arbiter;
}

// Claims input i and returns its item for the caller to fill. The item keeps whatever its last use
// left in it.
void* arbiter_send(tsim_arbiter* arbiter, int32_t i) {
  if (arbiter_bad_index(arbiter, i, "arbiter_send: index out of bound")) return nullptr;
  tsim_arbiter_input& input = arbiter->inputs[i];
  if (input.busy) {
    tsim_error("arbiter_send: destination busy");
    return nullptr;
  }
  input.busy = 1;
  // Counted before the job is woken, as the loop goes back to waiting if it finds 0. Pending
  // equals the number of busy inputs.
  arbiter->pending++;
  // Woken only from its own idle wait: a serve function that blocks on
  // something else must not be pulled out of that wait.
  tsim_job* job = arbiter->job;
  if (job && job->entry.queue == &arbiter->queue) {
    jobq_unlink(&job->entry);
    job->entry.time = arbiter->sim->now;
    job_make_ready(&job->entry);
  }
  return input.item;
}

// Lets the serve function look for inputs with work: null means that input i is idle or, after a
// report, out of range.
void* arbiter_index(tsim_arbiter* arbiter, int32_t i) {
  if (arbiter_bad_index(arbiter, i, "arbiter_index: index out of bound")) return nullptr;
  return arbiter->inputs[i].busy ? arbiter->inputs[i].item : nullptr;
}

// Ends one request and frees its input for the next arbiter_send; the arbiter itself stays.
void arbiter_delete(tsim_arbiter* arbiter, int32_t i) {
  if (arbiter_bad_index(arbiter, i, "arbiter_delete: index out of bound")) return;
  // An idle input is not counted in pending, so deleting it must not lower the count.
  if (!arbiter->inputs[i].busy) return;
  arbiter->inputs[i].busy = 0;
  arbiter->pending--;
}

void arbiter_cleanup(tsim_arbiter* arbiter) {
  // The job goes before the memory, since its serve function works on the inputs and items.
  if (arbiter->job) job_delete(arbiter->job);
  arbiter->job = nullptr;
  if (arbiter->items) tsim_free(arbiter->sim, arbiter->items);
  if (arbiter->inputs) tsim_free(arbiter->sim, arbiter->inputs);
  arbiter->items = nullptr;
  arbiter->inputs = nullptr;
  arbiter->pending = 0;
}

// Releases the whole arbiter, whereas arbiter_delete drops a single request.
void arbiter_free(tsim_arbiter* arbiter) {
  if (!arbiter) return;
  arbiter_cleanup(arbiter);
  tsim_free(arbiter->sim, arbiter);
}
