// The DMA controller of an IDE channel (dma_support 2 or more): a job that
// runs a table of 12 states, each handler either naming the next state or
// freezing the job until an event (start, sector done) thaws it.
#include <cstdio>

#include "common/idedevice/ide_controller.h"
#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_drive.h"
#include "common/idedevice/ide_trace.h"
#include "common/idedevice/sector_buffer.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

// A data transfer cycles through the states below. A disk read goes 6, 7, 8, 9 and back to 6 for
// each sector, and a disk write goes 2, 3, 4, 5 and back to 2. State 1 is entered from 3 or 9 when
// the current memory region is used up, and returns there. States 10 and 11 end the command and
// lead back to 0.
constexpr int kSector = 512;
constexpr uint32_t kRegionMax = 65536;
constexpr int kBurst = 8;  // bytes written to memory per pass of state 9

// The values index ide_dmac_state_table, so the two must keep the same order; ide_dmac_create
// checks this.
enum State : uint32_t {
  kIdle = 0,
  kReadPrd = 1,
  kWriteSetup = 2,
  kReadFromMemory = 3,
  kWriteToDisk = 4,
  kWaitWrite = 5,
  kReadSetup = 6,
  kReadFromDisk = 7,
  kWaitRead = 8,
  kWriteToMemory = 9,
  kError = 10,
  kComplete = 11,
};

// Freezing takes effect when Loop next waits, so a handler must return after it. The wait states
// leave next_state alone and therefore run again, this time with the event that thawed the job.
void Freeze(ide_dmac* d) { job_set_frozen(d->job, 1); }

// Reads as 0 when a record on the way to the setting is missing. The setting is read again for
// each sector written.
uint32_t DmaSupport(const ide_dmac* d) {
  const MCM* mcm = d->channel->mcm;
  const GenericMachine* m = mcm ? mcm->machine : nullptr;
  return m && m->global_config ? m->global_config->ide_dma_support : 0;
}

void CountUse(ide_dmac* d) {
  MCM* mcm = d->channel->mcm;
  if (mcm && mcm->link) InstanceLink__CountRef(mcm->link);
}

// The address and size of the latest access stay in d->access, also when the access fails.
int MemRead(ide_dmac* d, uint64_t address, int size, uint8_t* bytes) {
  d->access.address = address;
  d->access.size = size;
  return IdeDMA_memRead(d->channel, address, size, bytes);
}

int MemWrite(ide_dmac* d, uint64_t address, int size, const uint8_t* bytes) {
  d->access.address = address;
  d->access.size = size;
  return IdeDMA_memWrite(d->channel, address, size, bytes);
}

// Completion callback handed to the drive. It only queues the event, so the sector is accounted
// for later, in the wait state, whether the drive calls back at once or after a delay.
void SectorDone(void* argument) { ide_dmac_event_push(static_cast<ide_dmac*>(argument), IDE_DMAC_SECTOR_DONE); }

// The operation has to be set before the start event is pushed, because the branch at the end
// picks the write path or the read path from it.
void Idle(ide_dmac* d, uint32_t event) {
  if (event != IDE_DMAC_START) {
    Freeze(d);
    return;
  }
  IdeController* c = d->channel;
  // The selected position is taken once here and used for the buffer and the disk calls until the
  // next start.
  d->position = IdeController_selected(c);
  d->buffer = d->position->buffer;
  d->end_of_table = 0;
  d->region_address = 0;
  // A region size of 0 makes the first data state fetch a PRD entry before it moves a byte.
  d->region_size = 0;
  SectorBuffer_clear(d->buffer);
  IdeController_setBsy(c);
  d->next_state = d->operation == IDE_DMAC_WRITE ? kWriteSetup : kReadSetup;
}

