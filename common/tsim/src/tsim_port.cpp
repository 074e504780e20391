// Ports: every message is served by a port job that calls the port's
// function with the payload at the message's time. Idle port jobs wait in
// their instance's pool and serve whichever port sends next. Laters are
// ports whose messages are deferred calls.
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"
#include "common/utils/tracked_alloc.h"

namespace {

inline void* payload_of(tsim_port_msg* msg) { return msg + 1; }

// An idle job's only entry leaves the pool's head. Its own links and marks
// are left as they are: the bucket insertion that follows sets them all.
inline void leave_pool_head(jobq* pool, jobq_entry* e) {
  pool->head = e->next;
  if (e->next) e->next->prev = nullptr;
  else pool->tail = nullptr;
}

uint64_t serving_time(const tsim_port* port, const tsim_port_msg* msg) {
  return port->clock.clocked ? clock_next_time(&port->clock) : msg->time;
}

// The body of every port job: serves its message, then the port's pending
// ones, then parks in the instance's pool until a sender hands it another.
void port_job_body(void*) {
  tsim_job* self = tsim_current_job();
  tsim* sim = self->sim;
  for (;;) {
    auto* msg = static_cast<tsim_port_msg*>(self->port_message);
    if (!msg) return;
    tsim_port* port = msg->port;
    for (;;) {
      port->function(port, payload_of(msg));
      if (tsim_counter* done = msg->done) {
        msg->done = nullptr;
        counter_decrement(done);
      }
      pool_put(&port->messages, msg);
      msg = port->pending_head;
      if (!msg) break;
      port->pending_head = msg->next;
      if (!port->pending_head) port->pending_tail = nullptr;
      msg->next = nullptr;
      self->port_message = msg;
      const uint64_t t = serving_time(port, msg);
      if (t > sim->now) current_wait_until(t);
    }
    port->running--;
    self->port_message = nullptr;
    tsim_wait_in(self, &sim->port_pool, 0);
  }
}

// Inlined into each send: every bus message goes through one of them.
[[gnu::always_inline]] inline void* port_send(tsim_port* port, tsim_counter* done, uint64_t time) {
  tsim* sim = port->sim;
  auto* msg = static_cast<tsim_port_msg*>(pool_get(&port->messages));
  if (!msg) {
    tsim_error("can't allocate port message");
    return nullptr;
  }
  msg->time = time;
  msg->done = done;
  msg->port = port;
  msg->next = nullptr;
  if (port->running < port->job_limit) {
    const uint64_t t = serving_time(port, msg);
    jobq_entry* idle = sim->port_pool.head;
    tsim_job* job = idle ? idle->job : nullptr;
    if (job) {
      // The idle job leaves the pool and is made ready, as job_make_ready
      // does.
      jobq_entry* e = &job->entry;
      if (idle == e && e->sole && job->base_priority == port->priority) {
        // Its only entry goes from the pool's head straight into its bucket.
        leave_pool_head(&sim->port_pool, e);
        e->time = t;
        tsim_ready_insert(sim, e);
      } else {
        if (idle == e) jobq_unlink_head(&sim->port_pool, e);
        else jobq_unlink(e);
        if (job->base_priority != port->priority) job_set_priority(job, port->priority);
        e->time = t;
        tsim_ready_unlinked(e);
      }
    } else {
      job = job_new_port(sim, port->job_name, port_job_body, nullptr);
      if (!job) {
        tsim_error("port_send can't create job");
        pool_put(&port->messages, msg);
        return nullptr;
      }
      if (job->base_priority != port->priority) job_set_priority(job, port->priority);
      if (t > sim->now) job_schedule_at(job, t);
    }
    job->port_message = msg;
    port->running++;
  } else if (port->pending_tail) {
    port->pending_tail->next = msg;
    port->pending_tail = msg;
  } else {
    port->pending_head = port->pending_tail = msg;
  }
  if (done) counter_increment(done);
  return payload_of(msg);
}

void* later_message(tsim_port*, void* payload) {
  auto* call = static_cast<tsim_later_call*>(payload);
  current_delay_ticks(call->delay);
  if (!call->revoked) call->function(call->argument);
  return nullptr;
}

}  // namespace

