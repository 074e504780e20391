// The Quillet south bridge: construction on one MCM, its address map, the
// window into the chip's memory, the device windows of its PCI bus and its
// flash on "sb dev", and its interrupt registers.
#include "zem/mmdevice/quillet.h"

#include <cstring>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_pci.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/devices/pci.h"
#include "common/mmdevice/devices/rom.h"
#include "common/mmdevice/devices/uart.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/mmdevice/threnn.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t kR = FIELD_READ;
constexpr uint32_t kRw = FIELD_READ | FIELD_WRITE;
constexpr uint32_t kSizes124 = FIELD_SIZE_1 | FIELD_SIZE_2 | FIELD_SIZE_4;

// UART registers the bridge reads.
constexpr uint64_t kUartData = 0, kUartLineStatus = 5;

// Layout A (major version 1): 32-bit interrupt registers and the vectors.
FieldListEntry g_map_a[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00000000, 0x1FFFFFFF, 0, kRw | FIELD_SIZES, "512 MB SDRAM"},
    {0x20000000, 0x2FFFFFFF, 1, kRw | FIELD_SIZES, "Memory space of VORN Chip"},
    {0x80000000, 0xEFFFFFFF, 2, kRw | FIELD_SIZES, "PCI Memory"},
    {0xF0000000, 0xF0FFFFFF, 3, kRw | FIELD_SIZES, "I2C Controller"},
    {0xF2000000, 0xF27FFFFF, 4, kRw | FIELD_SIZES, "PCI I/O Addresses"},
    {0xF2800000, 0xF2800003, 5, kRw | FIELD_SIZE_4, "PCI Config Address Reg"},
    {0xF2C00000, 0xF2C00003, 6, kRw | kSizes124, "PCI Config Data Reg"},
    {0xF8000000, 0xF8000003, 7, kRw | FIELD_SIZE_4, "FPGA Version Register"},
    {0xF8000010, 0xF8000013, 8, kR | FIELD_SIZE_4, "FPGA Status Register"},
    {0xF8000020, 0xF8000023, 9, kRw | FIELD_SIZE_4, "FPGA Dest ID Register"},
    {0xF8000030, 0xF8000033, 10, kRw | FIELD_SIZE_4, "FPGA Mode Register"},
    {0xF8000040, 0xF8000043, 18, kRw | FIELD_SIZE_4, "FPGA IOIF Base Address Mode Register"},
    {0xF8040000, 0xF8040003, 12, kRw | FIELD_SIZE_4, "Interrupt Enable Reg"},
    {0xF8040004, 0xF8040007, 13, kR | FIELD_SIZE_4, "Interrupt Status Reg"},
    {0xF8040008, 0xF8040023, 14, kRw | FIELD_SIZES, "Interrupt Vector Regs"},
    {0xF8080000, 0xF8080007, 16, kRw | FIELD_SIZES, "UART TX/RX FIFO"},
    {0xF8080010, 0xF8080011, 17, kRw | FIELD_SIZES, "UART FIFO Clear/Status"},
    {0xFF000000, 0xFF7FFFFF, 15, kR | FIELD_SIZES, "Flash ROM"},
    {0, 0, 0, FIELD_END, nullptr},
};

// Layout B (other major versions): 16-bit interrupt registers, no vectors.
FieldListEntry g_map_b[] = {
    {0, 0, 0, FIELD_RESERVED, "Reserved"},
    {0x00000000, 0x1FFFFFFF, 0, kRw | FIELD_SIZES, "512 MB SDRAM"},
    {0x20000000, 0x2FFFFFFF, 1, kRw | FIELD_SIZES, "Memory space of VORN Chip"},
    {0x80000000, 0xEFFFFFFF, 2, kRw | FIELD_SIZES, "PCI Memory"},
    {0xF0000000, 0xF0FFFFFF, 3, kRw | FIELD_SIZES, "I2C Controller"},
    {0xF2000000, 0xF27FFFFF, 4, kRw | FIELD_SIZES, "PCI I/O Addresses"},
    {0xF2800000, 0xF2800003, 5, kRw | FIELD_SIZE_4, "PCI Config Address Reg"},
    {0xF2C00000, 0xF2C00003, 6, kRw | kSizes124, "PCI Config Data Reg"},
    {0xF8000000, 0xF8000003, 7, kRw | FIELD_SIZE_4, "FPGA Version Register"},
    {0xF8000010, 0xF8000013, 8, kR | FIELD_SIZE_4, "FPGA Status Register"},
    {0xF8000020, 0xF8000023, 9, kRw | FIELD_SIZE_4, "FPGA Dest ID Register"},
    {0xF8000030, 0xF8000033, 10, kRw | FIELD_SIZE_4, "FPGA Mode Register"},
    {0xF8000040, 0xF8000043, 18, kRw | FIELD_SIZE_4, "FPGA IOIF Base Address Mode Register"},
    {0xF8040000, 0xF8040001, 12, kRw | FIELD_SIZES, "Interrupt Enable Reg"},
    {0xF8040010, 0xF8040011, 13, kR | FIELD_SIZES, "Interrupt Status Reg"},
    {0xF8080000, 0xF8080007, 16, kRw | FIELD_SIZES, "UART TX/RX FIFO"},
    {0xF8080010, 0xF8080011, 17, kRw | FIELD_SIZES, "UART FIFO Clear/Status"},
    {0xFF000000, 0xFF7FFFFF, 15, kR | FIELD_SIZES, "Flash ROM"},
    {0, 0, 0, FIELD_END, nullptr},
};

