// The PCI host bridge: a configuration-address register and a configuration-
// data window onto the 256-byte configuration spaces of the registered PCI
// functions. Configuration space is little-endian, as on every PCI bus; the
// functions' base-address registers map their interfaces into the MCM's
// memory map when the guest programs and enables them.
#pragma once

#include <cstdint>

struct ConfigObject;
struct GLOBAL_CONFIG;
struct MCM;
struct MMAPIentry_s;
struct MemMapAccess;
struct IntHandler;
struct PCIBus;
struct PCIDeviceEntry_s;

constexpr int PCI_CONFIG_SIZE = 256;
constexpr int PCI_BAR_COUNT = 6;
constexpr int PCI_BAR_OFFSET = 16;     // BAR i at 16 + 4i
constexpr int PCI_COMMAND_OFFSET = 4;  // bit 0: I/O space, bit 1: memory space
constexpr int PCI_STATUS_OFFSET = 6;   // two bytes, write-1-to-clear
constexpr int PCI_NAME_MAX = 10;       // so that the BAR names fit
constexpr uint64_t PCI_IO_BAR_LIMIT = 0xFFFF;
constexpr uint64_t PCI_MEMORY_BAR_LIMIT = 0x67FFFFFF;

struct PCI_BAR {
  uint32_t mapped;
  char name[12];       // "%d%s": the BAR number and the function's name
  void* private_data;  // of the mapped range
};

// Tracking tag "PCIDeviceEntry_s": one PCI function.
struct PCIDeviceEntry_s {
  PCIDeviceEntry_s* next;
  PCIBus* bus;
  const char* name;    // not copied
  MMAPIentry_s* mmapi;
  uint32_t device;
  uint32_t function;
  uint8_t config[PCI_CONFIG_SIZE];  // little-endian
  uint8_t fixed[PCI_CONFIG_SIZE];
  uint8_t mask[PCI_CONFIG_SIZE];    // read-only bits
  PCI_BAR bars[PCI_BAR_COUNT];
  IntHandler* handler;  // "pci_device"
};

// The leading fields of the record a PCI function's interface init gives for
// a mapped BAR: the bridge fills in the bus and BAR number and calls the
// setup routine, when there is one, with the MCM.
struct PCIDeviceLocal_s;
typedef void (*PCIDevice_SetupFn)(PCIDeviceLocal_s* local, MCM* mcm);
struct PCIDeviceLocal_s {
  PCIBus* bus;
  MCM* mcm;
  int32_t bar;
  uint64_t start;
  uint64_t end;
  void* device;
  PCIDevice_SetupFn setup;
};

typedef void (*PCI_MapFn)(PCIBus* self, PCIDeviceEntry_s* function, int bar, uint64_t start, uint64_t end);
typedef void (*PCI_UnmapFn)(PCIBus* self, PCIDeviceEntry_s* function, int bar);

// Tracking tag "PCI": the private data of the "PCI" range.
struct PCIBus {
  MCM* mcm;            // set by the MCM's population step
  uint8_t bus_number;  // 0
  uint64_t start;
  uint64_t end;
  uint32_t config_address;  // as the guest wrote it
  uint32_t word;
  PCI_MapFn map;
  PCI_UnmapFn unmap;
  PCIBus* self;
  void* context;  // the record of map and unmap routines that replace the bus's own
  PCIDeviceEntry_s* devices;  // newest first
  ConfigObject* config;
  GLOBAL_CONFIG* global;
};

extern MMAPIentry_s PCI_MMAPI;

void* PCI_Init(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start, uint64_t end);
void PCI_Quit(void* bus);
int PCI_Read(MemMapAccess* access, void* bus, uint64_t offset, uint64_t* value, int length, int timed);
int PCI_Write(MemMapAccess* access, void* bus, uint64_t offset, uint64_t value, int length, int timed);
PCIDeviceEntry_s* PCI_RegisterDevice(PCIBus* bus, const char* name, MMAPIentry_s* mmapi, uint32_t device,
                                     uint32_t function);
// Host-side set-up of configuration space: n bytes, least significant first,
// without masks.
void PCIWrite_Cfg(PCIDeviceEntry_s* function, int reg, int n, uint64_t value);
void PCIWrite_CfgMask(PCIDeviceEntry_s* function, int reg, int n, uint64_t value);
void PCIWrite_CfgFixed(PCIDeviceEntry_s* function, int reg, int n, uint64_t value);
uint64_t PCIRead_Cfg(PCIDeviceEntry_s* function, int reg, int n);
// A guest write: the value's most significant byte goes to reg.
void PCIWriteLE_Cfg(PCIDeviceEntry_s* function, int reg, int n, uint64_t value);
PCIDeviceEntry_s* PCI_FindDevice(PCIBus* bus, uint32_t bus_number, uint32_t device, uint32_t function);
// The configuration window: data offset 0-3 within the addressed register.
uint64_t PCI_ReadConfig(PCIBus* bus, uint64_t data_offset, int length);
void PCI_WriteConfig(PCIBus* bus, uint64_t data_offset, uint64_t value, int length);
