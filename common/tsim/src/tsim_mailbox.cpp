// Mailboxes (message queues with asynchronous, synchronous and timed send),
// mailbox sets, and mboxes (rings of slot indices).
#include <cstdio>
#include <cstring>

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_internal.h"

namespace {

// Unlinks the oldest message and hands it to the caller, who must free it. The tail is cleared
// along with the last message, because mailbox_put tests the tail to choose between appending and
// starting a new list.
tsim_mailbox_msg* take_first(tsim_mailbox* mailbox) {
  tsim_mailbox_msg* msg = mailbox->head;
  if (!msg) return nullptr;
  mailbox->head = msg->next;
  if (!mailbox->head) mailbox->tail = nullptr;
  return msg;
}

// Takes the first message: a synchronous sender is released, the value
// becomes the receiver's.
uint64_t consume(tsim_mailbox* mailbox, tsim_mailbox_msg* msg) {
  // Both fields are copied out before the message is freed. The counter is touched last: it lives
  // on the stack of the sender, which may leave sync_send once it is released.
  const uint64_t value = msg->value;
  tsim_counter* done = msg->done;
  tsim_free(mailbox->sim, msg);
  if (done) counter_decrement(done);
  return value;
}

// Takes back one particular message from anywhere in the list. If it was the last of several, the
// tail moves to its predecessor; if it was the only one, head and tail both become null. A message
// no longer in the list is left alone.
void withdraw(tsim_mailbox* mailbox, tsim_mailbox_msg* msg) {
  tsim_mailbox_msg* prev = nullptr;
  for (tsim_mailbox_msg* m = mailbox->head; m; prev = m, m = m->next) {
    if (m != msg) continue;
    if (prev) prev->next = m->next;
    else mailbox->head = m->next;
    if (mailbox->tail == m) mailbox->tail = prev;
    tsim_free(mailbox->sim, m);
    return;
  }
}

// The test a wait set runs on a mailbox. It returns 0 when a message was there, with its value
// left in job->received, and 1 when the job was put on the receivers queue instead.
int mailbox_test(tsim_waitable* header, tsim_job* job, uint64_t argument) {
  auto* mailbox = static_cast<tsim_mailbox*>(header->object);
  if (tsim_mailbox_msg* msg = take_first(mailbox)) {
    job->received = consume(mailbox, msg);
    return 0;
  }
  job_enqueue(job, &mailbox->receivers, TSIM_JOB_BLOCKED, argument);
  return 1;
}

// Undoes the enqueue made by mailbox_test.
void mailbox_remove(tsim_waitable* header, tsim_job* job) {
  job_remove_from_queue(job, &static_cast<tsim_mailbox*>(header->object)->receivers);
}

// The core of the three send forms.
int mailbox_put(tsim_mailbox* mailbox, uint64_t value, tsim_counter* done, bool timed, uint64_t ticks,
                int32_t priority) {
  // A waiting receiver gets the value directly and no message is made. A synchronous sender need
  // not wait in this case either, since its counter has not been raised. The value is stored
  // before the job is made ready, as the receiver reads it on waking.
  if (jobq_entry* e = jobq_pop(&mailbox->receivers)) {
    e->job->received = value;
    job_make_ready(e);
    return 1;
  }
  auto* msg = static_cast<tsim_mailbox_msg*>(tsim_alloc(mailbox->sim, sizeof(tsim_mailbox_msg), __FILE__, __LINE__));
  if (!msg) {
    // Nothing was queued: there is nothing to wait for either.
    tsim_error("can't allocate mailbox message");
    return 0;
  }
  msg->value = value;
  msg->done = done;
  msg->next = nullptr;
  if (mailbox->tail) mailbox->tail->next = msg;
  else mailbox->head = msg;
  mailbox->tail = msg;
  if (!done) return 1;
  // Raises the sender's counter from 0 to 1; consume brings it back to 0 when a receiver takes the
  // message, which ends the wait below.
  counter_increment(done);
  if (!timed) {
    counter_wait(done);
    return 1;
  }
  if (counter_wait_timeout(done, ticks, priority)) return 1;
  // The timed-out message is still queued and points to a counter on the sender's stack, so it
  // must be gone before sync_send returns.
  withdraw(mailbox, msg);
  return 0;
}

// Returns the wake value, or TSIM_WAKE_TIMEOUT if the time ran out or there is no current job. The
// destination may be null, which discards the value, and it is not written on a timeout.
int64_t receive(tsim_mailbox* mailbox, uint64_t* destination, bool timed, uint64_t ticks, int32_t priority,
                const char* operation) {
  tsim_job* job = tsim_need_current(operation);
  if (!job) return TSIM_WAKE_TIMEOUT;
  if (tsim_mailbox_msg* msg = take_first(mailbox)) {
    job->received = consume(mailbox, msg);
    if (destination) *destination = job->received;
    return TSIM_WAKE_SATISFIED;
  }
  int64_t wake;
  if (timed) {
    // The job waits on two things at once, the receivers queue and a timeout. Each carries its own
    // wake value, and the one that releases the job is read back after dispatch.
    job_enqueue(job, &mailbox->receivers, TSIM_JOB_BLOCKED, static_cast<uint64_t>(TSIM_WAKE_SATISFIED));
    job_add_timeout(job, tsim_time_after(job->sim->now, ticks), priority, static_cast<uint64_t>(TSIM_WAKE_TIMEOUT));
    dispatch(job->sim);
    wake = static_cast<int64_t>(job->entry.wake);
  } else {
    wake = static_cast<int64_t>(tsim_wait_in(job, &mailbox->receivers, 0));
  }
  if (wake != TSIM_WAKE_TIMEOUT && destination) *destination = job->received;
  return wake;
}

// The counter can live on the stack because mailbox_put returns only when no queued message refers
// to it: the value was handed over, consumed or withdrawn, or no message could be allocated.
int sync_send(tsim_mailbox* mailbox, uint64_t value, bool timed, uint64_t ticks, int32_t priority) {
  tsim_counter done;
  counter_init(&done, mailbox->sim, "mbox_sync_send");
  const int r = mailbox_put(mailbox, value, &done, timed, ticks, priority);
  counter_cleanup(&done);
  return r;
}

}  // namespace