void Register(part_ops* ops) {
  ops->delete_instance = quillet_part_destroy;
  ops->get_plug = quillet_get_plug;
}

part_ops g_quillet_ops;

// A command or data packet that arrives alone on the exported port is reported as taken and
// dropped. Only the combined call, quillet_ioif_command_data, reaches the address map.
int AcceptCommand(void*, IoifCommandPacket*, IoifDataPacket*) { return 1; }
int AcceptData(void*, IoifCommandPacket*, IoifDataPacket*) { return 1; }
const IoifPortProcs kExportedProcs = {AcceptCommand, AcceptData, quillet_ioif_command_data};

// The sizes that travel as one uint64_t through the value calls of the device interfaces.
bool IsValueSize(uint32_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

bool Debugging(const quillet_part* part) { return part && DebugFlag_IsOn(part->debug_flag); }

// Warns and returns 0, the failure result of an access routine, so callers can return it directly.
int AccessError(const FieldAccessFrame* frame) {
  WARNING(2, frame->permission == FIELD_WRITE
                 ? "Quillet write error: invalid/unsupported address, address= 0x%016llX"
                 : "Quillet read error: invalid/unsupported address, address= 0x%016llX",
          static_cast<ull>(frame->address));
  return 0;
}

// Accesses the bridge starts itself, for the chip, for IDE memory transfers or towards its own PCI
// bus and UART, are marked as processor accesses with no further context.
MemMapAccess ProcessorAccess() { return MemMapAccess{MEMMAP_KIND_PROCESSOR, 0, nullptr}; }

// Register 0 of the bus is the configuration address and registers 4 to 7 are the bytes of the
// configuration data. Without a bus the access fails with 0.
int PciWrite(quillet_part* part, uint64_t reg, uint64_t value, int length) {
  MemMapAccess access = ProcessorAccess();
  return part->pci ? PCI_MMAPI.write(&access, part->pci, reg, value, length, 0) : 0;
}

// The value is cleared first because the callers put it into the frame even when the read fails.
int PciRead(quillet_part* part, uint64_t reg, uint64_t* value, int length) {
  MemMapAccess access = ProcessorAccess();
  *value = 0;
  return part->pci ? PCI_MMAPI.read(&access, part->pci, reg, value, length, 0) : 0;
}

// Unlike the PCI helpers this does not test for a missing device; UartAccess does so before it
// calls.
int UartRead(quillet_part* part, uint64_t reg, uint64_t* value, int length) {
  MemMapAccess access = ProcessorAccess();
  *value = 0;
  return part->uart_mmapi->read(&access, part->uart, reg, value, length, 0);
}

int UartWrite(quillet_part* part, uint64_t reg, uint64_t value, int length) {
  MemMapAccess access = ProcessorAccess();
  return part->uart_mmapi->write(&access, part->uart, reg, value, length, 0);
}

// PCI memory, PCI I/O and the flash: the "sb dev" element that holds the
// whole access.
int DeviceAccess(quillet_part* part, MemMapAccess* access, FieldAccessFrame* frame) {
  const uint64_t a = frame->address;
  MapListElement* e = part->devices ? MapList_Search(part->devices, a) : nullptr;
  auto* entry = e ? static_cast<sb_device_map_entry*>(e->private_data) : nullptr;
  // The search finds the element by the first byte only, so the last byte is checked here: 4 bytes
  // at 0x80000FFE in an element ending at 0x80000FFF would reach 0x80001001 and are refused. The
  // size check also refuses length 0, and an element whose device gave no instance is refused like
  // an empty address.
  if (!entry || !entry->mmapi || !entry->instance || a + frame->length - 1 > e->end || !IsValueSize(frame->length))
    return AccessError(frame);
  const int n = static_cast<int>(frame->length);
  if (frame->permission == FIELD_WRITE) {
    if (!entry->mmapi->write || !entry->mmapi->write(access, entry->instance, frame->offset, MMIO_GetValue(frame), n, 0))
      return AccessError(frame);
    return 1;
  }
  uint64_t value = 0;
  if (!entry->mmapi->read || !entry->mmapi->read(access, entry->instance, frame->offset, &value, n, 0))
    return AccessError(frame);
  MMIO_SetValue(frame, value);
  return 1;
}

// Major version 2 shows the UART as a data register and a rearranged status register. Other
// versions pass the offset in the 8-byte window straight on as the UART register number and refuse
// id 17.
int UartAccess(quillet_part* part, FieldAccessFrame* frame) {
  if (!part->uart || !part->uart_mmapi) return AccessError(frame);
  const bool write = frame->permission == FIELD_WRITE;
  const int n = static_cast<int>(frame->length);
  const uint32_t id = frame->field->id;
  uint64_t value = 0;
  int result = 0;
  if (part->major == 2) {
    if (id == 16 && frame->offset == 0) {
      if (write) return UartWrite(part, kUartData, MMIO_GetValue(frame), n);
      result = UartRead(part, kUartData, &value, n);
    } else if (id == 17 && !write) {
      // Line status 0x21, data ready and transmitter empty, gives 2 | 1 = 3; 0x20 gives 1.
      uint64_t s = 0;
      result = UartRead(part, kUartLineStatus, &s, n);
      value = ((s << 1) & 2) | ((s >> 5) & 1);  // bit 1 data ready, bit 0 transmitter empty
    } else {
      return AccessError(frame);
    }
  } else {
    if (id != 16) return AccessError(frame);
    if (write) return UartWrite(part, frame->offset, MMIO_GetValue(frame), n);
    result = UartRead(part, frame->offset, &value, n);
  }
  MMIO_SetValue(frame, value);
  return result;
}

quillet_part* PartOf(PCIBus* bus) { return bus ? static_cast<quillet_part*>(bus->context) : nullptr; }

// Bit 0 of a PCI base address register is 1 for I/O space and 0 for memory space.
bool IsIoBar(PCIDeviceEntry_s* function, int bar) {
  return (PCIRead_Cfg(function, PCI_BAR_OFFSET + 4 * bar, 4) & 1) != 0;
}

// The flash: the ROM file from 0xFF000000, when there is one that is not
// "rom.bin" and not empty.
void CreateFlash(quillet_part* part, GenericMachine* machine) {
  // Leaving early at any of these tests leaves part->rom empty and puts no element in the list, so
  // accesses to the flash field end in AccessError.
  GLOBAL_CONFIG* global = machine ? machine->global_config : nullptr;
  const char* file = global ? global->rom_file : nullptr;
  if (!file || std::strcmp(file, "rom.bin") == 0) return;
  uint64_t size = ROM_DetectSize(1, file);
  if (size == 0) return;
  constexpr uint64_t kField = QUILLET_FLASH_END - QUILLET_FLASH_START + 1;
  if (size > kField) {
    WARNING(1, "Quillet: ROM file %s is larger than the flash (0x%llX bytes); only its first 0x%llX bytes are used",
            file, static_cast<ull>(size), static_cast<ull>(kField));
    size = kField;
  }
  // The map entry for the flash is part->rom, a member of the part, while the entries of PCI
  // devices are allocated one by one. That is why quillet_part_destroy shuts the ROM down by
  // itself.
  part->rom.mmapi = &ROM_MMAPI;
  part->rom.instance =
      ROM_MMAPI.init("ROM", machine->config, global, QUILLET_FLASH_START, QUILLET_FLASH_END);
  MapListElement* e = MapList_NewElement(part->devices, "ROM", &part->rom);
  if (!e) return;
  // The element covers only the bytes the file has, although the ROM was set up for the whole
  // field: a file of 0x100000 bytes answers up to 0xFF0FFFFF and accesses above that are refused.
  MLE_set_range(e, QUILLET_FLASH_START, size);
  MLE_Activate(e);
}

// Major version 1 starts with a usable destination and a base mode of 2, which puts the chip
// window at 0x20000000. Other versions start both at 0, and software has to write them through the
// FPGA registers.
void ResetInterrupts(quillet_part* part) {
  part->enable = part->status = part->sent = 0;
  part->dest_id = part->major == 1 ? 0x20E : 0;
  part->base_mode = part->major == 1 ? 2 : 0;
  for (uint32_t k = 0; k < QUILLET_VECTORS; ++k) part->vectors[k] = quillet_vector{part, 0, k};
}

}  // namespace

