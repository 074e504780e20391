/*
 * Opens a disk image as an IDE drive, moves whole sectors to and from it, and models how long a
 * mechanical disk would take. The data moves inside the call; only the completion can be delayed.
 * With latencies off it runs before the call returns, and with them on it is scheduled through
 * Ide_Time after the ticks that Drive_latency works out. The drive record has room for one pending
 * completion, so a delayed operation has to complete before the next one starts. Ide_Time is a
 * replaceable table of clock functions that starts out with the machine's own.
 */
#include "common/idedevice/ide_drive.h"

#include <cstring>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/sector_buffer.h"
#include "common/machines/record/machine_record.h"
#include "common/ppc-shared/bogus_disk.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/processor/config/time_domain.h"
#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// The mechanical model, independent of the geometry the drive reports.
constexpr uint64_t kModelSectorsPerTrack = 390;
// The model has heads 0 to 4, whatever number of heads the drive reports to the guest.
constexpr uint64_t kModelTracksPerCylinder = 5;
// At 390 sectors a track this is 120 turns a second, or about 8,333 microseconds a turn.
constexpr uint64_t kModelSectorsPerSecond = 46800;
constexpr uint64_t kMicro = 1000000;

bool Traced() { return DebugFlag_IsOn(DEBUG_IDE) != 0; }

