// Event-statistics records: accounting centres and event registrations.
#include "common/common/runtime/zorva_stats.h"

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

// Holds the tree of accounting centres and the list of registered events, which are tied together
// by the event id: it is handed out at registration and then selects the event's slot in a centre.
// ST_AC_Create builds on ST_AC_New by copying the name and linking the centre under a parent, and
// ST_AC_Delete takes a whole subtree apart. Records, slots and names come from the tracked
// allocator and go back through it.
ST_AC_s* ST_Root = nullptr;
ST_EVENT_INFO* ST_EventInfo_Head = nullptr;
ST_EVENT_INFO* ST_EventInfo_Tail = nullptr;
uint64_t ST_EventId_Next = 1;

namespace {

using ll = long long;

// Some modules link their registration onto the list by hand; the tail and
// the id counter follow whatever the list holds now.
void sync_tail() {
  // Resumes at the last known tail, or at the head when no tail is set yet, so only the newer part
  // of the list is walked.
  ST_EVENT_INFO* at = ST_EventInfo_Tail ? ST_EventInfo_Tail : ST_EventInfo_Head;
  if (!at) return;
  for (;;) {
    // The counter only moves up: with it at 12, a hand-linked event of id 40 makes the next
    // registration get 41.
    if (at->id >= ST_EventId_Next) ST_EventId_Next = at->id + 1;
    if (!at->next) break;
    at = at->next;
  }
  ST_EventInfo_Tail = at;
}

}  // namespace

ST_AC_s* ST_AC_New(char* name, uint64_t slot_count) {
  auto* centre = static_cast<ST_AC_s*>(Tracked_Calloc(sizeof(ST_AC_s), sizeof(ST_AC_s), "ST_AC_s", __FILE__, __LINE__));
  if (centre == nullptr) return nullptr;
  centre->name = name;
  centre->slot_count = slot_count;
  centre->slots = static_cast<ST_EVENT_STAT*>(Tracked_Calloc(slot_count * sizeof(ST_EVENT_STAT), sizeof(ST_EVENT_STAT),
                                                             "ST_EVENT_STAT", __FILE__, __LINE__));
  // A count of 0 makes every id out of range, so a centre without slots can still stand in the
  // tree.
  if (centre->slots == nullptr) centre->slot_count = 0;
  return centre;
}

ST_AC_s* ST_AC_Create(const char* name, ST_AC_s* parent) {
  const char* text = name ? name : "";
  if (DebugFlag_IsOn(DEBUG_STATISTICS)) DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "Init Accounting Center %s", text);
  char* copy = Tracked_Strdup(text, __FILE__, __LINE__);
  if (!copy) return nullptr;
  ST_AC_s* centre = ST_AC_New(copy, ST_AC_SLOTS);
  if (!centre) {
    // ST_AC_New takes over the name only when it succeeds, so the copy must be released here.
    Tracked_Free(copy, __FILE__, __LINE__);
    return nullptr;
  }
  if (parent) {
    centre->next = parent->children;
    parent->children = centre;
  }
  return centre;
}

void ST_AC_Delete(ST_AC_s* centre) {
  if (!centre) return;
  // Siblings iteratively, depth recursively: the tree is only as deep as
  // its levels (root, jobs, processes), while a sibling chain may be long.
  ST_AC_s* child = centre->children;
  while (child) {
    // Read before the delete, which frees the child and its link.
    ST_AC_s* next = child->next;
    ST_AC_Delete(child);
    child = next;
  }
  centre->children = nullptr;
  if (centre->slots) Tracked_Free(centre->slots, __FILE__, __LINE__);
  if (centre->name) Tracked_Free(centre->name, __FILE__, __LINE__);
  Tracked_Free(centre, __FILE__, __LINE__);
}

uint64_t ST_RegisterEvent(const char* name, uint64_t parent_id) {
  // Must run before the id is taken; otherwise a hand-linked event could share the new id or be
  // dropped from the list when the tail is extended.
  sync_tail();
  const uint64_t id = ST_EventId_Next;
  // Ids 1 to 998 all fit in a centre's 1000 slots, and 0 stays free to mean refusal.
  if (id > ST_MAX_EVENT_ID) {
    WARNING(2, "too many event IDs, %lld", static_cast<ll>(id));
    return 0;
  }
  auto* info = static_cast<ST_EVENT_INFO*>(
      Tracked_Calloc(sizeof(ST_EVENT_INFO), sizeof(ST_EVENT_INFO), "ST_EVENT_INFO", __FILE__, __LINE__));
  char* copy = info ? Tracked_Strdup(name ? name : "", __FILE__, __LINE__) : nullptr;
  // Nothing is linked until both allocations have succeeded, so a failure uses up no id.
  if (!info || !copy) {
    if (info) Tracked_Free(info, __FILE__, __LINE__);
    WARNING(2, "can't allocate event structure");
    return 0;
  }
  info->next = nullptr;
  info->parent_id = parent_id;
  info->id = id;
  info->name = copy;
  if (ST_EventInfo_Tail)
    ST_EventInfo_Tail->next = info;
  else
    ST_EventInfo_Head = info;
  ST_EventInfo_Tail = info;
  ST_EventId_Next = id + 1;
  if (DebugFlag_IsOn(DEBUG_STATISTICS))
    DEBUG_MESSAGE("STATISTICS", nullptr, nullptr, "Register event: %s: Id(%lld), Parent(%lld)", info->name,
                  static_cast<ll>(info->id), static_cast<ll>(info->parent_id));
  return id;
}

const ST_EVENT_INFO* ST_FindEvent(uint64_t id) {
  for (const ST_EVENT_INFO* e = ST_EventInfo_Head; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

void ST_FreeEvents() {
  ST_EVENT_INFO* e = ST_EventInfo_Head;
  while (e) {
    ST_EVENT_INFO* next = e->next;
    if (e->name) Tracked_Free(e->name, __FILE__, __LINE__);
    Tracked_Free(e, __FILE__, __LINE__);
    e = next;
  }
  ST_EventInfo_Head = nullptr;
  ST_EventInfo_Tail = nullptr;
  // Numbering starts over, so an id kept from before this call may later belong to a different
  // event.
  ST_EventId_Next = 1;
}
