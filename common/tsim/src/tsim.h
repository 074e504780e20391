// tsim: the discrete-event kernel of cooperative jobs on which every
// simulated activity runs. A job is a user-level thread with a stack of its
// own; it runs until it delays itself, waits until a time or blocks on a
// kernel object, and the dispatcher then resumes the next job that is due.
// Time is a 64-bit count of ticks. One host thread runs everything.
//
// This header holds the instance, the job, the queue entries and time
// buckets, the time operations and the counter (every job embeds one). The
// other kernel objects have headers of their own, included at the end.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "common/tsim/src/tsim_heap.h"

struct tsim;
struct tsim_job;
struct jobq;
struct jobq_entry;
struct tsim_counter;

// Job states (the primary entry's state).
enum : int32_t {
  TSIM_JOB_CREATING = -1,
  TSIM_JOB_READY = 0,
  TSIM_JOB_FROZEN = 1,  // named by the dumps; the kernel never enters it
  TSIM_JOB_BLOCKED = 2,
  TSIM_JOB_TERMINATED = 3,
};

// Priorities: a larger value runs first among entries due at the same tick.
constexpr int32_t TSIM_PRIORITY_DEFAULT = 1;
constexpr int32_t TSIM_PRIORITY_GATE = 0x7ffffffa;
constexpr int32_t TSIM_PRIORITY_LAST = static_cast<int32_t>(0x80000001u);

constexpr uint32_t TSIM_DEFAULT_STACK = 0x10000;
constexpr uint64_t TSIM_NEVER = ~0ull;

// Callback of a JobProxy entry; an entry it returns is resumed at once.
typedef jobq_entry* (*tsim_proxy_fn)(jobq_entry* proxy, void* argument);
typedef void (*tsim_job_fn)(void* argument);
typedef intptr_t tsim_word;
typedef tsim_word (*tsim_dispatcher_fn)(tsim_job* job, tsim_word a1, tsim_word a2, tsim_word a3,
                                        tsim_word a4);

// A queue entry. Every job begins with its primary entry; a job waiting on
// several things at once takes further entries from its instance's pool.
// A JobProxy is an entry with a callback instead of a job.
struct jobq_entry {
  // What every queue operation and job switch reads comes first.
  int32_t sole;          // primary entry and the job has no other
  int32_t priority;
  jobq* queue;           // the queue or time bucket that holds it
  jobq_entry* next;
  jobq_entry* prev;
  uint64_t time;         // tick at which it is due
  int32_t callback;      // 1 for a JobProxy
  int32_t queued;
  int32_t state;         // primary: the job's state; further: the kind of wait
  uint32_t key;          // order of keyed queues (pgates)
  tsim_job* job;
  uint64_t wake;         // what the wait through this entry returns
  tsim* sim;
  jobq_entry* next_entry;  // next entry of the same job
  tsim_proxy_fn function;
  void* argument;
  void* owner;           // the object or job a JobProxy serves
  tsim_job* saved_job;   // the job current before a JobProxy callback
};
typedef jobq_entry JobProxy;

// A named queue of entries. In a time bucket `time` is the bucket's time.
struct jobq {
  uint64_t time;
  int32_t keyed;  // ordered by key, not by priority
  const char* name;
  jobq_entry* head;
  jobq_entry* tail;
};

// A time bucket: the "readyq" of one tick.
struct tsim_bucket {
  jobq q;
  tsim_bucket* next;  // next later bucket
};

// Wait-set interface of an object: `test` returns 0 when the object is ready
// now (taking what it offers), else queues the job with the argument as
// wake value and returns 1; `remove` takes the job out of the object's queue.
struct tsim_waitable;
typedef int (*tsim_waitable_test_fn)(tsim_waitable* header, tsim_job* job, uint64_t argument);
typedef void (*tsim_waitable_remove_fn)(tsim_waitable* header, tsim_job* job);
struct tsim_waitable {
  tsim_waitable_test_fn test;
  tsim_waitable_remove_fn remove;
  void* object;
};

// Jobs wait while the value is above 0 and are all released by an operation
// that leaves it at 0 or below.
struct tsim_counter {
  tsim_waitable header;
  tsim* sim;
  int32_t value;
  char* name;
  jobq queue;  // "counter queue"
};

