// The companion chip's address space and system DCRs.
#include "common/mmdevice/devices/ardun.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/dcr_bus.h"
#include "common/mmdevice/devices/devices_hooks.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Wrapped in do/while so a call acts as one statement, even in an unbraced if/else. The arguments
// are evaluated only while the ARDUN debug flag is on, so they must not have side effects the code
// depends on.
#define ARDUN_DEBUG(...)                                                             \
  do {                                                                               \
    if (DebugFlag_IsOn(DEBUG_ARDUN)) DEBUG_MESSAGE("ARDUN", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Permission bits given when a DCR is registered and tested again by Ardun__DCR_Get and
// Ardun__DCR_Put.
constexpr uint32_t kReadPermission = 0x1;
constexpr uint32_t kWritePermission = 0x2;

// Shared first half of ARDUN_Read and ARDUN_Write. The translated address goes back through chip
// because the callers must hand that address, not the original one, to the element found. The
// callers treat a null result as an address nobody answers.
MapListElement* Route(ARDUN* record, uint64_t address, uint64_t* chip, const char* what) {
  ARDUN_DEBUG("Ardun_%s  offset:0x%016llX", what, static_cast<ull>(address));
  *chip = ARDUN_ChipAddress(record, address);
  ARDUN_DEBUG("Ardun_%s  translated to Ardun address:0x%016llX", what, static_cast<ull>(*chip));
  return MapList_Search(record->maplist, *chip);
}

// The DCR window: each 16 bytes are one DCR of the chip's DCR bus, whatever
// the size of the access.
uint32_t DcrNumber(uint64_t address) { return static_cast<uint32_t>((address - ARDUN_DCR_START) >> 4); }

// The bus returned here becomes the private data that DcrQuit, DcrRead and DcrWrite receive as
// their bus argument.
void* DcrInit(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t, uint64_t) {
  ARDUN_DEBUG("Initializing DCR on ARDUN");
  return DCR_Bus__Create();
}
void DcrQuit(void* bus) { DCR_Bus__Delete(static_cast<DCR_Bus*>(bus)); }
int DcrRead(MemMapAccess* access, void* bus, uint64_t address, uint64_t* value, int, int) {
  // Chip address 0x80000080000000E0 lies 0xE0 into the window, so it selects DCR 14; 0xE4 selects
  // the same one. The last window offset, 0xFFFFFFFFE, gives 0xFFFFFFFF, so a DCR number always
  // fits in 32 bits.
  const uint32_t number = DcrNumber(address);
  ARDUN_DEBUG("dcr_READ_MMAPI_FUNCTION: reading dcr_offset 0x%016llX", static_cast<ull>(number));
  return DCR_Bus__GetDCR(access, static_cast<DCR_Bus*>(bus), number, value);
}
int DcrWrite(MemMapAccess* access, void* bus, uint64_t address, uint64_t value, int, int) {
  ARDUN_DEBUG("dcr_WRITE_MMAPI_FUNCTION: Translating offset 0x%016llX", static_cast<ull>(address));
  const uint32_t number = DcrNumber(address);
  ARDUN_DEBUG("dcr_WRITE_MMAPI_FUNCTION: writing to dcr_offset 0x%016llX", static_cast<ull>(number));
  return DCR_Bus__PutDCR(access, static_cast<DCR_Bus*>(bus), number, value);
}

}  // namespace

MMAPIentry_s ARDUN_dcr_MMAPI = {7, DcrInit, DcrQuit, DcrRead, DcrWrite, nullptr, nullptr, nullptr};

MMAPIentry_s ARDUN_MMAPI = {7, ARDUN_Init, ARDUN_Quit, ARDUN_Read, ARDUN_Write, nullptr, nullptr, nullptr};

// The nibble is taken before the start is subtracted, so it comes from the full address. With a
// start of 0x10000000000, address 0x14400000C00 has 4 in bits 36-39, becomes 0x4000014400000C00
// and ends as 0x4000004400000C00, the first scratchpad address.
uint64_t ARDUN_ChipAddress(const ARDUN* record, uint64_t address) {
  const uint64_t top = (address >> 36) & 0xF;
  return ((address & ~(0xFull << 60)) | (top << 60)) - record->start;
}

// Builds the nested map in dependency order: the DCR bus comes first because the system DCRs and
// the Q7RN block register on it. The interrupt controller is only created here; its DCRs wait for
// ARDUN_Setup.
void* ARDUN_Init(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end) {
  auto* record =
      static_cast<ARDUN*>(Tracked_Calloc(sizeof(ARDUN), sizeof(ARDUN), "struct ARDUN", __FILE__, __LINE__));
  if (record == nullptr) return nullptr;
  record->start = start;
  record->end = end;
  record->maplist = MapList_Init("ardun");
  record->dcr_bus = static_cast<DCR_Bus*>(MapList_Define(record->maplist, config, global, "dcr", &ARDUN_dcr_MMAPI,
                                                         ARDUN_DCR_START, ARDUN_DCR_END, nullptr));
  // Both system DCRs share one pair of handlers, which tell them apart by number and reach the
  // chip's state through the record passed as context.
  DCR_Bus__Register(record->dcr_bus, ARDUN_DCR_CONFIG_ADDR, kReadPermission | kWritePermission,
                    "System_DCR_Config_Addr_Reg", Ardun__DCR_Get, Ardun__DCR_Put, record);
  DCR_Bus__Register(record->dcr_bus, ARDUN_DCR_CONFIG_DATA, kReadPermission | kWritePermission,
                    "System_DCR_Config_Data_Reg", Ardun__DCR_Get, Ardun__DCR_Put, record);
  record->q7rn = MapList_Define(record->maplist, config, global, "q7rn", Devices_Hooks.ardun.unit_interface("q7rn"),
                                ARDUN_Q7RN_START, ARDUN_Q7RN_END, nullptr);
  Devices_Hooks.ardun.q7rn_register_dcrs(record->q7rn, record->dcr_bus, Q7RN_DEFAULT_DCR_BASE);
  record->scratchpad = MapList_Define(record->maplist, config, global, "scratchpad",
                                      Devices_Hooks.ardun.unit_interface("scratchpad"),
                                      ARDUN_SCRATCHPAD_START, ARDUN_SCRATCHPAD_END, nullptr);
  record->pic = Devices_Hooks.ardun.pic_new();
  ARDUN_DEBUG("Defining PLB5 for Ardun");
  // PLB5 is defined as the overflow element over the full 64-bit range, unlike the units above
  // with their fixed ranges.
  record->plb5 = MemMap_Define_Overflow(record->maplist, config, global, "plb5",
                                        Devices_Hooks.ardun.unit_interface("plb5"), 0, ~0ull);
  record->setup_done = 0;
  return record;
}

// Needs a record already built by ARDUN_Init, since it uses the pic, plb5 and dcr_bus made there.
void ARDUN_Setup(ARDUN* record, const char* parent_path, GenericMachine* machine, const char* name, void* a,
                 void* b) {
  if (record == nullptr) return;
  // A repeated call replaces the earlier strings; on the first call both pointers are still null
  // from the zeroed allocation.
  Tracked_Free(record->device_name, __FILE__, __LINE__);
  Tracked_Free(record->device_path, __FILE__, __LINE__);
  record->device_name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  record->device_path = parent_path && parent_path[0]
                            ? Tracked_StrJoin(parent_path, record->device_name, '/', __FILE__, __LINE__)
                            : Tracked_Strdup(record->device_name, __FILE__, __LINE__);
  ARDUN_DEBUG("Setting interrupt handlers for Ardun");
  Devices_Hooks.ardun.pic_setup(record->pic, record, "MPIC", a, b);
  ARDUN_DEBUG("Setting up PLB5 for Ardun");
  Devices_Hooks.ardun.plb_setup(record->plb5, record, machine, "PLB5", a, b);
  Devices_Hooks.ardun.pic_register_dcrs(record->pic, record->dcr_bus, MPIC_DEFAULT_DCR_BASE);
  record->setup_done = 1;
}

// The nested units go first, while the record and the interrupt controller still exist, and the
// record goes last because its fields are read until then. The controller is no map element, so it
// needs its own delete call; the DCR bus has DcrQuit as its quit routine.
void ARDUN_Quit(void* private_data) {
  auto* record = static_cast<ARDUN*>(private_data);
  if (record == nullptr) return;
  ARDUN_DEBUG("ARDUN_QUIT called");
  MapList_Quit_All(record->maplist);
  MapList_Delete(record->maplist);
  Devices_Hooks.ardun.pic_delete(record->pic);
  Tracked_Free(record->device_path, __FILE__, __LINE__);
  Tracked_Free(record->device_name, __FILE__, __LINE__);
  Tracked_Free(record, __FILE__, __LINE__);
}

int ARDUN_Read(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value, int length, int timed) {
  auto* record = static_cast<ARDUN*>(private_data);
  uint64_t chip = 0;
  MapListElement* element = Route(record, address, &chip, "Read");
  // Returns 0 and leaves *value untouched when no element holds the address or the element has no
  // read routine.
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->read == nullptr) return 0;
  // The nested devices work on chip addresses, not offsets.
  return element->mmapi->read(access, element->private_data, chip, value, length, timed);
}