// The flag is tested first, so the arguments aren't evaluated while tracing is off. The do-while
// makes the macro a single statement, which the unbraced if and else in Transfer rely on.
#define IDE_TRACE(...)                                           \
  do {                                                           \
    if (Traced()) DEBUG_MESSAGE("IDE", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

GenericMachine* MachineOf(MCM* mcm) { return mcm ? mcm->machine : nullptr; }

uint64_t MachineNow(MCM* mcm) {
  GenericMachine* m = MachineOf(mcm);
  // All ones means that there is no clock; Transfer checks for it.
  return m && m->sim ? tsim_now(m->sim) : ~uint64_t{0};
}

uint64_t MachineFrequency(MCM* mcm) {
  GenericMachine* m = MachineOf(mcm);
  // Falls back to 1, so the result is never 0.
  return m && m->domains.tick_frequency ? m->domains.tick_frequency : 1;
}

// Runs the function after the given number of ticks, or before returning when the machine has no
// event queue. Callers must have their state ready for both cases.
void MachineLater(MCM* mcm, tsim_later_fn function, void* argument, uint64_t ticks) {
  GenericMachine* m = MachineOf(mcm);
  if (!m || !m->generic_event) {
    // No queue to wait on: the completion runs now rather than never.
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    function(argument);
    return;
  }
  later_call(m->generic_event, function, argument, ticks);
}

uint64_t MachineTicksPerCycle(MCM* mcm) {
  GenericMachine* m = MachineOf(mcm);
  return m && m->base_domain && m->base_domain->scale ? m->base_domain->scale : 1;
}

// a * b / c without overflow, cut to 64 bits.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  // The product is formed in 128 bits: 10^14 ticks times 1,000,000 is 10^20, beyond the 1.8 x
  // 10^19 that 64 bits hold. A divisor of 0 counts as 1.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / (c ? c : 1));
}

// The completion is read from the drive when the event fires, not when it is scheduled. A null
// completion is allowed.
void Callback(void* argument) {
  auto* drive = static_cast<Drive*>(argument);
  IDE_TRACE("make CallBack for Disk Drive");
  if (drive->completion) drive->completion(drive->argument);
}

// The geometry of an image of `kib` KiB.
void SetGeometry(Drive* drive, int64_t kib) {
  // A negative size counts as 0. Such a drive reports one cylinder but has no sectors, so Transfer
  // refuses every sector number.
  uint64_t bytes = static_cast<uint64_t>(kib < 0 ? 0 : kib) * 1024;
  drive->sectors_per_track = 128;
  drive->heads = 16;
  drive->bytes_per_sector = 512;
  // 16 heads of 128 sectors of 512 bytes make 1 MiB a cylinder, hence the shift by 20. An image of
  // 10,240 KiB has 10 cylinders and 20,480 sectors. A last part below 1 MiB adds no cylinder, but
  // its sectors still count in the total.
  uint64_t cylinders = bytes >> 20;
  drive->cylinders = cylinders == 0 ? 1 : static_cast<int32_t>(cylinders > 0x7FFFFFFF ? 0x7FFFFFFF : cylinders);
  uint64_t sectors = bytes >> 9;
  if (sectors > static_cast<uint64_t>(IDE_MAX_SECTORS)) {
    WARNING(2, "Drive_new: image of %llu sectors is larger than 28-bit addressing; using %lld sectors",
            static_cast<ull>(sectors), static_cast<ll>(IDE_MAX_SECTORS));
    sectors = static_cast<uint64_t>(IDE_MAX_SECTORS);
  }
  drive->total_sectors = static_cast<int32_t>(sectors);
}

// Shared by reads and writes: a non-null `out` makes it a write. It returns 0 when the data has
// moved, and the completion has then run or is scheduled. It returns -1 on failure, and the
// completion is never called, so the caller must not wait for one.
int Transfer(Drive* drive, int64_t sector, uint8_t* in, const uint8_t* out, Drive_Completion completion,
             void* argument) {
  const bool writing = out != nullptr;
  const char* who = writing ? "Drive_writeSector" : "Drive_readSector";
  if (writing)
    IDE_TRACE("Drive_writeSector: Writing to sector number %d", static_cast<int>(sector));
  else
    IDE_TRACE("Drive_readSector: Reading from sector number %d", static_cast<int>(sector));
  if (sector < 0 || sector >= drive->total_sectors) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Invalid sector number (sect#%ld, nSectors=%ld).", who,
                static_cast<long>(sector), static_cast<long>(drive->total_sectors));
    return -1;
  }
  const uint64_t offset = static_cast<uint64_t>(sector) * static_cast<uint64_t>(drive->bytes_per_sector);
  int64_t moved = writing ? BogusDisk_Write(drive->image, out, offset, drive->bytes_per_sector)
                          : BogusDisk_Read(drive->image, in, offset, drive->bytes_per_sector);
  // A short transfer counts as a failure too.
  if (moved != drive->bytes_per_sector) {
    FATAL_ERROR(__FILE__, __LINE__, writing ? "Drive_writeSector: Write failed." : "Drive_readSector: Read failed.");
    return -1;
  }
  // Without latencies the completion runs here, before the caller gets its result.
  if (!drive->latencies) {
    if (completion) completion(argument);
    return 0;
  }
  drive->self = drive;
  drive->start_time = Ide_Time.now(drive->mcm);
  if (drive->start_time == ~uint64_t{0}) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    drive->start_time = 0;
  }
  // These fields must be filled in before the last step: Drive_latency reads the block and the
  // operation, and the callback, which may run inside Drive_schedule, reads the completion and its
  // argument.
  drive->completion = completion;
  drive->argument = argument;
  drive->operation = writing ? 'W' : 'R';
  drive->length = drive->bytes_per_sector;
  drive->block = static_cast<uint64_t>(sector);
  IDE_TRACE("Start Disk operation %c to block %ld", drive->operation, static_cast<long>(sector));
  Drive_schedule(drive, Drive_latency(drive));
  return 0;
}

}  // namespace

const IdeTime Ide_MachineTime = {MachineNow, MachineFrequency, MachineLater, MachineTicksPerCycle};
// Working copy that the code in this file goes through; assigning to it replaces the clock and the
// event queue.
IdeTime Ide_Time = Ide_MachineTime;

// Converts processor cycles to ticks first: 100 cycles at 8 ticks each wait 800 ticks.
void Ide_LaterCycles(MCM* mcm, tsim_later_fn function, void* argument, uint64_t cycles) {
  Ide_Time.later(mcm, function, argument, cycles * Ide_Time.ticks_per_cycle(mcm));
}

// Returns null when the image can't be opened, with the record already freed. The record is
// zero-filled, so the latency model starts at cylinder 0, head 0. The latency setting is read only
// here, so a later change doesn't affect an open drive.
Drive* Drive_new(MCM* mcm, BDSConfig* config) {
  auto* drive = static_cast<Drive*>(Tracked_Calloc(sizeof(Drive), sizeof(Drive), "Drive", __FILE__, __LINE__));
  drive->mcm = mcm;
  GenericMachine* m = MachineOf(mcm);
  drive->latencies = m && m->global_config ? m->global_config->ide_disk_latencies : 0;
  IDE_TRACE("Drive_new: trying to open %s as a disk", config->path);
  drive->image = BogusDisk_Open("IDE", config);
  if (!drive->image) {
    FATAL_ERROR(__FILE__, __LINE__, "1: Drive_new: Open of %s failed", config->path);
    Tracked_Free(drive, __FILE__, __LINE__);
    return nullptr;
  }
  SetGeometry(drive, drive->image->devsz);
  return drive;
}

