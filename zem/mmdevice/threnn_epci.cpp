// The Threnn EPCI bridge: its registers, the configuration-space window onto
// its PCI bus, the device windows on the internal bus, the DMA path of the
// bus's devices and their interrupts into the EIC.
#include <cstdio>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/devices/pci.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/mmdevice/threnn.h"

namespace {

constexpr uint32_t kRw = FIELD_READ | FIELD_WRITE;

// The callback switches on the third column. One callback, threnn_epci_access, serves all four
// tables here, so an id must mean the same register in each of them. Both Base Address Regs rows
// carry id 6 and are told apart by their start offset, which is why moving the row at 0x010 also
// means changing the test for 0x10 in the callback.
FieldListEntry g_controller_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x010, 0x013, 6, kRw | FIELD_SIZE_4, "Base Address Regs"},
    {0x014, 0x017, 6, kRw | FIELD_SIZE_4, "Base Address Regs"},
    {0x100, 0x103, 7, kRw | FIELD_SIZE_4, "PCI to PVCI Base Translation"},
    {0x110, 0x113, 8, kRw | FIELD_SIZE_4, "PVCI Control and Status"},
    {0x12C, 0x12F, 9, kRw | FIELD_SIZE_4, "Base Address Mask 0"},
    {0x134, 0x137, 10, kRw | FIELD_SIZE_4, "Base Address Mask 1"},
    {0x804, 0x807, 2, kRw | FIELD_SIZE_4, "Interrupt Control"},
    {0x808, 0x80B, 3, FIELD_READ | FIELD_SIZE_4, "Interrupt Status"},
    {0, 0, 0, FIELD_END, nullptr},
};

// The whole 64 KB window is a single field. The offset within it is itself the configuration
// address, so the callback reads the address from the frame and needs no row per register.
FieldListEntry g_config_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x0000, 0xFFFF, 1, kRw | FIELD_SIZES, "Threnn PCI Config Space"},
    {0, 0, 0, FIELD_END, nullptr},
};

FieldListEntry g_sconfig_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x000, 0x1FF, 0, FIELD_UNIMPLEMENTED, "EPCIC Sconfig Register"},
    {0, 0, 0, FIELD_END, nullptr},
};

// Address and data sit in separate registers here, so software performs the two steps that the id
// 1 window does in one access. The data register also takes 1 and 2 byte accesses, and their low
// offset bits pick the byte lane.
FieldListEntry g_quillet_pci_map[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x000000, 0x000003, 4, kRw | FIELD_SIZE_4, "Quillet PCI Config Address Reg"},
    {0x400000, 0x400003, 5, kRw | FIELD_SIZE_1 | FIELD_SIZE_2 | FIELD_SIZE_4, "Quillet PCI Config Data Reg"},
    {0, 0, 0, FIELD_END, nullptr},
};

// The PCI bus's configuration address (offset 0) and data (offset 4 plus
// the byte within the addressed word) registers.
int PciWrite(threnn_epci* epci, uint64_t offset, uint64_t value, int length) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  return epci->pci ? PCI_MMAPI.write(&access, epci->pci, offset, value, length, 0) : 0;
}

// The result is cleared before the bus is tried, so a caller that ignores the return code still
// sees 0 when there is no PCI bus.
int PciRead(threnn_epci* epci, uint64_t offset, uint64_t* value, int length) {
  MemMapAccess access = {MEMMAP_KIND_PROCESSOR, 0, nullptr};
  *value = 0;
  return epci->pci ? PCI_MMAPI.read(&access, epci->pci, offset, value, length, 0) : 0;
}

// Covers the low length bytes: 2 gives 0xFFFF. Eight bytes are handled apart because shifting a
// 64-bit value by 64 is undefined in C++.
uint64_t Mask(uint32_t length) { return length >= 8 ? ~0ull : (1ull << (8 * length)) - 1; }

// Gives null until threnn_epci_init has stored the bridge in bus->context. The map and unmap
// callbacks test for that and do nothing.
threnn_epci* EpciOf(PCIBus* bus) { return bus ? static_cast<threnn_epci*>(bus->context) : nullptr; }

// Bit 0 of a PCI base address register is set for I/O space and clear for memory space. A register
// holding 0x000001F1 therefore counts as I/O.
bool IsIoBar(PCIDeviceEntry_s* function, int bar) {
  return (PCIRead_Cfg(function, PCI_BAR_OFFSET + 4 * bar, 4) & 1) != 0;
}

}  // namespace

