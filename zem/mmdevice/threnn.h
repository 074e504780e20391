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
#include "common/mmdevice/field_table.h"
#include "zem/ioc.h"
#include "zem/mmdevice/sb_bus.h"

struct IntHandler;
struct MCM;
struct UART;
struct threnn_oic;

// What every unit of one bridge shares.
struct threnn_bridge {
  MCM* mcm;
  sb_bus_holder* bus;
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

// Tracking tag "threnn_part".
struct threnn_part {
  part_instance_header header;
  threnn_bridge bridge;
  threnn_oic oic;
  threnn_sio sio;
  sb_bus_holder bus;  // "internal_bus"
};

// The catalog's routines. The argument: bits 0-7 the MCM number, 8-15 the
// minor version, 16-23 the major version. An MCM number the machine does
// not have is the fatal "bad mcm number: %d" and gives no part.
void* threnn_part_create(void* owner, part_entry* entry, const char* instance_name, uint32_t argument);
void threnn_part_destroy(void* part);
// 0 the import plug, 1 the export plug, none otherwise.
plug* threnn_get_plug(void* part, uint32_t number);
extern part_descriptor threnn_part_descriptor;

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