// The callee-saved register set of a suspended job on this host.
struct tsim_context {
  uint64_t rsp;
  uint64_t rip;  // where the save returns to
  uint64_t rbx, rbp, r12, r13, r14, r15;
  uint32_t mxcsr;
  uint16_t fpucw;
  uint16_t pad;
};

// Non-local jump pair written for the host: a save returns 0, and returns
// again with the value when the context is restored. `tsim_context_swap`
// saves into `save` and restores `resume` in one step.
extern "C" {
long tsim_setjmp(tsim_context* context) __attribute__((returns_twice));
[[noreturn]] void tsim_longjmp(tsim_context* context, long value);
long tsim_context_swap(tsim_context* save, tsim_context* resume, long value);
// A first context that, when restored, enters real_job_entry on the stack
// whose top is given (16-byte aligned), with the caller's FP control words.
void tsim_context_prepare(tsim_context* context, void* stack_top);
void real_job_entry();
}

// A stack the kernel switches to and from, as AddressSanitizer is told of it
// (the sanitizer build alone reads it).
struct tsim_stack_note {
  const void* bottom;  // lowest address
  size_t size;         // 0: not known yet (learnt when it is first left)
  void* fake_stack;    // the sanitizer's own record while the stack is left
};

struct tsim_job {
  jobq_entry entry;      // primary entry: a job is queued as it
  jobq_entry* entries;   // entry list (the primary entry when there is no other)
  tsim* sim;
  // Read at every delay and switch, so kept beside the primary entry.
  int32_t chunked;       // processor-thread job: delays through the thread layer
  int32_t base_priority;
  // Set by current_delay_then_wait while the delay runs: the counter the
  // job waits on when it comes due, the check that must agree, and the time
  // it came due (0 while it has not waited).
  tsim_counter* arrival_wait;
  int (*arrival_check)(void* argument);
  void* arrival_argument;
  uint64_t arrival_waited;
  tsim_context context;
  tsim_job* dyn_next;
  tsim_job* dyn_prev;
  tsim_job* static_next;
  tsim_job* static_prev;
  char* name;
  tsim_job_fn function;
  void* argument;
  const char* debug_prefix;  // read by the debug-message output
  char colour;
  int32_t id;
  uint32_t stack_size;   // size of the mapping
  tsim_counter* done;    // incremented at creation, decremented at the end
  char* stack_base;      // lowest address of the mapping
  tsim_buffer modules;   // per-job module data, indexed by module index
  uint32_t module_count;
  tsim_counter internal;  // "internal counter": freeze/thaw, sleep/wake
  uint32_t debug_flags;  // bit 0: no debug messages
  int32_t self_delete;
  uint32_t storage_request;
  uint64_t received;     // last value taken from a mailbox
  void* port_message;    // message a port job serves
  uint32_t stack_pages_faulted;
  int32_t stack_entered;  // 1 once the job has run on its stack
  tsim_stack_note stack_note;
  // Which list holds the record.
  int32_t on_dynamic;
  int32_t on_static;
};

// A growth-mode (STACKS) measure of the stack use of an instance's jobs.
struct tsim_stack_stats {
  uint32_t total_pages;
  uint32_t jobs;
  uint32_t biggest;
  char biggest_name[128];
  int32_t gathered;
};

struct tsim_dispatcher_call {
  tsim_dispatcher_fn function;
  tsim_word a1, a2, a3, a4;
};

constexpr int TSIM_STACK_CACHE_LISTS = 32;
constexpr int TSIM_BUCKET_SLOTS = 16;

// One kernel instance per machine. `now` is its first word.
struct tsim {
  uint64_t now;
  char* name;
  const volatile uint32_t* stop;  // the run ends as soon as this is nonzero
  int32_t running;
  uint32_t page_size;
  uint64_t page_mask;
  uint32_t page_shift;
  int32_t next_job_id;
  tsim_bucket* free_buckets;
  tsim_bucket* buckets;  // pending buckets in ascending time order
  jobq readyq_empty;     // JobProxies called when nothing is ready
  volatile int32_t async_pending;  // set by signal handlers
  jobq async_pool;       // "async jobq pool"
  tsim_heap_s* heap;
  tsim_job* dynamic_jobs;
  tsim_job* static_jobs;
  tsim_pool entry_pool;
  tsim_pool bucket_pool;
  tsim_dispatcher_call call;
  tsim_buffer modules;
  uint32_t module_count;
  tsim_job* deferred_delete;
  void* stack_cache[TSIM_STACK_CACHE_LISTS];
  // Fresh stacks are cut from one mapping of several of a size at a time:
  // the next one not yet handed out, how many are left and their size.
  char* stack_batch_next;
  uint32_t stack_batch_left;
  uint32_t stack_batch_size;
  uint32_t tearing_down;  // set by tsim_cleanup: a released stack is unmapped, not cached
  tsim_job* free_jobs;
  jobq port_pool;        // "port jobq pool": idle port jobs
  tsim_stack_stats stack_stats;
  tsim_context dispatcher_context;
  tsim_stack_note dispatcher_stack;  // the stack tsim_run was called on
  uint64_t job_switches;  // jobs resumed on their own stacks, since the kernel was made
  // Pending buckets by time, a direct look-up beside the ordered list: a
  // slot holds a bucket of `buckets` or a stale pointer whose bucket's time
  // does not hash to the slot (see tsim_bucket_for).
  tsim_bucket* bucket_slots[TSIM_BUCKET_SLOTS];
};

