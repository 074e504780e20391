// The companion chip's PCI bus: configuration spaces, device windows and the
// window's accesses.
#include "common/ardun/pci.h"

#include <algorithm>

#include "common/ardun/ardun_unimplemented.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace ardun {
namespace {

using ull = unsigned long long;

// The do/while makes the macro a single statement, which the unbraced if/else at the end of
// PCI_Read relies on.
#define ARDUN_PCI_DEBUG(...)                                                                   \
  do {                                                                                         \
    if (DebugFlag_IsOn(DEBUG_PCI)) DEBUG_MESSAGE("PCI", nullptr, nullptr, __VA_ARGS__);        \
  } while (0)

// The reserved ranges of the window, as offsets from its start.
struct Range {
  // Both ends are inclusive.
  uint64_t first, last;
};
// Offsets below this are refused altogether, so the table of reserved ranges starts above it.
constexpr uint64_t kLowestAllowed = 0x08000000;
// The configuration address (first word) and data (second word) of the
// functions on the bus, served as the generic bus serves its own.
constexpr uint64_t kConfigWindow = 0x0EC00000;
constexpr uint64_t kConfigWindowSize = 8;
// The gaps between the ranges are deliberate openings: 0x0EC00000 to 0x0EC00007 holds the
// configuration address and data words, and 0x0EC80000 to 0x0EC800FF is open too. A change to the
// configuration window must keep its gap in step.
constexpr Range kReserved[] = {
    {0x08010000, 0x0EBFFFFF},
    {0x0EC00008, 0x0EC7FFFF},
    {0x0EC80100, 0x0ECFFFFF},
};

// One configuration register set at creation: value, and when given the
// read-only mask and the value its bits read back.
struct CfgRow {
  int reg;
  int size;
  uint64_t value;
  // When false, WriteSpace leaves the mask and fixed value of the register alone, and the last two
  // columns are ignored.
  bool has_mask;
  uint64_t mask;
  uint64_t fixed;
};

// The masks of the base address registers give their size. With mask 0x7 and fixed value 0x1,
// writing all ones to register 0x10 reads back 0xFFFFFFF9: an I/O range of 8 bytes. Mask 0x3 gives
// 4 bytes and mask 0xF gives 16. A mask of all ones with fixed value 0 makes a register read as
// zero whatever is written, which marks it as absent.
constexpr CfgRow kIdeSpace[] = {
    {0x00, 2, 0x1095, false, 0, 0},       {0x02, 2, 0x0680, false, 0, 0},     {0x04, 2, 0, true, 0xFE00, 0},
    {0x06, 2, 0, false, 0, 0},            {0x08, 1, 0x02, false, 0, 0},       {0x09, 1, 0x85, false, 0, 0},
    {0x0A, 1, 0x01, false, 0, 0},         {0x0B, 1, 0x01, false, 0, 0},       {0x0E, 1, 0x00, false, 0, 0},
    {0x10, 4, 0x000001F1, true, 0x7, 0x1}, {0x14, 4, 0x000003F7, true, 0x3, 0x1},
    {0x18, 4, 0x00000171, true, 0x7, 0x1}, {0x1C, 4, 0x00000377, true, 0x3, 0x1},
    {0x20, 4, 0x000005F1, true, 0xF, 0x1}, {0x24, 4, 0, true, 0xFFFFFFFF, 0},
    {0x28, 4, 0, true, 0xFFFFFFFF, 0},    {0x2C, 2, 0x1095, false, 0, 0},     {0x2E, 2, 0x0680, false, 0, 0},
    {0x30, 4, 0, true, 0xFFFFFFFF, 0},    {0x3C, 1, 0x01, false, 0, 0},       {0x3D, 1, 0x01, false, 0, 0},
};

// The five base address registers from 0x10 to 0x20 have their low 16 bits fixed, so software can
// move them only in steps of 64 KiB.
constexpr CfgRow kEthernetSpace[] = {
    {0x00, 2, 0x14E4, false, 0, 0},
    {0x02, 2, 0x16A8, false, 0, 0},
    {0x04, 2, 0, true, 0xFE00, 0},
    {0x06, 2, 0, false, 0, 0},
    {0x08, 1, 0x03, false, 0, 0},
    {0x09, 1, 0x00, false, 0, 0},
    {0x0A, 1, 0x00, false, 0, 0},
    {0x0B, 1, 0x02, false, 0, 0},
    {0x0E, 1, 0x80, false, 0, 0},  // multi-function
    {0x10, 4, 0x0000FFFF, true, 0x0000FFFF, 0x0000FFFF},
    {0x14, 4, 0x0000FFFF, true, 0x0000FFFF, 0x0000FFFF},
    {0x18, 4, 0x0000FFFF, true, 0x0000FFFF, 0x0000FFFF},
    {0x1C, 4, 0x0000FFFF, true, 0x0000FFFF, 0x0000FFFF},
    {0x20, 4, 0x0000FFFF, true, 0x0000FFFF, 0x0000FFFF},
    {0x24, 4, 0, true, 0xFFFFFFFF, 0},
    {0x28, 4, 0, true, 0xFFFFFFFF, 0},
    {0x2C, 2, IDE_PCI_VENDOR_ID, false, 0, 0},  // the board maker's
    {0x2E, 2, 0x029C, false, 0, 0},
    {0x30, 4, 0, true, 0xFFFFFFFF, 0},
    {0x3C, 1, 0x01, false, 0, 0},
    {0x3D, 1, 0x01, false, 0, 0},
};

// Taking the table by reference lets N be deduced, so the two tables can differ in length without
// a count being passed.
template <size_t N>
void WriteSpace(PCIDeviceEntry_s* f, const CfgRow (&rows)[N]) {
  for (const CfgRow& row : rows) {
    PCIWrite_Cfg(f, row.reg, row.size, row.value);
    if (!row.has_mask) continue;
    PCIWrite_CfgMask(f, row.reg, row.size, row.mask);
    PCIWrite_CfgFixed(f, row.reg, row.size, row.fixed);
  }
}

// The cast holds only while `bus` is the first member of ArdunPCIBus, since both pointers must
// have the same address.
ArdunPCIBus* Of(PCIBus* bus) { return reinterpret_cast<ArdunPCIBus*>(bus); }

// The memory-layout record's two PCI window bases (0x08000000 and
// 0x80000000 as the MCM's set-up stores them).
uint64_t LowWindowBase(const ArdunPCIBus* b) {
  // A bus created without a global configuration falls back to the built-in base; HighWindowBase
  // does the same.
  return b->bus.global ? b->bus.global->pci_io_base : GLOBAL_CONFIG_PCI_IO_BASE;
}
uint64_t HighWindowBase(const ArdunPCIBus* b) {
  return b->bus.global ? b->bus.global->pci_memory_base : GLOBAL_CONFIG_PCI_MEMORY_BASE;
}

// The configuration code's map and unmap operations. It hands over the
// BAR's range with its PCI space's base ORed in; the bus places the window
// in all three of its places.
void MapOperation(PCIBus* self, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end) {
  ArdunPCIBus* b = Of(self);
  // Clearing the bits of both bases avoids having to know which one was ORed in. With the bases
  // 0x08000000 and 0x80000000 the mask is 0x88000000, so 0x080001F0 and 0x800001F0 both become
  // 0x1F0. A BAR address that uses one of these bits itself would lose it.
  const uint64_t spaces = LowWindowBase(b) | HighWindowBase(b);
  void* data = ArdunPCI_MapDevice(b, b->bus.mcm, function->bars[bar].name, function->mmapi, start & ~spaces,
                                  end & ~spaces, 0);
  if (data != nullptr) {
    // The private data of a device mapped on this bus must begin with a PCIDeviceLocal_s, as the
    // cast is not checked. Its setup hook runs only when pci_Setup has already supplied the MCM,
    // and it runs before `bar` and `bus` are filled in, so it cannot rely on them.
    auto* local = static_cast<PCIDeviceLocal_s*>(data);
    if (local->setup && b->bus.mcm) local->setup(local, b->bus.mcm);
    local->bar = bar;
    local->bus = self;
  }
  function->bars[bar].private_data = data;
  // Set even when the device returned no private data, so PCI_Quit will still remove the window by
  // its name.
  function->bars[bar].mapped = 1;
}

// The window is found by the BAR's name, so the range it was mapped at is not needed.
void UnmapOperation(PCIBus* self, PCIDeviceEntry_s* function, int bar) {
  ArdunPCI_UnmapDevice(Of(self), self->mcm, function->bars[bar].name);
}

}  // namespace