void port_init_full(tsim_port* port, tsim* sim, const char* job_name, tsim_port_fn function, size_t payload_size,
                    uint32_t job_limit) {
  port->clock = {};
  port->sim = sim;
  port->function = function;
  port->job_limit = job_limit;
  port->running = 0;
  tsim_job* creator = tsim_current_job();
  port->priority = creator ? creator->base_priority : TSIM_PRIORITY_DEFAULT;
  port->pending_head = port->pending_tail = nullptr;
  jobq_init(&port->jobs, "port job queue", 0);
  pool_init(&port->messages, sim->heap, sizeof(tsim_port_msg) + payload_size);
  port->job_name = Tracked_Strdup(job_name ? job_name : "port job", __FILE__, __LINE__);
  port->direct = nullptr;
}

void port_init(tsim_port* port, tsim* sim, tsim_port_fn function, size_t payload_size) {
  port_init_full(port, sim, "port job", function, payload_size, TSIM_PORT_NO_LIMIT);
}

void port_init_limit(tsim_port* port, tsim* sim, tsim_port_fn function, size_t payload_size, uint32_t job_limit) {
  port_init_full(port, sim, "port job", function, payload_size, job_limit);
}

void port_init_named(tsim_port* port, tsim* sim, const char* job_name, tsim_port_fn function,
                     size_t payload_size) {
  port_init_full(port, sim, job_name, function, payload_size, TSIM_PORT_NO_LIMIT);
}

tsim_port* port_new_limit(tsim* sim, tsim_port_fn function, size_t payload_size, uint32_t job_limit) {
  auto* port = static_cast<tsim_port*>(tsim_alloc(sim, sizeof(tsim_port), __FILE__, __LINE__));
  if (!port) {
    tsim_error("can't allocate port");
    return nullptr;
  }
  port_init_full(port, sim, "port job", function, payload_size, job_limit);
  return port;
}

tsim_port* port_new(tsim* sim, tsim_port_fn function, size_t payload_size) {
  return port_new_limit(sim, function, payload_size, TSIM_PORT_NO_LIMIT);
}

void* port_send_msg(tsim_port* port, tsim_counter* done) { return port_send(port, done, port->sim->now); }

void* port_send_at(tsim_port* port, tsim_counter* done, uint64_t time) {
  if (time < port->sim->now) tsim_error("port_send_at: sending to the past");
  return port_send(port, done, time);
}

namespace {

// The turns of port_send_value other than the common one below, out of
// line so that the common one stays short.
__attribute__((noinline)) void* send_value_direct(tsim_port* port, uintptr_t word) {
  std::memcpy(port->direct, &word, sizeof word);
  const uint64_t before = port->sim->now;
  void* result = port->function(port, port->direct);
  if (port->sim->now != before) tsim_error("Port: delayed direct call");
  return result;
}

__attribute__((noinline)) void* send_value_general(tsim_port* port, tsim_counter* done, uintptr_t word) {
  void* payload = port_send(port, done, port->sim->now);
  if (payload) std::memcpy(payload, &word, sizeof word);
  return payload;
}

// The entry's time is not in the direct look-up; the payload is the send's.
__attribute__((noinline)) void* send_value_insert_slow(tsim* sim, jobq_entry* e, void* payload) {
  tsim_ready_insert_slow(sim, e);
  return payload;
}

}  // namespace

