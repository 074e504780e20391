// The companion chip's PCI bus in the "pci" window of PLB4: the IDE
// controller (device 7) and the two Ethernet functions (device 1), their
// configuration spaces, the map of device windows the configuration code
// places through the bus's map operation, and the window's accesses, held
// against the chip's reserved PCI ranges, charged the PCI access time and
// routed to the window that holds them. These routines are the chip's own;
// the MCM's PCI host bridge has its namesakes in common/mmdevice/devices.
#pragma once

#include <cstdint>

#include "common/mmdevice/devices/pci.h"

struct ConfigObject;
struct GLOBAL_CONFIG;
struct InstanceLink;
struct MapList;
struct MCM;
struct MemMapAccess;
struct MMAPIentry_s;

namespace ardun {

constexpr uint64_t PCI_WINDOW_BASE = 0x4000004600000000ull;
constexpr uint64_t PCI_READ_DELAY_CYCLES = 142;
constexpr uint64_t PCI_WRITE_DELAY_CYCLES = 150;
constexpr uint32_t PCI_IDE_DEVICE = 7;
constexpr uint32_t PCI_ETHERNET_DEVICE = 1;

// Allocation tag "PCI": the generic bus record (MCM, bus number 0, window,
// configuration latch, map and unmap operations with their context, device
// list, configuration and memory-layout record) and the chip's own fields.
struct ArdunPCIBus {
  PCIBus bus;
  char* config_path;
  char* name;
  uint32_t major;
  uint32_t minor;
  bool registered;  // with the machine's device manager
  MapList* map;  // "pci": the device windows
  void* port_table;
  void* port_context;
};

// Whether the chip lets an access reach its PCI window at this address.
bool PCI_AddressAllowed(uint64_t address);

void* PCI_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void PCI_Quit(void* bus);
int PCI_Write(MemMapAccess* access, void* bus, uint64_t address, uint64_t value, int size, int timed);
int PCI_Read(MemMapAccess* access, void* bus, uint64_t address, uint64_t* value, int size, int timed);

// The IDE controller's function and one Ethernet function, with their
// configuration spaces.
PCIDeviceEntry_s* ArdunPCI_IdeFunction(ArdunPCIBus* bus);
PCIDeviceEntry_s* ArdunPCI_EthernetFunction(ArdunPCIBus* bus, uint32_t device, uint32_t function);

// Places the device's window in the bus map at [start, end] and again at the
// memory-layout record's two PCI window bases ORed in, sharing one private
// data; the result. The MCM and the kind play no part.
void* ArdunPCI_MapDevice(ArdunPCIBus* bus, MCM* mcm, const char* name, MMAPIentry_s* mmapi, uint64_t start,
                         uint64_t end, int kind);
// Removes the windows of that name (the device's quit once).
void ArdunPCI_UnmapDevice(ArdunPCIBus* bus, MCM* mcm, const char* name);

// Names the bus under its parent's path, takes the MCM of the link and keeps
// the upstream port. 1, or 0 when the link has no MCM.
int pci_Setup(ArdunPCIBus* bus, const char* parent_path, InstanceLink* link, const char* name, void* port_table,
              void* port_context);

extern MMAPIentry_s PCI_MMAPI;

}  // namespace ardun