// Expects position->number to be set already. Failure clears `present` and leaves the drive and
// buffer pointers untouched; success leaves `present` as the caller set it.
void DriveSpecific_init(MCM* mcm, DriveSpecific* position, BDSConfig* config) {
  position->saved_status = 0;
  Drive* drive = Drive_new(mcm, config);
  if (!drive) {
    FATAL_ERROR(__FILE__, __LINE__, "DriveSpecific_init: Failed to init drive %d", position->number);
    position->present = 0;
    return;
  }
  IDE_TRACE("DriveSpecific_init: Total Cylinders   = %d", drive->cylinders);
  IDE_TRACE("DriveSpecific_init: Total Heads       = %d", drive->heads);
  IDE_TRACE("DriveSpecific_init: Sectors Per Track = %d", drive->sectors_per_track);
  IDE_TRACE("DriveSpecific_init: Bytes Per Sector  = %d", drive->bytes_per_sector);
  position->drive = drive;
  position->buffer = SectorBuffer_new(512);
  // 0x50 is IDE_SR_DRDY and IDE_SR_DSC: ready, and not busy.
  position->saved_status = 0x50;
  position->empty = nullptr;
  position->full = nullptr;
}

// The buffer is filled when this returns 0, even if the completion comes later, so it need not
// outlive the call.
int Drive_readSector(Drive* drive, int64_t sector, uint8_t* buffer, Drive_Completion completion, void* argument) {
  return Transfer(drive, sector, buffer, nullptr, completion, argument);
}

// The bytes are written to the image before this returns, so the caller may reuse its buffer at
// once.
int Drive_writeSector(Drive* drive, int64_t sector, const uint8_t* buffer, Drive_Completion completion,
                      void* argument) {
  return Transfer(drive, sector, nullptr, buffer, completion, argument);
}

// A seek is a full read whose data is thrown away, so it has the same range check and the same
// latency as a read.
int Drive_seekSector(Drive* drive, int64_t sector, Drive_Completion completion, void* argument) {
  IDE_TRACE("Drive_seekSector to %d", static_cast<int>(sector));
  uint8_t scratch[4096];
  // The read stores a whole sector in scratch, so a larger sector size is refused, without a
  // completion.
  if (drive->bytes_per_sector > static_cast<int32_t>(sizeof scratch)) return -1;
  return Drive_readSector(drive, sector, scratch, completion, argument);
}

// Replaces the reported geometry only; total_sectors and the latency model stay as they were. The
// new values are stored before the checks and are kept when these only warn.
void Drive_chsSetup(Drive* drive, int cylinders, int heads, int sectors, int bytes) {
  IDE_TRACE("Drive_chsSetup: %d cylinders, %d heads, %d sectors/track, %d bytes/sector", cylinders, heads, sectors,
            bytes);
  drive->cylinders = cylinders;
  drive->heads = heads;
  drive->sectors_per_track = sectors;
  if (bytes != drive->bytes_per_sector)
    FATAL_ERROR(__FILE__, __LINE__,
                "Drive_chsSetup: Bytes Per Sector reported by Unix differs from bytes per sector specified to "
                "Drive_chsSetup\nUnix: %u\nchsSetup: %u",
                static_cast<unsigned>(drive->bytes_per_sector), static_cast<unsigned>(bytes));
  uint32_t product = static_cast<uint32_t>(cylinders) * static_cast<uint32_t>(heads) * static_cast<uint32_t>(sectors);
  uint32_t total = static_cast<uint32_t>(drive->total_sectors);
  // For an image of 20,480 sectors, 20 x 16 x 63 = 20,160 only warns, as some sectors can't be
  // reached. 21 x 16 x 63 = 21,168 is fatal, as some addresses would lie past the end.
  if (product != total) {
    WARNING(2,
            "Drive_chsSetup: Total Sectors as calculated from chsSetup parameters is not equal to the number of "
            "sectors reported by Unix.\ntotal sectors calculated: %u\ntotal sectors(unix): %u\nCylinder = %u, "
            "Heads = %u, Sectors Per Track=%u",
            product, total, static_cast<unsigned>(cylinders), static_cast<unsigned>(heads),
            static_cast<unsigned>(sectors));
    if (total < product) FATAL_ERROR(__FILE__, __LINE__, "Drive_chsSetup: Sectors of chsSetup too large");
  }
}