void mailbox_init(tsim_mailbox* mailbox, tsim* sim, const char* name) {
  mailbox->sim = sim;
  mailbox->name = name ? tsim_strdup(sim, name) : nullptr;
  jobq_init(&mailbox->receivers, "MBox Receives", 0);
  mailbox->head = mailbox->tail = nullptr;
  // Lets a wait set handle the mailbox without knowing its type; the last member leads the two
  // functions back to it. It holds the mailbox's address, so the record must not be moved or
  // copied after this.
  mailbox->header = {mailbox_test, mailbox_remove, mailbox};
}

tsim_mailbox* mailbox_new(tsim* sim, const char* name) {
  auto* mailbox = static_cast<tsim_mailbox*>(tsim_alloc(sim, sizeof(tsim_mailbox), __FILE__, __LINE__));
  if (!mailbox) {
    tsim_error("can't allocate mailbox");
    return nullptr;
  }
  mailbox_init(mailbox, sim, name);
  return mailbox;
}

// Returns without waiting for a receiver. A result of 0 means the message could not be allocated.
int mailbox_send(tsim_mailbox* mailbox, uint64_t value) { return mailbox_put(mailbox, value, nullptr, false, 0, 0); }

// Waits until a receiver has taken the value, with no time limit.
int mailbox_sync_send(tsim_mailbox* mailbox, uint64_t value) { return sync_send(mailbox, value, false, 0, 0); }