// Loads the next region and goes back to the data state that ran out of bytes. The sector buffer
// is left as it is, so a sector may span regions: entries of 300 and 212 bytes together fill one
// sector of 512.
void ReadPrd(ide_dmac* d, uint32_t) {
  // The entry just used up was the last one. Complete decides whether that is a normal end or a
  // table that was too short.
  if (d->end_of_table) {
    d->next_state = kComplete;
    return;
  }
  uint8_t bytes[4];
  if (MemRead(d, d->prd_pointer, 4, bytes) != 0) {
    IDE_DMA_TRACE("mem_read_memory failed, read_prd");
    d->next_state = kError;
    return;
  }
  const uint32_t word1 = guest::ld32le(bytes);
  IDE_DMA_TRACE("PRD word 1= 0x%08X", word1);
  if (MemRead(d, d->prd_pointer + 4, 4, bytes) != 0) {
    IDE_DMA_TRACE("mem_read_memory failed, read_prd 2");
    d->next_state = kError;
    return;
  }
  const uint32_t word2 = guest::ld32le(bytes);
  IDE_DMA_TRACE("PRD word 2= 0x%08X", word2);
  if (word1 & 1) WARNING(2, "ide_dmac_controller: ignoring lsb of odd DMA address in PRD word 1= 0x%08X", word1);
  d->region_address = word1 & ~1u;
  d->end_of_table = (word2 >> 31) & 1;
  if (word2 & 1) WARNING(2, "ide_dmac_controller: ignoring lsb of odd DMA length in PRD word 2= 0x%08X", word2);
  // A second word of 0x80000200 gives 512 bytes and the end of the table; 0x80000000 gives 65,536
  // bytes and the end.
  const uint32_t size = word2 & 0xFFFE;
  d->region_size = size == 0 ? kRegionMax : size;
  d->prd_pointer += 8;  // wraps in 32 bits
  d->next_state = d->operation == IDE_DMAC_READ ? kWriteToMemory : kReadFromMemory;
}

// The sector count register holds 1 to 256 while sectors remain and reaches
// 0 only after the last one.
void WriteSetup(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  if (c->sector_count == 0) {
    d->next_state = kComplete;
  } else if (!validSectorAddress(c)) {
    WARNING(2, "2: IdeController_writeSector: Invalid Sector Address");
    IDE_DMA_TRACE("invalid sector address a");
    d->next_state = kError;
  } else {
    IdeController_setDrq(c);
    d->next_state = kReadFromMemory;
  }
}

// Moves one byte per pass. Leaving next_state unchanged makes Loop call this state again until the
// buffer is full or the region is empty.
void ReadFromMemory(ide_dmac* d, uint32_t) {
  // Fullness is tested before the region size. If both run out on the same byte, the sector goes
  // to disk first, and no further PRD entry is read unless another sector needs it.
  if (SectorBuffer_isFull(d->buffer)) {
    IdeController_clearDrq(d->channel);
    d->next_state = kWriteToDisk;
    return;
  }
  if (d->region_size == 0) {
    d->next_state = kReadPrd;
    return;
  }
  uint8_t byte = 0;
  if (MemRead(d, d->region_address, 1, &byte) != 0) {
    WARNING(2, "2: ide_dmac_state_read_sector_from_memory_proc: mem_read_memory failed");
    IDE_DMA_TRACE("mem_read_memory failed a");
    d->next_state = kError;
    return;
  }
  --d->region_size;
  ++d->region_address;
  SectorBuffer_writeWord(d->buffer, byte);
}

// Drains the whole buffer into a local copy, then hands that to the drive. Running out before 512
// bytes is treated as an error, so a partial sector is never written.
void WriteToDisk(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  uint8_t scratch[kSector];
  for (uint8_t& byte : scratch) {
    if (SectorBuffer_isEmpty(d->buffer)) {
      IDE_DMA_TRACE("SecotrBuffer_empty failed");
      d->next_state = kError;
      return;
    }
    byte = SectorBuffer_readByte(d->buffer);
  }
  const int64_t sector = IdeController_getLBA(c);
  CountUse(d);
  // Set before the drive is called, so that the failure branch below can replace it with the error
  // state.
  d->next_state = kWaitWrite;
  if (DmaSupport(d) == 2) {
    // The setting's documented effect: the sector never reaches the image.
    const int number = d->position->number & 1;
    if (!c->discard_warned[number]) {
      c->discard_warned[number] = 1;
      WARNING(2, "ide_dmac: dma_support 2 discards DMA writes: drive %d's image is left unchanged",
              d->position->number);
    }
    // No drive call is made here, so the event that WaitWrite needs is pushed by hand; without it
    // the job would stay frozen.
    ide_dmac_event_push(d, IDE_DMAC_SECTOR_DONE);
    SectorBuffer_clear(d->buffer);
    return;
  }
  if (Drive_writeSector(d->position->drive, sector, scratch, SectorDone, d) < 0) {
    // No completion will come for a write that failed.
    IDE_DMA_TRACE("drive_writesector failed");
    d->next_state = kError;
  }
}