// The argument packs the MCM number in bits 0-7, the minor version in bits 8-15 and the major
// version in bits 16-23: 0x020100 is version 2.1 on MCM 0. The major version selects the address
// map and register behaviour, the minor version the bit order of the interrupt lines.
void* quillet_part_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument) {
  auto* machine = static_cast<GenericMachine*>(owner);
  const int n = static_cast<int>(argument & 0xFF);
  if (!machine || !machine->mcms || n >= machine->number_of_MCMs || !machine->mcms[n]) {
    // Nothing is made: a part on a missing MCM would use it.
    FATAL_ERROR(__FILE__, __LINE__, "bad mcm number: %d", n);
    return nullptr;
  }
  auto* part = static_cast<quillet_part*>(
      Tracked_Calloc(sizeof(quillet_part), sizeof(quillet_part), "quillet", __FILE__, __LINE__));
  if (!part) return nullptr;
  part_init(part, entry, instance_name);
  MCM* mcm = machine->mcms[n];
  part->mcm = mcm;
  part->major = static_cast<uint8_t>((argument >> 16) & 0xFF);
  part->minor = static_cast<uint8_t>((argument >> 8) & 0xFF);
  // The bus keeps its own copy of the configuration with both window bases
  // 0, so a machine bus from "pci/start" keeps its bases.
  if (machine->global_config) part->global = *machine->global_config;
  part->global.pci_io_base = 0;
  part->global.pci_memory_base = 0;
  // The list has to exist before CreateFlash adds the ROM to it and before the bus can call
  // quillet_map_device, which ignores requests while there is no list.
  part->devices = MapList_Init("sb dev");
  part->debug_flag = DebugFlag_Register("SOUTHBRIDGE", 5);
  part->exported = IoifPort{part, &kExportedProcs};
  // The null port stands in until the import plug is connected, so the memory window and the
  // interrupt packets have a port to call from the start. The plug hands out the address of this
  // slot, not the port itself.
  part->import_slot = &SB_NullIoif;

  // The part is the table's context, which quillet_address_map_access casts back. The table also
  // serves accesses from the chip and from IDE, so both see the same layout.
  part->map = FieldTable_New(mcm, "Quillet Address Map", part->major == 1 ? g_map_a : g_map_b, part,
                             quillet_address_map_access);

  // A temporary configuration object, made for this one UART_Init call and freed after it.
  ConfigObject* config = ConfigObject__New("quillet-uart");
  UART_DefineConfig(config, "UART");
  ConfigObject__DefineHex(config, "UART", "intr", 3);
  ConfigObject__DefineBool(config, "UART", "enabled", 1);
  part->uart_mmapi = UART_GetMMAPI();
  part->uart = UART_Init("quillet-uart", mcm->link, config, nullptr, "UART");
  if (part->uart) mcm->uart = part->uart;
  ConfigObject__Free(config);

  CreateFlash(part, machine);

  // The bus gets the part's own copy of the global configuration, so that copy has to live as long
  // as the bus does.
  part->pci = static_cast<PCIBus*>(PCI_Init("PCI", machine->config, &part->global, 0, 0xF));
  if (part->pci) {
    part->pci->mcm = mcm;
    part->pci->map = quillet_map_device;
    part->pci->unmap = quillet_unmap_device;
    // PartOf reads this context to get from a bus back to its bridge in the map and unmap hooks.
    part->pci->context = part;
    // An MCM that has a bus of its own already keeps it.
    if (!mcm->pci) mcm->pci = part->pci;
  }

  // Comes before any interrupt handler is connected, so that the first event finds the version's
  // destination and clear enable, status and sent bits.
  ResetInterrupts(part);

  // The device stays null unless the IDE function is registered at the end of this routine.
  // Without it quillet_pci_interrupt sees pin 0, warns and raises nothing.
  part->pci_irq = {part, nullptr};
  part->pci_handler = IntHandler__New("Quillet-PCI");
  IntHandler__Init(part->pci_handler, quillet_pci_interrupt, &part->pci_irq);
  part->uart_handler = IntHandler__New("Quillet-UART");
  IntHandler__Init(part->uart_handler, quillet_uart_interrupt, part);
  if (part->uart) UART_SetIntHandler(part->uart, part->uart_handler);

  // The MCM's IDE channels interrupt into the bridge and reach memory
  // through its address map.
  if (IdePair* pair = IdePair_Get(mcm)) {
    // Both channels share the one pci_irq record, so their interrupts arrive on the same line, the
    // one given by the IDE function's interrupt pin.
    for (IdeController& channel : pair->channels) {
      IdeController_initInterrupt(&channel, quillet_pci_interrupt, &part->pci_irq);
      IdeController_setMemoryAccess(&channel,
                                    IdeMemoryAccess{part, quillet_read_memory_proc, quillet_write_memory_proc});
    }
  }
  part->export_plug = plug{"export", "ioif", &part->exported};
  part->import_plug = plug{"import", "ioif", &part->import_slot};
  if (machine->quorrel_ide_support && part->pci) part->pci_irq.device = threnn_register_ide_function(part->pci);
  return part;
}

