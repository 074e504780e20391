// The memory-flow controller of an SPE: its set-up, its printed name, the
// MFC side of the SPU channels (mailboxes, signal notification, events),
// run control and the local-store window of the SPE areas.
#pragma once

#include <cstdint>

struct APU_t;
struct ConfigObject;
struct MCM;
struct SPUComplexData;
struct SpeArea;
struct ZEM_VORN;

// SPU channel numbers the MFC side reaches.
enum MfcChannel : int {
  MFC_CH_RD_EVENT_STAT = 0,
  MFC_CH_RD_SIG_NOTIFY1 = 3,
  MFC_CH_RD_SIG_NOTIFY2 = 4,
  MFC_CH_WR_MS_SYNC_REQ = 9,
  MFC_CH_MFC_LSA = 16,
  MFC_CH_RD_MACH_STAT = 13,
  MFC_CH_MFC_CMD = 21,
  MFC_CH_WR_TAG_UPDATE = 23,
  MFC_CH_RD_TAG_STAT = 24,
  MFC_CH_RD_LIST_STALL_STAT = 25,
  MFC_CH_RD_ATOMIC_STAT = 27,
  MFC_CH_WR_OUT_MBOX = 28,
  MFC_CH_RD_IN_MBOX = 29,
  MFC_CH_WR_OUT_INTR_MBOX = 30,
};

// SPU event bits.
constexpr uint32_t SPU_EVENT_TAG_GROUP = 0x1;
constexpr uint32_t SPU_EVENT_LIST_STALL = 0x2;
constexpr uint32_t SPU_EVENT_QUEUE_VACANCY = 0x8;
constexpr uint32_t SPU_EVENT_IN_MBOX = 0x10;
constexpr uint32_t SPU_EVENT_OUT_INTR_MBOX_READ = 0x40;
constexpr uint32_t SPU_EVENT_OUT_MBOX_READ = 0x80;
constexpr uint32_t SPU_EVENT_SIG_NOTIFY2 = 0x100;
constexpr uint32_t SPU_EVENT_SIG_NOTIFY1 = 0x200;
constexpr uint32_t SPU_EVENT_RESERVATION_LOST = 0x400;
constexpr uint32_t SPU_EVENT_MS_SYNC = 0x1000;
constexpr uint32_t SPU_EVENT_PRIV_CNTL = 0x800;

// The MFC's set-up with its SPE (name, chip and SPE number already set):
// its register images and its queues; and its release.
void Func_MFC_Init(SPUComplexData* mfc, ConfigObject* config);
// The machine's coherence block when it is a power of two from 16 to 4096,
// else 0 (the MFC's set-up refuses it and transfers use 128-byte blocks).
uint64_t MFC_CoherenceBlock(const SPUComplexData* mfc);
void Func_MFC_Quit(SPUComplexData* mfc);
// The chip's fix phase: the MFC's memory client, whose lost reservation
// raises the SPU's reservation-lost event and counts in the MFC's
// revocations.
void Func_MFC_Fix(SPUComplexData* mfc);
void MFC_ReservationLost(SPUComplexData* mfc);
// A cache model revoked the reservations on a real address: the lock-line
// reservations of the MCM's SPEs on its granule are lost too.
void MFC_RevokeReservations(MCM* mcm, uint64_t real_address);

// "MCM SPEn" with more than one MCM, else "SPEn"; one static buffer that the
// next call overwrites.
const char* MFC_PrintName(const SPUComplexData* mfc);
// The chip's version code (0x20000 when the machine names none).
uint32_t MFC_ChipVersion(const SPUComplexData* mfc);

// Offers every SPE's unmasked, not yet delivered interrupt class of every
// chip of the machine to the interrupt controller, SPEs in turn from the one
// after the SPE served last.
void MFC_PostInterrupt(ZEM_VORN* chip);

// Events: ORs the event into the SPU's event status; an enabled event makes
// SPU_RdEventStat readable.
void APU_OrEvent(APU_t* spu, uint32_t event, uint32_t mask);
void GenerateEvent(SPUComplexData* mfc, uint32_t event);
// A stalled SPU waits on its wait bit: clearing it resumes the advance job.
void SPU_ClearWaitBit(APU_t* spu);

// The MFC makes a channel readable for the SPU (mailbox, signal values).
void MFC_WriteChannel(SPUComplexData* mfc, int channel, uint32_t value);
// The PowerPC side reads an outbound mailbox or a signal value.
uint32_t MFC_ReadChannel(SPUComplexData* mfc, int channel);
// The inbound mailbox: its entry count and the value of a slot counted from
// the oldest.
uint32_t MFC_InMboxCount(const APU_t* spu);
uint32_t MFC_InMboxSlot(const APU_t* spu, uint32_t position);
// The SPU_Mbox_Stat word.
uint32_t MFC_MailboxStatus(const APU_t* spu);

// The run-control register: 1 starts the SPU when MFC_SR1 allows it, 0 stops it.
void MFC_WriteRunControl(SPUComplexData* mfc, uint64_t value);

// Fills the interrupt controller's call back into the MFCs.
void MFC_FillHooks();

// The local-store window of the SPE areas: 1 done, 0 refused. Every byte
// address is wrapped by the SPU's limit mask.
int LS_MAP_Read(SpeArea* area, int spe, uint64_t address, uint64_t* result, int length);
int LS_MAP_Write(SpeArea* area, int spe, uint64_t address, uint64_t value, int length);
