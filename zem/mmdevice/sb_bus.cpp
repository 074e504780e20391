// The south bridges' bus: field-table regions, the internal bus with its
// device-window clients, the null IOIF interface and the placeholder PCI
// host bridge part.
#include "zem/mmdevice/sb_bus.h"

#include "common/utils/guest_endian.h"
#include "common/utils/tracked_alloc.h"

namespace {

// The client's block routines carry their data through one 64-bit number, so only these sizes can
// be converted; a 3- or 16-byte block has no value form.
bool IsValueSize(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Holds only for regions filled by sb_field_region_init; a client region keeps an
// sb_device_map_entry in the same context pointer.
field_table* TableOf(sb_region* region) { return static_cast<field_table*>(region->context); }

// The address is already an offset into the table, since Find subtracts the start of a relative
// region; the requester is not passed on.
int FieldRead(sb_region* region, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return FieldTable_Read(&access, TableOf(region), address, buffer, size);
}

int FieldWrite(sb_region* region, uint64_t address, const uint8_t* buffer, uint32_t size, uint32_t) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return FieldTable_Write(&access, TableOf(region), address, buffer, size);
}

int FieldReadValue(sb_region* region, uint64_t address, uint64_t* value, uint32_t size, uint32_t) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return FieldTable_ReadValue(&access, TableOf(region), address, value, static_cast<int>(size));
}

int FieldWriteValue(sb_region* region, uint64_t address, const uint64_t* value, uint32_t size, uint32_t) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  // A null value pointer writes 0 here, whereas the client's value write refuses it.
  return FieldTable_WriteValue(&access, TableOf(region), address, value ? *value : 0, static_cast<int>(size));
}

// The region that holds the address and the address it is given, or none.
sb_region* Find(MapList* bus, uint64_t* address) {
  MapListElement* e = bus ? MapList_Search(bus, *address) : nullptr;
  // The private data is cast unchecked, so an element put on a bridge's bus must carry an
  // sb_region.
  auto* region = e ? static_cast<sb_region*>(e->private_data) : nullptr;
  if (!region) return nullptr;
  // Changes the caller's address in place, which is why the bus routines look the region up before
  // they pass the address on. With a region at 0x8000, bus address 0x8084 becomes 0x84.
  if (region->relative) *address -= e->start;
  return region;
}

sb_device_map_entry* EntryOf(sb_region* client) { return static_cast<sb_device_map_entry*>(client->context); }

// Answering 1 counts as acceptance: the interrupt controller, for one, drops a line's pending bit
// on a nonzero answer, so its packets do not pile up while the slot is unconnected.
int NullRoutine(void*, IoifCommandPacket*, IoifDataPacket*) { return 1; }

void PciPhb_Register(part_ops*) {}

part_ops g_pci_phb_ops;

}  // namespace

void sb_field_region_init(sb_region* region, field_table* table) {
  if (!region) return;
  *region = sb_region{FieldRead, FieldWrite, FieldReadValue, FieldWriteValue, table, 1};
}

// The element keeps a pointer to the region, not a copy, so the region must outlive its place on
// the bus.
MapListElement* sb_internal_bus_add(sb_bus_holder* bus, const char* name, sb_region* region) {
  if (!bus || !bus->list) return nullptr;
  return MapList_NewElement(bus->list, name, region);
}

MapListElement* sb_internal_bus_place(sb_bus_holder* bus, const char* name, sb_region* region, uint64_t start,
                                      uint64_t size) {
  MapListElement* e = sb_internal_bus_add(bus, name, region);
  if (!e) return nullptr;
  // The range goes in before activation, so the element does not become active with the empty
  // range it is created with.
  MLE_set_range(e, start, size);
  MLE_Activate(e);
  return e;
}

int sb_bus_read(MapList* bus, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t requester) {
  sb_region* r = Find(bus, &address);
  // A region without this routine answers 0, just as an address outside the regions does.
  return r && r->read ? r->read(r, address, buffer, size, requester) : 0;
}