void quillet_part_destroy(void* instance) {
  auto* part = static_cast<quillet_part*>(instance);
  if (!part) return;
  MCM* mcm = part->mcm;
  if (mcm && part->uart && mcm->uart == part->uart) {
    UART_Quit(mcm->uart);
    mcm->uart = nullptr;
  }
  FieldTable_Delete(part->map);
  part->map = nullptr;
  if (mcm && mcm->ide) {
    IDE_Controller_Close(mcm->ide);
    IdePair_Free(mcm);
  }
  // With a null part quillet_pci_interrupt returns at once, so an event that still comes in during
  // the teardown has no effect. It also drops the pointer to the IDE function before the bus goes.
  part->pci_irq = {nullptr, nullptr};
  if (part->pci) {
    // The MCM may have had a bus before this part was made; that one is left in place.
    if (mcm && mcm->pci == part->pci) mcm->pci = nullptr;
    PCI_MMAPI.quit(part->pci);
    part->pci = nullptr;
  }
  if (part->rom.instance && part->rom.mmapi && part->rom.mmapi->quit) part->rom.mmapi->quit(part->rom.instance);
  part->rom = {nullptr, nullptr};
  if (part->uart && part->uart_mmapi && part->uart_mmapi->quit) part->uart_mmapi->quit(part->uart);
  part->uart = nullptr;
  // The list goes after the bus, because quillet_unmap_device takes its elements out of this list.
  if (part->devices) {
    MapList_Clear(part->devices);
    MapList_Delete(part->devices);
    part->devices = nullptr;
  }
  if (part->pci_handler) IntHandler__Free(part->pci_handler);
  if (part->uart_handler) IntHandler__Free(part->uart_handler);
  part->pci_handler = part->uart_handler = nullptr;
}

