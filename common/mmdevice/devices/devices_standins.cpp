// TEMPORARY stand-ins; see devices_standins.h.
#include "common/mmdevice/devices/devices_standins.h"

#include <sys/mman.h>

#include <cstring>

#include "common/mmdevice/devices/console.h"
#include "common/mmdevice/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Keeps a working table of device control registers and gives the chip's other units just enough
// behaviour to be mapped. Registration files an entry with its get and put routines in a hash
// bucket. A guest access to the DCR window is turned into a register number, looked up, and passed
// to the entry's routine with the context and argument it was registered with. The plain units
// hold at most a base number and report accesses as not handled. The console's trigger search also
// lives here.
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

// The type is defined outside the unnamed namespace because the header declares it globally and
// other files hold pointers to it.
struct DCR_Bus {
  DcrEntry* buckets[kDcrBuckets];
};

namespace {

DcrEntry* FindDcr(DCR_Bus* bus, uint32_t number) {
  // Only the low ten bits choose the bucket, so numbers 0x40 and 0x440 share a chain and the full
  // number must still be compared.
  for (DcrEntry* e = bus->buckets[number & (kDcrBuckets - 1)]; e; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

}  // namespace

DCR_Bus* DCR_Bus__Create() {
  // The zeroed allocation is what makes each bucket start as an empty chain.
  return static_cast<DCR_Bus*>(Tracked_Calloc(sizeof(DCR_Bus), sizeof(DCR_Bus), "DCR_Bus", __FILE__, __LINE__));
}

void DCR_Bus__Delete(DCR_Bus* bus) {
  if (bus == nullptr) return;
  // The loop binds to the bucket itself, not a copy, so each bucket ends null. The next pointer is
  // read before its entry is freed.
  for (DcrEntry*& head : bus->buckets) {
    while (head) {
      DcrEntry* next = head->next;
      Tracked_Free(head, __FILE__, __LINE__);
      head = next;
    }
  }
  Tracked_Free(bus, __FILE__, __LINE__);
}

void DCR_Bus__Register(DCR_Bus* bus, uint32_t number, uint32_t argument, const char* name, DCR_GetRoutine get,
                       DCR_PutRoutine put, void* context) {
  if (bus == nullptr) return;
  auto* e = static_cast<DcrEntry*>(Tracked_Calloc(sizeof(DcrEntry), sizeof(DcrEntry), "DcrEntry", __FILE__, __LINE__));
  *e = {bus->buckets[number & (kDcrBuckets - 1)], number, argument, name, get, put, context};
  // New entries go to the head without a check for duplicates. If a number is registered twice,
  // lookups find the later entry, and the earlier one stays in the chain until the bus is deleted.
  bus->buckets[number & (kDcrBuckets - 1)] = e;
}

int DCR_Bus__GetDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t* value) {
  // A null bus is treated like an unknown number: it is reported and 0 is returned, with the value
  // left unwritten.
  DcrEntry* e = bus ? FindDcr(bus, number) : nullptr;
  if (e == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__GetDCR: failed to find dcr number %d", number);
    return 0;
  }
  if (e->get(client, e->context, number, value, e->argument, e->name) == 0) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__GetDCR: call to get_routine returned failure code for DCR %d (%s)",
                number, e->name);
  }
  return 1;
}

int DCR_Bus__PutDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t value) {
  DcrEntry* e = bus ? FindDcr(bus, number) : nullptr;
  if (e == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "DCR_Bus__PutDCR: failed to find dcr number %d", number);
    return 0;
  }
  e->put(client, e->context, number, value, e->argument, e->name);
  return 1;
}

