// Loops (a job calling a function every period), packs (a resizable group
// of worker jobs) and wall-clock alarms.
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"

// ---------------------------------------------------------------------------
// Loops

namespace {

// Runs as the loop's own job, with the counter as its alarm bell. The counter stands at 1 while
// the loop waits, so a wait ends by timeout when a call is due, or early when loop_start sets it
// to 0. After an early end nothing is called; the body goes round again and reads the new period
// and due time.
void loop_body(void* argument) {
  auto* loop = static_cast<tsim_loop*>(argument);
  tsim* sim = loop->job.sim;
  for (;;) {
    // A stopped loop has no due time, so it waits without a timeout until loop_start brings the
    // counter to 0.
    if (loop->period == 0) {
      counter_wait(&loop->counter);
    } else {
      const uint64_t now = sim->now;
      uint64_t wait;
      uint64_t next;
      // On time: with next_due 120, now 100 and period 50, the job waits 20 ticks and the call
      // after that is due at 170.
      if (loop->next_due >= now) {
        wait = loop->next_due - now;
        next = loop->next_due + loop->period;
      } else {
        // Late: the next call keeps to the period's grid.
        const uint64_t late = now - loop->next_due;
        wait = (late + loop->period - 1) / loop->period * loop->period;
        next = now + loop->period + wait;
      }
      // A restart (loop_start) ends the wait early and has set the next
      // due time itself: the grid moves on only when the call is made.
      if (counter_timed_wait(&loop->counter, wait) == 0) {
        // Stored before the call, so that a loop_start made inside the function overwrites it and
        // its due time stands.
        loop->next_due = next;
        loop->function(loop, loop->argument);
      }
    }
    // Needed after a restart, which left the counter at 0: the next wait would otherwise end at
    // once.
    counter_set(&loop->counter, 1);
  }
}

}  // namespace

// Returns 1 on success and 0 if the job can't be made. The first call comes one full period from
// now, not at once; with period 0 the loop stays idle until loop_start.
int loop_init(tsim_loop* loop, tsim* sim, uint64_t period, tsim_loop_fn function, void* argument) {
  std::memset(loop, 0, sizeof *loop);
  if (!job_init_static(&loop->job, sim, "loop job", nullptr, loop_body, loop)) {
    tsim_error("can't initialize loop structure");
    return 0;
  }
  loop->function = function;
  loop->argument = argument;
  loop->period = period;
  loop->next_due = sim->now + period;
  counter_init(&loop->counter, sim, "loop");
  counter_set(&loop->counter, 1);
  return 1;
}

tsim_loop* loop_new(tsim* sim, uint64_t period, tsim_loop_fn function, void* argument) {
  auto* loop = static_cast<tsim_loop*>(tsim_alloc(sim, sizeof(tsim_loop), __FILE__, __LINE__));
  if (!loop) {
    tsim_error("can't allocate loop");
    return nullptr;
  }
  if (!loop_init(loop, sim, period, function, argument)) {
    tsim_error("can't initialize loop");
    tsim_free(sim, loop);
    return nullptr;
  }
  return loop;
}

// Restarts the loop with a new period counted from now, or stops it when period is 0. The counter
// is cleared last, because that releases the body, which then reads the two fields set here.
void loop_start(tsim_loop* loop, uint64_t period) {
  loop->period = period;
  loop->next_due = loop->job.sim->now + period;
  counter_set(&loop->counter, 0);
}

// The job goes first because it may be waiting on the counter. The record itself is not freed, so
// this suits a loop set up in place with loop_init.
void loop_cleanup(tsim_loop* loop) {
  job_destroy(&loop->job);
  counter_cleanup(&loop->counter);
}

void loop_delete(tsim_loop* loop) {
  if (!loop) return;
  // Read out beforehand, since the kernel pointer lives inside the job that the cleanup destroys.
  tsim* sim = loop->job.sim;
  loop_cleanup(loop);
  tsim_free(sim, loop);
}

// ---------------------------------------------------------------------------
// Packs

namespace {

// A worker compares the counts only between calls of the pack's function, so shrinking does not
// interrupt a call in progress. With size 2 and three active workers, the first to return here
// parks and leaves active at 2. Once woken, it makes at least one call before it looks at the size
// again.
void pack_worker(void* argument) {
  auto* pack = static_cast<tsim_pack*>(argument);
  tsim_job* self = tsim_current_job();
  pack->active++;
  for (;;) {
    if (pack->size < pack->active) {
      pack->active--;
      tsim_wait_in(self, &pack->parked, 0);
      pack->active++;
    }
    pack->worker(pack);
  }
}

}  // namespace

// Makes no jobs: the pack is empty until pack_set_size raises its size. The priority is applied to
// each worker when it is created.
void pack_init(tsim_pack* pack, tsim* sim, tsim_pack_fn worker, void* data, int32_t priority) {
  pack->sim = sim;
  pack->worker = worker;
  pack->size = 0;
  pack->active = 0;
  pack->data = data;
  pack->priority = priority;
  jobq_init(&pack->parked, "pack queue", 0);
}