// Number 0 is the import plug, through which the bridge calls the chip, and 1 the export plug,
// through which the chip calls the bridge. Both are members of the part and last only as long as
// it does.
plug* quillet_get_plug(void* instance, uint32_t number) {
  auto* part = static_cast<quillet_part*>(instance);
  if (!part) return nullptr;
  if (number == 0) return &part->import_plug;
  if (number == 1) return &part->export_plug;
  return nullptr;
}

part_descriptor quillet_part_descriptor = {{"quillet", "part"}, quillet_part_create, Register, &g_quillet_ops};

// Both layouts give the same id to the same register, so one switch serves them; id 14 occurs only
// in layout A. The result is 1 when the access was done and 0 when it failed.
int quillet_address_map_access(MemMapAccess* access, void* context, FieldAccessFrame* frame) {
  auto* part = static_cast<quillet_part*>(context);
  if (!part || !frame || !frame->field) return 0;
  const bool write = frame->permission == FIELD_WRITE;
  const int n = static_cast<int>(frame->length);
  switch (frame->field->id) {
    case 1:
      return quillet_chip_memory_access(part, frame);
    case 2:
    case 4:
    case 15:
      return DeviceAccess(part, access, frame);
    case 5:
      if (write) {
        uint32_t v = MMIO_GetValue32(frame);
        // Major version 2 takes the address register in the opposite byte order: a written
        // 0x00080080 reaches the bus as 0x80000800.
        if (part->major == 2) v = __builtin_bswap32(v);
        return PciWrite(part, 0, v, n);
      } else {
        uint64_t v = 0;
        const int result = PciRead(part, 0, &v, n);
        MMIO_SetValue32(frame, static_cast<uint32_t>(v));
        return result;
      }
    // Bus registers 4 to 7 are the four data bytes, so a 2-byte access at 0xF2C00002 goes to
    // register 6.
    case 6:
      // The data register's byte within the addressed word.
      if (write) return PciWrite(part, 4 + (frame->offset & 3), MMIO_GetValue(frame), n);
      {
        uint64_t v = 0;
        const int result = PciRead(part, 4 + (frame->offset & 3), &v, n);
        MMIO_SetValue(frame, v);
        return result;
      }
    case 7:
    case 8:
    case 9:
    case 10:
    case 18:
      return quillet_fpga_access(part, frame);
    case 12:
      if (write) {
        part->enable = static_cast<uint32_t>(MMIO_GetValue(frame));
        if (Debugging(part))
          DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet write interrupt enable, data= 0x%X", part->enable);
        // A line whose status bit is already set is sent as soon as it is enabled. Disabling a
        // line clears its sent bit, so enabling it again sends it again.
        quillet_interrupt_update(part);
      } else {
        MMIO_SetValue(frame, part->enable);
      }
      return 1;
    // The status follows the interrupt lines alone, through quillet_interrupt_event; a write that
    // gets here is accepted without effect.
    case 13:
      if (!write) MMIO_SetValue(frame, part->status);
      return 1;
    case 14: {
      // The vectors are 32-bit words from 0xF8040008 on, so an access at 0xF8040010 has offset 8
      // and selects vector 2.
      const uint32_t k = frame->offset >> 2;
      if (k >= QUILLET_VECTORS) return AccessError(frame);
      if (write)
        part->vectors[k].value = static_cast<uint32_t>(MMIO_GetValue(frame));
      else
        MMIO_SetValue(frame, part->vectors[k].value);
      return 1;
    }
    case 16:
    case 17:
      return UartAccess(part, frame);
    default:  // "512 MB SDRAM", "I2C Controller" and anything else
      return AccessError(frame);
  }
}

