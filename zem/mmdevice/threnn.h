// The Threnn south bridge: one per MCM on the chip's IOIF1. The bridge is a
// bus of its own, "internal_bus", on which its units sit; the outbound
// interface controller (OIC) owns the bridge's two IOIF plugs, carries the
// chip's commands out on the internal bus and places the "VORN Memory
// Window", through which the bridge's devices reach the chip's memory.
//
// Major version 1 selects the FPGA layout: other maps at other addresses,
// those of the Quillet bridge.
#pragma once

#include <cstdint>

#include "common/components/services.h"
#include "common/mmdevice/maps/field_table.h"
#include "common/processor/config/param_paths.h"
#include "zem/chip/ioc/ioc.h"
#include "zem/mmdevice/sb_bus.h"

struct BogusNet;
struct IntHandler;
struct MCM;
struct PCIBus;
struct PCIDeviceEntry_s;
struct UART;
struct threnn_eic;
struct threnn_oic;

// What every unit of one bridge shares.
struct threnn_bridge {
  MCM* mcm;
  sb_bus_holder* bus;
  threnn_eic* eic;
  threnn_oic* oic;
  uint8_t major;
  uint8_t minor;
  int debug_flag;  // "SOUTHBRIDGE"
};

// A bus-id entry: bits 0-7 give address bits 28-35 of an outbound command,
// bits 14-15 its attribute, bits 16-26 its IOID.
constexpr int THRENN_BUS_IDS = 16;

struct threnn_oic {
  threnn_bridge* bridge;
  field_table* map;        // "Threnn OIC Register", or in the FPGA layout the IOIF base address map
  field_table* panic_map;  // none in the FPGA layout
  sb_region map_region;
  sb_region panic_region;
  sb_region window_region;  // "VORN Memory Window"
  IoifPort exported;        // plug 1: the chip's commands come in here
  IoifPort* import_slot;    // plug 0: the chip's interface, or the null one
  plug export_plug;
  plug import_plug;
  uint32_t mtba;  // master transaction base address
  uint32_t bus_id[THRENN_BUS_IDS];
  uint64_t panic[4];
};

// The external interrupt controller: 64 lines of up to four sources each,
// grouped into eight levels; the highest level above the mask level sends
// one interrupt packet for its line to the chip.
constexpr int THRENN_EIC_LINES = 64;
constexpr int THRENN_EIC_LEVELS = 8;

struct threnn_eic_line {
  uint32_t number;
  uint32_t state;  // bits 0-3: sources 0-3 active
  uint32_t a;      // bits 28-31 source enables, 16-18 level, 8-10 virtual channel, 0-7 destination
  uint32_t b;      // bits 16-17 class, 0-7 priority
};

struct threnn_eic_group {
  uint32_t empty;  // bit 0
  uint32_t line;
  uint32_t level;
  uint32_t spare;
};

struct threnn_eic {
  threnn_bridge* bridge;
  field_table* map;  // "Threnn EIC Registers", or in the FPGA layout "Quillet Interrupt Regs"
  sb_region map_region;
  field_table* dest_map;  // FPGA layout: "Quillet Dest ID"
  sb_region dest_region;
  uint32_t dest_id;
  uint32_t detection;  // bit 0: edge detection on
  uint32_t mask_level;
  uint64_t requests;
  threnn_eic_line lines[THRENN_EIC_LINES];
  uint32_t output_enable;  // bit 0
  uint64_t pending;        // packets still to be sent
  uint32_t selected;       // level, 0 also for none
  threnn_eic_group groups[THRENN_EIC_LEVELS];
  uint32_t events;
};

// The serial I/O unit: the MCM's console UART behind the bridge's own
// register layout, and the boot flash holding the machine's ROM file.
struct threnn_sio {
  threnn_bridge* bridge;
  field_table* map;  // "Threnn Serial I/O Registers"
  sb_region map_region;
  field_table* rom_map;  // "Threnn Boot ROM Map"
  sb_region rom_region;
  MMAPIentry_s* uart_mmapi;
  UART* uart;
  MMAPIentry_s* rom_mmapi;
  void* rom;             // none without a usable ROM file
  uint64_t rom_length;   // bytes of the file that the flash holds
  IntHandler* handler;   // "Threnn-SIO-UART-Incoming"
};

// The EPCI bridge to the bridge's PCI bus: the controller registers (or in
// the FPGA layout the Quillet configuration address and data registers),
// the configuration-space window, and the DMA path by which the bus's
// devices reach the internal bus and, through the window, the chip.
struct threnn_epci {
  threnn_bridge* bridge;
  field_table* map;  // "Threnn EPCI Controller Register" or "Quillet PCI Register Map"
  sb_region map_region;
  field_table* config_map;  // "Threnn EPCI Config Space, Type 0"; none in the FPGA layout
  sb_region config_region;
  field_table* sconfig_map;  // "Threnn EPCI SCONFIG Register"; none in the FPGA layout
  sb_region sconfig_region;
  PCIBus* pci;
  // The bus's own window bases (0): its devices' windows are placed on the
  // internal bus at the bridge's window bases, never in the MCM's map.
  GLOBAL_CONFIG global;
  uint32_t interrupt_status;
  uint32_t interrupt_control;  // bit n: pin n reaches the EIC
  uint32_t base[2];
  uint32_t mask[2];
  uint32_t pvci_control;  // bit 2: DMA addresses are translated
  uint32_t translation;
};

