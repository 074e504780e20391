// The bus-master DMA engine of an IDE channel (dma_support 0 or 1).
#include <cstdio>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_drive.h"
#include "common/idedevice/ide_trace.h"
#include "common/idedevice/sector_buffer.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/mcm_record.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;
using ll = long long;

// A 16-bit length field cannot hold 65536, so a PRD length of 0 stands for it.
constexpr uint32_t kRegionMax = 65536;

// A job that was never created does not count as running; otherwise a counter of zero does.
bool Running(const IdeController* c) { return c->dma_job && job_counter_value(c->dma_job) == 0; }

// Needs an existing job. The calls here come from the job's own pass, which carries on after this
// and meets the freeze at its next job_wait_thawed.
void Freeze(IdeController* c) { job_set_frozen(c->dma_job, 1); }

bool CommandUnderWay(const IdeController* c) { return c->mode == IDE_READ_DMA || c->mode == IDE_WRITE_DMA; }

// One PRD word, little-endian in memory; 0 when the read failed.
bool ReadPrdWord(IdeController* c, uint32_t address, uint32_t* word) {
  // Read into bytes and then assembled, so the result does not depend on the host's byte order.
  uint8_t bytes[4];
  if (IdeDMA_memRead(c, address, 4, bytes) != 0) return false;
  *word = guest::ld32le(bytes);
  return true;
}

// Step 4: the next PRD entry; false when a read failed (the error flag is set).
bool FetchEntry(IdeController* c) {
  // Each table entry is two words: the region's address, then its length with the end-of-table
  // mark in bit 31. The entry is taken from prd_pointer, and region_size stays 0 if either read
  // fails.
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  if (!ReadPrdWord(c, c->prd_pointer, &word1)) {
    c->dma_error = 1;
    return false;
  }
  c->region_address = word1 & ~1u;
  if (word1 & 1) WARNING(2, "ide_commands: ignoring lsb of odd DMA address in PRD word 1= 0x%08X", word1);
  IDE_TRACE("PRD word 1 (region_addr)= 0x%016llX", static_cast<ull>(c->region_address));
  if (!ReadPrdWord(c, c->prd_pointer + 4, &word2)) {
    c->dma_error = 1;
    return false;
  }
  if (word2 & 1) WARNING(2, "ide_commands: ignoring lsb of odd DMA length in PRD word 2= 0x%08X", word2);
  IDE_TRACE("PRD word 2 (region_size)= 0x%016llX", static_cast<ull>(word2 & ~1u));
  c->end_of_table = (word2 >> 31) & 1;
  // Keeps bits 1 to 15 of the length. A second word of 0x80000200 gives the last region with 512
  // bytes, while 0x80000000 gives the last region with 65536.
  const uint32_t size = word2 & 0xFFFE;
  c->region_size = size == 0 ? kRegionMax : size;
  // The pointer stays on the last entry once the end mark has been seen.
  if (!c->end_of_table) c->prd_pointer += 8;  // wraps in 32 bits
  return true;
}

