// Kernel loops (a job calling a function every period), packs (a resizable
// group of worker jobs) and wall-clock alarms driven by SIGALRM.
#pragma once

#include "common/tsim/src/tsim.h"

struct tsim_loop;
typedef void (*tsim_loop_fn)(tsim_loop* loop, void* argument);

struct tsim_loop {
  tsim_job job;        // "loop job", a static job
  uint64_t period;     // 0: stopped
  uint64_t next_due;
  tsim_loop_fn function;
  void* argument;
  tsim_counter counter;  // "loop"
};

int loop_init(tsim_loop* loop, tsim* sim, uint64_t period, tsim_loop_fn function, void* argument);
tsim_loop* loop_new(tsim* sim, uint64_t period, tsim_loop_fn function, void* argument);
void loop_start(tsim_loop* loop, uint64_t period);
void loop_cleanup(tsim_loop* loop);
void loop_delete(tsim_loop* loop);

struct tsim_pack;
typedef void (*tsim_pack_fn)(tsim_pack* pack);

struct tsim_pack {
  tsim* sim;
  tsim_pack_fn worker;
  uint32_t size;    // workers wanted
  uint32_t active;  // workers running
  void* data;
  int32_t priority;
  jobq parked;      // "pack queue"
};

void pack_init(tsim_pack* pack, tsim* sim, tsim_pack_fn worker, void* data, int32_t priority);
tsim_pack* pack_new(tsim* sim, tsim_pack_fn worker, void* data, int32_t priority);
void pack_set_size(tsim_pack* pack, uint32_t size);
inline uint32_t pack_size(const tsim_pack* pack) { return pack->size; }
inline uint32_t pack_active(const tsim_pack* pack) { return pack->active; }
inline void* pack_data(const tsim_pack* pack) { return pack->data; }
void pack_cleanup(tsim_pack* pack);
void pack_delete(tsim_pack* pack);

typedef void (*tsim_alarm_fn)(void* argument);

struct tsim_alarm {
  tsim_alarm* next;  // in the process-wide alarm list
  tsim* sim;
  tsim_job* job;
  tsim_alarm_fn function;
  void* argument;
  uint32_t period;   // seconds
  int32_t due;       // second of the alarm clock
  tsim_counter counter;  // "timer counter"
  // Set by the SIGALRM handler; the dispatcher releases the job.
  volatile int32_t fired;
  int32_t listed;
  int32_t owned;  // made by alarm_new: freed by the instance's teardown
};

constexpr int32_t TSIM_ALARM_NONE_DUE = 0x7fffffff;

int alarm_init(tsim_alarm* alarm, tsim* sim, const char* job_name, uint32_t period, tsim_alarm_fn function,
               void* argument);
tsim_alarm* alarm_new(tsim* sim, const char* job_name, uint32_t period, tsim_alarm_fn function, void* argument);
void alarm_cancel(tsim_alarm* alarm);
void alarms_cancel_for(tsim* sim);
void alarm_cleanup(tsim_alarm* alarm);
void alarm_delete(tsim_alarm* alarm);
// The SIGALRM handler of kernel alarms.
void tsim_alarm_handler(int signal, siginfo_t* info, void* context);
