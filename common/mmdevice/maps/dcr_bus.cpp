// The device-control-register bus: DCRs entered by number, in 1,024
// buckets by the low ten bits.
#include "common/mmdevice/maps/dcr_bus.h"

#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Keeps a hash table of register entries, each holding the callbacks that carry out its accesses.
// Registration refuses duplicates, so a number has at most one entry; reads and writes find that
// entry and pass its stored context, argument and name to the callback along with the caller's
// client. A null bus is handled on access like an unknown number.
struct DcrEntry {
  DcrEntry* next;
  uint32_t number;
  uint32_t argument;
  const char* name;
  DCR_GetRoutine get;
  DCR_PutRoutine put;
  void* context;
};

constexpr uint32_t kDcrBuckets = 1024;

DcrEntry* FindDcr(DCR_Bus* bus, uint32_t number);

}  // namespace

struct DCR_Bus {
  DcrEntry* buckets[kDcrBuckets];
};

namespace {

// The low ten bits pick the chain and the full number decides the match: 0x005 and 0x405 both land
// in bucket 5 but stay distinct.
DcrEntry* FindDcr(DCR_Bus* bus, uint32_t number) {
  for (DcrEntry* e = bus->buckets[number & (kDcrBuckets - 1)]; e; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

}  // namespace

DCR_Bus* DCR_Bus__Create() {
  return static_cast<DCR_Bus*>(Tracked_Calloc(sizeof(DCR_Bus), sizeof(DCR_Bus), "DCR_Bus", __FILE__, __LINE__));
}

void DCR_Bus__Delete(DCR_Bus* bus) {
  if (bus == nullptr) return;
  // The loop variable is a reference, so the bucket itself advances as its chain is freed.
  // Contexts and names are left alone.
  for (DcrEntry*& head : bus->buckets) {
    while (head) {
      DcrEntry* next = head->next;
      Tracked_Free(head, __FILE__, __LINE__);
      head = next;
    }
  }
  Tracked_Free(bus, __FILE__, __LINE__);
}

int DCR_Bus__Register(DCR_Bus* bus, uint32_t number, uint32_t argument, const char* name, DCR_GetRoutine get,
                      DCR_PutRoutine put, void* context) {
  if (bus == nullptr || name == nullptr || get == nullptr || put == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__Register: dcr number %d register call has inappropriate NULL parameters",
                number);
    return 0;
  }
  if (const DcrEntry* old = FindDcr(bus, number)) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__AddEntry: Duplicate dcr entry found for %d ('%s')", number, old->name);
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__Register: DCR_Bus__AddEntry failed for dcr number %d", number);
    return 0;
  }
  // The new entry becomes the head of its chain. The name pointer is stored without a copy, so the
  // string must outlive the entry.
  auto* e = static_cast<DcrEntry*>(Tracked_Calloc(sizeof(DcrEntry), sizeof(DcrEntry), "DcrEntry", __FILE__, __LINE__));
  *e = {bus->buckets[number & (kDcrBuckets - 1)], number, argument, name, get, put, context};
  bus->buckets[number & (kDcrBuckets - 1)] = e;
  return 1;
}

int DCR_Bus__GetDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t* value) {
  DcrEntry* e = bus ? FindDcr(bus, number) : nullptr;
  if (e == nullptr) {
    if (DebugFlag_IsOn(DEBUG_DCRS))
      DEBUG_MESSAGE("DCRS", nullptr, nullptr, "DCR_Bus__GetDCR: failed to find dcr number %d", number);
    return 0;
  }
  // Zero from the callback means failure.
  if (e->get(client, e->context, number, value, e->argument, e->name) == 0) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__GetDCR: call to get_routine returned failure code for DCR %d (%s)",
                number, e->name);
    return 0;
  }
  return 1;
}

int DCR_Bus__PutDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t value) {
  DcrEntry* e = bus ? FindDcr(bus, number) : nullptr;
  if (e == nullptr) {
    if (DebugFlag_IsOn(DEBUG_DCRS))
      DEBUG_MESSAGE("DCRS", nullptr, nullptr, "DCR_Bus__PutDCR: failed to find dcr number %d", number);
    return 0;
  }
  e->put(client, e->context, number, value, e->argument, e->name);
  return 1;
}
