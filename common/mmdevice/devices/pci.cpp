// The PCI host bridge.
#include "common/mmdevice/devices/pci.h"

#include <cstdio>
#include <cstring>

#include "common/intcontrol/inthandler.h"
#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/memory_map.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// Models a host bridge with two guest registers: an address word that selects a bus, device,
// function and register, and a data window that reaches the selected function's configuration
// bytes. PCI_RegisterDevice adds functions to the bus's list, and PCI_FindDevice looks them up for
// each data access. Guest writes pass through PCIWriteLE_Cfg, which applies the read-only masks
// and then re-evaluates base address registers. EvaluateBar adds or removes the matching ranges in
// the MCM's memory map through the bus's map and unmap routines.
#define PCI_DEBUG(...)                                                           \
  do {                                                                           \
    if (DebugFlag_IsOn(DEBUG_PCI)) DEBUG_MESSAGE("PCI", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Where a configuration-window access goes.
struct ConfigTarget {
  uint32_t bus;
  uint32_t device;
  uint32_t function;
  uint32_t reg;  // register offset, data offset included
  uint32_t base; // register offset without the data offset
};

// The guest's word, byte-reversed, is the standard configuration address.
ConfigTarget Decode(const PCIBus* bus, uint64_t data_offset) {
  // A guest word of 0x04080080 reverses to 0x80000804, which selects bus 0, device 1, function 0
  // and register 4.
  uint32_t a = __builtin_bswap32(bus->config_address);
  ConfigTarget t;
  t.bus = (a >> 16) & 0xFF;
  t.device = (a >> 11) & 0x1F;
  t.function = (a >> 8) & 0x7;
  t.base = ((a >> 2) & 0x3F) * 4;
  t.reg = t.base + static_cast<uint32_t>(data_offset);
  return t;
}

// Stores the least significant byte first: 0x1014 with n = 2 puts 0x14 at reg and 0x10 at reg + 1.
// Bytes that fall outside the configuration space are dropped.
void StoreBytes(uint8_t* bytes, int reg, int n, uint64_t value) {
  for (int i = 0; i < n; ++i)
    if (reg + i >= 0 && reg + i < PCI_CONFIG_SIZE) bytes[reg + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t BarValue(const uint8_t* bytes, int bar) { return guest::ld32le(bytes + PCI_BAR_OFFSET + 4 * bar); }

void UnmapBar(PCIBus* bus, PCIDeviceEntry_s* function, int bar) {
  if (!function->bars[bar].mapped) return;
  // The range must go before private_data is cleared, because UnmapRange compares that pointer
  // with the map's element.
  bus->unmap(bus->self, function, bar);
  function->bars[bar].mapped = 0;
  function->bars[bar].private_data = nullptr;
}

void EvaluateBar(PCIDeviceEntry_s* function, int bar) {
  PCIBus* bus = function->bus;
  const uint32_t b = BarValue(function->config, bar);
  if (b == 0) return;
  const uint8_t command = function->config[PCI_COMMAND_OFFSET];
  const bool io = (b & 1) != 0;
  if (b > (io ? PCI_IO_BAR_LIMIT : PCI_MEMORY_BAR_LIMIT)) {
    UnmapBar(bus, function, bar);
    return;
  }
  // The low four bits hold type flags, not address bits. Bit 0 set marks an I/O BAR.
  const uint32_t base = b & ~0xFu;
  const bool enabled = io ? (command & 0x1) : (command & 0x2);
  // The old range is removed before the enable test, so switching a space off in the command
  // register also takes its window away, and a moved BAR leaves nothing at its old address.
  UnmapBar(bus, function, bar);
  if (!enabled) return;
  // The BAR's size is the lowest writable bit from 16 up.
  const uint32_t readonly = BarValue(function->mask, bar);
  uint64_t size = 16;
  // A set mask bit is read-only. If the mask covers all bits below 0x1000, the first writable bit
  // is 0x1000 and the window is 4096 bytes; if no bit is writable, the size stays 16. The counter
  // is 64 bits wide so that it can pass 0x80000000 and end the loop instead of wrapping to 0.
  for (uint64_t bit = 16; bit <= 0x80000000u; bit <<= 1) {
    if (!(readonly & bit)) {
      size = bit;
      break;
    }
  }
  PCI_DEBUG("%s Base Address %d Set to 0x%08X + %d", function->name, bar, base, static_cast<int>(size));
  const uint64_t space = bus->global ? (io ? bus->global->pci_io_base : bus->global->pci_memory_base)
                                     : (io ? GLOBAL_CONFIG_PCI_IO_BASE : GLOBAL_CONFIG_PCI_MEMORY_BASE);
  // The end is inclusive: base 0x20000000 with size 0x1000 ends at 0x20000FFF. The OR acts as an
  // addition only while the space's base shares no set bits with the BAR's address.
  bus->map(bus->self, function, bar, base | space, (base + size - 1) | space);
}

// The map and unmap routines of the bus: ranges of the MCM's map, named by
// the BAR's name, that the function's interface serves.
void MapBar(PCIBus* bus, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end) {
  // Without an MCM the BAR is not marked as mapped, so a later evaluation can still map it.
  if (bus->mcm == nullptr) return;
  void* data = MemMap_Define(bus->mcm, function->bars[bar].name, function->mmapi, start, end, nullptr);
  if (data != nullptr) {
    // The interface's private data must begin as a PCIDeviceLocal_s, because the cast relies on
    // that layout.
    auto* local = static_cast<PCIDeviceLocal_s*>(data);
    // The setup routine runs before bar and bus are filled in here, so it cannot depend on them.
    if (local->setup) local->setup(local, bus->mcm);
    local->bar = bar;
    local->bus = bus;
  }
  function->bars[bar].private_data = data;
  function->bars[bar].mapped = 1;
}

void UnmapRange(PCIBus* bus, PCIDeviceEntry_s* function, int bar) {
  if (bus->mcm == nullptr || bus->mcm->memory_map == nullptr) return;
  // Names alone could match a range of another function with the same name, so the private data
  // must match too before anything is deleted.
  MapListElement* element = MemMap_SearchByName(bus->mcm->memory_map, function->bars[bar].name);
  // The map may have been emptied already (machine teardown).
  if (element && element->private_data == function->bars[bar].private_data)
    MemMap_Delete(bus->mcm->memory_map, function->bars[bar].name);
}

}  // namespace

MMAPIentry_s PCI_MMAPI = {7, PCI_Init, PCI_Quit, PCI_Read, PCI_Write, nullptr, nullptr, nullptr};

void* PCI_Init(const char*, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end) {
  auto* bus = static_cast<PCIBus*>(Tracked_Calloc(sizeof(PCIBus), sizeof(PCIBus), "PCI", __FILE__, __LINE__));
  if (bus == nullptr) return nullptr;
  PCI_DEBUG("PCI_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  bus->start = start;
  bus->end = end;
  // Both routines are called with self as their first argument, so these defaults need self to be
  // this bus. The mcm field starts null from the zeroed allocation, and no BAR is mapped until it
  // is set.
  bus->map = MapBar;
  bus->unmap = UnmapRange;
  bus->self = bus;
  bus->config = config;
  bus->global = global;
  return bus;
}

void PCI_Quit(void* private_data) {
  auto* bus = static_cast<PCIBus*>(private_data);
  if (bus == nullptr) return;
  while (PCIDeviceEntry_s* function = bus->devices) {
    bus->devices = function->next;
    // Ranges are removed while the function still exists, since unmapping needs its BAR names and
    // private data.
    for (int bar = 0; bar < PCI_BAR_COUNT; ++bar) UnmapBar(bus, function, bar);
    if (function->handler) IntHandler__Free(function->handler);
    Tracked_Free(function, __FILE__, __LINE__);
  }
  if (bus->mcm && bus->mcm->pci == bus) bus->mcm->pci = nullptr;
  Tracked_Free(bus, __FILE__, __LINE__);
}

PCIDeviceEntry_s* PCI_RegisterDevice(PCIBus* bus, const char* name, MMAPIentry_s* mmapi, uint32_t device,
                                     uint32_t function) {
  if (bus == nullptr) return nullptr;
  auto* entry = static_cast<PCIDeviceEntry_s*>(
      Tracked_Calloc(sizeof(PCIDeviceEntry_s), sizeof(PCIDeviceEntry_s), "PCIDeviceEntry_s", __FILE__, __LINE__));
  if (entry == nullptr) return nullptr;
  entry->bus = bus;
  // The pointer is kept, not copied, so the caller's string must outlive the entry.
  entry->name = name ? name : "";
  entry->mmapi = mmapi;
  entry->device = device;
  entry->function = function;
  // The BAR number goes in front of the name, as in "0uart" and "1uart", so that each window can
  // be found in the map on its own.
  for (int bar = 0; bar < PCI_BAR_COUNT; ++bar)
    std::snprintf(entry->bars[bar].name, sizeof entry->bars[bar].name, "%d%s", bar, entry->name);
  entry->handler = IntHandler__New("pci_device");
  // The newest function comes first, so if two share a device and function number, PCI_FindDevice
  // returns the later one.
  entry->next = bus->devices;
  bus->devices = entry;
  PCI_DEBUG("PCI Register on bus %d: name %s, dev %d, fcn %d", bus->bus_number, entry->name, device, function);
  return entry;
}

// This is the device's own way to set its registers: it skips the mask and fixed bits and does not
// remap any BAR.
void PCIWrite_Cfg(PCIDeviceEntry_s* function, int reg, int n, uint64_t value) {
  PCI_DEBUG("PCIWrite_Cfg DWORD %d+%d = 0x%X", reg, n, static_cast<unsigned>(value));
  StoreBytes(function->config, reg, n, value);
}

// Bits set here cannot be changed by guest writes, and those of a BAR also determine its window
// size.
void PCIWrite_CfgMask(PCIDeviceEntry_s* function, int reg, int n, uint64_t value) {
  StoreBytes(function->mask, reg, n, value);
}

// Bits set here are forced to 1 whenever the guest writes their byte, except in the status
// register.
void PCIWrite_CfgFixed(PCIDeviceEntry_s* function, int reg, int n, uint64_t value) {
  StoreBytes(function->fixed, reg, n, value);
}

// Mirrors StoreBytes: the byte at reg is the lowest of the result, and bytes outside the
// configuration space read as 0.
uint64_t PCIRead_Cfg(PCIDeviceEntry_s* function, int reg, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n && i < 8; ++i)
    if (reg + i >= 0 && reg + i < PCI_CONFIG_SIZE) value |= static_cast<uint64_t>(function->config[reg + i]) << (8 * i);
  PCI_DEBUG("PCIRead_Cfg DWORD %d+%d = 0x%X", reg, n, static_cast<unsigned>(value));
  return value;
}

// Handles guest writes, whose bytes are stored most significant first. Value 0x00001020 written to
// a fully writable BAR at 0x10 leaves 00 00 10 20 in bytes 0x10 to 0x13, which BarValue reads as
// 0x20100000.
void PCIWriteLE_Cfg(PCIDeviceEntry_s* function, int reg, int n, uint64_t value) {
  PCI_DEBUG("PCIWrite(LE)Cfg %d+%d = 0x%X", reg, n, static_cast<unsigned>(value));
  const uint8_t old_command = function->config[PCI_COMMAND_OFFSET];
  // The value's least significant byte is the last one, at reg + n - 1.
  for (int p = reg + n - 1, shift = 0; p >= reg; --p, shift += 8) {
    if (p < 0 || p >= PCI_CONFIG_SIZE) continue;
    // Shifting a 64-bit value by 64 or more is undefined, so bytes beyond its width are taken as
    // 0.
    const uint8_t byte = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
    // Status bits are cleared by writing 1 to them: 0x28 written with 0x08 becomes 0x20. Other
    // bytes use the mask, so writing 0xFF with mask 0x0F and fixed 0x01 stores 0xF1.
    if (p == PCI_STATUS_OFFSET || p == PCI_STATUS_OFFSET + 1)
      function->config[p] &= static_cast<uint8_t>(~byte);
    else
      function->config[p] = static_cast<uint8_t>((byte & ~function->mask[p]) | function->fixed[p]);
  }
  // Bits 0 and 1 of the command register enable I/O and memory space. A change in either can
  // affect every BAR, so all are evaluated again.
  if (((old_command ^ function->config[PCI_COMMAND_OFFSET]) & 0x3) != 0) {
    for (int bar = 0; bar < PCI_BAR_COUNT; ++bar) EvaluateBar(function, bar);
  } else if (n == 4 && reg >= PCI_BAR_OFFSET && reg < PCI_BAR_OFFSET + 4 * PCI_BAR_COUNT &&
             (reg - PCI_BAR_OFFSET) % 4 == 0) {
    // With the BARs starting at 0x10, a write to register 0x18 evaluates BAR 2.
    EvaluateBar(function, (reg - PCI_BAR_OFFSET) / 4);
  }
}

PCIDeviceEntry_s* PCI_FindDevice(PCIBus* bus, uint32_t bus_number, uint32_t device, uint32_t function) {
  if (bus == nullptr) {
    WARNING(1, "Null PCI bus - cannot search PCI devices");
    return nullptr;
  }
  PCI_DEBUG("Searching devices (%d, %d) on PCIbus with bus ID = %d, %d", device, function, bus->bus_number,
            bus_number);
  // One bus is modelled, so any other bus number finds no device.
  if (bus_number != bus->bus_number) return nullptr;
  for (PCIDeviceEntry_s* entry = bus->devices; entry; entry = entry->next)
    if (entry->device == device && entry->function == function) return entry;
  return nullptr;
}

uint64_t PCI_ReadConfig(PCIBus* bus, uint64_t data_offset, int length) {
  ConfigTarget t = Decode(bus, data_offset);
  PCIDeviceEntry_s* function = PCI_FindDevice(bus, t.bus, t.device, t.function);
  // All ones is the usual PCI answer for an empty slot, and guests probing the bus rely on it.
  uint64_t value = 0xFFFFFFFF;
  if (function != nullptr) {
    // The first byte is the most significant: a guest word load sees the
    // bytes in address order.
    value = 0;
    // Configuration bytes 14 10 read with length 2 give 0x1410, while PCIRead_Cfg gives 0x1014 for
    // the same bytes.
    for (int i = 0; i < length && i < 8; ++i) {
      uint32_t p = t.reg + static_cast<uint32_t>(i);
      if (p >= PCI_CONFIG_SIZE) continue;
      value = (value << 8) | function->config[p];
    }
  }
  PCI_DEBUG("PCI Read Config for (%d, %d, %d, %d + %d) = 0x%08X", t.bus, t.device, t.function, t.base,
            static_cast<int>(data_offset), static_cast<unsigned>(value));
  return value;
}

void PCI_WriteConfig(PCIBus* bus, uint64_t data_offset, uint64_t value, int length) {
  ConfigTarget t = Decode(bus, data_offset);
  PCI_DEBUG("PCI Write Config for (%d, %d, %d, %d + %d) = 0x%08X", t.bus, t.device, t.function, t.base,
            static_cast<int>(data_offset), static_cast<unsigned>(value));
  PCIDeviceEntry_s* function = PCI_FindDevice(bus, t.bus, t.device, t.function);
  // Writes to a function that does not exist are dropped silently.
  if (function == nullptr) return;
  PCIWriteLE_Cfg(function, static_cast<int>(t.reg), length, value);
}

int PCI_Read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length, int timed) {
  auto* bus = static_cast<PCIBus*>(private_data);
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  PCI_DEBUG("Offset to be read is 0x%016llX", static_cast<ull>(offset));
  // Offsets 0 to 3 are the address register and 4 to 7 the data window. With register 4 selected,
  // offset 6 reaches configuration byte 6.
  if (offset < 4) {
    *value = bus->config_address;
  } else if (offset < 8) {
    *value = PCI_ReadConfig(bus, offset - 4, length);
  } else {
    FATAL_ERROR(__FILE__, __LINE__, "PCI_Read: unknown offset 0x%08X", static_cast<unsigned>(offset & ~3ull));
    return 0;
  }
  return 1;
}

int PCI_Write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length, int timed) {
  auto* bus = static_cast<PCIBus*>(private_data);
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  if (offset < 4) {
    // The address stays latched until the next write here, so a guest must set it before using the
    // data window and can then access the same register repeatedly.
    bus->config_address = static_cast<uint32_t>(value);
  } else if (offset < 8) {
    PCI_WriteConfig(bus, offset - 4, value, length);
    // The read back serves only to print the stored value in the debug output. Its result is
    // discarded and it changes no state.
    if (DebugFlag_IsOn(DEBUG_PCI)) PCI_ReadConfig(bus, offset - 4, length);
  } else {
    FATAL_ERROR(__FILE__, __LINE__, "PCI_Write: unknown offset 0x%08X", static_cast<unsigned>(offset & ~3ull));
    return 0;
  }
  return 1;
}