// Builds the register tables first, then the regions that wrap them, then places the regions on
// the internal bus, and only afterwards creates the PCI bus. The bridge needs its mcm and bus
// fields filled in beforehand. Register reset values are set last and do not depend on the PCI bus
// having been created.
void threnn_epci_init(threnn_epci* epci, threnn_bridge* bridge) {
  epci->bridge = bridge;
  MCM* mcm = bridge->mcm;
  GenericMachine* machine = mcm ? mcm->machine : nullptr;
  if (machine && machine->global_config) epci->global = *machine->global_config;
  // The bases are cleared in this bridge's own copy of the configuration, so the machine's copy
  // keeps its values. threnn_epci_map_device adds the I/O or memory base itself when it places a
  // device.
  epci->global.pci_io_base = 0;
  epci->global.pci_memory_base = 0;
  sb_bus_holder* bus = bridge->bus;
  if (bridge->major == 1) {
    epci->map = FieldTable_New(mcm, "Quillet PCI Register Map", g_quillet_pci_map, epci, threnn_epci_access);
    sb_field_region_init(&epci->map_region, epci->map);
    // The length 0x400004 reaches from the address register at offset 0 to the last byte of the
    // data register at 0x400003.
    sb_internal_bus_place(bus, "PCI", &epci->map_region, 0xF2800000, 0x400004);
  } else {
    epci->config_map = FieldTable_New(mcm, "Threnn EPCI Config Space, Type 0", g_config_map, epci, threnn_epci_access);
    epci->sconfig_map = FieldTable_New(mcm, "Threnn EPCI SCONFIG Register", g_sconfig_map, epci, threnn_epci_access);
    epci->map = FieldTable_New(mcm, "Threnn EPCI Controller Register", g_controller_map, epci, threnn_epci_access);
    sb_field_region_init(&epci->config_region, epci->config_map);
    sb_field_region_init(&epci->sconfig_region, epci->sconfig_map);
    sb_field_region_init(&epci->map_region, epci->map);
    sb_internal_bus_place(bus, "PCI", &epci->config_region, 0x04000000, 0x10000);
    sb_internal_bus_place(bus, "PCI", &epci->sconfig_region, 0x00001800, 0x200);
    sb_internal_bus_place(bus, "PCI", &epci->map_region, 0x0000D000, 0x1000);
  }
  epci->pci = static_cast<PCIBus*>(PCI_Init("PCI", machine ? machine->config : nullptr, &epci->global, 0, 0x400004));
  if (epci->pci) {
    epci->pci->mcm = mcm;
    epci->pci->map = threnn_epci_map_device;
    epci->pci->unmap = threnn_epci_unmap_device;
    // EpciOf depends on this pointer; without it the two callbacks set above would ignore each
    // device.
    epci->pci->context = epci;
    // An MCM that has a bus of its own already keeps it.
    if (mcm && !mcm->pci) mcm->pci = epci->pci;
  }
  epci->base[0] = epci->base[1] = 0x00000008;
  epci->translation = 0xDDDD0000;
  // Bit 2 (value 4) is clear in 0x3F0, so DMA addresses pass through untranslated until software
  // sets it.
  epci->pvci_control = 0x000003F0;
  epci->mask[0] = epci->mask[1] = 0xFFFF0000;
  // Bit n of this register lets interrupt pin n through. Where the start value is 0, no pin
  // reaches the EIC until software writes the register.
  epci->interrupt_control = (bridge->major == 1 || bridge->minor == 0) ? 0xF : 0;
  epci->interrupt_status = 0;
}

// Deletes the tables and then shuts the PCI bus down. Clearing epci->pci makes later PciRead and
// PciWrite calls return 0 instead of reaching a bus that has been quit.
void threnn_epci_quit(threnn_epci* epci) {
  FieldTable_Delete(epci->config_map);
  FieldTable_Delete(epci->sconfig_map);
  FieldTable_Delete(epci->map);
  epci->config_map = epci->sconfig_map = epci->map = nullptr;
  if (epci->pci) {
    PCI_MMAPI.quit(epci->pci);
    epci->pci = nullptr;
  }
}

