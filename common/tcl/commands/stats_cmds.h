// Statistics commands: the table of named attributes that the thread and
// machine statistics displays show, and its lookups.
#pragma once

#include <cstddef>
#include <cstdint>

struct GenericMachine;
struct ThreadState;

// Groups of the attribute table.
enum : uint32_t {
  STATS_GROUP_1 = 1,
  STATS_GROUP_2 = 2,
  STATS_GROUP_CPU = 4,
  STATS_GROUP_CACHE = 8,
  STATS_GROUP_TLB = 16,
  STATS_GROUP_ALL = STATS_GROUP_1 | STATS_GROUP_CPU | STATS_GROUP_CACHE | STATS_GROUP_TLB,
};

struct StatsListRow {
  uint32_t stat_id;   // the row's index; STATS_LIST_END marks the end
  char name[36];      // the attribute's name on the command line
  const char* label;  // heading printed before the value
  uint32_t hidden;    // 0 shown in group displays, 1 not shown
  uint32_t groups;    // STATS_GROUP_* bits
};

constexpr uint32_t STATS_LIST_END = 43;
constexpr int STATS_LIST_MAX_ROWS = 50;

// The attribute table; `hidden` is changed by "stats add" and "stats
// remove" for every thread and machine at once.
extern StatsListRow StatsList[];

// The row of a name (case-sensitive), or null.
StatsListRow* StatsList_Find(const char* name);

// The value text of an attribute for a thread (its PPCStats record) or for
// a machine (its first thread's record, then the machine's own counters);
// false when the attribute has no value at that level.
bool Stats_ThreadValue(ThreadState* thread, uint32_t stat_id, char* text, size_t size);
bool Stats_MachineValue(GenericMachine* machine, uint32_t stat_id, char* text, size_t size);
