// Kernel 64-bit counters, events, wait sets, event sets and versioned values.
#pragma once

#include "common/tsim/src/tsim.h"

// Wake values of timed waits on events, mailboxes, storages and facilities.
constexpr int64_t TSIM_WAKE_SATISFIED = -3;
constexpr int64_t TSIM_WAKE_TIMEOUT = -1;

struct tsim_counter64 {
  tsim_waitable header;
  tsim* sim;
  int64_t value;
  char* name;
  jobq queue;  // "counter64 queue"
};

void counter64_init(tsim_counter64* counter, tsim* sim, const char* name);
tsim_counter64* counter64_new(tsim* sim, const char* name);
void counter64_cleanup(tsim_counter64* counter);
void counter64_delete(tsim_counter64* counter);
inline int64_t counter64_value(const tsim_counter64* counter) { return counter->value; }
int64_t counter64_increment(tsim_counter64* counter);
void counter64_set(tsim_counter64* counter, int64_t value);
int64_t counter64_add(tsim_counter64* counter, int64_t n);
int64_t counter64_decrement(tsim_counter64* counter);
void counter64_wait(tsim_counter64* counter);
int counter64_wait_timeout(tsim_counter64* counter, uint64_t ticks, int32_t priority);
int counter64_timed_wait(tsim_counter64* counter, uint64_t ticks);

// A flag with broadcast waiters and one-at-a-time queuers.
struct tsim_event {
  tsim_waitable waiter_header;
  tsim_waitable queuer_header;
  tsim* sim;
  int32_t set;  // keeps a signal no one was waiting for
  char* name;
  jobq waiters;  // "Event Waiters": every signal releases all
  jobq queuers;  // "Event Queuers": every signal releases one
};

void event_init(tsim_event* event, tsim* sim, const char* name);
tsim_event* event_new(tsim* sim, const char* name);
void event_cleanup(tsim_event* event);
void event_delete(tsim_event* event);
void event_rename(tsim_event* event, const char* name);
void event_signal(tsim_event* event);
int64_t event_wait(tsim_event* event);
int64_t event_timed_wait(tsim_event* event, uint64_t ticks, int32_t priority);
int64_t event_queue(tsim_event* event);
int64_t event_timed_queue(tsim_event* event, uint64_t ticks, int32_t priority);
int event_try_wait(tsim_event* event);
void event_reset(tsim_event* event);
int event_is_set(const tsim_event* event);
int event_waiting(const tsim_event* event);
int event_queued(const tsim_event* event);

// Waiting on whichever of several objects becomes ready first.
struct tsim_waitset_member {
  tsim_waitset_member* next;
  tsim_waitable* header;
  uint64_t argument;
};

struct tsim_waitset {
  tsim* sim;
  char* name;
  tsim_waitset_member* head;
  tsim_waitset_member* tail;
  jobq waiting;  // "Wait Set Waiters"
};

int waitset_init(tsim_waitset* set, tsim* sim, const char* name);
tsim_waitset* waitset_new(tsim* sim, const char* name);
void waitset_add(tsim_waitset* set, tsim_waitable* header, uint64_t argument);
int64_t waitset_wait(tsim_waitset* set, int with_timeout, uint64_t ticks, int32_t priority);
void waitset_remove_all(tsim_waitset* set);
void waitset_cleanup(tsim_waitset* set);
int waitset_count(const tsim_waitset* set);
void waitset_delete(tsim_waitset* set);

struct tsim_eventset {
  tsim* sim;
  char* name;
  tsim_waitset waiters;  // "ws for waiters on es %s"
  tsim_waitset queuers;  // "ws for queuers on es %s"
};

int eventset_init(tsim_eventset* set, tsim* sim, const char* name);
tsim_eventset* eventset_new(tsim* sim, const char* name);
void eventset_add(tsim_eventset* set, tsim_event* event, uint64_t argument);
int64_t eventset_wait(tsim_eventset* set, int with_timeout, uint64_t ticks, int32_t priority);
int64_t eventset_queue(tsim_eventset* set, int with_timeout, uint64_t ticks, int32_t priority);
void eventset_cleanup(tsim_eventset* set);
void eventset_delete(tsim_eventset* set);

// Versioned value ("aval"): readers wait for a version to be published.
struct tsim_aval_reader {
  tsim_counter* done;
  void* destination;
  tsim_aval_reader* next;
  uint64_t version;
};

struct tsim_aval {
  tsim* sim;
  void* data;
  size_t size;
  uint64_t asked;      // newest version asked for
  uint64_t published;  // newest version published
  tsim_aval_reader* readers;
};

tsim_aval* aval_new(tsim* sim, void* data, size_t size);
uint64_t aval_next_version(tsim_aval* value);
int aval_read(tsim_aval* value, tsim_counter* done, void* destination);
void aval_publish(tsim_aval* value, uint64_t version);
void aval_delete(tsim_aval* value);