// Handles every field of the four tables. Ids 1, 4 and 5 are forwarded to the PCI bus, while the
// others are plain 32-bit registers reached through reg. A result of 0 means the access failed.
// That covers fields without a register behind them, and writes to the interrupt status, which has
// no write case.
int threnn_epci_access(MemMapAccess*, void* context, FieldAccessFrame* frame) {
  auto* epci = static_cast<threnn_epci*>(context);
  const bool write = frame->permission == FIELD_WRITE;
  const auto length = static_cast<int>(frame->length);
  // Only major 1, minor 1 swaps the bytes of the configuration address register. There a written
  // 0x80000800 goes to the bus as 0x00080080, and reads are swapped back so that software sees
  // what it wrote.
  const bool reversed = epci->bridge->major == 1 && epci->bridge->minor == 1;
  const uint32_t id = frame->field->id;
  const bool wide = id == 2 || (id >= 6 && id <= 10);
  uint32_t* reg = nullptr;
  switch (id) {
    case 2: reg = &epci->interrupt_control; break;
    case 3: reg = &epci->interrupt_status; break;
    case 6: reg = &epci->base[frame->field->start == 0x10 ? 0 : 1]; break;
    case 7: reg = &epci->translation; break;
    case 8: reg = &epci->pvci_control; break;
    case 9: reg = &epci->mask[0]; break;
    case 10: reg = &epci->mask[1]; break;
    default: break;
  }
  if (write) {
    const uint64_t value = wide ? MMIO_GetValue32(frame) : MMIO_GetValue(frame);
    switch (id) {
      case 1: {
        // The configuration address is the window offset, in the bus's
        // byte order; the data goes to the byte the offset names.
        const auto offset = static_cast<uint32_t>(frame->address);
        // The address has to be latched before the data moves, because the bus applies data to the
        // address it was last given. Offset 0x1042 is sent as 0x42100000, and the data then goes
        // to bus offset 4 + 2 = 6.
        if (!PciWrite(epci, 0, __builtin_bswap32(offset), 4)) return 0;
        return PciWrite(epci, 4 + (offset & 3), value, length);
      }
      case 4:
        return PciWrite(epci, 0, reversed ? __builtin_bswap32(static_cast<uint32_t>(value)) : value, length);
      case 5:
        return PciWrite(epci, 4 + (frame->offset & 3), value, length);
      // Only the upper 20 bits are writable and the low 12 keep their contents. From the reset
      // value 0x00000008, writing 0x12345FFF leaves 0x12345008.
      case 6:
        *reg = (static_cast<uint32_t>(value) & 0xFFFFF000u) | (*reg & 0x00000FFFu);
        return 1;
      case 2:
      case 7:
      case 8:
      case 9:
      case 10:
        *reg = static_cast<uint32_t>(value);
        return 1;
      default:
        return 0;
    }
  }
  uint64_t value = 0;
  switch (id) {
    case 1: {
      const auto offset = static_cast<uint32_t>(frame->address);
      // A read whose address cannot be set, for instance because there is no PCI bus, yields 0 and
      // still counts as handled. The write path reports failure in the same situation.
      if (!PciWrite(epci, 0, __builtin_bswap32(offset), 4)) {
        MMIO_SetValue(frame, 0);
        return 1;
      }
      const int result = PciRead(epci, 4 + (offset & 3), &value, length);
      MMIO_SetValue(frame, value & Mask(frame->length));
      return result;
    }
    case 4: {
      const int result = PciRead(epci, 0, &value, length);
      if (reversed) value = __builtin_bswap32(static_cast<uint32_t>(value));
      MMIO_SetValue(frame, value & Mask(frame->length));
      return result;
    }
    case 5: {
      const int result = PciRead(epci, 4 + (frame->offset & 3), &value, length);
      MMIO_SetValue(frame, value & Mask(frame->length));
      return result;
    }
    default:
      if (!reg) return 0;
      MMIO_SetValue32(frame, *reg);
      return 1;
  }
}

