// One simulated IDE disk: a host image opened through the simulated-disk
// service, a geometry taken from the image size, whole-sector reads and
// writes, and a mechanical timing model that delays the completion of each
// operation by its seek and rotational latency. The data moves at once; only
// the completion is deferred.
#pragma once

#include <cstdint>

#include "common/tsim/src/tsim_port.h"  // tsim_later_fn

struct BDSConfig;
struct BogusDisk;
struct DriveSpecific;
struct MCM;

typedef void (*Drive_Completion)(void* argument);

// Tracking tag "Drive", zero-filled.
struct Drive {
  MCM* mcm;
  BogusDisk* image;
  Drive* self;        // set for the deferred completion
  uint8_t operation;  // 'R' or 'W'
  uint16_t pad;
  uint64_t block;     // sector of the operation under way
  int32_t length;     // its bytes
  uint64_t start_time;  // ticks when it was scheduled
  Drive_Completion completion;
  void* argument;
  int32_t latencies;  // the machine's disk_latencies when the drive was opened
  int32_t last_head;
  int32_t last_cylinder;
  uint8_t last_operation;
  int32_t cylinders;
  int32_t heads;
  int32_t sectors_per_track;
  int32_t bytes_per_sector;
  int32_t total_sectors;
  int32_t reserved;
};

// Where the drives take the time, the tick rate and the deferred calls from:
// the machine's kernel clock and its "generic event" queue. A test puts a
// fake clock in.
struct IdeTime {
  uint64_t (*now)(MCM* mcm);        // ticks; ~0 when the machine has no kernel
  uint64_t (*frequency)(MCM* mcm);  // ticks per simulated second
  void (*later)(MCM* mcm, tsim_later_fn function, void* argument, uint64_t ticks);
  uint64_t (*ticks_per_cycle)(MCM* mcm);  // of the machine's base clock domain
};
extern IdeTime Ide_Time;
// The machine's own time, as Ide_Time starts.
extern const IdeTime Ide_MachineTime;

// Calls `function` n cycles of the base clock domain from now.
void Ide_LaterCycles(MCM* mcm, tsim_later_fn function, void* argument, uint64_t cycles);

// Largest capacity the 28-bit sector addresses can reach.
constexpr int64_t IDE_MAX_SECTORS = 0x0FFFFFFF;

Drive* Drive_new(MCM* mcm, BDSConfig* config);
void DriveSpecific_init(MCM* mcm, DriveSpecific* position, BDSConfig* config);
// 0, or -1 (out of range, short transfer): then no completion is called.
int Drive_readSector(Drive* drive, int64_t sector, uint8_t* buffer, Drive_Completion completion, void* argument);
int Drive_writeSector(Drive* drive, int64_t sector, const uint8_t* buffer, Drive_Completion completion,
                      void* argument);
int Drive_seekSector(Drive* drive, int64_t sector, Drive_Completion completion, void* argument);
void Drive_chsSetup(Drive* drive, int cylinders, int heads, int sectors, int bytes);
// Ticks of the operation recorded in the drive; moves the recorded head.
uint64_t Drive_latency(Drive* drive);
void Drive_schedule(Drive* drive, uint64_t ticks);
// Closes the image; the record stays.
void Drive_close(Drive* drive);