namespace {

constexpr uint64_t kDcrWindowStart = 0x8000008000000000ull;

void* DcrInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) { return DCR_Bus__Create(); }
void DcrQuit(void* bus) { DCR_Bus__Delete(static_cast<DCR_Bus*>(bus)); }
int DcrRead(MemMapAccess* access, void* bus, uint64_t address, uint64_t* value, int, int) {
  // Each register takes 16 bytes of the window, so 0x8000008000000400 is register 0x40. The low 36
  // bits of the window's start are zero, so the cast to 32 bits gives the same number for a full
  // address and for an offset from the start.
  return DCR_Bus__GetDCR(access, static_cast<DCR_Bus*>(bus), static_cast<uint32_t>((address - kDcrWindowStart) >> 4),
                         value);
}
int DcrWrite(MemMapAccess* access, void* bus, uint64_t address, uint64_t value, int, int) {
  return DCR_Bus__PutDCR(access, static_cast<DCR_Bus*>(bus), static_cast<uint32_t>((address - kDcrWindowStart) >> 4),
                         value);
}

// A unit with no registers yet: its accesses are not handled.
struct PlainUnit {
  uint32_t dcr_base;
};
void* UnitInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  auto* unit = static_cast<PlainUnit*>(Tracked_Calloc(sizeof(PlainUnit), sizeof(PlainUnit), "PlainUnit", __FILE__, __LINE__));
  // This base stands until Q7RN_Register_DCRs replaces it.
  unit->dcr_base = Q7RN_DEFAULT_DCR_BASE;
  return unit;
}
void UnitQuit(void* unit) { Tracked_Free(unit, __FILE__, __LINE__); }
int UnitRead(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) { return 0; }
int UnitWrite(MemMapAccess*, void*, uint64_t, uint64_t, int, int) { return 0; }

void* ScratchInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "scratchpad_INIT_MMAPI_FUNCTION not implemented yet!");
  // The scratchpad keeps no private data, which its quit, read and write routines allow for by
  // ignoring the pointer.
  return nullptr;
}
void ScratchQuit(void*) {}
int ScratchRead(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "scratchpad_READ_MMAPI_FUNCTION not implemented yet!");
  return 0;
}
int ScratchWrite(MemMapAccess*, void*, uint64_t, uint64_t, int, int) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "scratchpad_WRITE_MMAPI_FUNCTION not implemented yet!");
  return 0;
}

// The interrupt controller object has no state here.
struct { int unused; } g_pic;

}  // namespace

MMAPIentry_s ARDUN_dcr_MMAPI = {7, DcrInit, DcrQuit, DcrRead, DcrWrite, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_q7rn_MMAPI = {7, UnitInit, UnitQuit, UnitRead, UnitWrite, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_scratchpad_MMAPI = {7, ScratchInit, ScratchQuit, ScratchRead, ScratchWrite, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_plb5_MMAPI = {7, UnitInit, UnitQuit, UnitRead, UnitWrite, nullptr, nullptr, nullptr};

void Q7RN_Register_DCRs(void* q7rn, DCR_Bus*, uint32_t base) {
  // The pointer must be null or a record made by UnitInit, because it is cast without a check.
  if (q7rn) static_cast<PlainUnit*>(q7rn)->dcr_base = base;
}
// Each call returns the same static object, so callers share it and must not free it.
void* ARDUN_PIC_New() { return &g_pic; }
void ARDUN_PIC_Setup(void*, void*, GenericMachine*, const char*, void*, void*) {}
void MPIC_Register_DCRs(void*, DCR_Bus*, uint32_t) {}
void ARDUN_PLB4_Setup(void*, void*, GenericMachine*, const char*, void*, void*) {}

MapList* OPB_Mappings = nullptr;

// The trigger commands' lookup: the first entry, newest first, whose string
// the text holds.
Console_TriggerEntry* Console_Trigger_Find(Console_TriggerEntry* list, const char* text) {
  for (Console_TriggerEntry* e = list; e; e = e->next) {
    // The length test spares the search when the text is too short to hold the string. An entry
    // with an empty string and length 0 matches any text.
    if (e->length <= std::strlen(text) && std::strstr(text, e->string)) {
      if (DebugFlag_IsOn(DEBUG_TRIGGER)) DEBUG_MESSAGE("TRIGGER", nullptr, nullptr, "Found console trigger: %s", e->procedure);
      return e;
    }
  }
  return nullptr;
}