// Called through bus->map to put one BAR of a function on the internal bus. It creates a client
// region and a device entry, links them to a new map element and starts the device behind it. Both
// start and end are inclusive and relative to the PCI space; the bridge's I/O or memory base is
// added here. Bad arguments, a failed allocation or a refused bus entry leave nothing mapped.
void threnn_epci_map_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end) {
  threnn_epci* epci = EpciOf(bus);
  if (!epci || !function || bar < 0 || bar >= PCI_BAR_COUNT || end < start) return;
  const bool fpga = epci->bridge->major == 1;
  const uint64_t base = IsIoBar(function, bar) ? (fpga ? THRENN_FPGA_PCI_IO_BASE : THRENN_PCI_IO_BASE)
                                               : (fpga ? THRENN_FPGA_PCI_MEMORY_BASE : THRENN_PCI_MEMORY_BASE);
  const char* name = function->bars[bar].name;
  auto* entry = static_cast<sb_device_map_entry*>(Tracked_Calloc(sizeof(sb_device_map_entry),
                                                                 sizeof(sb_device_map_entry), "device_map_entry",
                                                                 __FILE__, __LINE__));
  auto* client = static_cast<sb_region*>(
      Tracked_Calloc(sizeof(sb_region), sizeof(sb_region), "threnn_internal_bus_client", __FILE__, __LINE__));
  if (!entry || !client) {
    Tracked_Free(entry, __FILE__, __LINE__);
    Tracked_Free(client, __FILE__, __LINE__);
    return;
  }
  // Ownership forms a chain: the map element holds the client, and the client's context holds the
  // entry. threnn_epci_unmap_device walks the same chain to free both.
  sb_bus_client_init(client, entry);
  MapListElement* e = sb_internal_bus_add(epci->bridge->bus, name, client);
  if (!e) {
    Tracked_Free(entry, __FILE__, __LINE__);
    Tracked_Free(client, __FILE__, __LINE__);
    return;
  }
  // The range takes a length, while the device's init below takes an inclusive end. A BAR from
  // 0x1000 to 0x10FF gives a length of 0x100.
  MLE_set_range(e, start + base, end - start + 1);
  entry->mmapi = function->mmapi;
  GenericMachine* machine = epci->bridge->mcm ? epci->bridge->mcm->machine : nullptr;
  if (entry->mmapi && entry->mmapi->init)
    entry->instance = entry->mmapi->init(name, machine ? machine->config : nullptr, &epci->global, start + base,
                                         end + base);
  if (entry->instance) {
    // Each device model mapped here must return an instance that can be used as a
    // PCIDeviceLocal_s. Its setup hook runs before bar and bus are filled in, so the hook cannot
    // depend on them.
    auto* local = static_cast<PCIDeviceLocal_s*>(entry->instance);
    if (local->setup && epci->bridge->mcm) local->setup(local, epci->bridge->mcm);
    local->bar = bar;
    local->bus = bus;
  }
  // Activation waits until the range and the device instance are in place.
  MLE_Activate(e);
  function->bars[bar].private_data = entry->instance;
  function->bars[bar].mapped = 1;
}

// Finds the element by the BAR's name, the same name it was added under, so that name must not
// change while the BAR is mapped. If no such element exists, nothing happens.
void threnn_epci_unmap_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar) {
  threnn_epci* epci = EpciOf(bus);
  if (!epci || !function || bar < 0 || bar >= PCI_BAR_COUNT || !epci->bridge->bus->list) return;
  MapListElement* e = MapList_Delete_Element(epci->bridge->bus->list, function->bars[bar].name);
  if (!e) return;
  auto* client = static_cast<sb_region*>(e->private_data);
  auto* entry = client ? static_cast<sb_device_map_entry*>(client->context) : nullptr;
  // The device is shut down while its entry still exists, since both the quit routine and the
  // instance are reached through that entry.
  if (entry && entry->mmapi && entry->mmapi->quit && entry->instance) entry->mmapi->quit(entry->instance);
  Tracked_Free(entry, __FILE__, __LINE__);
  Tracked_Free(client, __FILE__, __LINE__);
  e->private_data = nullptr;
  MLE_Free(e);
}

// Maps a DMA address from the PCI side to the internal bus. The bits under the mask are compared
// with the base and, on a match, replaced by those of the translation register; the rest pass
// through. With base 0x12340008, mask 0xFFFF0000 and translation 0xDDDD0000, address 0x12345678
// becomes 0xDDDD5678. Window 0 wins if both match, and an address that matches neither is returned
// unchanged.
uint32_t threnn_epci_translate(const threnn_epci* epci, uint32_t a) {
  if (!(epci->pvci_control & 4)) return a;
  for (int i = 0; i < 2; ++i)
    if (((epci->base[i] ^ a) & epci->mask[i]) == 0) return (a & ~epci->mask[i]) | (epci->translation & epci->mask[i]);
  return a;
}

// Success is 0 and failure is 1, the reverse of sb_bus_read, hence the inversion at the end.
// Addresses are cut to 32 bits before translation, and transfers are limited to 1 to 8 bytes.
int threnn_epci_dma_read(void* context, uint64_t address, int size, uint8_t* destination) {
  auto* epci = static_cast<threnn_epci*>(context);
  if (!epci || !destination || size < 1 || size > 8) return 1;
  const uint32_t a = threnn_epci_translate(epci, static_cast<uint32_t>(address));
  return sb_bus_read(epci->bridge->bus->list, a, destination, static_cast<uint32_t>(size), SB_REQUESTER_PCI) ? 0 : 1;
}