// Returns 0 if no receiver took the value within the given ticks; the value is then withdrawn and
// will not be received later.
int mailbox_timed_send(tsim_mailbox* mailbox, uint64_t value, uint64_t ticks, int32_t priority) {
  return sync_send(mailbox, value, true, ticks, priority);
}

int64_t mailbox_receive(tsim_mailbox* mailbox, uint64_t* destination) {
  return receive(mailbox, destination, false, 0, 0, "mailbox_receive");
}

int64_t mailbox_timed_receive(tsim_mailbox* mailbox, uint64_t* destination, uint64_t ticks, int32_t priority) {
  return receive(mailbox, destination, true, ticks, priority, "mailbox_timed_receive");
}

// Unread messages are freed directly and not through consume, so no sender's counter is
// decremented: no synchronous send should be waiting when this is called.
void mailbox_cleanup(tsim_mailbox* mailbox) {
  jobq_forget_all(&mailbox->receivers);
  while (tsim_mailbox_msg* msg = take_first(mailbox)) tsim_free(mailbox->sim, msg);
  if (mailbox->name) tsim_free(mailbox->sim, mailbox->name);
  // Cleared so that a repeated cleanup does not free the name twice.
  mailbox->name = nullptr;
}

void mailbox_delete(tsim_mailbox* mailbox) {
  if (!mailbox) return;
  mailbox_cleanup(mailbox);
  tsim_free(mailbox->sim, mailbox);
}

// ---------------------------------------------------------------------------
// Mailbox sets

int mailboxset_init(tsim_mailboxset* set, tsim* sim, const char* name) {
  set->sim = sim;
  set->name = name ? tsim_strdup(sim, name) : nullptr;
  char text[512];
  // A long name is cut to fit the buffer, and a null name leaves the end of the text blank.
  std::snprintf(text, sizeof text, "ws for receivers on mbset %s", name ? name : "");
  return waitset_init(&set->set, sim, text);
}

tsim_mailboxset* mailboxset_new(tsim* sim, const char* name) {
  auto* set = static_cast<tsim_mailboxset*>(tsim_alloc(sim, sizeof(tsim_mailboxset), __FILE__, __LINE__));
  // Both failures end here, so the record is freed only if it was allocated.
  if (!set || !mailboxset_init(set, sim, name)) {
    if (set) tsim_free(sim, set);
    tsim_error("can't allocate mailboxset");
    return nullptr;
  }
  return set;
}

// The set reaches the mailbox through its header, so the mailbox has to stay in place while it is
// a member.
void mailboxset_add(tsim_mailboxset* set, tsim_mailbox* mailbox, uint64_t argument) {
  waitset_add(&set->set, &mailbox->header, argument);
}

namespace {

// The value arrives through the job's received field: mailbox_test fills it when a message was
// already queued, mailbox_put when the job had to wait. On a timeout the field is not copied, as
// it may hold an earlier value.
int64_t set_receive(tsim_mailboxset* set, uint64_t* destination, bool timed, uint64_t ticks, int32_t priority) {
  const int64_t r = waitset_wait(&set->set, timed, ticks, priority);
  tsim_job* job = tsim_current_job();
  if (r != TSIM_WAKE_TIMEOUT && destination && job) *destination = job->received;
  return r;
}

}  // namespace

int64_t mailboxset_receive(tsim_mailboxset* set, uint64_t* destination) {
  return set_receive(set, destination, false, 0, 0);
}

int64_t mailboxset_timed_receive(tsim_mailboxset* set, uint64_t* destination, uint64_t ticks, int32_t priority) {
  return set_receive(set, destination, true, ticks, priority);
}

void mailboxset_cleanup(tsim_mailboxset* set) {
  waitset_cleanup(&set->set);
  if (set->name) tsim_free(set->sim, set->name);
  set->name = nullptr;
}

void mailboxset_delete(tsim_mailboxset* set) {
  if (!set) return;
  mailboxset_cleanup(set);
  tsim_free(set->sim, set);
}

// ---------------------------------------------------------------------------
// Mboxes

