// The IDE controller's two channels ("primary", "secondary"), each an ATA
// task file with up to two drives (master, slave): the command-block and
// control-block registers, the data port through the selected drive's
// sector buffer, the status bits, the interrupt line, the sector-address
// arithmetic, and the ATA commands a write to the command register starts.
#pragma once

#include <cstdint>

struct Drive;
struct IdeController;
struct IntHandler;
struct MCM;
struct SectorBuffer;
struct ide_dmac;
struct tsim_later_call;

// Status register bits.
constexpr uint8_t IDE_SR_BSY = 0x80;
constexpr uint8_t IDE_SR_DRDY = 0x40;
constexpr uint8_t IDE_SR_DWF = 0x20;
constexpr uint8_t IDE_SR_DSC = 0x10;
constexpr uint8_t IDE_SR_DRQ = 0x08;
constexpr uint8_t IDE_SR_CORR = 0x04;
constexpr uint8_t IDE_SR_IDX = 0x02;
constexpr uint8_t IDE_SR_ERR = 0x01;

// The interrupt source both channels raise.
constexpr int32_t IDE_INTRQ_SOURCE = 29;

// Transfer modes.
enum IdeTransferMode : int32_t {
  IDE_IDLE = 0,
  IDE_READ = 1,
  IDE_WRITE = 2,
  IDE_READ_DMA = 3,
  IDE_WRITE_DMA = 4,
};

// Command results; the error register takes 0x00, 0x04 or 0xFF.
enum IdeResult : int {
  IDE_NO_ERROR = 0,
  IDE_ABORTED = 1,
  IDE_INTERNAL = 2,
};

typedef void (*IdeContinuation)(IdeController* channel);

// One drive position.
struct DriveSpecific {
  int32_t present;
  int32_t number;  // 2 x channel, plus 1 for the slave
  Drive* drive;
  SectorBuffer* buffer;  // 512 bytes
  IdeContinuation empty;  // a data-port read emptied the buffer
  IdeContinuation full;   // a data-port write or a DMA transfer filled it
  uint8_t saved_status;   // while the other position is selected
};

// A DMA memory access: 0 when done, non-zero when it failed.
typedef int (*IdeMemReadFn)(void* context, uint64_t address, int size, uint8_t* destination);
typedef int (*IdeMemWriteFn)(void* context, uint64_t address, int size, const uint8_t* value);
struct IdeMemoryAccess {
  void* context;
  IdeMemReadFn read;
  IdeMemWriteFn write;
};

struct tsim_job;
struct IdeController {
  int32_t present;
  const char* name;
  MCM* mcm;
  ide_dmac* dmac;  // none unless dma_support was 2 or more at opening
  int32_t mode;    // IdeTransferMode
  int32_t intrq;   // the device's interrupt request
  int32_t interrupts_enabled;  // not nIEN
  uint8_t status;
  uint8_t error;
  uint8_t features;
  uint16_t sector_count;  // 1 to 256
  uint8_t sector_number;
  uint8_t cylinder_low;
  uint8_t cylinder_high;
  uint8_t drive_head;
  DriveSpecific drives[2];
  // Bus-master state.
  int32_t dma_error;
  uint8_t bm_command;
  uint32_t prd_pointer;
  uint64_t region_address;
  uint64_t region_size;
  int32_t end_of_table;
  tsim_job* dma_job;
  int32_t dma_halted;  // the host stopped the job: sector starts leave it stopped
  IntHandler* handler;  // "ide_ctlr"
  int32_t line;         // 1 while the handler's line is raised
  IdeMemoryAccess memory;
  int32_t discard_warned[2];  // dma_support 2: a discarded write was reported
};

// Tracking tag "IdePair": one per MCM.
struct IdePair {
  MCM* mcm;
  int32_t drives_initialised;
  int32_t dma_access;  // a DMA engine's memory access is under way
  IdeController channels[2];
};

// Names of the transfer modes and results for the debug lines.
const char* IdeController_modeName(int mode);
const char* IdeController_resultName(int result);
// The status bits as text (" BUSY DRIVE-READY..."), in one static buffer.
const char* IdeController_statusText(uint8_t status);

void IdeController_init(MCM* mcm, IdePair* pair, int index);
void IdeController_reset(IdeController* channel);
DriveSpecific* IdeController_selected(IdeController* channel);

// Command block, offsets 0 to 7 (offset modulo 16; 8 to 15 warn).
uint64_t IdeController_readCommandBlock(IdeController* channel, uint64_t offset);
void IdeController_writeCommandBlock(IdeController* channel, uint64_t offset, uint64_t value);
// Control block: 2 or 6 alternate status / device control, 3 or 7 drive address.
uint64_t IdeController_readControlBlock(IdeController* channel, uint64_t offset);
void IdeController_writeControlBlock(IdeController* channel, uint64_t offset, uint64_t value);

uint16_t IdeController_readData(IdeController* channel);
void IdeController_writeData(IdeController* channel, uint16_t value);
uint8_t IdeController_readStatus(IdeController* channel);
uint8_t IdeController_readAlternateStatus(IdeController* channel);
void IdeController_writeDriveHead(IdeController* channel, uint8_t value);
void IdeController_writeDeviceControl(IdeController* channel, uint8_t value);
uint8_t IdeController_readDriveAddress(IdeController* channel);

void IdeController_setBsy(IdeController* channel);
void IdeController_clearBsy(IdeController* channel);
void IdeController_clearBsyAndIntrq(IdeController* channel);
void IdeController_setDrq(IdeController* channel);
void IdeController_setDrqAndFinish(IdeController* channel);
void IdeController_clearDrq(IdeController* channel);
void IdeController_setErr(IdeController* channel);
void IdeController_clearErr(IdeController* channel);
void IdeController_setIntrq(IdeController* channel);
void IdeController_clearIntrq(IdeController* channel);

// The current sector of the task file (64-bit, never wrapped).
int64_t IdeController_getLBA(IdeController* channel);
int validSectorAddress(IdeController* channel);
void IdeController_nextSector(IdeController* channel);

// Commands.
void IdeController_writeCommand(IdeController* channel, uint16_t code);
int IdeController_executeCommand(IdeController* channel, uint16_t code);
int IdeController_readSector(IdeController* channel, int mode);
int IdeController_writeSector(IdeController* channel, int mode);
int IdeController_readVerifySector(IdeController* channel);
int IdeController_seekSector(IdeController* channel);
int IdeController_identify(IdeController* channel);
// The 512 bytes of the IDENTIFY block as the buffer takes them.
void IdeController_identifyBlock(IdeController* channel, uint8_t block[512]);

// The bus-master DMA job of the channel: stopped when the interrupt is
// raised and when a transfer ends (common/idedevice/ide_busmaster.cpp).
void IdeController_stopDmaJob(IdeController* channel);
