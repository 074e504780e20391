// Guest process tracking.
#include "common/common/runtime/trackpid.h"

#include "common/common/runtime/zorva_stats.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Keeps a linked list of reference-counted records, one per guest process id, each created
// together with an accounting centre. Adding a known id only raises its count and ignores the
// name; the release that brings the count to zero unlinks and frees the record but leaves the
// centre in the statistics tree.
trackpid_s* TrackPid_List = nullptr;

namespace {

constexpr uint64_t kCentreSlots = 1000;

}  // namespace

trackpid_s* Track_PID_Find(int pid) {
  for (trackpid_s* at = TrackPid_List; at != nullptr; at = at->next)
    if (at->pid == pid) return at;
  return nullptr;
}

void Track_PID_Add(int pid, const char* name) {
  if (trackpid_s* known = Track_PID_Find(pid)) {
    ++known->ref_count;
    return;
  }
  auto* record = static_cast<trackpid_s*>(
      Tracked_Malloc(sizeof(trackpid_s), sizeof(trackpid_s), "trackpid_s", __FILE__, __LINE__));
  if (record == nullptr) return;
  const char* centre_name = name != nullptr ? name : "";
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "Init Accounting Center %s", centre_name);
  ST_AC_s* centre = ST_AC_New(Tracked_Strdup(centre_name, __FILE__, __LINE__), kCentreSlots);
  // ST_AC_New links nothing. Only as a child of the root is the centre reached by reset, dump and
  // the final ST_AC_Delete.
  if (centre != nullptr && ST_Root != nullptr) {
    centre->next = ST_Root->children;
    ST_Root->children = centre;
  }
  record->pid = pid;
  record->ref_count = 1;
  record->centre = centre;
  record->next = TrackPid_List;
  TrackPid_List = record;
}

void Track_PID_Release(int pid) {
  // Walks the links rather than the records, so unlinking the head needs no case of its own.
  for (trackpid_s** at = &TrackPid_List; *at != nullptr; at = &(*at)->next) {
    trackpid_s* record = *at;
    if (record->pid != pid) continue;
    if (--record->ref_count <= 0) {
      *at = record->next;
      Tracked_Free(record, __FILE__, __LINE__);
    }
    return;
  }
}