// Where the PCI bus's device windows sit on the internal bus.
constexpr uint64_t THRENN_PCI_MEMORY_BASE = 0x30000000;
constexpr uint64_t THRENN_PCI_IO_BASE = 0x07000000;
constexpr uint64_t THRENN_FPGA_PCI_MEMORY_BASE = 0x80000000;
constexpr uint64_t THRENN_FPGA_PCI_IO_BASE = 0xF2000000;

// The IDE channels' interrupt routine's context.
struct threnn_pci_irq {
  threnn_epci* epci;
  PCIDeviceEntry_s* device;  // the IDE function, none without "quorrel/ide_support"
};

// Tracking tag "threnn_part".
struct threnn_part {
  part_instance_header header;
  threnn_bridge bridge;
  threnn_eic eic;
  threnn_oic oic;
  threnn_sio sio;
  threnn_epci epci;
  sb_bus_holder bus;  // "internal_bus"
  threnn_pci_irq pci_irq;
  DeviceRegionList listing;  // IOIF1's print data: the bus's regions under the part's name
  BogusNet* net;      // "quorrel/bogusnet_device" n >= 1: the network device n - 1
  int32_t net_unit;
};

// The catalog's routines. The argument: bits 0-7 the MCM number, 8-15 the
// minor version, 16-23 the major version. An MCM number the machine does
// not have is the fatal "bad mcm number: %d" and gives no part.
void* threnn_part_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument);
void threnn_part_destroy(void* part);
// 0 the import plug, 1 the export plug, none otherwise.
plug* threnn_get_plug(void* part, uint32_t number);
extern part_descriptor threnn_part_descriptor;

void threnn_eic_init(threnn_eic* eic, threnn_bridge* bridge);
void threnn_eic_quit(threnn_eic* eic);
// A source change on a line; lines of 64 and above are ignored.
void threnn_eic_rising_edge(threnn_eic* eic, uint32_t line, uint32_t sources);
void threnn_eic_falling_edge(threnn_eic* eic, uint32_t line, uint32_t sources);
// 1 when the line is below 64 and one of the sources is active.
int threnn_eic_source_active(const threnn_eic* eic, uint32_t line, uint32_t sources);
int threnn_eic_access(MemMapAccess* access, void* eic, FieldAccessFrame* frame);
// An interrupt packet (command 17) through the import slot; the chip's answer.
int threnn_send_interrupt_packet(threnn_oic* oic, uint32_t destination, uint32_t channel, uint32_t klass,
                                 uint32_t priority);

// The network device's interrupt: raise (1) and lower (0) drive source 2
// of the EIC line of the device's interrupt number; the answer is whether
// that source is active.
int threnn_bogusnet_interrupt(void* part, int event, int16_t source);

void threnn_epci_init(threnn_epci* epci, threnn_bridge* bridge);
void threnn_epci_quit(threnn_epci* epci);
int threnn_epci_access(MemMapAccess* access, void* epci, FieldAccessFrame* frame);
// The PCI bus's map and unmap routines: a device window as a client of the
// internal bus, at the window base of its kind.
void threnn_epci_map_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end);
void threnn_epci_unmap_device(PCIBus* bus, PCIDeviceEntry_s* function, int bar);
// A PCI device's DMA: the address translated by the base, mask and
// translation registers when PVCI control bit 2 is set, then carried on the
// internal bus as the PCI requester. 0 when done, 1 when it failed.
int threnn_epci_dma_read(void* epci, uint64_t address, int size, uint8_t* destination);
int threnn_epci_dma_write(void* epci, uint64_t address, int size, const uint8_t* value);
uint32_t threnn_epci_translate(const threnn_epci* epci, uint32_t address);
// An IDE channel's interrupt: pins 1 to 4 enabled in interrupt control drive
// EIC line 7 (sources 0b11) and line 50 + pin (source 0b10); the answer is
// whether the pin's status bit is set.
int threnn_pci_interrupt(void* irq, int event, int16_t source);
// The configuration space of the bridge's IDE function (also the Quillet's).
PCIDeviceEntry_s* threnn_register_ide_function(PCIBus* bus);

void threnn_oic_init(threnn_oic* oic, threnn_bridge* bridge);
void threnn_oic_quit(threnn_oic* oic);
int threnn_oic_access(MemMapAccess* access, void* oic, FieldAccessFrame* frame);
int threnn_panic_access(MemMapAccess* access, void* oic, FieldAccessFrame* frame);
// The outbound window: an IOIF read (command 10) or write (command 2) of
// `size` bytes at window offset `offset`, through bus-id entry
// (requester >> 4) & 15; the chip's answer. At most one packet's capacity.
int threnn_window_read(sb_region* window, uint64_t offset, uint8_t* buffer, uint32_t size, uint32_t requester);
int threnn_window_write(sb_region* window, uint64_t offset, const uint8_t* buffer, uint32_t size,
                        uint32_t requester);
void threnn_sio_init(threnn_sio* sio, threnn_bridge* bridge);
void threnn_sio_quit(threnn_sio* sio);
int threnn_sio_access(MemMapAccess* access, void* sio, FieldAccessFrame* frame);
int threnn_boot_rom_access(MemMapAccess* access, void* sio, FieldAccessFrame* frame);
// The UART's interrupt reaches no interrupt line: a debug line, answer 0.
int threnn_sio_uart_interrupt(void* sio, int event, int16_t source);

// A command of the chip addressed to the bridge: writes (2) and reads (10)
// on the internal bus at the address's low 32 bits.
int threnn_ioifc_command_data(void* oic, IoifCommandPacket* command, IoifDataPacket* data);