int mbox_init(tsim_mbox* mbox, tsim* sim, const char* name, int32_t capacity) {
  mbox->sim = sim;
  mbox->name = name ? tsim_strdup(sim, name) : nullptr;
  mbox->count = 0;
  // The ring stores no data, only which slot comes next; the caller keeps an array of this many
  // slots. With capacity 0 both try functions return -1 before they reach the modulo.
  mbox->capacity = capacity;
  mbox->get_index = 0;
  mbox->put_index = 0;
  jobq_init(&mbox->putq, "putq", 0);
  jobq_init(&mbox->getq, "getq", 0);
  return 1;
}

tsim_mbox* mbox_new(tsim* sim, const char* name, int32_t capacity) {
  auto* mbox = static_cast<tsim_mbox*>(tsim_alloc(sim, sizeof(tsim_mbox), __FILE__, __LINE__));
  if (!mbox) {
    tsim_error("can't allocate mbox \"%s\"", name ? name : "");
    return nullptr;
  }
  mbox_init(mbox, sim, name, capacity);
  return mbox;
}

// Returns the slot to read, or -1 if the ring is empty, without waiting. With capacity 4,
// get_index 3 and count 2, it returns 3, wraps the index to 0 and leaves count 1. The slot counts
// as free from here on, so the caller should read it before another job can run and refill it.
int32_t mbox_try_get(tsim_mbox* mbox) {
  if (mbox->count <= 0) return -1;
  const int32_t index = mbox->get_index;
  mbox->get_index = (mbox->get_index + 1) % mbox->capacity;
  mbox->count--;
  if (jobq_entry* e = jobq_pop(&mbox->putq)) job_make_ready(e);
  return index;
}

// The mirror of mbox_try_get: returns the slot to fill, or -1 if the ring is full. The slot counts
// as filled before the caller has written it, so the write should come before anything that lets a
// getter run.
int32_t mbox_try_put(tsim_mbox* mbox) {
  if (mbox->count >= mbox->capacity) return -1;
  const int32_t index = mbox->put_index;
  mbox->put_index = (mbox->put_index + 1) % mbox->capacity;
  mbox->count++;
  if (jobq_entry* e = jobq_pop(&mbox->getq)) job_make_ready(e);
  return index;
}

// Being woken does not reserve a slot: another job may take it before this one runs, so the try is
// repeated until it succeeds. It gives -1 only if it would have to wait and there is no current
// job.
int32_t mbox_get(tsim_mbox* mbox) {
  int32_t index;
  while ((index = mbox_try_get(mbox)) < 0) {
    tsim_job* job = tsim_need_current("mbox_get");
    if (!job) return -1;
    tsim_wait_in(job, &mbox->getq, 0);
  }
  return index;
}

// Waits for a free slot in the same retrying way as mbox_get, on the queue that mbox_try_get wakes
// from.
int32_t mbox_put(tsim_mbox* mbox) {
  int32_t index;
  while ((index = mbox_try_put(mbox)) < 0) {
    tsim_job* job = tsim_need_current("mbox_put");
    if (!job) return -1;
    tsim_wait_in(job, &mbox->putq, 0);
  }
  return index;
}

// Jobs still waiting to put or get are reported as an error, then their queue is emptied so that
// it no longer refers to them.
void mbox_cleanup(tsim_mbox* mbox) {
  if (mbox->putq.head) {
    tsim_error("mbox putq is not empty");
    jobq_forget_all(&mbox->putq);
  }
  if (mbox->getq.head) {
    tsim_error("mbox getq is not empty");
    jobq_forget_all(&mbox->getq);
  }
  if (mbox->name) tsim_free(mbox->sim, mbox->name);
  mbox->name = nullptr;
}

void mbox_delete(tsim_mbox* mbox) {
  if (!mbox) return;
  mbox_cleanup(mbox);
  tsim_free(mbox->sim, mbox);
}