// The task file moves on only after the write has completed, so a failed write leaves it at the
// sector concerned.
void WaitWrite(ide_dmac* d, uint32_t event) {
  if (event != IDE_DMAC_SECTOR_DONE) {
    Freeze(d);
    return;
  }
  IdeController_nextSector(d->channel);
  d->next_state = kWriteSetup;
}

// Ends the command when no sectors remain. The address is checked first for each sector, since a
// transfer can start inside the disk and run past its end.
void ReadSetup(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  if (c->sector_count == 0) {
    d->next_state = kComplete;
  } else if (validSectorAddress(c)) {
    d->next_state = kReadFromDisk;
  } else {
    WARNING(2, "2: IdeController_readSector: Invalid Sector Address");
    IDE_DMA_TRACE("invalid sector address");
    d->next_state = kError;
  }
}

void ReadFromDisk(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  IDE_TRACE("readSector: head %d, high %d, low %d, sector %d, number %d", c->drive_head & 0x0F, c->cylinder_high,
            c->cylinder_low, c->sector_number, c->sector_count);
  const int64_t sector = IdeController_getLBA(c);
  IDE_TRACE("readSector: sector %d", static_cast<int>(sector));
  CountUse(d);
  uint8_t scratch[kSector] = {};
  // The completion may run inside the call; its event waits for state 8.
  d->next_state = kWaitRead;
  if (Drive_readSector(d->position->drive, sector, scratch, SectorDone, d) < 0) {
    IDE_DMA_TRACE("drive_readsector failed");
    d->next_state = kError;
    return;
  }
  // The drive fills scratch before it returns, even if its completion comes later. An event
  // already pushed from inside the call isn't looked at until this handler has returned, so the
  // buffer is full before WaitRead acts on it.
  for (uint8_t byte : scratch) SectorBuffer_writeWord(d->buffer, byte);
}

void WaitRead(ide_dmac* d, uint32_t event) {
  if (event != IDE_DMAC_SECTOR_DONE) {
    Freeze(d);
    return;
  }
  // The count drops as soon as the sector is in the buffer. During the last sector it is therefore
  // already 0 while up to 512 bytes still have to reach memory.
  IdeController_nextSector(d->channel);
  IdeController_setDrq(d->channel);
  d->next_state = kWriteToMemory;
}

void WriteToMemory(ide_dmac* d, uint32_t) {
  IDE_DMA_TRACE("write_sector_to_memory: PA=0x%016llX length=%d", static_cast<ull>(d->region_address),
                static_cast<int>(d->region_size));
  // Emptiness is tested before the region size. When the last byte of a sector also uses up the
  // region, ReadSetup runs next and can end the command without fetching another PRD entry.
  if (SectorBuffer_isEmpty(d->buffer)) {
    IdeController_clearDrq(d->channel);
    d->next_state = kReadSetup;
    return;
  }
  if (d->region_size == 0) {
    d->next_state = kReadPrd;
    return;
  }
  // A burst stops early at the end of the buffer or of the region. A region of 100 bytes takes
  // twelve bursts of 8 and one of 4, and the next pass then goes to ReadPrd.
  for (int n = 0; n < kBurst && !SectorBuffer_isEmpty(d->buffer) && d->region_size != 0; ++n) {
    const uint8_t byte = SectorBuffer_readByte(d->buffer);
    if (MemWrite(d, d->region_address, 1, &byte) != 0) {
      IDE_DMA_TRACE("mem_write_memory failed");
      d->next_state = kError;
      return;
    }
    ++d->region_address;
    --d->region_size;
  }
}

// Common end for a failed memory access, a bad sector address and a failed disk call. ERR is set
// before BSY is cleared, so the host can't see the command finished without its error.
void Error(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  IdeController_clearDrq(c);
  IdeController_setErr(c);
  IdeController_clearBsy(c);
  d->next_state = kIdle;
  d->operation = IDE_DMAC_NONE;
}

