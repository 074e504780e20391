/*
 * Models an ATA disk channel: guest accesses to the command and control blocks change the
 * registers, start commands and move sector data through the selected drive's buffer. A command
 * sets BSY, and longer work ends in a callback from the drive or the later queue, which updates
 * the status bits and raises INTRQ. Multi-sector reads and writes loop through the buffer's empty
 * and full hooks, with nextSector advancing the address registers between disk accesses. The two
 * drives share one register set, so the status byte is saved and restored when the selection
 * changes.
 */
#include "common/idedevice/ide_controller.h"

#include <cstdio>
#include <cstring>

#include "common/idedevice/ide_dma.h"
#include "common/idedevice/ide_drive.h"
#include "common/idedevice/ide_pci.h"
#include "common/idedevice/ide_trace.h"
#include "common/idedevice/sector_buffer.h"
#include "common/intcontrol/inthandler.h"
#include "common/machines/record/machine_record.h"
#include "common/processor/config/instance_link.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/config/param_paths.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

namespace {

using ull = unsigned long long;

// Bytes in one sector and in the IDENTIFY block. The scratch arrays have this size and are copied
// to or from the sector buffer one byte at a time.
constexpr int kSector = 512;

// Follows mcm, machine and global config, and gives 0 when a link of that chain is null.
// identifyBlock uses the result to choose the capability words; the DMA commands themselves do not
// consult it.
uint32_t DmaSupport(const IdeController* c) {
  const GenericMachine* m = c->mcm ? c->mcm->machine : nullptr;
  return m && m->global_config ? m->global_config->ide_dma_support : 0;
}

// Called just before a read, write, verify or seek is handed to the drive. A channel without an
// mcm or a link skips the count.
void CountUse(IdeController* c) {
  if (c->mcm && c->mcm->link) InstanceLink__CountRef(c->mcm->link);
}

int SelectedNumber(IdeController* c) { return IdeController_selected(c)->number; }

bool Lba(const IdeController* c) { return (c->drive_head & 0x40) != 0; }
uint32_t Cylinder(const IdeController* c) { return static_cast<uint32_t>(c->cylinder_high) << 8 | c->cylinder_low; }

// The handler's line follows the device's request while nIEN is clear.
void DriveLine(IdeController* c) {
  const int want = c->intrq && c->interrupts_enabled;
  if (want && !c->line) {
    c->line = 1;
    IntHandler__Raise(c->handler, IDE_INTRQ_SOURCE, "IDE_SetIRQ");
  } else if (!want && c->line) {
    c->line = 0;
    IntHandler__Lower(c->handler, IDE_INTRQ_SOURCE, "IDE_ClearIRQ");
  }
}

// Busy rule of the command block: a warning naming the register.
bool BusyRead(IdeController* c, const char* who) {
  // On true the register readers return the status byte in place of the value that was asked for.
  if (!(c->status & IDE_SR_BSY)) return false;
  WARNING(2, "%s: Attempt to read from command block register while IDE_SR_BSY=1.", who);
  return true;
}

// On true the caller drops the write, so the register or buffer keeps what it had while a command
// is under way.
bool BusyWrite(IdeController* c, const char* who) {
  if (!(c->status & IDE_SR_BSY)) return false;
  WARNING(2, "%s: Attempt to write to command block register while IDE_SR_BSY=1.", who);
  return true;
}

// Completions handed to the drive and to the later queue.
void ReadDone(IdeController* c);
void ReadNext(IdeController* c);
void WriteBufferToDisk(IdeController* c);
void WritePart3(IdeController* c);
void VerifyNext(IdeController* c);

// The drive and the later queue carry a plain void pointer, so these adapters cast it back to the
// channel that was passed along with the callback.
void ReadDoneCb(void* a) { ReadDone(static_cast<IdeController*>(a)); }
void WritePart3Cb(void* a) { WritePart3(static_cast<IdeController*>(a)); }
void VerifyNextCb(void* a) { VerifyNext(static_cast<IdeController*>(a)); }
void FinishCb(void* a) { IdeController_clearBsyAndIntrq(static_cast<IdeController*>(a)); }
void DrqFinishCb(void* a) { IdeController_setDrqAndFinish(static_cast<IdeController*>(a)); }

// EXECUTE DEVICE DIAGNOSTIC ends in the reset state: "device 0 passed".
void DiagnosticDoneCb(void* a) {
  auto* c = static_cast<IdeController*>(a);
  // executeCommand stored 0x00 when it accepted the command, so the diagnostic code has to be
  // written here, after the delay.
  c->error = 0x01;
  // The status is built anew, which also drops DRQ and ERR. BSY is put in so that the usual ending
  // below can take it away, leaving DRDY and DSC for a present drive and 0 otherwise.
  c->status = static_cast<uint8_t>(c->present ? (IDE_SR_DRDY | IDE_SR_DSC | IDE_SR_BSY) : IDE_SR_BSY);
  IdeController_clearBsyAndIntrq(c);
}

// Runs when the drive has finished one sector. The empty hook is set before the DMA job or the
// interrupt, because the buffer may be drained from then on and the last byte must lead to
// ReadNext. A DMA read keeps BSY set and raises no interrupt here.
void ReadDone(IdeController* c) {
  IdeController_setDrq(c);
  IdeController_selected(c)->empty = ReadNext;
  if (c->mode == IDE_READ_DMA)
    IdeController_startDmaJob(c);
  else
    IdeController_clearBsyAndIntrq(c);
}

// Empty hook of a sector read. It detaches itself, steps the address and either reads the next
// sector or ends the command. With a count of 3 it runs three times, the count going to 2, 1 and
// 0, and the third pass takes the ending branch.
void ReadNext(IdeController* c) {
  IdeController_clearDrq(c);
  IdeController_selected(c)->empty = nullptr;
  IdeController_nextSector(c);
  if (c->sector_count != 0) {
    IdeController_setBsy(c);
    IdeController_readSector(c, c->mode);
  } else {
    // Taken before the mode goes idle, because the choice of ending below still depends on it.
    const bool dma = c->mode == IDE_READ_DMA;
    c->mode = IDE_IDLE;
    IdeController_stopDmaJob(c);
    // The end of a DMA read raises the interrupt whatever is left of the
    // PRD table; a programmed read raised one per sector already.
    if (dma)
      IdeController_clearBsyAndIntrq(c);
    else
      IdeController_clearBsy(c);
  }
}

// Full hook of a sector write. DRQ falls and BSY rises before the disk access, so writes to the
// data port are refused until WritePart3 has run.
void WriteBufferToDisk(IdeController* c) {
  IdeController_clearDrq(c);
  IdeController_setBsy(c);
  DriveSpecific* d = IdeController_selected(c);
  uint8_t scratch[kSector];
  // Draining the buffer leaves the sector in an array on this stack frame, so Drive_writeSector
  // has to take the bytes before it returns.
  for (uint8_t& byte : scratch) byte = SectorBuffer_readByte(d->buffer);
  int64_t sector = IdeController_getLBA(c);
  CountUse(c);
  Drive_writeSector(d->drive, sector, scratch, WritePart3Cb, c);
}

// Completion of one written sector. A programmed write interrupts for the sector, while a DMA
// write just drops BSY and leaves its interrupt to the end. If sectors remain, writeSector
// attaches the full hook again and asks for more data.
void WritePart3(IdeController* c) {
  IDE_TRACE("writePart3: controller state = %s", IdeController_modeName(c->mode));
  IdeController_selected(c)->full = nullptr;
  if (c->mode == IDE_WRITE_DMA)
    IdeController_clearBsy(c);
  else
    IdeController_clearBsyAndIntrq(c);
  IdeController_nextSector(c);
  if (c->sector_count == 0) {
    // For a DMA write this raises the command's one interrupt. For a programmed write the request
    // from above is still pending, and setIntrq ignores the second one.
    IdeController_clearBsyAndIntrq(c);
    c->mode = IDE_IDLE;
    IdeController_stopDmaJob(c);
  } else {
    IdeController_setBsy(c);
    IdeController_writeSector(c, c->mode);
  }
}

// Completion of one verified sector. BSY has been set since executeCommand and stays set between
// sectors, so a verify of several sectors gives a single interrupt at its end.
void VerifyNext(IdeController* c) {
  IdeController_nextSector(c);
  if (c->sector_count != 0)
    IdeController_readVerifySector(c);
  else
    IdeController_clearBsyAndIntrq(c);
}

// The debug name of a command code; RECALIBRATE and SEEK carry their n.
const char* CommandName(uint16_t code) {
  // The numbered names share this buffer, so a returned pointer holds its text until the next
  // numbered code is looked up. Code 0x13 gives "RECALIBRATE3" and 0x7F gives "SEEK15".
  static char numbered[24];
  if (code >= 0x10 && code <= 0x1F) {
    std::snprintf(numbered, sizeof numbered, "RECALIBRATE%d", code - 0x10);
    return numbered;
  }
  if (code >= 0x70 && code <= 0x7F) {
    std::snprintf(numbered, sizeof numbered, "SEEK%d", code - 0x70);
    return numbered;
  }
  switch (code) {
    case 0x00: return "NOP";
    case 0x20: return "READSECRETRY";
    case 0x21: return "READSECNORETRY";
    case 0x22: return "READLONGRETRY";
    case 0x23: return "READLONGNORETRY";
    case 0x30: return "WRITESECRETRY";
    case 0x31: return "WRITESECNORETRY";
    case 0x32: return "WRITELONGRETRY";
    case 0x33: return "WRITELONGNORETRY";
    case 0x3C: return "WRITEVRFY";
    case 0x40: return "READVRFYSECRETRY";
    case 0x41: return "READVRFYSECNORETRY";
    case 0x50: return "FORMATTRACK";
    case 0x90: return "EXECDRIVEDIAG";
    case 0x91: return "INITDRVPARAMS";
    case 0xC4: return "READMULTI";
    case 0xC5: return "WRITEMULTI";
    case 0xC6: return "SETMULTIMODE";
    case 0xC7: return "READDMAQUEUED";
    case 0xC8: return "READDMA";
    case 0xCA: return "WRITEDMA";
    case 0xCC: return "WRITEDMAQUEUED";
    case 0xDB: return "ACKMEDIACHANGE";
    case 0xDC: return "POSTBOOT";
    case 0xDD: return "PREBOOT";
    case 0xDE: return "DOORLOCK";
    case 0xDF: return "DOORUNLOCK";
    case 0xE4: return "READBUFF";
    case 0xE8: return "WRITEBUFF";
    case 0xE9: return "WRITESAME";
    case 0xEC: return "IDDRIVE";
    case 0xEF: return "SETFEATURES";
    case 0x94E0: return "STANDBYIMM";
    case 0x95E1: return "IDLEIMM";
    case 0x96E2: return "STANDBY";
    case 0x97E3: return "IDLE";
    case 0x98E5: return "CHKPOWERMODE";
    case 0x99E6: return "SLEEP";
    default: return "unknown command";
  }
}

// The warning of a code that is not supported, or none.
const char* Unsupported(uint16_t code) {
  // A non-null text makes executeCommand warn and leave its result at aborted. Some other codes,
  // such as 0xEF, also warn there but finish without an error, so they must not be listed here.
  switch (code) {
    case 0x22: return "Ide Command: Read long (w/retry) command not supported.";
    case 0x23: return "Ide Command: Read long (w/o retry) command not supported.";
    case 0x32: return "Ide Command: Write long (w/retry) command not supported.";
    case 0x33: return "Ide Command: Write long (w/o retry) command not supported.";
    case 0xC4: return "Ide Command: Read multiple command not supported.";
    case 0xC5: return "Ide Command: Write multiple command not supported.";
    case 0xC6: return "Ide Command: Set multiple mode command not supported.";
    case 0xC7: return "Ide Command: Read IDET_DMA (queued) command not supported.";
    case 0xCC: return "Ide Command: Write IDET_DMA (queued) command not supported.";
    case 0xDB: return "Ide Command: Acknowledge media chge command not supported.";
    case 0xDC: return "Ide Command: Boot - post-boot command not supported.";
    case 0xDD: return "Ide Command: Boot - pre-boot command not supported.";
    case 0xDE: return "Ide Command: Door lock command not supported.";
    case 0xDF: return "Ide Command: Door unlock command not supported.";
    case 0xE9: return "Ide Command: Write same command not supported.";
    case 0x94E0: return "Ide Command: Standby immediate command not supported.";
    case 0x95E1: return "Ide Command: Idle immediate command not supported.";
    case 0x96E2: return "Ide Command: Standby command not supported.";
    case 0x97E3: return "Ide Command: Idle command not supported.";
    case 0x98E5: return "Ide Command: Check power mode command not supported.";
    case 0x99E6: return "Ide Command: Sleep command not supported.";
    default: return nullptr;
  }
}

// Maps a command result to the error register. 0x04 is the ATA aborted-command bit, and a result
// other than the two named ones gives 0xFF.
uint8_t ResultError(int result) {
  switch (result) {
    case IDE_NO_ERROR: return 0x00;
    case IDE_ABORTED: return 0x04;
    default: return 0xFF;
  }
}

// IDENTIFY words: numbers low byte first (as little-endian ATA words),
// text two characters a word, the first in the high byte.
void PutWord(uint8_t* block, int word, uint32_t value) {
  // Bits above the low 16 are dropped, so a 32-bit count takes two calls, the second with the
  // value shifted right by 16.
  block[2 * word] = static_cast<uint8_t>(value & 0xFF);
  block[2 * word + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Text longer than the field is cut and shorter text is padded with spaces, without a terminating
// zero. "TALIDE" at word 7 starts with 'T' and 'A', which make 0x5441 and are stored as the bytes
// 0x41, 0x54, so the characters of a pair lie swapped in the block.
void PutText(uint8_t* block, int first_word, int words, const char* text) {
  size_t length = std::strlen(text);
  for (int k = 0; k < 2 * words; k += 2) {
    uint8_t c0 = static_cast<uint8_t>(static_cast<size_t>(k) < length ? text[k] : ' ');
    uint8_t c1 = static_cast<uint8_t>(static_cast<size_t>(k) + 1 < length ? text[k + 1] : ' ');
    PutWord(block, first_word + k / 2, static_cast<uint32_t>(c0) << 8 | c1);
  }
}

}  // namespace

const char* IdeController_modeName(int mode) {
  switch (mode) {
    case IDE_IDLE: return "IDLE";
    case IDE_READ: return "READ";
    case IDE_WRITE: return "WRITE";
    case IDE_READ_DMA: return "READ_DMA";
    case IDE_WRITE_DMA: return "WRITE_DMA";
    default: return "?";
  }
}

const char* IdeController_resultName(int result) {
  switch (result) {
    case IDE_NO_ERROR: return "No Error";
    case IDE_ABORTED: return "Aborted Command";
    default: return "Internal Error";
  }
}

// Builds the names from bit 7 down to bit 0, each with a leading space: 0x50 gives " DRIVE-READY
// DRIVE-SEEK-COMPLETE". The eight names together take 95 characters, which fits the buffer. The
// buffer is static, so the next call overwrites the text.
const char* IdeController_statusText(uint8_t status) {
  static const char* const kNames[8] = {" BUSY", " DRIVE-READY", " DRIVE-WRITE-FAULT", " DRIVE-SEEK-COMPLETE",
                                        " DATA-REQUEST", " CORRECTED-DATA", " INDEX", " ERROR"};
  static char text[128];
  text[0] = '\0';
  for (int bit = 7; bit >= 0; --bit)
    if (status & (1u << bit)) std::strcat(text, kNames[7 - bit]);
  return text;
}

// Bit 4 of the drive/head register picks the drive: 0xA0 gives drives[0] and 0xB0 gives drives[1].
// The answer changes as soon as drive_head is written, so code that needs the old drive must ask
// first.
DriveSpecific* IdeController_selected(IdeController* channel) {
  return &channel->drives[(channel->drive_head >> 4) & 1];
}

// Sets up one channel of the pair. The memset wipes the whole structure, so whatever is attached
// to the channel or its drives must be attached afterwards. No drive counts as present yet, and
// the reset therefore leaves the status at 0.
void IdeController_init(MCM* /*mcm*/, IdePair* pair, int index) {
  IdeController* c = &pair->channels[index];
  std::memset(c, 0, sizeof *c);
  c->mcm = pair->mcm;
  c->mode = IDE_IDLE;
  c->interrupts_enabled = 1;
  c->intrq = 0;
  // Needed before the reset below, which prints the name in its trace.
  c->name = index == 0 ? "primary" : "secondary";
  c->present = 0;
  c->handler = IntHandler__New("ide_ctlr");
  c->memory = {c, IdeController_memRead, IdeController_memWrite};
  IdeController_reset(c);
  // Drives are numbered across the pair: 0 and 1 on the primary channel, 2 and 3 on the secondary.
  c->drives[0].number = 2 * index;
  c->drives[1].number = 2 * index + 1;
}

// Loads the register values an ATA disk shows after a reset, with sector count and number 1,
// cylinder 0 and error 0x01, and selects drive 0. The interrupt enable is left alone;
// writeDeviceControl sets it after calling this.
void IdeController_reset(IdeController* c) {
  IDE_TRACE("IdeController_reset: IDE %s controller is being reset", c->name);
  c->cylinder_low = c->cylinder_high = 0;
  c->drive_head = 0;
  c->error = 0x01;
  c->sector_number = 1;
  c->sector_count = 1;
  c->status = static_cast<uint8_t>(c->present ? (IDE_SR_DRDY | IDE_SR_DSC) : 0);
  IdeController_clearIntrq(c);
}

// ---------------------------------------------------------------------------
// Status bits and the interrupt line.

void IdeController_setBsy(IdeController* c) {
  c->status |= IDE_SR_BSY;
  IDE_TRACE("IdeController_setBsy(%d): IDE_SR_BSY set", SelectedNumber(c));
}

void IdeController_clearBsy(IdeController* c) {
  c->status &= static_cast<uint8_t>(~IDE_SR_BSY);
  IDE_TRACE("IdeController_clearBsy(%d): IDE_SR_BSY cleared", SelectedNumber(c));
}

// Common ending of a command. BSY falls before the interrupt is raised, so a guest that answers
// the interrupt finds the registers readable.
void IdeController_clearBsyAndIntrq(IdeController* c) {
  IdeController_clearBsy(c);
  IdeController_setIntrq(c);
}

void IdeController_setDrq(IdeController* c) {
  c->status |= IDE_SR_DRQ;
  IDE_TRACE("IdeController_setDrq(%d): IDE_SR_DRQ set", SelectedNumber(c));
}

// DRQ is set while BSY still covers it, so the guest does not see an idle drive without data
// between the two steps.
void IdeController_setDrqAndFinish(IdeController* c) {
  IdeController_setDrq(c);
  IdeController_clearBsyAndIntrq(c);
}

void IdeController_clearDrq(IdeController* c) {
  c->status &= static_cast<uint8_t>(~IDE_SR_DRQ);
  IDE_TRACE("IdeController_clearDrq(%d): IDE_SR_DRQ cleared", SelectedNumber(c));
}

void IdeController_setErr(IdeController* c) {
  c->status |= IDE_SR_ERR;
  IDE_TRACE("IdeController_setErr(%d): IDE_SR_ERR set", SelectedNumber(c));
}

void IdeController_clearErr(IdeController* c) {
  c->status &= static_cast<uint8_t>(~IDE_SR_ERR);
  IDE_TRACE("IdeController_clearErr(%d): IDE_SR_ERR cleared", SelectedNumber(c));
}

// Records the device's request and lets DriveLine decide whether it reaches the handler. With
// interrupts disabled, intrq still becomes 1 and waits.
void IdeController_setIntrq(IdeController* c) {
  IDE_TRACE("IdeController_setIntrq(): INTRQ set.");
  // A request the guest has not yet acknowledged absorbs this one, and the DMA job is not stopped
  // again either.
  if (c->intrq) {
    IDE_TRACE("IDE:setIntrq: INTRQ is already set HIGH. Call ignored.");
    return;
  }
  IDE_TRACE("Raising Interrupt");
  c->intrq = 1;
  DriveLine(c);
  // Runs for each newly raised request, including those of commands that started no DMA job. The
  // end of a DMA read gets here just after ReadNext has made the same call.
  IdeController_stopDmaJob(c);
}

void IdeController_clearIntrq(IdeController* c) {
  IDE_TRACE("IdeController_clearIntrq(): INTRQ cleared.");
  // With no request pending there is nothing to lower, which lets reset and each status read call
  // this freely.
  if (!c->intrq) return;
  IDE_TRACE("lower_ExternalInterrupt");
  c->intrq = 0;
  DriveLine(c);
}

// ---------------------------------------------------------------------------
// Registers.

uint16_t IdeController_readData(IdeController* c) {
  DriveSpecific* d = IdeController_selected(c);
  if (!d->present) return 0;
  if (BusyRead(c, "IdeController_readData")) return c->status;
  uint16_t first = SectorBuffer_guestRead(d->buffer);
  uint16_t second = SectorBuffer_guestRead(d->buffer);
  // The byte that leaves the buffer first becomes the high half: 0x12 followed by 0x34 gives
  // 0x1234.
  uint16_t word = static_cast<uint16_t>(first << 8 | second);
  IDE_TRACE("IdeController_readData: Read of Data Port returning 0x%04X", word);
  // The word is already assembled, since the hook may clear and refill the buffer. ReadNext is the
  // hook during a sector read; IDENTIFY has none, so its last word just ends the data request.
  if (SectorBuffer_isEmpty(d->buffer)) {
    if (d->empty)
      d->empty(c);
    else
      IdeController_clearDrq(c);
  }
  return word;
}

// The high byte goes into the buffer first, mirroring readData, so a sector written and read back
// keeps its byte order. The word that fills the buffer runs the full hook, which starts the disk
// write from inside this call.
void IdeController_writeData(IdeController* c, uint16_t value) {
  DriveSpecific* d = IdeController_selected(c);
  if (!d->present) return;
  if (BusyWrite(c, "IdeController_writeData")) return;
  IDE_TRACE("IdeController_writeData: Write to Data Port with 0x%04X", value);
  SectorBuffer_guestWrite(d->buffer, static_cast<uint8_t>(value >> 8));
  SectorBuffer_guestWrite(d->buffer, static_cast<uint8_t>(value & 0xFF));
  if (SectorBuffer_isFull(d->buffer) && d->full) d->full(c);
}

// Reading this register acknowledges the interrupt, unlike the alternate status. While BSY is set
// it warns but still returns the real status and clears the request.
uint8_t IdeController_readStatus(IdeController* c) {
  if (c->status & IDE_SR_BSY)
    WARNING(2, "IdeController_readStatus: Attempt to read from command block register while IDE_SR_BSY=1.");
  uint8_t value = c->status;
  IDE_TRACE("IdeController_readStatus(%s): Read of Status Port returning 0x%02X (%s)", c->name, value,
            IdeController_statusText(value));
  IdeController_clearIntrq(c);
  return value;
}

// Leaves a pending interrupt untouched, so a guest can poll here without losing it.
uint8_t IdeController_readAlternateStatus(IdeController* c) {
  IDE_TRACE("IdeController_readAlternateStatus(%s): Read of Alternate Status Port returning 0x%02X (%s)", c->name,
            c->status, IdeController_statusText(c->status));
  return c->status;
}

void IdeController_writeDriveHead(IdeController* c, uint8_t value) {
  if (BusyWrite(c, "IdeController_writeDriveHead")) return;
  if ((value ^ c->drive_head) & 0x10) {
    const int next = (value >> 4) & 1;
    IDE_TRACE("=== Switch to drive %d", next);
    // Must come before drive_head changes, because the selected drive is derived from it and the
    // status belongs to the drive being left.
    IdeController_selected(c)->saved_status = c->status;
    // An absent drive shows status 0, with neither BSY nor DRDY set.
    c->status = c->drives[next].present ? c->drives[next].saved_status : 0;
  }
  c->drive_head = value;
  IDE_TRACE("IdeController_writeDriveHead: Write to Drive Head Port with 0x%02X", value);
}

void IdeController_writeDeviceControl(IdeController* c, uint8_t value) {
  IDE_TRACE("IdeController_writeDeviceControl: Write to Device Control Port with 0x%02X", value);
  // Bit 2 is the ATA software reset and bit 1 is nIEN, which disables interrupts when set. One
  // write may carry both.
  if (value & 0x04) IdeController_reset(c);
  if (value & 0x02) {
    c->interrupts_enabled = 0;
    IDE_TRACE("IdeController_disableIntrq: interrupts disabled for IDE %s", c->name);
  } else {
    c->interrupts_enabled = 1;
    IDE_TRACE("IdeController_enableIntrq: interrupts enabled for IDE %s", c->name);
  }
  // Applies the new enable to a request that may already be pending. Writing 0x02 lowers the line
  // but keeps intrq, and a later 0x00 raises the line again.
  DriveLine(c);
}

uint8_t IdeController_readDriveAddress(IdeController* c) {
  // The head number goes to bits 2 to 5 and the drive number to bit 0. A drive_head of 0xB5 gives
  // 0x14 for head 5 and 0x01 for drive 1, together 0x15.
  uint8_t value = static_cast<uint8_t>(((c->drive_head << 2) & 0x3C) | ((c->drive_head >> 4) & 1));
  IDE_TRACE("IdeController_readDriveAddress: Read of Drive Address Port returning 0x%02X", value);
  return value;
}

uint64_t IdeController_readCommandBlock(IdeController* c, uint64_t offset) {
  // Registers repeat every 16 bytes; offsets 8 to 15 within that window are unsupported and read
  // as 0 with a warning.
  const uint64_t off = offset % 16;
  uint8_t value = 0;
  switch (off) {
    case 0: return IdeController_readData(c);
    case 1:
      if (BusyRead(c, "IdeController_readError")) return c->status;
      value = c->error;
      IDE_TRACE("IdeController_readError: Read of Error Port returning 0x%02X", value);
      return value;
    case 2:
      if (BusyRead(c, "IdeController_readSectorCount")) return c->status;
      IDE_TRACE("IdeController_readSectorCount: Read of Sector Count Port returning 0x%02X", c->sector_count);
      // A count of 256 reads back as 0, the same value the guest wrote to ask for it.
      return c->sector_count & 0xFF;
    case 3:
      if (BusyRead(c, "IdeController_readSectorNumber")) return c->status;
      value = c->sector_number;
      IDE_TRACE("IdeController_readSectorNumber: Read of Sector Number Port returning 0x%02X", value);
      return value;
    case 4:
      if (BusyRead(c, "IdeController_readCylinderLow")) return c->status;
      value = c->cylinder_low;
      IDE_TRACE("IdeController_readCylinderLow: Read of Cylinder Low Port returning 0x%02X", value);
      return value;
    case 5:
      if (BusyRead(c, "IdeController_readCylinderHigh")) return c->status;
      value = c->cylinder_high;
      IDE_TRACE("IdeController_readCylinderHigh: Read of Cylinder High Port returning 0x%02X", value);
      return value;
    case 6:
      if (BusyRead(c, "IdeController_readDriveHead")) return c->status;
      value = c->drive_head;
      IDE_TRACE("IdeController_readDriveHead: Read of Drive Head Port returning 0x%02X", value);
      return value;
    case 7: return IdeController_readStatus(c);
    default:
      WARNING(2, "read from unsupported IDE register 0x%016llX", static_cast<ull>(off));
      return 0;
  }
}

void IdeController_writeCommandBlock(IdeController* c, uint64_t offset, uint64_t value) {
  const uint64_t off = offset % 16;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  switch (off) {
    case 0: IdeController_writeData(c, static_cast<uint16_t>(value & 0xFFFF)); return;
    case 1:
      if (BusyWrite(c, "IdeController_writeFeatures")) return;
      c->features = byte;
      IDE_TRACE("IdeController_writeFeatures: Write to Features Port with 0x%02X", byte);
      return;
    case 2:
      if (BusyWrite(c, "IdeController_writeSectorCount")) return;
      // In ATA a count of 0 asks for 256 sectors, which is why the field must be wider than a
      // byte.
      c->sector_count = byte == 0 ? 256 : byte;
      IDE_TRACE("IdeController_writeSectorCount: Write to Sector Count Port with 0x%02X", byte);
      return;
    case 3:
      if (BusyWrite(c, "IdeController_writeSectorNumber")) return;
      c->sector_number = byte;
      IDE_TRACE("IdeController_writeSectorNumber: Write to Sector Number Port with 0x%02X", byte);
      return;
    case 4:
      if (BusyWrite(c, "IdeController_writeCylinderLow")) return;
      c->cylinder_low = byte;
      IDE_TRACE("IdeController_writeCylinderLow: Write to Cylinder Low Port with 0x%02X", byte);
      return;
    case 5:
      if (BusyWrite(c, "IdeController_writeCylinderHigh")) return;
      c->cylinder_high = byte;
      IDE_TRACE("IdeController_writeCylinderHigh: Write to Cylinder High Port with 0x%02X", byte);
      return;
    case 6: IdeController_writeDriveHead(c, byte); return;
    // The command keeps 16 bits where the byte registers keep 8, because the command tables also
    // hold codes such as 0x94E0.
    case 7: IdeController_writeCommand(c, static_cast<uint16_t>(value & 0xFFFF)); return;
    default:
      WARNING(2, "write to unsupported IDE register 0x%016llX (value = 0x%016llX)", static_cast<ull>(off),
              static_cast<ull>(value));
      return;
  }
}

uint64_t IdeController_readControlBlock(IdeController* c, uint64_t offset) {
  const uint64_t off = offset % 16;
  // Offsets 2 and 6 reach the same register, as do 3 and 7.
  if (off == 2 || off == 6) return IdeController_readAlternateStatus(c);
  if (off == 3 || off == 7) return IdeController_readDriveAddress(c);
  WARNING(2, "read from unsupported IDE control 0x%016llX", static_cast<ull>(off));
  return 0;
}

void IdeController_writeControlBlock(IdeController* c, uint64_t offset, uint64_t value) {
  const uint64_t off = offset % 16;
  if (off == 2 || off == 6) {
    IdeController_writeDeviceControl(c, static_cast<uint8_t>(value & 0xFF));
    return;
  }
  WARNING(2, "write to unsupported IDE control 0x%016llX (value = 0x%016llX)", static_cast<ull>(off),
          static_cast<ull>(value));
}

// ---------------------------------------------------------------------------
// Sector addresses.

int64_t IdeController_getLBA(IdeController* c) {
  // Bit 6 of drive_head chooses the form of the address. In LBA form the registers hold 28 bits:
  // the sector number is the lowest byte, then cylinder low and high, and the head nibble is the
  // top.
  if (Lba(c))
    return static_cast<int64_t>(c->sector_number) | static_cast<int64_t>(c->cylinder_low) << 8 |
           static_cast<int64_t>(c->cylinder_high) << 16 | static_cast<int64_t>(c->drive_head & 0x0F) << 24;
  const Drive* drive = IdeController_selected(c)->drive;
  const int64_t heads = drive ? drive->heads : 0;
  const int64_t spt = drive ? drive->sectors_per_track : 0;
  // Sectors count from 1 within a track, hence the final minus 1. With 16 heads and 63 sectors per
  // track, cylinder 1, head 2, sector 3 gives (1 * 16 + 2) * 63 + 3 - 1 = 1136.
  return (static_cast<int64_t>(Cylinder(c)) * heads + (c->drive_head & 0x0F)) * spt + c->sector_number - 1;
}

// Checks just the sector the registers name now, not the whole range of the command. Longer
// transfers are covered because the read, write and verify functions call it again for each
// sector.
int validSectorAddress(IdeController* c) {
  const Drive* drive = IdeController_selected(c)->drive;
  if (!drive) return 0;
  if (!Lba(c)) {
    // The three coordinates are tested without an early return, so a bad address gets a warning
    // for each part that is wrong.
    int valid = 1;
    if (Cylinder(c) >= static_cast<uint32_t>(drive->cylinders)) {
      WARNING(2, "validSectorAddress: cylinder = 0x%X is invalid", Cylinder(c));
      valid = 0;
    }
    if ((c->drive_head & 0x0F) >= drive->heads) {
      WARNING(2, "validSectorAddress: head = 0x%X is invalid", static_cast<unsigned>(c->drive_head & 0x0F));
      valid = 0;
    }
    if (c->sector_number < 1 || c->sector_number > drive->sectors_per_track) {
      WARNING(2, "validSectorAddress: sector = 0x%X is invalid", static_cast<unsigned>(c->sector_number));
      valid = 0;
    }
    if (!valid) return 0;
  }
  // A CHS address inside a geometry the guest set may still lie past the
  // image: the sector itself decides.
  const int64_t sector = IdeController_getLBA(c);
  if (sector >= drive->total_sectors) {
    WARNING(2, "lbaSector:%d >= total lba sectors of %d", static_cast<int>(sector), drive->total_sectors);
    return 0;
  }
  return 1;
}

// Counts one sector as done and moves the address registers to the following one, in the form the
// guest chose. The completion steps of read, write and verify call it, then look at sector_count
// to see whether work remains.
void IdeController_nextSector(IdeController* c) {
  const int64_t s = IdeController_getLBA(c);
  if (c->sector_count != 0) {
    // After the last sector the address stays on that sector instead of moving past it.
    if (--c->sector_count == 0) return;
  } else {
    // A count left at 0 by an earlier command stands for 256, so the first sector done leaves 255.
    c->sector_count = 255;
  }
  const int64_t next = s + 1;
  if (Lba(c)) {
    c->sector_number = static_cast<uint8_t>(next & 0xFF);
    c->cylinder_low = static_cast<uint8_t>((next >> 8) & 0xFF);
    c->cylinder_high = static_cast<uint8_t>((next >> 16) & 0xFF);
    c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | ((next >> 24) & 0x0F));
    return;
  }
  const Drive* drive = IdeController_selected(c)->drive;
  // A missing or zero geometry counts as 1 here, which keeps the divisions below from dividing by
  // zero.
  const int64_t heads = drive && drive->heads > 0 ? drive->heads : 1;
  const int64_t spt = drive && drive->sectors_per_track > 0 ? drive->sectors_per_track : 1;
  // With 16 heads and 63 sectors per track, cylinder 0, head 0, sector 63 is linear sector 62. The
  // next is 63, which gives cylinder 63 / 1008 = 0, head 63 / 63 = 1 and sector 63 % 63 + 1 = 1.
  // The upper nibble of drive_head, with the drive and LBA bits, is kept.
  const int64_t cylinder = next / (heads * spt);
  c->cylinder_low = static_cast<uint8_t>(cylinder & 0xFF);
  c->cylinder_high = static_cast<uint8_t>((cylinder >> 8) & 0xFF);
  c->drive_head = static_cast<uint8_t>((c->drive_head & 0xF0) | (((next / spt) % heads) & 0x0F));
  c->sector_number = static_cast<uint8_t>(next % spt + 1);
}

// ---------------------------------------------------------------------------
// Commands.

void IdeController_writeCommand(IdeController* c, uint16_t code) {
  // A command for an absent drive is dropped without status, error or interrupt.
  if (!IdeController_selected(c)->present) return;
  IDE_TRACE("Ide writeCommand: === NEW COMMAND CODE %d (%s) ===", code, CommandName(code));
  if (c->status & IDE_SR_BSY) {
    WARNING(2, "IdeController_writeCommand: writeCommand called while drive is busy (IDE_SR_BSY == 1).");
    return;
  }
  // ERR and the interrupt of the previous command are cleared before the new one runs, so what the
  // guest sees afterwards belongs to this command.
  IdeController_clearErr(c);
  if (c->intrq) IdeController_clearIntrq(c);
  int result = IdeController_executeCommand(c, code);
  if (result != IDE_NO_ERROR) WARNING(2, "IdeController_executeCommand returns %s", IdeController_resultName(result));
}

// Starts one command and reports whether it was accepted, not whether it is finished. After an
// accepted read, verify, seek or IDENTIFY, BSY is still set and a callback ends the command. A
// refused command is ended here, with ERR set and an interrupt.
int IdeController_executeCommand(IdeController* c, uint16_t code) {
  IdeController_setBsy(c);
  DriveSpecific* d = IdeController_selected(c);
  // A new command abandons a transfer the host left unfinished.
  d->empty = nullptr;
  d->full = nullptr;
  // Refusal is the default: a branch that leaves this unchanged, such as NOP or an unknown code,
  // ends as an aborted command.
  int result = IDE_ABORTED;
  bool sector_operation = false;
  if (const char* text = Unsupported(code)) {
    WARNING(2, "%s", text);
  } else if (code >= 0x10 && code <= 0x1F) {
    // Seeks to cylinder 0. Sector number 1 is set as well because seekSector validates the whole
    // address, and a leftover number could fail that check.
    c->cylinder_low = c->cylinder_high = 0;
    c->sector_number = 1;
    result = IdeController_seekSector(c);
    sector_operation = true;
  } else if (code >= 0x70 && code <= 0x7F) {
    result = IdeController_seekSector(c);
    sector_operation = true;
  } else {
    switch (code) {
      case 0x00: break;
      case 0x20:
      case 0x21:
        result = IdeController_readSector(c, IDE_READ);
        sector_operation = true;
        break;
      case 0x3C:
        WARNING(2, "Ide Command: Write verify command executing as a Write sector command.");
        [[fallthrough]];
      case 0x30:
      case 0x31:
        result = IdeController_writeSector(c, IDE_WRITE);
        sector_operation = true;
        break;
      case 0x40:
      case 0x41:
        result = IdeController_readVerifySector(c);
        sector_operation = true;
        break;
      case 0x50:
        WARNING(2, "Ide Command: Format Track does nothing");
        // Nothing is formatted; the command stays busy for the delay and then completes with an
        // interrupt.
        Ide_LaterCycles(c->mcm, FinishCb, c, 10);
        result = IDE_NO_ERROR;
        break;
      case 0x90:
        Ide_LaterCycles(c->mcm, DiagnosticDoneCb, c, 5000);
        result = IDE_NO_ERROR;
        break;
      case 0x91:
        // The guest gives the highest head number and the sectors per track, and the cylinder
        // count stays as it is. A head nibble of 15 with a count of 63 sets 16 heads and 63
        // sectors. Later CHS addresses are translated with this geometry.
        Drive_chsSetup(d->drive, d->drive->cylinders, (c->drive_head & 0x0F) + 1, c->sector_count, kSector);
        IdeController_clearBsy(c);
        IdeController_setIntrq(c);
        result = IDE_NO_ERROR;
        break;
      case 0xC8:
      case 0xCA:
        if (c->dmac) {
          if (c->dmac->operation != IDE_DMAC_NONE) break;  // one under way: refused
          // With a DMA controller attached, the direction is recorded before the start event is
          // pushed, and the sector functions are not called from here. BSY stays set from the top
          // of this function.
          c->dmac->operation = code == 0xC8 ? IDE_DMAC_READ : IDE_DMAC_WRITE;
          ide_dmac_event_push(c->dmac, IDE_DMAC_START);
          result = IDE_NO_ERROR;
        } else {
          IdeDMA_commandStarted(c);
          result = code == 0xC8 ? IdeController_readSector(c, IDE_READ_DMA) : IdeController_writeSector(c, IDE_WRITE_DMA);
          sector_operation = true;
        }
        break;
      case 0xE4:
        WARNING(2, "Ide Command: Read buffer command not supported.");
        IdeController_setDrq(c);
        IdeController_clearBsy(c);
        IdeController_setIntrq(c);
        result = IDE_NO_ERROR;
        break;
      case 0xE8:
        WARNING(2, "Ide Command: Write buffer command not supported.");
        // Empties the buffer so that the guest's data starts at its beginning. The full hook was
        // cleared above, so filling the buffer writes nothing to the disk.
        SectorBuffer_clear(d->buffer);
        IdeController_setDrq(c);
        IdeController_clearBsy(c);
        result = IDE_NO_ERROR;
        break;
      case 0xEC: result = IdeController_identify(c); break;
      case 0xEF:
        WARNING(2, "Ide Command: Set features command not supported.");
        IdeController_clearBsy(c);
        result = IDE_NO_ERROR;
        break;
      default: WARNING(2, "Ide Command: Command 0x%02X not recognized", code); break;
    }
  }
  if (sector_operation && result == IDE_INTERNAL) {
    FATAL_ERROR(__FILE__, __LINE__, "Ide Command: Error code not set.");
    c->error = 0xFF;
  } else {
    // An accepted command also writes the register, putting 0x00 over an older error code.
    c->error = ResultError(result);
    if (result == IDE_NO_ERROR) return result;
  }
  IdeController_setErr(c);
  IdeController_clearBsy(c);
  IdeController_setIntrq(c);
  IDE_TRACE("IdeController_executeCommand error is %s", IdeController_resultName(result));
  return result;
}

// Starts the read of one sector; ReadNext calls it again for the following ones with the same
// mode. ReadDone later offers the data to the host.
int IdeController_readSector(IdeController* c, int mode) {
  IDE_TRACE("readSector: head %d, high %d, low %d, sector %d, number %d", c->drive_head & 0x0F, c->cylinder_high,
            c->cylinder_low, c->sector_number, c->sector_count);
  if (!validSectorAddress(c)) {
    WARNING(2, "1: IdeController_readSector: Invalid Sector Address");
    return IDE_ABORTED;
  }
  const int64_t sector = IdeController_getLBA(c);
  IDE_TRACE("readSector: sector %d", static_cast<int>(sector));
  DriveSpecific* d = IdeController_selected(c);
  SectorBuffer_clear(d->buffer);
  c->mode = mode;
  CountUse(c);
  uint8_t scratch[kSector] = {};
  // The bytes are copied out of scratch as soon as this call returns, so the drive has to fill it
  // during the call. The completion has to come later than the copy, because ReadDone opens the
  // buffer to the host.
  Drive_readSector(d->drive, sector, scratch, ReadDoneCb, c);
  IDE_TRACE("transferring data from temp buffer to sector buffer");
  for (uint8_t byte : scratch) SectorBuffer_writeWord(d->buffer, byte);
  return IDE_NO_ERROR;
}

// Prepares the buffer for one sector from the host; the disk is touched later, when the full hook
// runs. A programmed write clears BSY so that writeData accepts words, and raises no interrupt for
// the first sector. A DMA write keeps BSY set.
int IdeController_writeSector(IdeController* c, int mode) {
  if (!validSectorAddress(c)) {
    WARNING(2, "1: IdeController_writeSector: Invalid Sector Address");
    return IDE_ABORTED;
  }
  DriveSpecific* d = IdeController_selected(c);
  // Bytes left from an earlier, unfinished transfer never reach the image.
  SectorBuffer_clear(d->buffer);
  c->mode = mode;
  IdeController_setDrq(c);
  // Attached before the DMA job starts, since the job may fill the buffer and the hook must then
  // be in place.
  d->full = WriteBufferToDisk;
  if (mode == IDE_WRITE_DMA) {
    IdeController_startDmaJob(c);
    return IDE_NO_ERROR;
  }
  IdeController_clearBsy(c);
  return IDE_NO_ERROR;
}

// Reads one sector into a scratch array that is thrown away. The sector buffer and DRQ are not
// touched, as a verify gives the host no data; VerifyNext calls this again until the count is used
// up.
int IdeController_readVerifySector(IdeController* c) {
  if (!validSectorAddress(c)) {
    WARNING(2, "IdeController_readVerifySector: Invalid Sector Address");
    return IDE_ABORTED;
  }
  CountUse(c);
  uint8_t scratch[kSector] = {};
  Drive_readSector(IdeController_selected(c)->drive, IdeController_getLBA(c), scratch, VerifyNextCb, c);
  return IDE_NO_ERROR;
}

int IdeController_seekSector(IdeController* c) {
  if (!validSectorAddress(c)) {
    WARNING(2, "IdeController_seekSector: Invalid Sector Address");
    return IDE_ABORTED;
  }
  Drive* drive = IdeController_selected(c)->drive;
  // The CHS target is the first sector of the cylinder: cylinder 2 with 16 heads and 63 sectors
  // per track gives 2016. The head and sector registers are validated above but do not move this
  // target.
  int64_t target = Lba(c) ? (static_cast<int64_t>(c->cylinder_low) << 8 | static_cast<int64_t>(c->cylinder_high) << 16)
                          : static_cast<int64_t>(Cylinder(c)) * drive->heads * drive->sectors_per_track;
  IDE_TRACE("seekSector to %d", static_cast<int>(target));
  CountUse(c);
  // The arm's arrival is reported by FinishCb, which drops BSY and interrupts. A negative return
  // ends the command as aborted instead.
  return Drive_seekSector(drive, target, FinishCb, c) < 0 ? IDE_ABORTED : IDE_NO_ERROR;
}

// Fills the block from the drive's current geometry, so a guest that has set its own heads and
// sectors sees those values here. The selected drive must exist, as its pointer is used without a
// test.
void IdeController_identifyBlock(IdeController* c, uint8_t block[512]) {
  std::memset(block, 0, kSector);
  const Drive* drive = IdeController_selected(c)->drive;
  const uint32_t cyl = static_cast<uint32_t>(drive->cylinders);
  const uint32_t heads = static_cast<uint32_t>(drive->heads);
  const uint32_t spt = static_cast<uint32_t>(drive->sectors_per_track);
  const uint32_t bps = static_cast<uint32_t>(drive->bytes_per_sector);
  const uint32_t total = static_cast<uint32_t>(drive->total_sectors);
  const bool dma = DmaSupport(c) != 0;
  PutWord(block, 0, 0x0C4C);
  PutWord(block, 1, cyl);
  PutWord(block, 3, heads);
  // Bytes per track, for example 63 * 512 = 32256.
  PutWord(block, 4, spt * bps);
  PutWord(block, 5, 512);
  PutWord(block, 6, spt);
  PutText(block, 7, 3, "TALIDE");
  PutText(block, 10, 10, "SIMULATED IDE 1.0");
  PutWord(block, 21, 512);
  PutText(block, 27, 20, "SIMULATED IDE DISK 1.0");
  // This word and word 63 depend on the machine's DMA setting, so the two must be changed
  // together.
  PutWord(block, 49, dma ? 0xFFFF : 0x0030);
  PutWord(block, 53, 2);
  PutWord(block, 54, cyl);
  PutWord(block, 55, heads);
  PutWord(block, 56, spt);
  // The total is split with the low half first: 0x00123456 gives 0x3456 here and 0x0012 in word
  // 58. Words 60 and 61 repeat it.
  PutWord(block, 57, total & 0xFFFF);
  PutWord(block, 58, total >> 16);
  PutWord(block, 60, total & 0xFFFF);
  PutWord(block, 61, total >> 16);
  PutWord(block, 63, dma ? 0x0404 : 0);
}

// Fills the buffer at once but offers it after a short delay. Until the callback sets DRQ and
// drops BSY, readData refuses access, so the guest cannot take words early.
int IdeController_identify(IdeController* c) {
  DriveSpecific* d = IdeController_selected(c);
  uint8_t block[kSector];
  IdeController_identifyBlock(c, block);
  // A partial transfer before must not push the block past the buffer's end.
  SectorBuffer_clear(d->buffer);
  for (uint8_t byte : block) SectorBuffer_writeWord(d->buffer, byte);
  Ide_LaterCycles(c->mcm, DrqFinishCb, c, 10);
  return IDE_NO_ERROR;
}