// Steps 3 to 11 of one pass; the error flag tells the caller about step 12.
void Pass(IdeController* c, uint32_t* moved) {
  // A size of 0 means no region is open, either because a command has just started or because the
  // last region was used up. A region left over from the previous pass is simply continued, since
  // a region may span several sectors.
  if (c->region_size == 0) {
    // A table used up while the command still needs bytes ends the command.
    if (c->end_of_table) {
      // An idle channel has no command to abort, so the job just goes to sleep.
      if (CommandUnderWay(c)) IdeDMA_tableEndedEarly(c);
      Freeze(c);
      return;
    }
    if (!FetchEntry(c)) return;
  }
  // Bit 3 of the command register gives the direction: set, the sector buffer is emptied into
  // memory; clear, it is filled from memory.
  const bool to_memory = (c->bm_command & 0x08) != 0;
  SectorBuffer* b = IdeController_selected(c)->buffer;
  // The buffer may already be used up when the pass begins. The data loop is then skipped and the
  // end-of-sector step runs at once.
  bool end_of_sector = to_memory ? SectorBuffer_isEmpty(b) : SectorBuffer_isFull(b);
  if (!end_of_sector) {
    while (c->region_size != 0) {
      // Bytes move one at a time, and address and remaining size are updated after each, so a pass
      // that stops at a sector's end can resume at the exact byte.
      const uint32_t address = static_cast<uint32_t>(c->region_address);
      uint8_t byte = 0;
      if (to_memory) {
        byte = SectorBuffer_readByte(b);
        if (IdeDMA_memWrite(c, address, 1, &byte) != 0) {
          c->dma_error = 1;
          break;
        }
      } else {
        if (IdeDMA_memRead(c, address, 1, &byte) != 0) {
          c->dma_error = 1;
          break;
        }
        SectorBuffer_writeWord(b, byte);
      }
      c->region_address = static_cast<uint32_t>(address + 1);
      --c->region_size;
      if (++*moved == 8) {
        *moved = 0;
        // Simulated time passes once for every 8 bytes. The count lives in the job and not in the
        // pass, so it carries over: 6 bytes at the end of one region and 2 of the next make one
        // delay.
        current_delay_ticks(4 * Ide_Time.ticks_per_cycle(c->mcm));
        // Fetched again because the selected drive's buffer may be a different one after the
        // delay.
        b = IdeController_selected(c)->buffer;
      }
      if (to_memory ? SectorBuffer_isEmpty(b) : SectorBuffer_isFull(b)) {
        end_of_sector = true;
        break;
      }
    }
    IDE_TRACE("dma data loop exit, bytes remaining=%lld", static_cast<ll>(c->region_size));
    // The job loop deals with the error; the sector and table steps must not run for a transfer
    // that broke off.
    if (c->dma_error) return;
  }
  if (end_of_sector) {
    IDE_TRACE("end of sector...................");
    IDE_TRACE("Suspending IDE DMA Job - end of sector.");
    // The freeze comes before the drive's callback. If the callback starts the job again for the
    // next sector, a freeze after it would undo that.
    Freeze(c);
    DriveSpecific* d = IdeController_selected(c);
    if (to_memory) {
      if (d->empty) {
        // The drive's callback takes over at the sector's end; without one there is no further
        // sector, and DRQ is dropped.
        IDE_TRACE("Attempt to read another sector");
        d->empty(c);
      } else {
        IDE_TRACE("No empty buffer function");
        IdeController_clearDrq(c);
      }
    } else if (d->full) {
      IDE_TRACE("Attempt to write another sector");
      d->full(c);
    } else {
      IDE_TRACE("No full buffer function");
      IdeController_clearDrq(c);
    }
  }
  // Runs after the sector step because it depends on the mode that step left behind. With a last
  // region of 1024 bytes and 512-byte sectors, the first sector end leaves 512 bytes and skips
  // this; the second leaves 0 and enters it.
  if (c->end_of_table && c->region_size == 0) {
    IDE_TRACE("EOT, reached. bytes remaining=%lld", 0LL);
    c->region_size = 0;
    IDE_TRACE("Suspending IDE DMA Job - EOT && (region_size <= 0).");
    if (!end_of_sector) {
      // The table ended inside a sector.
      if (CommandUnderWay(c)) IdeDMA_tableEndedEarly(c);
      Freeze(c);
    } else if (c->mode == IDE_IDLE) {
      // The command ended with the table; its end raised the interrupt.
      Freeze(c);
      IdeController_clearBsyAndIntrq(c);
      IdeController_clearDrq(c);
    }
    // Otherwise the next sector's start finds the table used up.
  }
}

// Each channel has 8 bytes of registers, so bit 3 of the offset picks it: 0x02 is channel 0 and
// 0x0A is channel 1.
IdeController* ChannelAt(IdePair* pair, uint64_t offset) { return &pair->channels[(offset >> 3) & 1]; }

}  // namespace