MMAPIentry_s PCI_MMAPI = {7, PCI_Init, PCI_Quit, PCI_Read, PCI_Write, nullptr, nullptr, nullptr};

// Offset 0x0EC00004 falls between the first two ranges and is allowed, while 0x0EC80100 starts the
// third and is refused. Above 0x0ECFFFFF nothing is refused, which leaves the high window at
// 0x80000000 open; the window's upper end is not tested here.
bool PCI_AddressAllowed(uint64_t address) {
  // Tested before the subtraction, so an address below the window cannot wrap round to a large
  // offset and pass.
  if (address < PCI_WINDOW_BASE + kLowestAllowed) return false;
  const uint64_t offset = address - PCI_WINDOW_BASE;
  for (const Range& r : kReserved)
    if (offset >= r.first && offset <= r.last) return false;
  return true;
}

// Returns the bus as the private data that the read, write and quit routines get back. It has no
// MCM, name or path yet: pci_Setup supplies them.
void* PCI_Init(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end) {
  ARDUN_PCI_DEBUG("PCI_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
                  static_cast<ull>(end));
  auto* b = static_cast<ArdunPCIBus*>(
      Tracked_Calloc(sizeof(ArdunPCIBus), sizeof(ArdunPCIBus), "PCI", __FILE__, __LINE__));
  if (b == nullptr) return nullptr;
  b->bus.bus_number = 0;
  b->bus.start = start;
  b->bus.end = end;
  // The generic configuration code calls these two when a BAR's window has to appear or go away.
  b->bus.map = MapOperation;
  b->bus.unmap = UnmapOperation;
  b->bus.self = &b->bus;
  b->bus.config = config;
  b->bus.global = global;
  b->map = MapList_Init("pci");
  return b;
}

