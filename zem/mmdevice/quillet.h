// The Quillet south bridge: one 32-bit address map reached by the chip's
// IOIF1 commands, holding the bridge's registers (FPGA identification,
// interrupts, UART, PCI configuration), windows onto its PCI bus and its
// flash (both found on the "sb dev" list), and a window back into the
// chip's memory. Major version 1 selects address-map layout A, any other
// layout B; a minor version other than 0 numbers the interrupt bits from
// the top of the low byte.
#pragma once

#include <cstdint>

#include "common/components/services.h"
#include "common/mmdevice/maps/field_table.h"
#include "common/processor/config/param_paths.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/mmdevice/sb_bus.h"

struct IntHandler;
struct MCM;
struct PCIBus;
struct PCIDeviceEntry_s;
struct UART;
struct quillet_part;

// Interrupt lines: 0 to 3 for PCI pins A to D, 6 for the UART.
constexpr uint32_t QUILLET_UART_LINE = 6;
constexpr int QUILLET_VECTORS = 8;
// The I/O identifiers of the bridge's chip-memory accesses and interrupts.
constexpr uint32_t QUILLET_MEMORY_IOID = 0x48A;
constexpr uint32_t QUILLET_INTERRUPT_IOID = 0x494;
// Where the PCI bus's device windows and the flash sit in the address map.
constexpr uint64_t QUILLET_PCI_MEMORY_BASE = 0x80000000;
constexpr uint64_t QUILLET_PCI_IO_BASE = 0xF2000000;
constexpr uint64_t QUILLET_FLASH_START = 0xFF000000;
constexpr uint64_t QUILLET_FLASH_END = 0xFF7FFFFF;

struct quillet_pci_irq {
  quillet_part* part;
  PCIDeviceEntry_s* device;  // the IDE function, none without "quorrel/ide_support"
};

struct quillet_vector {
  quillet_part* owner;
  uint32_t value;
  uint32_t k;
};

// Tracking tag "quillet".
struct quillet_part {
  part_instance_header header;
  IoifPort exported;      // plug 1: the chip's commands come in here
  IoifPort* import_slot;  // plug 0: the chip's interface, or the null one
  plug export_plug;
  plug import_plug;
  MCM* mcm;
  int debug_flag;  // "SOUTHBRIDGE"
  uint8_t major;
  uint8_t minor;
  PCIBus* pci;
  // The bus's own window bases (0): its devices' windows are placed on
  // "sb dev", never in the MCM's map.
  GLOBAL_CONFIG global;
  sb_device_map_entry rom;  // none without a usable ROM file
  MMAPIentry_s* uart_mmapi;
  UART* uart;
  MapList* devices;  // "sb dev"
  quillet_pci_irq pci_irq;
  uint32_t enable;
  uint32_t status;
  uint32_t sent;
  uint32_t dest_id;
  uint32_t base_mode;  // IOIF base address mode: address bits 28-31 of chip-memory accesses
  quillet_vector vectors[QUILLET_VECTORS];
  field_table* map;  // "Quillet Address Map"
  IntHandler* pci_handler;   // "Quillet-PCI"
  IntHandler* uart_handler;  // "Quillet-UART"
};

// The catalog's routines. The argument: bits 0-7 the MCM number, 8-15 the
// minor version, 16-23 the major version. An MCM number the machine does
// not have is the fatal "bad mcm number: %d" and gives no part.
void* quillet_part_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument);
void quillet_part_destroy(void* part);
// 0 the import plug, 1 the export plug, none otherwise.
plug* quillet_get_plug(void* part, uint32_t number);
extern part_descriptor quillet_part_descriptor;

// The address map's access routine, dispatching on the field's id.
int quillet_address_map_access(MemMapAccess* access, void* part, FieldAccessFrame* frame);
// The FPGA identification registers (ids 7 to 10 and 18); 0 for other ids.
int quillet_fpga_access(quillet_part* part, FieldAccessFrame* frame);
// "Memory space of VORN Chip": an IOIF read (10) or write (2) of the
// access's bytes with IOID 0x48A; the chip's answer.
int quillet_chip_memory_access(quillet_part* part, FieldAccessFrame* frame);
// A command of the chip addressed to the bridge: writes (2) and reads (10)
// on the address map at the address's low 32 bits.
int quillet_ioif_command_data(void* part, IoifCommandPacket* command, IoifDataPacket* data);

// The PCI bus's map and unmap routines: a device window on "sb dev" at the
// window base of its kind.
void quillet_map_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end);
void quillet_unmap_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar);

// A change of interrupt line n (below 8) to `level` (1 raised, 0 lowered);
// the answer is whether the line's status bit is set.
int quillet_interrupt_event(quillet_part* part, int level, uint32_t line);
// Sends at most one interrupt packet: the first enabled, active line not yet
// sent. A line counts as sent only once the chip has taken its packet.
void quillet_interrupt_update(quillet_part* part);
// Pins 1 to 4 of the IDE function drive lines 0 to 3.
int quillet_pci_interrupt(void* irq, int event, int16_t source);
int quillet_uart_interrupt(void* part, int event, int16_t source);
// The status bit of line n for the part's minor version.
uint32_t quillet_interrupt_bit(const quillet_part* part, uint32_t line);

// The IDE channels' memory hook: the DMA address on the address map. 0 when
// done, 1 when it failed.
int quillet_read_memory_proc(void* part, uint64_t address, int size, uint8_t* destination);
int quillet_write_memory_proc(void* part, uint64_t address, int size, const uint8_t* value);