// Ids 7, 8 and 10 read as 0 and drop writes. The destination and the base mode are kept and are
// read anew for each packet, so a write takes effect from the next interrupt or memory access on.
int quillet_fpga_access(quillet_part* part, FieldAccessFrame* frame) {
  const bool write = frame->permission == FIELD_WRITE;
  uint32_t* reg = nullptr;
  switch (frame->field->id) {
    case 7:
    case 8:
    case 10:
      if (!write) MMIO_SetValue32(frame, 0);
      return 1;
    case 9: reg = &part->dest_id; break;
    case 18: reg = &part->base_mode; break;
    default: return 0;
  }
  if (write)
    *reg = MMIO_GetValue32(frame);
  else
    MMIO_SetValue32(frame, *reg);
  return 1;
}

int quillet_chip_memory_access(quillet_part* part, FieldAccessFrame* frame) {
  const uint32_t n = frame->length;
  // The data has to fit one packet; a longer access is refused, not split.
  if (n == 0 || n > IOIF_PACKET_CAPACITY || !frame->data) return 0;
  const bool write = frame->permission == FIELD_WRITE;
  IoifCommandPacket command{};
  // The base mode replaces the top four address bits: with base mode 2, 0x23456780 stays as it is,
  // and with 0 it becomes 0x03456780. The mask drops base mode bits above the low four, so 0x12
  // acts like 2.
  command.address = ((static_cast<uint64_t>(part->base_mode) << 28) & 0xFFFFFFFFull) | (frame->address & 0x0FFFFFFF);
  command.attribute = 0;
  command.length = n;
  command.type = write ? IOIF_CMD_WRITE : IOIF_CMD_READ;
  command.reserved = 0;
  command.ioid = QUILLET_MEMORY_IOID;
  IoifDataPacket data;
  IoifDataPacket_Init(&data, n);
  // Bytes are copied as they stand in both directions, so no byte order conversion takes place
  // here.
  if (write) std::memcpy(data.data, frame->data, n);
  const int result = IoifPort_CommandData(part->import_slot, &command, &data);
  // After a failed read the frame's data is left untouched.
  if (result && !write) std::memcpy(frame->data, data.data, n);
  return result;
}

