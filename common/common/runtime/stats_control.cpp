// Statistics control.
#include "common/common/runtime/stats_control.h"

#include "common/common/runtime/zorva_stats.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

// Switches event counting on and off, and walks the tree of accounting centres from ST_Root to
// reset or print it. Both walks go through the list of registered events for each centre, use the
// event id to find its slot, and then recurse into the children. Starting and stopping only change
// Stats_Enabled, so counts already collected stay until a reset.
int Stats_Enabled = 1;

namespace {

void debug_line(const char* text) {
  if (DebugFlag_IsOn(DEBUG_STATISTICS)) DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "%s", text);
}

ST_EVENT_STAT* slot_of(const ST_AC_s* centre, const ST_EVENT_INFO* event) {
  // The id is the index itself, so 1000 slots serve ids 0 to 999. A higher id, or a centre left
  // without a slot array, gives null, and the callers skip the event.
  if (centre->slots == nullptr || event->id >= centre->slot_count) return nullptr;
  return &centre->slots[event->id];
}

void reset_tree(ST_AC_s* centre) {
  for (const ST_EVENT_INFO* e = ST_EventInfo_Head; e != nullptr; e = e->next) {
    ST_EVENT_STAT* slot = slot_of(centre, e);
    if (slot == nullptr || slot->count == 0) continue;
    // The tick total goes with the count: averages after a reset cover
    // only what was counted after it.
    slot->count = 0;
    slot->ticks = 0;
    slot->start_job = 0;
  }
  for (ST_AC_s* child = centre->children; child != nullptr; child = child->next) reset_tree(child);
}

}  // namespace

void Stats_Start() {
  debug_line("Start statistics");
  Stats_Enabled = 1;
}

void Stats_Stop() {
  debug_line("Stop statistics");
  Stats_Enabled = 0;
}

void Stats_ResetAll() {
  debug_line("Reset all statistics counters");
  if (ST_Root != nullptr) reset_tree(ST_Root);
}

void Stats_PrintAll() {
  debug_line("Print statistics");
  MESSAGE("\nZorva statistics:\n");
  if (ST_Root != nullptr) Stats_Dump(ST_Root);
}

void Stats_Dump(const ST_AC_s* centre) {
  if (centre == nullptr) return;
  MESSAGE(" **** dump for %s ****\n", centre->name != nullptr ? centre->name : "");
  for (const ST_EVENT_INFO* e = ST_EventInfo_Head; e != nullptr; e = e->next) {
    const ST_EVENT_STAT* slot = slot_of(centre, e);
    if (slot == nullptr || slot->count == 0) continue;
    const char* name = e->name != nullptr ? e->name : "";
    const long long count = static_cast<long long>(slot->count);
    // With no ticks charged there is no average to show. A count of 4 with 10 ticks prints 2.50.
    if (slot->ticks != 0)
      MESSAGE("  %s: count = %lld, average ticks = %.2f\n", name, count,
              static_cast<double>(slot->ticks) / static_cast<double>(slot->count));
    else
      MESSAGE("  %s: count = %lld\n", name, count);
  }
  for (const ST_AC_s* child = centre->children; child != nullptr; child = child->next) Stats_Dump(child);
}