int threnn_epci_dma_write(void* context, uint64_t address, int size, const uint8_t* value) {
  auto* epci = static_cast<threnn_epci*>(context);
  if (!epci || !value || size < 1 || size > 8) return 1;
  const uint32_t a = threnn_epci_translate(epci, static_cast<uint32_t>(address));
  return sb_bus_write(epci->bridge->bus->list, a, value, static_cast<uint32_t>(size), SB_REQUESTER_PCI) ? 0 : 1;
}

int threnn_pci_interrupt(void* context, int event, int16_t) {
  auto* irq = static_cast<threnn_pci_irq*>(context);
  if (!irq || !irq->epci) return 0;
  threnn_epci* epci = irq->epci;
  // Offset 0x3D is the standard Interrupt Pin register, where 1 to 4 stand for INTA to INTD and 0
  // means that no pin is used.
  const int pin = irq->device ? static_cast<int>(PCIRead_Cfg(irq->device, 0x3D, 1)) : 0;
  if (DebugFlag_IsOn(epci->bridge->debug_flag))
    DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet pci interrupt, int_pin= %d", pin);
  if (pin < 1 || pin > 4) return 0;
  const uint32_t b = 1u << pin;
  // While the control bit is clear, neither the status nor the EIC is touched, and the call just
  // reports the status bit as it stands.
  if (epci->interrupt_control & b) {
    threnn_eic* eic = epci->bridge->eic;
    if (event == IntHandler__Raise_Event) {
      epci->interrupt_status |= b;
      threnn_eic_rising_edge(eic, 7, 3);
      threnn_eic_rising_edge(eic, 50 + static_cast<uint32_t>(pin), 2);
    } else if (event == IntHandler__Lower_Event) {
      epci->interrupt_status &= ~b;
      threnn_eic_falling_edge(eic, 7, 3);
      threnn_eic_falling_edge(eic, 50 + static_cast<uint32_t>(pin), 2);
    }
  }
  return (epci->interrupt_status & b) != 0;
}

// Registers the IDE controller on the bus and fills its configuration header from the table. Null
// means the bus refused the device. The BARs at 0x10 to 0x20 have bit 0 set, so
// threnn_epci_map_device places them at the I/O base. Register 0x3D holds 1, which
// threnn_pci_interrupt reads as pin 1.
PCIDeviceEntry_s* threnn_register_ide_function(PCIBus* bus) {
  PCIDeviceEntry_s* f = PCI_RegisterDevice(bus, "ide", &IDE_MMAPI, 0, 0);
  if (!f) return nullptr;
  // One configuration register: its offset and size in bytes, then the arguments for PCIWrite_Cfg,
  // PCIWrite_CfgMask and PCIWrite_CfgFixed.
  struct Row {
    int reg;
    int size;
    uint32_t value;
    uint32_t mask;
    uint32_t fixed;
  };
  static const Row kRows[] = {
      {0x00, 2, IDE_PCI_VENDOR_ID, 0, 0},
      {0x02, 2, 0x7111, 0, 0},
      {0x04, 2, 0, 0xFE00, 0},
      {0x06, 2, 0, 0, 0},
      {0x08, 1, 1, 0, 0},
      {0x09, 1, 0x85, 0, 0},
      {0x0A, 1, 1, 0, 0},
      {0x0B, 1, 1, 0, 0},
      {0x0E, 1, 0, 0, 0},
      {0x10, 4, 0x000001F1, 0xF, 1},
      {0x14, 4, 0x000002F7, 0xF, 1},
      {0x18, 4, 0x000003F7, 0xF, 1},
      {0x1C, 4, 0x000004F7, 0xF, 1},
      {0x20, 4, 0x000005F7, 0xF, 1},
      {0x24, 4, 0, 0xFFFFFFFF, 0},
      {0x28, 4, 0, 0xFFFFFFFF, 0},
      {0x2C, 2, 0, 0, 0},
      {0x2E, 2, 0, 0, 0},
      {0x30, 4, 0, 0xFFFFFFFF, 0},
      {0x3C, 1, 1, 0, 0},
      {0x3D, 1, 1, 0, 0},
  };
  for (const Row& r : kRows) {
    PCIWrite_Cfg(f, r.reg, r.size, r.value);
    PCIWrite_CfgMask(f, r.reg, r.size, r.mask);
    PCIWrite_CfgFixed(f, r.reg, r.size, r.fixed);
  }
  return f;
}