// Process-wide kernel state.
typedef int (*tsim_segv_hook_fn)(int signal, siginfo_t* info, void* context);
struct tsim_globals_t {
  tsim_heap_s default_heap;
  // Fault handling (the SIGSEGV/SIGFPE handler).
  volatile int32_t fault_state;  // 0 idle, 1 inside, 2 a second fault came
  struct sigaction previous_segv;
  struct sigaction previous_fpe;
  int32_t fault_handler_installed;
  void* alt_stack;
  int32_t alt_stack_set;
  void* general_alt_stack;
  int32_t general_alt_stack_set;
  tsim_segv_hook_fn segv_hook;
  // Scheduling.
  tsim_job* current_job;
  jobq_entry* active;    // the current job's entry, or the JobProxy whose callback runs
  volatile int32_t runs;  // tsim_run calls under way (signal handlers read it)
  uint32_t page_size;
  // Modules.
  tsim_buffer module_table;
  int32_t module_count;
  // Alarms.
  struct tsim_alarm* alarms;
  volatile int32_t alarm_clock;
  volatile int32_t alarm_next_due;
  int32_t alarm_handler_installed;
  // Wait-set member records, shared by every wait set.
  tsim_pool* waitset_members;
  // The stack switches (stack_switch_leave and _arrive): the thread's own
  // stack, the one running (none: the thread's own), the one last left, and
  // whether the running one is never to be resumed.
  tsim_stack_note thread_stack;
  tsim_stack_note* stack_now;
  tsim_stack_note* stack_left;
  int32_t stack_ending;
  int32_t stack_switching;
  // tsim_process_ending has been called.
  int32_t process_ending;
};
extern tsim_globals_t tsim_globals;

// The kernel in charge: reached through the active entry.
inline tsim* tsim_active() { return tsim_globals.active ? tsim_globals.active->sim : nullptr; }
inline tsim_job* tsim_current_job() { return tsim_globals.current_job; }
// Non-zero while any kernel runs (async-signal-safe).
inline int tsim_any_running() { return tsim_globals.runs != 0; }
inline uint64_t tsim_now(const tsim* sim) { return sim->now; }

// Kernel instance.
tsim* tsim_new(const char* name, tsim_heap_s* heap);
tsim* tsim_new_default(const char* name);
int tsim_init(tsim* sim, const char* name, tsim_heap_s* heap);
void tsim_cleanup(tsim* sim);
void tsim_delete(tsim* sim);
int tsim_run(tsim* sim, const volatile uint32_t* stop);
tsim_word tsim_call_on_dispatcher(tsim_dispatcher_fn function, tsim_word a1, tsim_word a2, tsim_word a3,
                                  tsim_word a4);
void tsim_on_empty(tsim* sim, jobq_entry* entry, tsim_proxy_fn function, void* argument);
uint64_t tsim_ticks_to_next_event();
int jobq_length(const jobq* queue);
tsim_job* jobq_next_job(const jobq* queue, jobq_entry** cursor);
tsim_bucket* tsim_first_bucket(tsim* sim);
inline tsim_bucket* bucket_next(tsim_bucket* bucket) { return bucket ? bucket->next : nullptr; }
void dispatch(tsim* sim);
void context_start(tsim* sim, tsim_job* target);
void jobq_init(jobq* queue, const char* name, int keyed);
// Prepares an entry as a JobProxy of the instance.
void jobq_proxy_init(jobq_entry* proxy, tsim* sim, void* owner, int32_t priority);