tsim_pack* pack_new(tsim* sim, tsim_pack_fn worker, void* data, int32_t priority) {
  auto* pack = static_cast<tsim_pack*>(tsim_alloc(sim, sizeof(tsim_pack), __FILE__, __LINE__));
  if (!pack) {
    tsim_error("can't allocate pack");
    return nullptr;
  }
  pack_init(pack, sim, worker, data, priority);
  return pack;
}

// Growing reuses parked workers before it creates new ones: from 2 to 5 with one parked, one is
// made ready and two are created. Shrinking only stores the smaller size, and surplus workers park
// themselves when their current call returns.
void pack_set_size(tsim_pack* pack, uint32_t size) {
  if (size > pack->size) {
    uint32_t missing = size - pack->size;
    while (missing > 0) {
      jobq_entry* e = jobq_pop(&pack->parked);
      if (!e) break;
      job_make_ready(e);
      --missing;
    }
    while (missing > 0) {
      tsim_job* job = job_new(pack->sim, "pack job", nullptr, pack_worker, pack);
      if (!job) break;
      job_set_priority(job, pack->priority);
      --missing;
    }
  }
  pack->size = size;
}

// Finds workers through the parked queue only. One that is still inside the pack's function is not
// on it and is not deleted here.
void pack_cleanup(tsim_pack* pack) {
  while (jobq_entry* e = pack->parked.head) {
    tsim_job* job = e->job;
    // The loop goes by the queue's head, so the entry has to leave the queue for the next one to
    // come up.
    jobq_unlink(e);
    if (job) job_delete(job);
  }
}

void pack_delete(tsim_pack* pack) {
  if (!pack) return;
  pack_cleanup(pack);
  tsim_free(pack->sim, pack);
}

// ---------------------------------------------------------------------------
// Alarms (wall-clock seconds)

namespace {

// The alarm list is shared with the SIGALRM handler: it changes only with
// the signal blocked.
struct AlarmSignalBlock {
  // The mask found on entry is put back on exit, so SIGALRM stays blocked if the surrounding code
  // had already blocked it.
  sigset_t previous;
  AlarmSignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigprocmask(SIG_BLOCK, &set, &previous);
  }
  ~AlarmSignalBlock() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// TSIM_ALARM_NONE_DUE is the largest int32_t, so it serves both as the start of the minimum search
// and as the result for an empty list.
int32_t earliest_due() {
  int32_t due = TSIM_ALARM_NONE_DUE;
  for (tsim_alarm* a = tsim_globals.alarms; a; a = a->next)
    if (a->due < due) due = a->due;
  return due;
}

// Asks the host for one SIGALRM at the earliest due second: with the clock at 100 and the next
// alarm due at 130, it sets 30 seconds. The minimum is 1 because alarm(0) would cancel instead of
// arm.
void arm_host_alarm() {
  const int32_t next = tsim_globals.alarm_next_due;
  if (next == TSIM_ALARM_NONE_DUE) return;
  const int32_t diff = next - tsim_globals.alarm_clock;
  alarm(static_cast<unsigned>(diff > 0 ? diff : 1));
}

void alarm_body(void* argument) {
  auto* a = static_cast<tsim_alarm*>(argument);
  for (;;) {
    counter_wait(&a->counter);
    // Set back before the call, so a firing delivered while the function runs is kept and the next
    // wait ends at once. Several firings during one call merge into a single further call.
    counter_set(&a->counter, 1);
    a->function(a->argument);
  }
}

}  // namespace

// Marks the due alarms and lets their kernels' dispatchers release the jobs.
void tsim_alarm_handler(int, siginfo_t*, void*) {
  // A stray signal with no alarm pending leaves the clock alone.
  if (tsim_globals.alarm_next_due == TSIM_ALARM_NONE_DUE) return;
  // The alarm clock is not read from the system; it jumps to the second the host alarm was set
  // for. If it stood at 100 with 130 due, it is now 130: a 30-second alarm due then moves to 160,
  // and one due at 145 gets a host alarm of 15 seconds.
  tsim_globals.alarm_clock = tsim_globals.alarm_next_due;
  const int32_t clock = tsim_globals.alarm_clock;
  for (tsim_alarm* a = tsim_globals.alarms; a; a = a->next) {
    if (a->due > clock) continue;
    a->fired = 1;
    // Only flags are set in signal context. The counters, and with them the job queues, are left
    // to tsim_alarms_deliver.
    a->sim->async_pending = 1;
    a->due = clock + static_cast<int32_t>(a->period);
  }
  tsim_globals.alarm_next_due = earliest_due();
  if (tsim_globals.alarm_next_due != TSIM_ALARM_NONE_DUE) {
    const int32_t diff = tsim_globals.alarm_next_due - clock;
    alarm(static_cast<unsigned>(diff > 0 ? diff : 1));
  }
}

void tsim_alarms_deliver(tsim* sim) {
  for (tsim_alarm* a = tsim_globals.alarms; a; a = a->next) {
    if (a->sim != sim || !a->fired) continue;
    // Cleared before the release: a signal arriving in between sets it again and is picked up by a
    // later delivery, not wiped out.
    a->fired = 0;
    counter_set(&a->counter, 0);
  }
}