int sb_bus_write(MapList* bus, uint64_t address, const uint8_t* buffer, uint32_t size, uint32_t requester) {
  sb_region* r = Find(bus, &address);
  return r && r->write ? r->write(r, address, buffer, size, requester) : 0;
}

int sb_bus_read_value(MapList* bus, uint64_t address, uint64_t* value, uint32_t size, uint32_t requester) {
  sb_region* r = Find(bus, &address);
  return r && r->read_value ? r->read_value(r, address, value, size, requester) : 0;
}

int sb_bus_write_value(MapList* bus, uint64_t address, const uint64_t* value, uint32_t size, uint32_t requester) {
  sb_region* r = Find(bus, &address);
  return r && r->write_value ? r->write_value(r, address, value, size, requester) : 0;
}

// Only the entry's pointer is stored, so the entry must live as long as the client.
void sb_bus_client_init(sb_region* client, sb_device_map_entry* entry) {
  if (!client) return;
  *client = sb_region{sb_bus_client_read, sb_bus_client_write, sb_bus_client_read_value, sb_bus_client_write_value,
                      entry, 0};
}

int sb_bus_client_read(sb_region* client, uint64_t address, uint8_t* buffer, uint32_t size, uint32_t requester) {
  uint64_t value = 0;
  const int result = sb_bus_client_read_value(client, address, &value, size, requester);
  // Stored whatever the answer is: without a device to read, value is still 0 and the buffer gets
  // zeros instead of keeping old bytes.
  if (buffer && IsValueSize(size)) guest::st(buffer, size, value);
  return result;
}

int sb_bus_client_write(sb_region* client, uint64_t address, const uint8_t* buffer, uint32_t size,
                        uint32_t requester) {
  // An unsupported size is refused before the device sees anything.
  if (!buffer || !IsValueSize(size)) return 0;
  // Turns the big-endian bytes into a number: 12 34 with size 2 becomes 0x1234.
  const uint64_t value = guest::ld(buffer, size);
  return sb_bus_client_write_value(client, address, &value, size, requester);
}

int sb_bus_client_read_value(sb_region* client, uint64_t address, uint64_t* value, uint32_t size, uint32_t) {
  sb_device_map_entry* e = client ? EntryOf(client) : nullptr;
  // Cleared before the checks, so the caller gets 0 even when the entry has no read routine.
  if (value) *value = 0;
  if (!e || !e->mmapi || !e->mmapi->read || !value) return 0;
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return e->mmapi->read(&access, e->instance, address, value, static_cast<int>(size), 0);
}

int sb_bus_client_write_value(sb_region* client, uint64_t address, const uint64_t* value, uint32_t size,
                              uint32_t) {
  sb_device_map_entry* e = client ? EntryOf(client) : nullptr;
  if (!e || !e->mmapi || !e->mmapi->write || !value) return 0;
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return e->mmapi->write(&access, e->instance, address, *value, static_cast<int>(size), 0);
}

const IoifPortProcs SB_NullIoifProcs = {NullRoutine, NullRoutine, NullRoutine};
// One object serves every unconnected slot that points at it; its context is null, so it holds no
// state for a bridge.
IoifPort SB_NullIoif = {nullptr, &SB_NullIoifProcs};

void* pci_phb_create(void*, part_entry* entry, const char*, uint32_t) {
  auto* p = static_cast<pci_phb*>(Tracked_Calloc(sizeof(pci_phb), sizeof(pci_phb), "pci_phb", __FILE__, __LINE__));
  if (!p) return nullptr;
  part_init(p, entry, "sb_pci_bridge");
  return p;
}

// The catalog frees the record and its page; the bridge holds nothing else.
part_descriptor pci_phb_part = {{"pci_phb", "part"}, pci_phb_create, PciPhb_Register, &g_pci_phb_ops};
