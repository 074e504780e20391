// The chip's I/O controller: its two I/O interface windows (IOIF0, IOIF1)
// with their ports and packets, the "IOC" and "IOCX" register areas, the
// I/O translation of device addresses and the device accesses made on
// behalf of the board's devices.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"
#include "zem/chip/zem_areas.h"

struct ZEM_VORN;
struct vorn_io_controller;
struct tsim_port;

// Command packet types.
constexpr uint32_t IOIF_CMD_WRITE = 2;
constexpr uint32_t IOIF_CMD_READ = 10;
constexpr uint32_t IOIF_CMD_INTERRUPT = 17;

// What ports exchange: a command packet and its data packet.
struct IoifCommandPacket {
  uint64_t address;  // for an interrupt, the interrupt word
  uint32_t attribute;
  uint32_t length;
  uint32_t type;
  uint32_t reserved;
  uint32_t ioid;
};

// The largest data a packet carries (one 128-byte block).
constexpr uint32_t IOIF_PACKET_CAPACITY = 128;
// A data packet: the bytes carried, big-endian, in the first `size` bytes
// of the buffer. `capacity` is the buffer's own size; every mover bounds
// its copy by it.
struct IoifDataPacket {
  uint32_t size;
  uint32_t capacity;
  uint32_t reserved;
  uint8_t data[IOIF_PACKET_CAPACITY];
};
void IoifDataPacket_Init(IoifDataPacket* packet, uint32_t size);
// A value of 1, 2, 4 or 8 bytes out of and into a data packet; any other
// size is a fatal error (0 out, nothing in).
uint64_t ioif_get_packet_data(const IoifDataPacket* packet);
void ioif_put_packet_data(IoifDataPacket* packet, uint64_t value);

// A port's procedures, in this order; each answers 1 when it took the
// transfer. The first is the command procedure (interrupt packets).
struct IoifPortProcs {
  int (*command)(void* context, IoifCommandPacket* command, IoifDataPacket* data);
  int (*data)(void* context, IoifCommandPacket* command, IoifDataPacket* data);
  int (*command_data)(void* context, IoifCommandPacket* command, IoifDataPacket* data);
};

// An interface as plugs exchange it: {context, procedures}.
struct IoifPort {
  void* context;
  const IoifPortProcs* procs;
};

// Calls a port's procedure; 0 for a missing port or procedure.
int IoifPort_Command(const IoifPort* port, IoifCommandPacket* command, IoifDataPacket* data);
int IoifPort_CommandData(const IoifPort* port, IoifCommandPacket* command, IoifDataPacket* data);

// One I/O interface window.
struct IoifWindow {
  vorn_io_controller* ioc;
  const char* name;  // "IOIF0", "IOIF1"
  char* device_path;
  char* device_name;
  int32_t index;
  uint64_t base;  // B
  uint64_t mask;  // M: bit 63 enables the window, bits 31-41 select its size
  uint64_t window2;
  uint32_t unit;  // source number of the interface's interrupts
  uint32_t ioid;
  // Packets devices send in: {the window, the controller's input procedures}.
  IoifPort input;
  // The window's own output procedures (default or Tcl).
  IoifPort own_output;
  // The output port's import slot: the peer's interface, initially own_output.
  IoifPort* output;
  MapList* companion;  // "ioif", with the companion chip's "ARDUN" region
  int32_t attached;
};

// Tracking tag "IOIF": the window region's record.
struct IoifArea {
  ZemAreaHeader header;
  IoifWindow* window;
};

// Tracking tags "IOC" and "IOCX": the register areas' records.
struct IocArea {
  ZemAreaHeader header;
  vorn_io_controller* ioc;
};

constexpr int IOC_REGISTERS = 15;  // 0x00 to 0x70
constexpr int IOPT_CACHE_CLASSES = 64;
constexpr int IOPT_CACHE_SLOTS = 4;
constexpr int IOCX_REGISTERS = 6;  // 0x900 to 0x928

