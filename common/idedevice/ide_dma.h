// The two DMA engines of an IDE channel, behind the bus-master window
// (BAR 4: offsets 0 to 7 the primary channel, 8 to 15 the secondary).
//
// - The bus-master engine (dma_support 0 or 1): a command, a status and a
//   descriptor-table pointer register per channel and one job per channel,
//   "ide dma job", that walks the physical region descriptor (PRD) table and
//   moves each sector's bytes between the drive position's sector buffer and
//   simulated memory, 4 cycles per 8 bytes.
// - The DMA controller (dma_support 2 or more, chosen when the drives
//   open): `ide_dmac`, a job "ide dmac job" running a table of 12 states that
//   reads sectors from the drive and writes them to memory, or gathers them
//   from memory and writes them to the drive.
//
// Both reach memory only through the channel's memory-access operations:
// guest addresses are never host pointers. The PRD table is 8-byte entries
// of two little-endian words: the region address (bit 0 ignored), and the
// size in bits 1 to 15 (0 meaning 65,536) with the end of table in bit 31.
#pragma once

#include <cstdint>

struct DriveSpecific;
struct IdeController;
struct IdePair;
struct SectorBuffer;
struct tsim_job;

// Bus-master engine.
uint64_t IdeDMA_readRegister(IdePair* pair, uint64_t offset, int length);
void IdeDMA_writeRegister(IdePair* pair, uint64_t offset, uint64_t value, int length);
void IdeDMA_writePRDTableRegister(IdeController* channel, uint64_t value, int length);
// Creates the channel's job on first use and thaws it.
void IdeController_startDmaJob(IdeController* channel);
// The body of "ide dma job".
void IdeController_dmaJob(void* channel);
// The engines' memory accesses, through the channel's operations: 0 when
// done. While one is under way the controller's own windows refuse accesses,
// so a PRD table pointing at them can't reach back into the channel.
int IdeDMA_memRead(IdeController* channel, uint64_t address, int size, uint8_t* destination);
int IdeDMA_memWrite(IdeController* channel, uint64_t address, int size, const uint8_t* value);
// A DMA command was accepted: the walk starts again at the PRD pointer.
void IdeDMA_commandStarted(IdeController* channel);

// DMA controller.
enum IdeDmacOperation : uint32_t { IDE_DMAC_NONE = 0, IDE_DMAC_READ = 1, IDE_DMAC_WRITE = 2 };
enum IdeDmacEvent : uint32_t { IDE_DMAC_NO_EVENT = 0, IDE_DMAC_START = 1, IDE_DMAC_SECTOR_DONE = 2 };
constexpr int IDE_DMAC_STATES = 12;

struct ide_dmac;
typedef void (*ide_dmac_handler)(ide_dmac* controller, uint32_t event);
struct ide_dmac_state {
  const char* name;
  uint32_t number;
  ide_dmac_handler handler;
};
extern const ide_dmac_state ide_dmac_state_table[IDE_DMAC_STATES];

// Tracking tag "ide_dmac", zero-filled.
struct ide_dmac {
  IdeController* channel;
  tsim_job* job;
  uint32_t state;
  uint32_t next_state;
  uint32_t operation;      // IdeDmacOperation
  uint32_t pending_event;  // IdeDmacEvent: a queue of one
  uint32_t end_of_table;
  uint32_t region_address;
  uint32_t region_size;
  struct {
    uint64_t address;
    int32_t size;  // 4 for PRD words, 1 for data
  } access;
  DriveSpecific* position;
  SectorBuffer* buffer;
  uint8_t command;
  uint32_t prd_pointer;
  const ide_dmac_state* states;
};

// None unless the machine's dma_support is 2 or more.
ide_dmac* ide_dmac_create(IdeController* channel);
void ide_dmac_delete(ide_dmac* controller);
void ide_dmac_event_push(ide_dmac* controller, uint32_t event);
uint64_t ide_dmac_read_register(IdePair* pair, uint64_t offset, int length);
void ide_dmac_write_register(IdePair* pair, uint64_t offset, uint64_t value, int length);
void ide_dmac_write_prdt_address_register(ide_dmac* controller, uint64_t value, int length);

// Both engines: a table exhausted before the sectors ends the command as
// "Aborted Command" (ERR, error 0x04, the interrupt).
void IdeDMA_tableEndedEarly(IdeController* channel);