// The order matters: unmapping needs the BAR names held in the function entries as well as the
// map, so the windows go first, then the map, then the entries and finally the bus that holds the
// list.
void PCI_Quit(void* private_data) {
  auto* b = static_cast<ArdunPCIBus*>(private_data);
  if (b == nullptr) return;
  // Every mapped window goes with its device's quit, once for its places.
  for (PCIDeviceEntry_s* f = b->bus.devices; f; f = f->next)
    for (PCI_BAR& bar : f->bars)
      if (bar.mapped) {
        ArdunPCI_UnmapDevice(b, b->bus.mcm, bar.name);
        bar.mapped = 0;
        bar.private_data = nullptr;
      }
  MapList_Clear(b->map);
  MapList_Delete(b->map);
  for (PCIDeviceEntry_s* f = b->bus.devices; f;) {
    // Read before the entry is freed, since the link lives inside it.
    PCIDeviceEntry_s* next = f->next;
    if (f->handler) IntHandler__Free(f->handler);
    Tracked_Free(f, __FILE__, __LINE__);
    f = next;
  }
  Tracked_Free(b->config_path, __FILE__, __LINE__);
  Tracked_Free(b->name, __FILE__, __LINE__);
  Tracked_Free(b, __FILE__, __LINE__);
}

int PCI_Write(MemMapAccess* access, void* private_data, uint64_t address, uint64_t value, int size, int timed) {
  auto* b = static_cast<ArdunPCIBus*>(private_data);
  if (b == nullptr) return 0;
  // The delay is charged here, once for the whole access; the device's own routine is called with
  // its timed argument 0.
  if (timed) ROM_TimedDelay(access, PCI_WRITE_DELAY_CYCLES);
  if (!PCI_AddressAllowed(address))
    FATAL_ERROR(__FILE__, __LINE__, "Trying to read/write to reserved address in PCI space (0x%016llX)",
                static_cast<ull>(address));
  const uint64_t offset = address - PCI_WINDOW_BASE;
  // One unsigned comparison checks both ends: an offset below the configuration window wraps to a
  // huge value and fails.
  if (offset - kConfigWindow < kConfigWindowSize) {
    ARDUN_PCI_DEBUG("PCI_Write ADDR:0x%016llX (%s) of %d bytes = 0x%016llX", static_cast<ull>(address),
                    "PCI_CONFIG_DATA", size, static_cast<ull>(value));
    // Positions 0 to 3 are the address word and 4 to 7 the data word. A write at 6 reaches
    // PCI_WriteConfig with byte 2 of the data word. The size is capped at 4 because the data word
    // is no wider.
    const uint64_t at = offset - kConfigWindow;
    if (at < 4)
      b->bus.config_address = static_cast<uint32_t>(value);
    else
      PCI_WriteConfig(&b->bus, at - 4, value, std::min(size, 4));
    return 1;
  }
  // Devices are looked up by, and later called with, the offset from the window's start, not the
  // full address. An offset with no device, or a device with no write routine, returns 0.
  MapListElement* e = MapList_Search(b->map, offset);
  if (e == nullptr || e->mmapi == nullptr || e->mmapi->write == nullptr) return 0;
  ARDUN_PCI_DEBUG("PCI_Write ADDR:0x%016llX (%s) of %d bytes = 0x%016llX", static_cast<ull>(address),
                  "PCI_CONFIG_DATA", size, static_cast<ull>(value));
  return e->mmapi->write(access, e->private_data, offset, value, size, 0);
}