int IdeDMA_memRead(IdeController* c, uint64_t address, int size, uint8_t* destination) {
  IdePair* pair = c->mcm ? c->mcm->ide : nullptr;
  // Counts the DMA accesses in progress while the memory callback runs. A counter, unlike a flag,
  // stays correct if accesses nest, provided each increment has its decrement.
  if (pair) ++pair->dma_access;
  // A result other than 0 means failure; the callers here turn it into the channel's DMA error.
  const int result = c->memory.read(c->memory.context, address, size, destination);
  if (pair) --pair->dma_access;
  return result;
}

int IdeDMA_memWrite(IdeController* c, uint64_t address, int size, const uint8_t* value) {
  IdePair* pair = c->mcm ? c->mcm->ide : nullptr;
  if (pair) ++pair->dma_access;
  const int result = c->memory.write(c->memory.context, address, size, value);
  if (pair) --pair->dma_access;
  return result;
}

// Ends the command as aborted: its callbacks and buffered data are dropped so that no further
// sector is moved, and the channel goes idle with the error set.
void IdeDMA_tableEndedEarly(IdeController* c) {
  WARNING(2, "IDE %s: the PRD table ended before the transfer; command aborted", c->name);
  DriveSpecific* d = IdeController_selected(c);
  d->empty = nullptr;
  d->full = nullptr;
  if (d->buffer) SectorBuffer_clear(d->buffer);
  c->mode = IDE_IDLE;
  // This is the abort bit of the ATA error register.
  c->error = 0x04;
  IdeController_clearDrq(c);
  IdeController_setErr(c);
  IdeController_clearBsy(c);
  // The interrupt is raised last, so that the guest finds the final status and error when it
  // responds.
  IdeController_setIntrq(c);
}

// Prepares the channel for a new command's table. The zero size makes the next pass fetch an
// entry, and clearing dma_halted lets IdeController_startDmaJob thaw the job again.
void IdeDMA_commandStarted(IdeController* c) {
  c->region_size = 0;
  c->end_of_table = 0;
  c->dma_halted = 0;
}

// Body of the channel's job, which never returns. Each round waits until the job is thawed and
// then makes one pass; the drive callbacks and register writes steer it by freezing and thawing.
void IdeController_dmaJob(void* argument) {
  auto* c = static_cast<IdeController*>(argument);
  uint32_t moved = 0;  // bytes since the last delay, across regions and sectors
  bool after_error = false;
  for (;;) {
    job_wait_thawed(c->dma_job);
    if (!after_error) IDE_TRACE("%s DMA transfer", c->region_size != 0 ? "Resuming" : "Starting");
    after_error = false;
    // With an error still pending no data moves: a thawed job freezes itself again until the error
    // bit has been cleared through the status register.
    if (!c->dma_error) Pass(c, &moved);
    if (c->dma_error) {
      IDE_TRACE("Dma error");
      Freeze(c);
      // Suppresses the start message for the next round only.
      after_error = true;
    }
  }
}

// Creates the job on first use and thaws it on later calls. A missing simulation kernel gives a
// warning and leaves the channel without a job, so a later call tries again.
void IdeController_startDmaJob(IdeController* c) {
  if (c->dmac) return;  // the channel's transfers belong to its DMA controller
  if (!c->dma_job) {
    tsim* sim = c->mcm && c->mcm->machine ? c->mcm->machine->sim : nullptr;
    if (!sim) {
      WARNING(2, "IDE %s: no simulation kernel for the DMA job", c->name);
      return;
    }
    c->end_of_table = 0;
    c->dma_job = job_new(sim, "ide dma job", nullptr, IdeController_dmaJob, c);
    if (!c->dma_job) return;
  }
  // A guest that stopped the engine during a command must not have it restarted by that command's
  // next sector.
  if (c->dma_halted) return;  // until the next DMA command
  job_set_frozen(c->dma_job, 0);
  IDE_TRACE("Started DMA job");
}