int ARDUN_Write(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value, int length, int timed) {
  auto* record = static_cast<ARDUN*>(private_data);
  uint64_t chip = 0;
  MapListElement* element = Route(record, address, &chip, "Write");
  // A write that no element can take is dropped and reported as 0.
  if (element == nullptr || element->mmapi == nullptr || element->mmapi->write == nullptr) return 0;
  return element->mmapi->write(access, element->private_data, chip, value, length, timed);
}

int Ardun__DCR_Get(void*, void* context, uint32_t number, uint64_t* value, uint32_t permission, const char* name) {
  auto* record = static_cast<ARDUN*>(context);
  if (name == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Ardun__DCR_Get: Unsupported DCR index %d (%d)", number, number);
    return 0;
  }
  // A refused read still counts as handled: it returns 1 with a value of 0, whereas an unknown
  // number returns 0.
  if (!(permission & kReadPermission)) {
    *value = 0;
    ARDUN_DEBUG("Ardun__DCR_Get: No read permission for %s, returning 0x%016llX", name, 0ull);
    return 1;
  }
  switch (number) {
    case ARDUN_DCR_CONFIG_ADDR: *value = record->dcr_config_address; return 1;
    case ARDUN_DCR_CONFIG_DATA:
      *value = record->dcr_config_data[record->dcr_config_address & 3];
      // Remembers the last value moved through the data register, whether read here or written by
      // Ardun__DCR_Put.
      record->dcr_last_data = *value;
      return 1;
    default: ARDUN_DEBUG("Ardun__DCR_Get: No DCR register at offset %d", number); return 0;
  }
}

int Ardun__DCR_Put(void*, void* context, uint32_t number, uint64_t value, uint32_t permission, const char* name) {
  auto* record = static_cast<ARDUN*>(context);
  if (name == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "Ardun__DCR_Put: Unsupported DCR index %d (%d)", number, number);
    return 0;
  }
  // A refused write also returns 1, but changes no state.
  if (!(permission & kWritePermission)) {
    ARDUN_DEBUG("Ardun__DCR_Put: No write permission for %s, ignoring write command", name);
    return 1;
  }
  switch (number) {
    // The whole value is kept and reads back unchanged; only its low two bits matter to the data
    // register. After writing 6 here, data accesses use slot 6 & 3 = 2.
    case ARDUN_DCR_CONFIG_ADDR: record->dcr_config_address = value; return 1;
    case ARDUN_DCR_CONFIG_DATA:
      record->dcr_last_data = value;
      record->dcr_config_data[record->dcr_config_address & 3] = value;
      return 1;
    default: ARDUN_DEBUG("Ardun__DCR_Put: No DCR register at offset %d", number); return 0;
  }
}