int PCI_Read(MemMapAccess* access, void* private_data, uint64_t address, uint64_t* value, int size, int timed) {
  auto* b = static_cast<ArdunPCIBus*>(private_data);
  if (b == nullptr) return 0;
  if (timed) ROM_TimedDelay(access, PCI_READ_DELAY_CYCLES);
  ARDUN_PCI_DEBUG("Offset to be read is 0x%016llX", static_cast<ull>(address));
  if (!PCI_AddressAllowed(address))
    FATAL_ERROR(__FILE__, __LINE__, "Trying to read/write to reserved address in PCI space (0x%016llX)",
                static_cast<ull>(address));
  const uint64_t offset = address - PCI_WINDOW_BASE;
  // The same split as in PCI_Write: the first word returns the stored address, the second reads
  // the register that the address selects, so the address has to be written first.
  if (offset - kConfigWindow < kConfigWindowSize) {
    const uint64_t at = offset - kConfigWindow;
    *value = at < 4 ? b->bus.config_address : PCI_ReadConfig(&b->bus, at - 4, std::min(size, 4));
    return 1;
  }
  MapListElement* e = MapList_Search(b->map, offset);
  if (e == nullptr || e->mmapi == nullptr || e->mmapi->read == nullptr) return 0;
  // The device's result is passed on unchanged, so a failed device read is a failed bus read.
  const int result = e->mmapi->read(access, e->private_data, offset, value, size, 0);
  if (result)
    ARDUN_PCI_DEBUG("PCI_Read  offset:0x%016llX (%s) of %d bytes --> 0x%016llX", static_cast<ull>(address), "",
                    size, static_cast<ull>(*value));
  else
    ARDUN_PCI_DEBUG("PCI_Read  offset:0x%016llX (%s) of %d bytes FAILED", static_cast<ull>(address), "", size);
  return result;
}

