// TEMPORARY least stand-ins of the companion chip's units (ardun_units.h):
// the DCR window reaches the chip's DCR bus; the other units have no
// registers yet, so their accesses are not handled.
#include "common/mmdevice/devices/ardun_units.h"

#include "common/mmdevice/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

// Each unit is a table of callbacks for the memory map: an init function makes the unit's private
// data, the read and write functions get that data with each access, and the quit function
// releases it. For the DCR window the data is a DCR bus, and the callbacks turn an address into a
// register number. The Q7RN and PLB tables share one set of callbacks around a small block that
// holds a DCR base.
constexpr uint64_t kDcrWindowStart = 0x8000008000000000ull;

void* DcrInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) { return DCR_Bus__Create(); }
void DcrQuit(void* bus) { DCR_Bus__Delete(static_cast<DCR_Bus*>(bus)); }
// Registers lie 16 bytes apart in the window, so the offset shifted right by 4 is the DCR number:
// address 0x8000008000000400 has offset 0x400 and reaches DCR 0x40. DcrWrite must use the same
// mapping.
int DcrRead(MemMapAccess* access, void* bus, uint64_t address, uint64_t* value, int, int) {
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
  // The base starts at the default and stays so until Q7RN_Register_DCRs sets another.
  unit->dcr_base = Q7RN_DEFAULT_DCR_BASE;
  return unit;
}
void UnitQuit(void* unit) { Tracked_Free(unit, __FILE__, __LINE__); }
// The 0 tells the caller that the access was not handled; value is left untouched.
int UnitRead(MemMapAccess*, void*, uint64_t, uint64_t*, int, int) { return 0; }
int UnitWrite(MemMapAccess*, void*, uint64_t, uint64_t, int, int) { return 0; }

void* ScratchInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  if (DebugFlag_IsOn(DEBUG_ARDUN))
    DEBUG_MESSAGE("ARDUN", nullptr, nullptr, "scratchpad_INIT_MMAPI_FUNCTION not implemented yet!");
  // There is no private data, so ScratchQuit has nothing to release.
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

}  // namespace

MMAPIentry_s ARDUN_dcr_MMAPI = {7, DcrInit, DcrQuit, DcrRead, DcrWrite, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_q7rn_MMAPI = {7, UnitInit, UnitQuit, UnitRead, UnitWrite, nullptr, nullptr, nullptr};
MMAPIentry_s ARDUN_scratchpad_MMAPI = {7, ScratchInit, ScratchQuit, ScratchRead, ScratchWrite, nullptr, nullptr, nullptr};
// Sharing the callbacks shares no state, since UnitInit allocates a block on each call.
MMAPIentry_s ARDUN_plb5_MMAPI = {7, UnitInit, UnitQuit, UnitRead, UnitWrite, nullptr, nullptr, nullptr};

// The pointer must come from UnitInit, because it is cast to PlainUnit without a check; null is
// ignored.
void Q7RN_Register_DCRs(void* q7rn, DCR_Bus*, uint32_t base) {
  if (q7rn) static_cast<PlainUnit*>(q7rn)->dcr_base = base;
}
void ARDUN_PLB4_Setup(void*, void*, GenericMachine*, const char*, void*, void*) {}

MapList* OPB_Mappings = nullptr;