void Complete(ide_dmac* d, uint32_t) {
  IdeController* c = d->channel;
  IDE_DMA_TRACE("ide_dmac: dma complete, eot= %d, sector count= %d, region_size= %d", static_cast<int>(d->end_of_table),
                static_cast<int>(c->sector_count), static_cast<int>(d->region_size));
  d->next_state = kIdle;
  // Both tests are needed. On a read the count can be 0 while bytes of the last sector are still
  // in the buffer, and on a write the count stays above 0 until the sector is on disk.
  if (c->sector_count != 0 || !SectorBuffer_isEmpty(d->buffer)) {
    // The table ended before the sectors.
    d->operation = IDE_DMAC_NONE;
    IdeDMA_tableEndedEarly(c);
    return;
  }
  // DRQ and BSY are cleared before the interrupt is raised, so a handler that reads the status
  // finds the command finished.
  IdeController_clearDrq(c);
  IdeController_clearBsy(c);
  // The end of the command raises the interrupt whatever is left of the table.
  IdeController_setIntrq(c);
  d->operation = IDE_DMAC_NONE;
}

// Body of the job: each pass runs one state. A handler that doesn't change next_state is simply
// called again.
void Loop(void* argument) {
  auto* d = static_cast<ide_dmac*>(argument);
  for (;;) {
    job_wait_thawed(d->job);
    const uint32_t next = d->next_state;
    const uint32_t event = d->pending_event;
    // The event is taken out before the handler runs. A handler may push a new one, as the disk
    // states do when the drive completes inside the call; clearing the slot afterwards would lose
    // it and leave the wait state frozen.
    d->pending_event = IDE_DMAC_NO_EVENT;
    if (next != d->state)
      IDE_DMA_TRACE("ide_dmac state change, %s ---> %s", d->states[d->state].name, d->states[next].name);
    d->state = next;
    d->states[next].handler(d, event);
  }
}

// Bit 3 of the offset picks the channel: offset 10 is register 2 of the secondary.
IdeController* ChannelAt(IdePair* pair, uint64_t offset) { return &pair->channels[(offset >> 3) & 1]; }

}  // namespace

// Indexed by state number; the names appear in the trace of state changes.
const ide_dmac_state ide_dmac_state_table[IDE_DMAC_STATES] = {
    {"idle", kIdle, Idle},
    {"read_prd_from_memory", kReadPrd, ReadPrd},
    {"write_sector_setup", kWriteSetup, WriteSetup},
    {"read_sector_from_memory", kReadFromMemory, ReadFromMemory},
    {"write_sector_to_disk", kWriteToDisk, WriteToDisk},
    {"wait_for_write_sector_complete", kWaitWrite, WaitWrite},
    {"read_sector_setup", kReadSetup, ReadSetup},
    {"read_sector_from_disk", kReadFromDisk, ReadFromDisk},
    {"wait_for_read_sector_complete", kWaitRead, WaitRead},
    {"write_sector_to_memory", kWriteToMemory, WriteToMemory},
    {"error", kError, Error},
    {"complete", kComplete, Complete},
};

// Returns null when the setting is below 2 or there is no simulation kernel. Otherwise the job
// starts thawed in state 0, since the record is zero-filled, finds no event and freezes itself
// until the first start.
ide_dmac* ide_dmac_create(IdeController* c) {
  const GenericMachine* m = c->mcm ? c->mcm->machine : nullptr;
  if (!m || !m->global_config || m->global_config->ide_dma_support < 2) return nullptr;
  if (!m->sim) {
    WARNING(2, "IDE %s: no simulation kernel for the DMA controller", c->name);
    return nullptr;
  }
  auto* d = static_cast<ide_dmac*>(Tracked_Calloc(sizeof(ide_dmac), sizeof(ide_dmac), "ide_dmac", __FILE__, __LINE__));
  d->channel = c;
  d->access.address = 0;
  d->access.size = 0;
  IDE_DMA_TRACE("Creating ide_dmac job");
  d->job = job_new(m->sim, "ide dmac job", nullptr, Loop, d);
  job_set_frozen(d->job, 0);
  d->states = ide_dmac_state_table;
  for (uint32_t i = 0; i < IDE_DMAC_STATES; ++i)
    if (d->states[i].number != i) INTERNAL_ERROR(__FILE__, __LINE__, "ide_dmac_create: error reading state table");
  return d;
}