// The common send is port_send's with a record on the port's free list, an
// unclocked port with a job to spare and, at the pool's head, an idle job's
// only entry at the port's priority. It is written out here rather than
// sent through port_send, which it repeats with pool_get's and
// tsim_ready_insert's steps: the bus's messages go through it, and the
// single definition carries 3 to 12 % fewer transactions per host
// second in the profile-guided build as well (bench/bus_dma_rate,
// bench/memory_unit_flow). The entry goes into its bucket last: the
// message's own fields, the port's count and the sender's counter are apart
// from it.
void* port_send_value(tsim_port* port, tsim_counter* done, uintptr_t word) {
  if (port->direct) return send_value_direct(port, word);
  tsim* sim = port->sim;
  auto* msg = static_cast<tsim_port_msg*>(port->messages.free_list);
  jobq_entry* e = sim->port_pool.head;
  if (!msg || port->clock.clocked || port->running >= port->job_limit || !e || !e->sole ||
      e->job->base_priority != port->priority)
    return send_value_general(port, done, word);
  port->messages.free_list = *reinterpret_cast<void**>(msg);
  port->messages.free_count--;
  const uint64_t now = sim->now;
  msg->time = now;
  msg->done = done;
  msg->port = port;
  msg->next = nullptr;
  void* payload = payload_of(msg);
  std::memcpy(payload, &word, sizeof word);
  if (done) counter_increment(done);
  port->running++;
  e->job->port_message = msg;
  leave_pool_head(&sim->port_pool, e);
  e->time = now;
  e->state = TSIM_JOB_READY;
  tsim_bucket* b = tsim_bucket_known(sim, now);
  if (!b) return send_value_insert_slow(sim, e, payload);
  jobq_insert_prio(&b->q, e);
  return payload;
}

void* port_send_value_at(tsim_port* port, tsim_counter* done, uintptr_t word, uint64_t time) {
  void* payload = port_send(port, done, time);
  if (payload) std::memcpy(payload, &word, sizeof word);
  return payload;
}

void port_make_direct(tsim_port* port) {
  if (port->direct) return;
  auto* msg = static_cast<tsim_port_msg*>(pool_get(&port->messages));
  if (!msg) {
    tsim_error("can't allocate port message");
    return;
  }
  std::memset(msg, 0, port->messages.elem_size);
  msg->port = port;
  port->direct = payload_of(msg);
}

void port_cleanup(tsim_port* port) {
  while (jobq_entry* e = port->jobs.head) {
    if (e->job) job_delete(e->job);
    else jobq_unlink(e);
  }
  // A job part-way through serving one of the port's messages ends with the
  // port (it would come back to a port that is gone); its message goes back
  // with the rest. The walk starts again after each deletion, which may
  // change the list.
  tsim_job* const current = tsim_current_job();
  for (bool again = true; again;) {
    again = false;
    for (tsim_job* job = port->sim->dynamic_jobs; job; job = job->dyn_next) {
      auto* msg = static_cast<tsim_port_msg*>(job->port_message);
      if (!msg || msg->port != port || job == current) continue;
      job->port_message = nullptr;
      pool_put(&port->messages, msg);
      port->running--;
      job_delete(job);
      again = true;
      break;
    }
  }
  // Messages never served go back with the rest of the pool.
  while (tsim_port_msg* msg = port->pending_head) {
    port->pending_head = msg->next;
    pool_put(&port->messages, msg);
  }
  port->pending_tail = nullptr;
  if (port->direct) pool_put(&port->messages, static_cast<tsim_port_msg*>(port->direct) - 1);
  port->direct = nullptr;
  pool_destroy(&port->messages);
  if (port->job_name) Tracked_Free(port->job_name, __FILE__, __LINE__);
  port->job_name = nullptr;
}

void port_delete(tsim_port* port) {
  if (!port) return;
  port_cleanup(port);
  tsim_free(port->sim, port);
}

// ---------------------------------------------------------------------------
// Laters

void later_init(tsim_later* later, tsim* sim, const char* job_name) {
  port_init_named(later, sim, job_name, later_message, sizeof(tsim_later_call));
}

tsim_later* later_new(tsim* sim, const char* job_name) {
  auto* later = static_cast<tsim_later*>(tsim_alloc(sim, sizeof(tsim_later), __FILE__, __LINE__));
  if (!later) {
    tsim_error("can't allocate later");
    return nullptr;
  }
  later_init(later, sim, job_name);
  return later;
}

tsim_later_call* later_call(tsim_later* later, tsim_later_fn function, void* argument, uint64_t delay) {
  auto* call = static_cast<tsim_later_call*>(port_send_msg(later, nullptr));
  if (!call) return nullptr;
  call->function = function;
  call->argument = argument;
  call->delay = delay;
  call->revoked = 0;
  return call;
}

void later_cancel(tsim_later_call* handle) {
  if (handle) handle->revoked = 1;
}

void later_cleanup(tsim_later* later) { port_cleanup(later); }

void later_delete(tsim_later* later) { port_delete(later); }
