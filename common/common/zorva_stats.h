// Records of the event statistics: accounting centres (a tree of named
// buckets with one slot per registered event) and the registered events.
#pragma once

#include <cstdint>

struct ST_EVENT_STAT {
  uint64_t count;       // events counted
  uint64_t ticks;       // sum of the ticks charged with them
  uint64_t start_time;
  uint64_t start_job;
};

struct ST_AC_s {
  char* name;
  ST_AC_s* children;    // first child; a new child goes in front
  ST_AC_s* next;        // next sibling
  ST_EVENT_STAT* slots; // one per event id
  uint64_t slot_count;
};

struct ST_EVENT_INFO {
  ST_EVENT_INFO* next;
  uint64_t parent_id;
  uint64_t id;
  char* name;
};

// The root centre (null until it is created) and the registered events in
// registration order.
extern ST_AC_s* ST_Root;
extern ST_EVENT_INFO* ST_EventInfo_Head;

// A centre with zeroed slots; the name is taken as given (the caller passes
// a tracked copy). Not linked anywhere.
ST_AC_s* ST_AC_New(char* name, uint64_t slot_count);