// Jobs.
tsim_job* job_new(tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function, void* argument);
tsim_job* job_new_exec(tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function, void* argument,
                       uint32_t stack_size);
tsim_job* job_new_stack(tsim* sim, const char* name, tsim_job_fn function, void* argument, uint32_t stack_size);
tsim_job* job_new_port(tsim* sim, const char* name, tsim_job_fn function, void* argument);
int job_init_static(tsim_job* job, tsim* sim, const char* name, tsim_counter* done, tsim_job_fn function,
                    void* argument);
tsim_job* job_new_fork(tsim* sim, const char* name);
void job_delete(tsim_job* job);
void job_destroy(tsim_job* job);
void job_cleanup_internal(tsim_job* job);
[[noreturn]] void current_done();
const char* job_name(const tsim_job* job);
int32_t job_id(const tsim_job* job);
int32_t current_job_id();
void job_make_ready(jobq_entry* entry);
void job_schedule_by(tsim_job* job, uint64_t time);
void job_schedule_in(tsim_job* job, uint64_t delay);
void job_schedule_at(tsim_job* job, uint64_t time);
int32_t job_set_priority(tsim_job* job, int32_t priority);
void job_apply_counter(tsim_job* job);

// Time operations of the current job.
void current_delay_ticks_slow(uint64_t ticks);
// The end of a delay of the current job to `wake` once nothing asks for the
// dispatcher: the clock moves on when no entry is due by then, else the job
// is queued at `wake` and the dispatcher resumes the next entry.
void current_delay_switch(tsim_job* job, uint64_t wake);
// The current job's time moves on by `ticks`. The common case, where no
// other entry is due by then and nothing asks for the dispatcher, is only a
// store of the new time; when only the pending buckets are in doubt, it is
// current_delay_switch; everything else takes the checks of the slow path.
// A current job is always the active entry's (a JobProxy is active only
// while no job is current), so the job alone is tested here.
inline void current_delay_ticks(uint64_t ticks) {
  tsim_job* job = tsim_globals.current_job;
  if (__builtin_expect(job && ticks != 0, 1)) {
    tsim* sim = job->sim;
    const uint64_t wake = sim->now + ticks;
    const tsim_bucket* b = sim->buckets;
    if (!job->chunked && !*sim->stop && !sim->async_pending && wake > sim->now) {
      if (!b || (b->q.head && b->q.time > wake)) {
        sim->now = wake;
        job->entry.time = wake;
        return;
      }
      current_delay_switch(job, wake);
      return;
    }
  }
  current_delay_ticks_slow(ticks);
}
void current_wait_until_slow(uint64_t time);
// The current job waits until `time`, the current tick or a later one. A
// later time with nothing asking for the dispatcher goes straight to
// current_delay_switch; the rest (a yield at the current tick, a time gone
// by, a stop) takes the checks of the slow path.
inline void current_wait_until(uint64_t time) {
  tsim_job* job = tsim_globals.current_job;
  if (__builtin_expect(job != nullptr, 1)) {
    tsim* sim = job->sim;
    if (!*sim->stop && time > sim->now) {
      current_delay_switch(job, time);
      return;
    }
  }
  current_wait_until_slow(time);
}
// current_delay_ticks(ticks) for a job whose next step, when it comes due,
// is counter_wait(counter) once `check(argument)` (when given) holds. When
// both hold as it comes due, the dispatcher queues the job on the counter
// there and then, without resuming it in between, and the call returns
// after the release with true and *due (when given) set to the time it came
// due. Otherwise it returns false at that time, like current_delay_ticks,
// and the job goes on with its next step itself. The times and the order
// of every job are those of the plain delay followed by the wait.
bool current_delay_then_wait(uint64_t ticks, tsim_counter* counter, int (*check)(void* argument) = nullptr,
                             void* argument = nullptr, uint64_t* due = nullptr);
void current_yield();
struct tsim_reservation {
  uint32_t count;
  uint64_t* times;
};
void current_delay_on_earliest(tsim_reservation* reservation, uint64_t ticks);
uint64_t current_block_on(jobq* queue, uint64_t wake);