int alarm_init(tsim_alarm* alarm_record, tsim* sim, const char* job_name, uint32_t period, tsim_alarm_fn function,
               void* argument) {
  if (!tsim_globals.alarm_handler_installed) {
    // The handler and the code below both test this value, so it has to mean "nothing due" before
    // the first alarm is listed.
    tsim_globals.alarm_next_due = TSIM_ALARM_NONE_DUE;
    if (tsim_set_signal_handler(SIGALRM, tsim_alarm_handler)) tsim_globals.alarm_handler_installed = 1;
  }
  tsim_alarm* a = alarm_record;
  std::memset(a, 0, sizeof *a);
  a->sim = sim;
  a->job = job_new(sim, job_name, nullptr, alarm_body, a);
  if (!a->job) {
    tsim_error("can't create alarm job");
    return 0;
  }
  counter_init(&a->counter, sim, "timer counter");
  counter_set(&a->counter, 1);
  a->function = function;
  a->argument = argument;
  a->period = period;
  bool run_now = false;
  {
    AlarmSignalBlock block;
    // Stops the host alarm and yields the seconds it had left, which bring the clock up to date:
    // with 130 due and 12 left, it is now 118, so a new 20-second alarm is due at 138.
    const int32_t remaining = static_cast<int32_t>(alarm(0));
    if (tsim_globals.alarm_next_due != TSIM_ALARM_NONE_DUE &&
        tsim_globals.alarm_next_due - remaining > tsim_globals.alarm_clock)
      tsim_globals.alarm_clock = tsim_globals.alarm_next_due - remaining;
    a->due = tsim_globals.alarm_clock + static_cast<int32_t>(period);
    a->next = tsim_globals.alarms;
    tsim_globals.alarms = a;
    a->listed = 1;
    if (a->due < tsim_globals.alarm_next_due) tsim_globals.alarm_next_due = a->due;
    if (tsim_globals.alarm_next_due > tsim_globals.alarm_clock) arm_host_alarm();
    else run_now = true;
  }
  // A due time the clock has already reached is handled directly, as the host alarm can't be set
  // for less than a second. This happens after the block above has restored the signal mask.
  if (run_now) tsim_alarm_handler(SIGALRM, nullptr, nullptr);
  return 1;
}

tsim_alarm* alarm_new(tsim* sim, const char* job_name, uint32_t period, tsim_alarm_fn function, void* argument) {
  auto* a = static_cast<tsim_alarm*>(tsim_alloc(sim, sizeof(tsim_alarm), __FILE__, __LINE__));
  if (!a) {
    tsim_error("can't allocate alarm");
    return nullptr;
  }
  if (!alarm_init(a, sim, job_name, period, function, argument)) {
    tsim_free(sim, a);
    return nullptr;
  }
  // Set after alarm_init, which zeroes the whole record. The mark tells alarms_cancel_for that it
  // may free this memory.
  a->owned = 1;
  return a;
}

// Does nothing for an alarm that is not listed, so a second call is harmless. The job and the
// counter stay; alarm_cleanup removes those.
void alarm_cancel(tsim_alarm* a) {
  if (!a->listed) return;
  AlarmSignalBlock block;
  const int32_t remaining = static_cast<int32_t>(alarm(0));
  if (tsim_globals.alarm_next_due != TSIM_ALARM_NONE_DUE)
    tsim_globals.alarm_clock = tsim_globals.alarm_next_due - remaining;
  // Walks the links rather than the records, so removing the first alarm needs no special case.
  for (tsim_alarm** link = &tsim_globals.alarms; *link; link = &(*link)->next) {
    if (*link == a) {
      *link = a->next;
      break;
    }
  }
  a->next = nullptr;
  a->listed = 0;
  // Drops a firing that the dispatcher has not delivered yet.
  a->fired = 0;
  // The cancelled alarm may have been the earliest, so the minimum is taken afresh. With an empty
  // list the host alarm stays off.
  tsim_globals.alarm_next_due = earliest_due();
  arm_host_alarm();
}

void alarms_cancel_for(tsim* sim) {
  tsim_alarm* a = tsim_globals.alarms;
  while (a) {
    // Saved first, because the cleanup clears the link and the record may then be freed.
    tsim_alarm* next = a->next;
    if (a->sim == sim) {
      // Cancelled and cleaned up; a record alarm_new made is freed with it.
      alarm_cleanup(a);
      if (a->owned) tsim_free(sim, a);
    }
    a = next;
  }
}

// Cancelling comes first, so neither the signal handler nor tsim_alarms_deliver can reach the
// record while its job and counter go away.
void alarm_cleanup(tsim_alarm* a) {
  alarm_cancel(a);
  if (a->job) job_delete(a->job);
  a->job = nullptr;
  counter_cleanup(&a->counter);
}

void alarm_delete(tsim_alarm* a) {
  if (!a) return;
  tsim* sim = a->sim;
  alarm_cleanup(a);
  tsim_free(sim, a);
}