PCIDeviceEntry_s* ArdunPCI_IdeFunction(ArdunPCIBus* b) {
  PCIDeviceEntry_s* f = PCI_RegisterDevice(&b->bus, "ide", &IDE_MMAPI, PCI_IDE_DEVICE, 0);
  // The space is filled in only when the registration gave an entry; otherwise the caller gets
  // null.
  if (f) WriteSpace(f, kIdeSpace);
  return f;
}

// The caller chooses the device and function numbers, so one device can carry several of these, as
// the multi-function bit in the table announces.
PCIDeviceEntry_s* ArdunPCI_EthernetFunction(ArdunPCIBus* b, uint32_t device, uint32_t function) {
  PCIDeviceEntry_s* f = PCI_RegisterDevice(&b->bus, "ethernet", &ARDUN_ethernet_MMAPI, device, function);
  if (f) WriteSpace(f, kEthernetSpace);
  return f;
}

void* ArdunPCI_MapDevice(ArdunPCIBus* b, MCM*, const char* name, MMAPIentry_s* mmapi, uint64_t start, uint64_t end,
                         int) {
  // The first definition passes no private data and its result is handed to the other two, so all
  // three places lead to one device instance. A start of 0x1F0 appears at 0x1F0, 0x080001F0 and
  // 0x800001F0. PCI_Read and PCI_Write refuse offsets under 0x08000000, so they reach the device
  // through the two ORed places.
  void* data = MapList_Define(b->map, b->bus.config, b->bus.global, name, mmapi, start, end, nullptr);
  const uint64_t m = LowWindowBase(b);
  const uint64_t i = HighWindowBase(b);
  MapList_Define(b->map, b->bus.config, b->bus.global, name, mmapi, start | m, end | m, data);
  MapList_Define(b->map, b->bus.config, b->bus.global, name, mmapi, start | i, end | i, data);
  return data;
}

void ArdunPCI_UnmapDevice(ArdunPCIBus* b, MCM*, const char* name) {
  // The three places share one private data: the device's quit runs once.
  void* data = nullptr;
  MMAPIentry_s* mmapi = nullptr;
  // A call takes out one element with this name, and the loop ends when none is left. Names must
  // therefore differ between windows: a second window of the same name would be removed too, and
  // only the last element's data would be passed to quit.
  while (MapListElement* e = MapList_Delete_Element(b->map, name)) {
    data = e->private_data;
    mmapi = e->mmapi;
    MLE_Free(e);
  }
  // Runs after the elements are gone, so the map no longer leads to the data being released.
  if (data && mmapi && mmapi->quit) mmapi->quit(data);
}

// May be called again: the earlier path and name are freed before new ones are made. It should run
// before BARs are mapped, because MapOperation skips a device's setup hook while the MCM is
// missing.
int pci_Setup(ArdunPCIBus* b, const char* parent_path, InstanceLink* link, const char* name, void* port_table,
              void* port_context) {
  if (b == nullptr) return 0;
  Tracked_Free(b->config_path, __FILE__, __LINE__);
  Tracked_Free(b->name, __FILE__, __LINE__);
  // Made before the path, which is built from this copy. A null name becomes an empty string, and
  // with no parent path the path is just the name.
  b->name = Tracked_Strdup(name ? name : "", __FILE__, __LINE__);
  b->config_path = parent_path && parent_path[0] ? Tracked_StrJoin(parent_path, b->name, '/', __FILE__, __LINE__)
                                                 : Tracked_Strdup(b->name, __FILE__, __LINE__);
  b->bus.mcm = link ? InstanceLink__GetMcm(link) : nullptr;
  b->port_table = port_table;
  b->port_context = port_context;
  // A missing link or MCM is fatal and returns 0, but the name, path and port pointers stay stored
  // on the bus.
  if (b->bus.mcm == nullptr) {
    FATAL_ERROR(__FILE__, __LINE__, "pci_Setup: mcm is null");
    return 0;
  }
  return 1;
}

}  // namespace ardun