// Only freezes the job; region address, size and table position are kept.
void IdeController_stopDmaJob(IdeController* c) {
  if (!c->dma_job) return;
  job_set_frozen(c->dma_job, 1);
  IDE_TRACE("Stopped DMA job");
}

uint64_t IdeDMA_readRegister(IdePair* pair, uint64_t offset, int /*length*/) {
  const uint64_t off = offset % 16;
  IdeController* c = ChannelAt(pair, off);
  if (!c->present) {
    IDE_TRACE("\tide %d does not exist", static_cast<int>((off >> 3) & 1));
    return 0;
  }
  switch (off & 7) {
    // Only the Start bit and the direction bit can be read back.
    case 0: return c->bm_command & 0x09;
    case 2: {
      uint64_t status = 0;
      // Status is put together on each read: bit 0 active, bit 1 error, bit 2 interrupt, and bits
      // 5 and 6 for the two drives being present.
      if (Running(c)) status |= 0x01;
      if (c->dma_error) status |= 0x02;
      if (c->intrq) status |= 0x04;
      if (c->drives[0].present) status |= 0x20;
      if (c->drives[1].present) status |= 0x40;
      return status;
    }
    case 4:
    case 5:
    case 6:
    // Swapped back to the byte order in which IdeDMA_writePRDTableRegister received it.
    case 7: return __builtin_bswap32(c->prd_pointer);
    default:
      WARNING(2, "2: read from unsupported IDE DMA register 0x%016llX", static_cast<ull>(off & 7));
      return 0;
  }
}

void IdeDMA_writeRegister(IdePair* pair, uint64_t offset, uint64_t value, int length) {
  const uint64_t off = offset % 16;
  IdeController* c = ChannelAt(pair, off);
  if (!c->present) {
    IDE_TRACE("\tdoes not exist -- ignored");
    return;
  }
  switch (off & 7) {
    case 0: {
      const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
      if ((c->bm_command & 0x01) && ((byte ^ c->bm_command) & 0x08))
        WARNING(2, "2: resetting Read/Write Control (bit 3) while Start bit is one");
      // Clearing Start on a running job freezes it and marks the channel halted until the next DMA
      // command. Setting Start only stores the bit; thawing is left to IdeController_startDmaJob.
      if (Running(c) && !(byte & 0x01)) {
        IdeController_stopDmaJob(c);
        c->dma_halted = 1;
      }
      c->bm_command = byte;
      return;
    }
    case 2:
      // The interrupt and error bits are cleared by writing a 1; writing 0 leaves them alone.
      if (value & 0x04) IdeController_clearIntrq(c);
      if (value & 0x02) c->dma_error = 0;
      if ((value & 0x01) && c->dma_job) {
        IdeController_stopDmaJob(c);
        c->dma_halted = 1;
      }
      return;
    case 4:
    case 5:
    case 6:
    case 7: IdeDMA_writePRDTableRegister(c, value, length); return;
    default:
      WARNING(2, "2: write to unsupported IDE DMA register 0x%016llX (value = 0x%016llX)", static_cast<ull>(off & 7),
              static_cast<ull>(value));
      return;
  }
}

void IdeDMA_writePRDTableRegister(IdeController* c, uint64_t value, int length) {
  IDE_TRACE("IdeDMA_writePRDTableRegister, address= 0x%016llX", static_cast<ull>(value));
  if (length != 4) WARNING(2, "2: writing descriptor_table_pointer_register with size %d != 4", length);
  // These bits become bits 0 and 1 of the pointer after the swap, where a 4-byte aligned table has
  // zeros. The value is stored even after the warning.
  if (value & 0x03000000)
    WARNING(2, "4: writing descriptor_table_pointer_register with unaligned value 0x%016llX", static_cast<ull>(value));
  // The register is little-endian, so the value is swapped: 0x00104000 sets the pointer to
  // 0x00401000.
  c->prd_pointer = __builtin_bswap32(static_cast<uint32_t>(value));
}