// The chip's way into the bridge: a read or write packet becomes an access to the bridge's own
// address map. Only the low 32 address bits count, and the length comes from the data packet, not
// from the command. Other command types are refused with 0.
int quillet_ioif_command_data(void* context, IoifCommandPacket* command, IoifDataPacket* data) {
  auto* part = static_cast<quillet_part*>(context);
  if (!part || !command || !data) return 0;
  // The payload is what the packet carries: a size beyond its buffer is refused.
  if (data->size > data->capacity || data->size > IOIF_PACKET_CAPACITY) return 0;
  MemMapAccess access = ProcessorAccess();
  const uint64_t address = command->address & 0xFFFFFFFFull;
  if (command->type == IOIF_CMD_WRITE) return FieldTable_Write(&access, part->map, address, data->data, data->size);
  if (command->type == IOIF_CMD_READ) return FieldTable_Read(&access, part->map, address, data->data, data->size);
  return 0;
}

// Called by the bus when a device's address range becomes active. It builds a list element and an
// entry, which belong to the list until quillet_unmap_device removes them under the same BAR name.
void quillet_map_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end) {
  quillet_part* part = PartOf(bus);
  if (!part || !part->devices || !function || bar < 0 || bar >= PCI_BAR_COUNT || end < start) return;
  // The bus works with addresses relative to its I/O or memory space; the bridge's window base is
  // added here, once for the list range and once for the device's own range.
  const uint64_t base = IsIoBar(function, bar) ? QUILLET_PCI_IO_BASE : QUILLET_PCI_MEMORY_BASE;
  const char* name = function->bars[bar].name;
  auto* entry = static_cast<sb_device_map_entry*>(Tracked_Calloc(
      sizeof(sb_device_map_entry), sizeof(sb_device_map_entry), "device_map_entry", __FILE__, __LINE__));
  if (!entry) return;
  MapListElement* e = MapList_NewElement(part->devices, name, entry);
  if (!e) {
    Tracked_Free(entry, __FILE__, __LINE__);
    return;
  }
  // The range takes a length while start and end are inclusive: 0x1000 to 0x1FFF gives 0x1000
  // bytes.
  MLE_set_range(e, start + base, end - start + 1);
  entry->mmapi = function->mmapi;
  GenericMachine* machine = part->mcm ? part->mcm->machine : nullptr;
  if (entry->mmapi && entry->mmapi->init)
    entry->instance = entry->mmapi->init(name, machine ? machine->config : nullptr, &part->global, start + base,
                                         end + base);
  if (entry->instance) {
    // An instance made by a device's init has to begin with a PCIDeviceLocal_s record, as it is
    // used as one here. Its setup runs before bar and bus are filled in and cannot rely on them.
    auto* local = static_cast<PCIDeviceLocal_s*>(entry->instance);
    if (local->setup && part->mcm) local->setup(local, part->mcm);
    local->bar = bar;
    local->bus = bus;
  }
  // Activated last, when range and instance are set. A device without an instance is activated
  // too, and DeviceAccess then refuses its accesses.
  MLE_Activate(e);
  function->bars[bar].private_data = entry->instance;
  function->bars[bar].mapped = 1;
}

void quillet_unmap_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar) {
  quillet_part* part = PartOf(bus);
  if (!part || !part->devices || !function || bar < 0 || bar >= PCI_BAR_COUNT) return;
  // The element is found by the BAR's name, so the name must be the one it was mapped under. A BAR
  // that was not mapped ends here without a warning.
  MapListElement* e = MapList_Delete_Element(part->devices, function->bars[bar].name);
  if (!e) return;
  auto* entry = static_cast<sb_device_map_entry*>(e->private_data);
  if (entry && entry->mmapi && entry->mmapi->quit && entry->instance) entry->mmapi->quit(entry->instance);
  Tracked_Free(entry, __FILE__, __LINE__);
  // Cleared so that the element no longer points at the freed entry when it is freed itself.
  e->private_data = nullptr;
  MLE_Free(e);
}

uint32_t quillet_interrupt_bit(const quillet_part* part, uint32_t line) {
  if (line >= 8) return 0;
  return part->minor != 0 ? 0x80u >> line : 1u << line;
}

