// Event-statistics records (the least that the runtime's statistics control
// and process tracking need until the accounting commands are built).
#include "common/common/zorva_stats.h"

#include "common/utils/tracked_alloc.h"

ST_AC_s* ST_Root = nullptr;
ST_EVENT_INFO* ST_EventInfo_Head = nullptr;

ST_AC_s* ST_AC_New(char* name, uint64_t slot_count) {
  auto* centre = static_cast<ST_AC_s*>(Tracked_Calloc(sizeof(ST_AC_s), sizeof(ST_AC_s), "ST_AC_s", __FILE__, __LINE__));
  if (centre == nullptr) return nullptr;
  centre->name = name;
  centre->slot_count = slot_count;
  centre->slots = static_cast<ST_EVENT_STAT*>(Tracked_Calloc(slot_count * sizeof(ST_EVENT_STAT), sizeof(ST_EVENT_STAT),
                                                             "ST_EVENT_STAT", __FILE__, __LINE__));
  if (centre->slots == nullptr) centre->slot_count = 0;
  return centre;
}