// Tracking tag "vorn_io_controller", the chip's `ioc`.
struct vorn_io_controller {
  ZEM_VORN* chip;
  IoifWindow ioif[2];
  IocArea* ioc_area;
  IocArea* iocx_area;
  // The controller's place on the cycle-level bus of its MCM, when it is
  // registered there: the bus, its agent number and its command-port slot.
  int on_bus;
  uint32_t bus_id;
  uint32_t bus_agent;
  tsim_port** bus_cmd_port;
  MMAPIentry_s ioif_mmapi;
  uint64_t iopt_cache[IOPT_CACHE_CLASSES * IOPT_CACHE_SLOTS];
  uint64_t iocx[IOCX_REGISTERS];
  uint64_t regs[IOC_REGISTERS];
};

// The IOCX registers that the translation reads.
constexpr uint64_t IOCX_XLATE = 0x918;           // bit 63 enable, bit 11 hardware miss handling, IOST origin
constexpr uint64_t IOCX_EXCEPTION_MASK = 0x928;  // bit 62 segment faults, bit 61 page faults
// I/O exception kinds.
constexpr int IOIF_SEGMENT_FAULT = 1;
constexpr int IOIF_PAGE_FAULT = 2;

extern MMAPIentry_s IOC_MMAPI;
extern MMAPIentry_s IOCX_MMAPI;

// Creates the controller with its "IOC" region, both windows and the
// "IOCX" region; the chip's populate calls it.
void IOC_Define(ZEM_VORN* chip);
// mfdcr and mtdcr of every PowerPC thread reach the DCR bus of its MCM, the
// companion chip's on the chip's IOIF1 (Processor_Hooks.dcr_bus).
void IOC_FillHooks();
// Removes the controller's regions and frees it.
void IOC_Free(ZEM_VORN* chip);
void IOIF_Setup(IoifWindow* window, vorn_io_controller* ioc, const char* name, int index,
                const IoifPortProcs* input_procs);
void IOIF_SetWindow(vorn_io_controller* ioc, int index, uint64_t value);
// Warns about a window field that is not a run of ones; the mask unchanged.
uint64_t IOC_NormalizeMask(uint64_t mask);
// The window's region bounds from base and mask (start, and size in bytes).
void IOIF_WindowBounds(uint64_t base, uint64_t mask, uint64_t* start, uint64_t* size);

int IOIF_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int IOIF_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);
int IOC_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int IOC_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);
int IOCX_AreaRead(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length, int timed);
int IOCX_AreaWrite(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length, int timed);

// The input port's procedures (context: the window).
int IOC_InputCommand(void* window, IoifCommandPacket* command, IoifDataPacket* data);
int IOC_InputCommandData(void* window, IoifCommandPacket* command, IoifDataPacket* data);
extern const IoifPortProcs IOC_InputProcs;

struct IoifTranslateRequest {
  uint64_t address;
  uint32_t kind;  // IOIF_CMD_WRITE or IOIF_CMD_READ
  uint32_t ioid;
};
// The real address of a device address; 1 translated (or translation off),
// 0 after a fault was reported (real address 0).
int ioif_translate_address(IoifWindow* window, const IoifTranslateRequest* request, uint64_t* real);
// Reports an I/O exception and raises the controller's unit interrupt as
// the exception mask allows. 0 for an unknown kind.
int IOIF_RaiseException(IoifWindow* window, int kind, const char* reason);

// Switches a window's own output between the default procedures and the
// Tcl callback `ioif::tcl_callback`.
void IOIF_UseTclCallbacks(ZEM_VORN* chip, int index, int on);
int IOIF_UsesTclCallbacks(const ZEM_VORN* chip, int index);

// A read or write through the chip's IOC for a board device: `routing`
// carries the IOID in its low 11 bits and the routing bits above it.
int IOIF_DeviceRead(ZEM_VORN* chip, uint64_t address, uint64_t* value, int size, uint32_t routing);
int IOIF_DeviceWrite(ZEM_VORN* chip, uint64_t address, uint64_t value, int size, uint32_t routing);

// What a board device hands to Device_PrintRegionList as print data: its
// name and the list of its regions (addresses relative to its window).
struct DeviceRegionList {
  const char* name;
  MapList* regions;
};

// The print routine of a window element whose device lists its own regions:
// one line per region in the listing's format (region name, base + start,
// base + end, the device's name). The element's own name and end are not
// used; `device` is a DeviceRegionList.
void Device_PrintRegionList(Tcl_Interp* interp, const char* format, const char* name, uint64_t base, uint64_t end,
                            void* device);
