// What the two south bridges share: register regions that put a field table
// on a bridge's bus, the bridge's internal bus and the client through which a
// PCI device's window sits on it, the null IOIF interface a bridge's import
// slot holds until it is connected, and the placeholder PCI host bridge part.
#pragma once

#include <cstdint>

#include "common/components/services.h"
#include "common/mmdevice/maps/field_table.h"
#include "common/mmdevice/maps/memory_map.h"
#include "zem/chip/ioc/ioc.h"

// Who makes an internal-bus access: it selects the bus-id entry of the
// Threnn window ((requester >> 4) & 15).
constexpr uint32_t SB_REQUESTER_IOIF = 0;  // commands coming in from the chip
constexpr uint32_t SB_REQUESTER_PCI = 16;  // DMA of the bridge's PCI devices

// A region on a bridge's bus. The block routines move `size` bytes of a
// big-endian buffer; the value routines a 1-, 2-, 4- or 8-byte number. Each
// answers nonzero when the region took the access.
struct sb_region {
  int (*read)(sb_region* region, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t requester);
  int (*write)(sb_region* region, uint64_t address, const uint8_t* buffer, uint32_t size, uint32_t requester);
  int (*read_value)(sb_region* region, uint64_t address, uint64_t* value, uint32_t size, uint32_t requester);
  int (*write_value)(sb_region* region, uint64_t address, const uint64_t* value, uint32_t size,
                     uint32_t requester);
  void* context;
  uint32_t relative;  // 1: the routines get the offset from the region's start; 0: the bus address
};

// The region of one field table: the field-table routines, relative.
void sb_field_region_init(sb_region* region, field_table* table);

// A bridge's bus: a map list whose elements carry a region as their private
// data.
struct sb_bus_holder {
  void* owner;
  MapList* list;
};

// A named element holding the region, with an empty range; the caller sets
// the range (MLE_set_range) and activates it (MLE_Activate).
MapListElement* sb_internal_bus_add(sb_bus_holder* bus, const char* name, sb_region* region);
// Adds, places and activates in one step; the element, or none.
MapListElement* sb_internal_bus_place(sb_bus_holder* bus, const char* name, sb_region* region, uint64_t start,
                                      uint64_t size);

// Accesses on a bus: the answer of the region that holds the address, 0 when
// none does.
int sb_bus_read(MapList* bus, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t requester);
int sb_bus_write(MapList* bus, uint64_t address, const uint8_t* buffer, uint32_t size, uint32_t requester);
int sb_bus_read_value(MapList* bus, uint64_t address, uint64_t* value, uint32_t size, uint32_t requester);
int sb_bus_write_value(MapList* bus, uint64_t address, const uint64_t* value, uint32_t size, uint32_t requester);

// A PCI device's window on the bus: its device interface and instance.
// Tracking tag "device_map_entry".
struct sb_device_map_entry {
  MMAPIentry_s* mmapi;
  void* instance;
};

// The client region of a device window (not relative: the device is given
// the full bus address). Tracking tag "threnn_internal_bus_client" when
// allocated.
void sb_bus_client_init(sb_region* client, sb_device_map_entry* entry);
int sb_bus_client_read(sb_region* client, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t requester);
int sb_bus_client_write(sb_region* client, uint64_t address, const uint8_t* buffer, uint32_t size,
                        uint32_t requester);
int sb_bus_client_read_value(sb_region* client, uint64_t address, uint64_t* value, uint32_t size,
                             uint32_t requester);
int sb_bus_client_write_value(sb_region* client, uint64_t address, const uint64_t* value, uint32_t size,
                              uint32_t requester);

// The interface of an unconnected import slot: every routine answers 1 and
// drops what it is given.
extern const IoifPortProcs SB_NullIoifProcs;
extern IoifPort SB_NullIoif;

// The placeholder PCI host bridge: a record with its property page
// "sb_pci_bridge" and no plugs. Tracking tag "pci_phb".
struct pci_phb {
  part_instance_header header;
};
void* pci_phb_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument);
extern part_descriptor pci_phb_part;