void ide_dmac_delete(ide_dmac* d) {
  if (!d) return;
  IDE_DMA_TRACE("Freeing ide_dmac job");
  // The job goes first because Loop works on the record.
  job_delete(d->job);
  Tracked_Free(d, __FILE__, __LINE__);
}

void ide_dmac_event_push(ide_dmac* d, uint32_t event) {
  // The slot holds one event. A second one arriving before Loop has taken the first is a fatal
  // error, and the first is kept.
  if (d->pending_event != IDE_DMAC_NO_EVENT) {
    IDE_DMA_TRACE("Push event, event = %d", static_cast<int>(event));
    FATAL_ERROR(__FILE__, __LINE__, "ide_dmac_event_push: event queue overflow");
  } else {
    d->pending_event = event;
  }
  // Thawing comes after the event is stored, so the job finds it on waking.
  job_set_frozen(d->job, 0);
}

uint64_t ide_dmac_read_register(IdePair* pair, uint64_t offset, int /*length*/) {
  const uint64_t off = offset % 16;
  IdeController* c = ChannelAt(pair, off);
  if (!c->present || !c->dmac) {
    IDE_TRACE("\tide %d does not exist", static_cast<int>((off >> 3) & 1));
    return 0;
  }
  switch (off & 7) {
    case 0: return c->dmac->command & 0x09;
    case 2: {
      // With only the master present and an interrupt pending this gives 0x80 + 0x20 + 0x04 =
      // 0xA4.
      uint64_t status = 0x80;
      if (c->drives[0].present) status |= 0x20;
      if (c->drives[1].present) status |= 0x40;
      if (c->intrq) status |= 0x04;
      if (c->dma_error) status |= 0x02;
      return status;
    }
    case 4:
    case 5:
    case 6:
    // Swapped back, so that the host reads the value it wrote.
    case 7: return __builtin_bswap32(c->dmac->prd_pointer);
    default:
      WARNING(2, "1: read from unsupported IDE DMA register 0x%016llX", static_cast<ull>(off & 7));
      return 0;
  }
}

void ide_dmac_write_register(IdePair* pair, uint64_t offset, uint64_t value, int length) {
  const uint64_t off = offset % 16;
  IdeController* c = ChannelAt(pair, off);
  if (!c->present || !c->dmac) {
    IDE_TRACE("\tide %d does not exist -- ignored", static_cast<int>((off >> 3) & 1));
    return;
  }
  ide_dmac* d = c->dmac;
  switch (off & 7) {
    case 0: {
      const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
      // With 0x01 stored, writing 0x09 flips bit 3 while Start is set and warns. The byte is
      // stored all the same.
      if ((d->command & 0x01) && ((byte ^ d->command) & 0x08))
        WARNING(2, "1: resetting Read/Write Control (bit 3) while Start bit is one");
      d->command = byte;
      return;
    }
    case 2:
      // Writing a one to bit 2 acknowledges the interrupt; a zero there leaves it pending.
      if (value & 0x04) IdeController_clearIntrq(c);
      return;
    case 4:
    case 5:
    case 6:
    case 7: ide_dmac_write_prdt_address_register(d, value, length); return;
    default:
      WARNING(2, "1: write to unsupported IDE DMA register 0x%016llX (value = 0x%016llX)", static_cast<ull>(off & 7),
              static_cast<ull>(value));
      return;
  }
}

void ide_dmac_write_prdt_address_register(ide_dmac* d, uint64_t value, int length) {
  IDE_DMA_TRACE("ide_dmac_write_prdt_address_register, address= 0x%016llX", static_cast<ull>(value));
  // A guest's misuse: warned, never a stop; the value is stored all the same.
  if (length != 4) WARNING(2, "2: writing prdt with size %d != 4", length);
  // The value arrives byte-swapped, so these two bits are bits 0 and 1 of the stored pointer. A
  // written 0x00100000 is stored as 0x00001000.
  if (value & 0x03000000)
    WARNING(2, "3: writing descriptor_table_pointer_register with unaligned value 0x%016llX", static_cast<ull>(value));
  d->prd_pointer = __builtin_bswap32(static_cast<uint32_t>(value));
}