// Time for the pending operation, in ticks: seek, then the wait for the sector to come round, then
// a fixed part. For block 4,000 (cylinder 2, head 0, sector 100) at time 0 from cylinder 0, the
// seek takes 2,020 microseconds, the disk is then at sector 94, six sectors take 128, and with 21
// added the total is 2,169. It also moves the modelled head, so it must be called once per
// operation.
uint64_t Drive_latency(Drive* drive) {
  const uint64_t b = drive->block;
  const uint64_t track = b / kModelSectorsPerTrack;
  const int64_t cylinder = static_cast<int64_t>(track / kModelTracksPerCylinder);
  const int32_t head = static_cast<int32_t>(track % kModelTracksPerCylinder);
  int64_t sector = static_cast<int64_t>(b % kModelSectorsPerTrack);

  uint64_t seek = 0;
  if (cylinder != drive->last_cylinder) {
    int64_t distance = cylinder - drive->last_cylinder;
    seek = 2000 + 10 * static_cast<uint64_t>(distance < 0 ? -distance : distance);
  }
  if (head != drive->last_head) seek += 3;

  const uint64_t now = Ide_Time.now(drive->mcm);
  const uint64_t frequency = Ide_Time.frequency(drive->mcm);
  const uint64_t now_us = MulDiv(now, kMicro, frequency);
  // The disk turns with the simulated clock, so the sector under the head follows from the time at
  // which the seek ends.
  const int64_t position =
      static_cast<int64_t>(MulDiv(now_us + seek, kModelSectorsPerSecond, kMicro) % kModelSectorsPerTrack);
  // A sector that has just gone by needs almost a full turn: wanting 100 at position 101 means 389
  // sectors, or 8,311 microseconds.
  if (sector < position) sector += static_cast<int64_t>(kModelSectorsPerTrack);
  const int32_t wait = static_cast<int32_t>((sector - position) * static_cast<int64_t>(kMicro) /
                                            static_cast<int64_t>(kModelSectorsPerSecond));
  int64_t total = static_cast<int64_t>(seek) + wait;
  IDE_TRACE("at time %lldt, we are at sector %d; we want sector %d, wait %d microsecs", static_cast<ll>(now),
            static_cast<int>(position), static_cast<int>(sector), static_cast<int>(total));
  // Changing between reading and writing takes at least 5 microseconds. The first operation counts
  // as a change, since last_operation starts at 0.
  if (drive->operation != drive->last_operation && total < 5) total = 5;
  total += 21;
  drive->last_head = head;
  drive->last_cylinder = static_cast<int32_t>(cylinder);
  drive->last_operation = drive->operation;
  const uint64_t ticks = MulDiv(static_cast<uint64_t>(total), frequency, kMicro);
  IDE_TRACE("disk operation %c to block %ld takes %d microseconds (%lldt)", drive->operation,
            static_cast<long>(drive->block), static_cast<int>(total), static_cast<ll>(ticks));
  return ticks;
}

void Drive_schedule(Drive* drive, uint64_t ticks) {
  // The cycle number is worked out for the trace alone; the event itself is scheduled in ticks.
  if (Traced()) {
    GenericMachine* m = MachineOf(drive->mcm);
    const time_domain* domain = m ? (m->selected_domain ? m->selected_domain : m->base_domain) : nullptr;
    uint64_t at = ticks + Ide_Time.now(drive->mcm);
    uint64_t cycle = domain ? TimeDomain_TicksToCycles(at, domain) : at;
    IDE_TRACE("Schedule a callback for Disk Drive at cycle %lld", static_cast<ll>(cycle));
  }
  Ide_Time.later(drive->mcm, Callback, drive, ticks);
}

// Accepts null and a drive that is already closed. It closes the image but doesn't free the Drive
// record, and no transfer may follow.
void Drive_close(Drive* drive) {
  if (!drive || !drive->image) return;
  BogusDisk_Quit(drive->image);
  drive->image = nullptr;
}