// Wait machinery of the kernel objects.
jobq_entry* job_wait_entry(tsim_job* job, int32_t state, uint64_t wake);
void job_enqueue(tsim_job* job, jobq* queue, int32_t state, uint64_t wake);
void job_enqueue_keyed(tsim_job* job, jobq* queue, int32_t state, uint64_t wake, uint32_t key);
void job_add_timeout(tsim_job* job, uint64_t time, int32_t priority, uint64_t wake);
tsim_job* job_release_entries(jobq_entry* entry);
void job_proxy_schedule(jobq_entry* proxy, tsim_proxy_fn function, void* argument, uint64_t time);
// Takes the job's entry that sits in the queue out of it (a further entry
// goes back to the pool).
void job_remove_from_queue(tsim_job* job, jobq* queue);

// Counters.
void counter_init(tsim_counter* counter, tsim* sim, const char* name);
tsim_counter* counter_new(tsim* sim, const char* name);
void counter_cleanup(tsim_counter* counter);
void counter_cleanup_force(tsim_counter* counter);
void counter_delete(tsim_counter* counter);
void counter_delete_force(tsim_counter* counter);
inline int32_t counter_value(const tsim_counter* counter) { return counter->value; }
int32_t counter_increment(tsim_counter* counter);
// Releases every job waiting on the counter, in queue order.
void counter_release(tsim_counter* counter);
inline void counter_set(tsim_counter* counter, int32_t value) {
  counter->value = value;
  if (value <= 0 && counter->queue.head) counter_release(counter);
}
inline int32_t counter_decrement(tsim_counter* counter) {
  const int32_t value = --counter->value;
  if (value <= 0 && counter->queue.head) counter_release(counter);
  return value;
}
int32_t counter_decrement_at(tsim_counter* counter, uint64_t time);
int32_t counter_add(tsim_counter* counter, int32_t n);
void counter_clear_at(tsim_counter* counter, uint64_t time);
void counter_clear_after(tsim_counter* counter, uint64_t ticks);
// The current job waits while the value is above 0 (counter_wait).
void counter_wait_blocking(tsim_counter* counter);
inline void counter_wait(tsim_counter* counter) {
  if (counter->value > 0) counter_wait_blocking(counter);
}
void counter_block(tsim_counter* counter);
int counter_wait_timeout(tsim_counter* counter, uint64_t ticks, int32_t priority);
int counter_timed_wait(tsim_counter* counter, uint64_t ticks);

// Job counters: the internal counter of a job.
inline tsim_counter* job_counter(tsim_job* job) { return &job->internal; }
inline int32_t job_counter_value(const tsim_job* job) { return job->internal.value; }
inline int32_t job_counter_increment(tsim_job* job) { return counter_increment(&job->internal); }
inline int32_t job_counter_decrement(tsim_job* job) { return counter_decrement(&job->internal); }
inline void job_set_frozen(tsim_job* job, int32_t value) { counter_set(&job->internal, value); }
inline void job_wait_thawed(tsim_job* job) { counter_wait(&job->internal); }
inline int job_counter_timed_wait(tsim_job* job, uint64_t ticks) { return counter_timed_wait(&job->internal, ticks); }

// Job stacks and fault handling.
void* stack_acquire(tsim* sim, uint32_t requested, uint32_t* size, uint32_t* grow_pages);
void stack_release(tsim* sim, tsim_job* job);
void* stack_map(tsim* sim, size_t length);
int stack_unmap(tsim* sim, void* address, size_t length);
int stack_protect(tsim* sim, void* address, size_t length);
// Guard pages of fresh stacks by PROT_NONE, as on a kernel without guard
// regions (for the tests of both).
void tsim_stack_guards_by_protection(bool on);
int stack_unprotect(tsim* sim, void* address, size_t length);
uint32_t tsim_page_size();
// The process ends once the caller's teardown is done: the job stacks
// released from here on stay mapped and go with the process (unmapping
// each one is a system call and a flush of the host's TLBs).
void tsim_process_ending();
typedef void (*tsim_signal_fn)(int signal, siginfo_t* info, void* context);
int tsim_set_signal_handler(int signal, tsim_signal_fn handler);
tsim_segv_hook_fn tsim_set_segv_hook(tsim_segv_hook_fn hook);
void tsim_fault_handler(int signal, siginfo_t* info, void* context);

#include "common/tsim/src/tsim_diag.h"
#include "common/tsim/src/tsim_event.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/tsim/src/tsim_loop.h"
#include "common/tsim/src/tsim_port.h"

// Gives the utilities the current job's debug style and the active kernel's
// time. Start-up calls it once.
void tsim_fill_hooks();
