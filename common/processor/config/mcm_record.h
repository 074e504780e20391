// Multi-chip modules: a machine has one or more MCMs, each tying together its
// instance link, memory map, Caldrin chip record, default console, PCI
// device, IDE disk settings and processor interrupt entry. The record is
// read by every layer from the memory maps up; the processor's MCM set-up
// (common/processor/core/mcm.h) makes, fixes, populates and quits it.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ConfigObject;
struct InstanceLink;
struct MemoryMap;
struct ConsoleDevice;
struct IntHandler;
struct ZEM_VORN;
struct CacheHierarchy;
struct IdePair;
struct UART;
struct PCIBus;

// The set-up of a simulated disk: its image, mode, copy-on-write file and
// table size. An MCM keeps one per IDE position (filled from the
// configuration by the simulated disks' reader, common/ppc-shared/bogus_disk.h);
// the disk command's init builds one of its own. Every text is terminated;
// a value longer than its field is refused, never cut.
constexpr int BDS_PATH_SIZE = 4096;  // 4095 characters and the NUL
constexpr int BDS_MODE_SIZE = 12;
struct BDSConfig {
  char path[BDS_PATH_SIZE];     // image path; empty when not set
  char mode[BDS_MODE_SIZE];     // "r", "w", "rw", "cow", "newcow", "restcow"; empty means "cow"
  char cowpath[BDS_PATH_SIZE];  // copy-on-write file; empty when not set
  int32_t hash_size;            // buckets of the copy-on-write table; 0 means 1024
};

// The four IDE disks, in reading order.
constexpr int MCM_IDE_DISKS = 4;
extern const char* const MCM_IDE_DiskNames[MCM_IDE_DISKS];

// Tracking tag "MCM", zeroed at allocation.
struct MCM {
  InstanceLink* link;        // machine, tsim, this MCM and MemMap_Define
  GenericMachine* machine;
  int32_t number;            // 0-based
  char* name;                // machine name, or "%s:%d" with two or more MCMs
  char* device_path;         // "/MCM/%d"
  char* device_name;         // "/MCM/%d"
  uint32_t fixed;            // set by the first fix
  uint32_t word;             // cleared at creation
  MemoryMap* memory_map;     // set by machine creation
  ConsoleDevice* console;    // "DefaultConsole" (MCM 0 only)
  ZEM_VORN* chip;            // tracking tag "ZEM_VORN"; its second word points back here
  CacheHierarchy* caches;    // none at creation
  int32_t caches_built;      // guard of the one-time cache hierarchy build
  uint64_t cpus;             // MCM/<n>/cpus, else "cpus"
  IdePair* ide;              // the IDE channels, made at the first BAR mapping; none at creation
  BDSConfig disks[MCM_IDE_DISKS];
  UART* uart;                // when a device set it
  PCIBus* pci;               // the "PCI" device's private record, or none
  void* ardun;               // the companion chip's record, when the chip's I/O interface set it up
  IntHandler* processor_interrupt;  // "Processor": the processors' external-event entry
  uint32_t interrupt_word;   // cleared with it
  uint64_t phantom_value;    // 0 at creation
  // The number of the chip performance monitor's signals attached to the
  // trace bus (kept by the monitor): while none is, a signal sent to the
  // monitor does nothing, so the busy signals need not be sent.
  uint32_t perf_signals_attached;
};