// Level 1 raises the line and 0 lowers it; any other level changes nothing. The result tells
// whether the line is up afterwards, not whether a packet was sent.
int quillet_interrupt_event(quillet_part* part, int level, uint32_t line) {
  if (!part) return 0;
  const uint32_t bit = quillet_interrupt_bit(part, line);
  if (bit == 0) return 0;
  if (level == 1) {
    part->status |= bit;
    quillet_interrupt_update(part);
  } else if (level == 0) {
    part->status &= ~bit;
    // Lowering a line has to run the update too: it clears the sent bit, without which the next
    // rise would send no packet.
    quillet_interrupt_update(part);
  }
  if (Debugging(part))
    DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet interrupt event handler, int#= %d, int_status=0x%X",
                  static_cast<int>(line), part->status);
  return (part->status & bit) != 0;
}

void quillet_interrupt_update(quillet_part* part) {
  const uint32_t active = part->enable & part->status;
  part->sent &= active;
  const uint32_t fresh = active & ~part->sent;
  // The loops below have no bound of their own and end only because one of the low eight bits is
  // set. Enable bits above them select no line.
  if ((fresh & 0xFF) == 0) return;
  uint32_t k = 0, bit = 0;
  if (part->minor != 0) {
    while (!((0x80u >> k) & fresh)) ++k;
    bit = 0x80u >> k;
  } else {
    while (!((1u << k) & fresh)) ++k;
    bit = 1u << k;
  }
  const uint64_t d = part->dest_id;
  IoifCommandPacket command{};
  command.address = ((d & 0xFF) << 32) | (((d >> 8) & 3) << 40) | (static_cast<uint64_t>(k & 0xF) << 28);
  command.attribute = 0;
  command.length = 0;
  command.type = IOIF_CMD_INTERRUPT;
  command.reserved = 0;
  command.ioid = QUILLET_INTERRUPT_IOID;
  // A packet the chip refuses leaves the line unsent: the next update
  // offers it again.
  if (IoifPort_Command(part->import_slot, &command, nullptr)) part->sent |= bit;
}

// The event value is used directly as the line's level, on the fixed UART line.
int quillet_uart_interrupt(void* context, int event, int16_t) {
  auto* part = static_cast<quillet_part*>(context);
  if (!part) return 0;
  if (Debugging(part)) DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet uart interrupt");
  return quillet_interrupt_event(part, event, QUILLET_UART_LINE);
}

int quillet_pci_interrupt(void* context, int event, int16_t) {
  auto* irq = static_cast<quillet_pci_irq*>(context);
  if (!irq || !irq->part) return 0;
  const int pin = irq->device ? static_cast<int>(PCIRead_Cfg(irq->device, 0x3D, 1)) : 0;
  if (Debugging(irq->part)) DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet pci interrupt, int_pin= %d", pin);
  if (pin < 1 || pin > 4) {
    WARNING(2, "Quillet: interrupt received from pci device with invalid interrupt pin, pin= %d", pin);
    return 0;
  }
  return quillet_interrupt_event(irq->part, event, static_cast<uint32_t>(pin - 1));
}

// The IDE channels' write into memory. The result is 0 for success and 1 for failure, the reverse
// of the map's own access routines, and the address is cut to 32 bits.
int quillet_write_memory_proc(void* context, uint64_t address, int size, const uint8_t* value) {
  auto* part = static_cast<quillet_part*>(context);
  if (!part || !value || !IsValueSize(static_cast<uint32_t>(size))) return 1;
  const auto a = static_cast<uint32_t>(address);
  const uint64_t v = guest::ld(value, static_cast<uint32_t>(size));
  if (Debugging(part))
    DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet_write_memory_proc, addr= 0x%08X, data= 0x%016llX", a,
                  static_cast<ull>(v));
  MemMapAccess access = ProcessorAccess();
  return FieldTable_WriteValue(&access, part->map, a, v, size) ? 0 : 1;
}

// Reads for the IDE channels with the same result convention as the write. The destination is
// stored in guest byte order and only after a successful read, so a failure leaves it unchanged.
int quillet_read_memory_proc(void* context, uint64_t address, int size, uint8_t* destination) {
  auto* part = static_cast<quillet_part*>(context);
  if (!part || !destination || !IsValueSize(static_cast<uint32_t>(size))) return 1;
  const auto a = static_cast<uint32_t>(address);
  uint64_t v = 0;
  MemMapAccess access = ProcessorAccess();
  const int result = FieldTable_ReadValue(&access, part->map, a, &v, size);
  if (Debugging(part))
    DEBUG_MESSAGE("SOUTHBRIDGE", nullptr, nullptr, "quillet_read_memory_proc, addr= 0x%08X, data= 0x%016llX", a,
                  static_cast<ull>(v));
  if (!result) return 1;
  guest::st(destination, static_cast<uint32_t>(size), v);
  return 0;
}
