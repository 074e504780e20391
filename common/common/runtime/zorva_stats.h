// Records of the event statistics: accounting centres (a tree of named
// buckets with one slot per registered event) and the registered events.
// Counting is done where the counted thing happens (the processor's time
// accounting, the translation layer, the caches); the switch, reset and
// print are the runtime's statistics control (stats_control.h).
#pragma once

#include <cstdint>

// One slot of a centre. The first two words are the event's count and the
// sum of the ticks charged with it; the last two belong to the interval
// counters of the runtime's statistics control.
struct ST_EVENT_STAT {
  uint64_t count;       // events counted
  uint64_t ticks;       // sum of the ticks charged with them
  uint64_t start_time;
  uint64_t start_job;
};

// Tracking tag "ST_AC_s".
struct ST_AC_s {
  char* name;           // owned (tracked copy)
  ST_AC_s* children;    // first child; a new child goes in front
  ST_AC_s* next;        // next sibling
  ST_EVENT_STAT* slots; // one per event id, zeroed (tag "ST_EVENT_STAT")
  uint64_t slot_count;
};

// Tracking tag "ST_EVENT_INFO".
struct ST_EVENT_INFO {
  ST_EVENT_INFO* next;
  uint64_t parent_id;
  uint64_t id;
  char* name;           // owned (tracked copy)
};

// Every centre has room for this many event ids; ids above
// ST_MAX_EVENT_ID are refused at registration.
constexpr uint64_t ST_AC_SLOTS = 1000;
constexpr uint64_t ST_MAX_EVENT_ID = 998;

// The root centre (null until ST_InitRoot and after ST_Quit) and the
// registered events in registration order.
extern ST_AC_s* ST_Root;
extern ST_EVENT_INFO* ST_EventInfo_Head;
extern ST_EVENT_INFO* ST_EventInfo_Tail;
// The id the next registration gets (ids start at 1).
extern uint64_t ST_EventId_Next;

// A centre with zeroed slots; the name is taken as given (the caller passes
// a tracked copy). Not linked anywhere.
ST_AC_s* ST_AC_New(char* name, uint64_t slot_count);
// A centre named by a tracked copy of `name`, with ST_AC_SLOTS slots, put in
// front of the parent's children when a parent is given; debug line "Init
// Accounting Center %s" under STATISTICS. Null when it cannot be allocated.
ST_AC_s* ST_AC_Create(const char* name, ST_AC_s* parent);
// Frees the centre's children (recursively, each sibling chain in order),
// then its slots, its name and the record. The caller unlinks it first.
void ST_AC_Delete(ST_AC_s* centre);

// Registers an event; its id, or 0 when refused ("too many event IDs, %lld"
// beyond ST_MAX_EVENT_ID; "can't allocate event structure" when memory runs
// out). Debug line "Register event: %s: Id(%lld), Parent(%lld)" under
// STATISTICS.
uint64_t ST_RegisterEvent(const char* name, uint64_t parent_id);
// The registration of an id, or null.
const ST_EVENT_INFO* ST_FindEvent(uint64_t id);
// Frees every registration and clears the list and the id counter.
void ST_FreeEvents();
