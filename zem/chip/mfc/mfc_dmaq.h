// The MFC's command queues: the generic queue, the two DMA queues with
// their creation, the opcode table, the command parameter block, the
// validation and enqueue of a command, the error interrupts of class 0 and
// the queue control of MFC_CNTL.
#pragma once

#include <cstdint>

#include "zem/chip/mfc/mfc_queue_record.h"

struct ConfigObject;

// Generic queue. Problems are warned about and the operation carries on.
void MFCQueue_Init(MFC_DMAQueue* queue, int capacity, size_t entry_size, const char* name);
void MFCQueue_Free(MFC_DMAQueue* queue);
MFC_QEntry* MFCQueue_GetEntry(MFC_DMAQueue* queue);
void MFCQueue_Push(MFC_DMAQueue* queue, MFC_QEntry* entry);
MFC_QEntry* MFCQueue_DeleteEntry(MFC_DMAQueue* queue, MFC_QEntry* entry);
void MFCQueue_FreeEntry(MFC_DMAQueue* queue, MFC_QEntry* entry);

// Opcodes with a name of their own.
enum MfcOpcode : uint16_t {
  MFC_PUT = 0x20, MFC_PUTS = 0x28, MFC_GET = 0x40, MFC_GETS = 0x48,
  MFC_SDCRT = 0x80, MFC_SDCRTST = 0x81, MFC_SDCRZ = 0x89, MFC_SDCRS = 0x8D, MFC_SDCRF = 0x8F,
  MFC_SNDSIG = 0xA0, MFC_SNDSIGB = 0xA1, MFC_SNDSIGF = 0xA2,
  MFC_PUTLLUC = 0xB0, MFC_PUTLLC = 0xB4, MFC_PUTQLLUC = 0xB8,
  MFC_BARRIER = 0xC0, MFC_EIEIO = 0xC8, MFC_SYNC = 0xCC, MFC_GETLLAR = 0xD0,
};
// The opcode's name, "INVALID" for an opcode without one.
const char* MFC_OpcodeName(uint32_t opcode);
// Put class 0x20-0x3F or get class 0x40-0x7F with the list flag.
bool MFC_IsListCommand(uint32_t opcode);

// Queue sizes from "mfc/Proxy_DMAQ_entries" and "mfc/SPU_DMAQ_entries".
void Func_DMA_Init(SPUComplexData* mfc, ConfigObject* config);
void Func_DMA_Quit(SPUComplexData* mfc);

void MFC_ResetCmdParams(MFC_CmdParams* params, bool full);
// The proxy command of the parameter block: status 1 sequence not complete,
// 2 queue full, 0 enqueued.
uint32_t MFC_ProxyCommandWrite(SPUComplexData* mfc, MFC_CmdParams* params);
// Checks and fills an entry from the parameter block; a refused command
// keeps its entry with the error flag.
void DMAQ_FillEntry(SPUComplexData* mfc, MFC_DMAQEntry* entry, const MFC_CmdParams* params);
void DMAQ_SizeCheck(SPUComplexData* mfc, MFC_DMAQEntry* entry);
void DMAQ_EnqueueProxy(SPUComplexData* mfc, MFC_DMAQEntry* entry);
void DMAQ_EnqueueSPU(SPUComplexData* mfc, MFC_DMAQEntry* entry);
// The SPU's command of the parameter block: 1 enqueued, 0 no free entry of
// the SPU queue (nothing is taken; the SPU waits on MFC_Cmd).
int MFC_SPUCommandWrite(SPUComplexData* mfc, MFC_CmdParams* params);

// The MFC_QStatus word: free proxy slots, 0x80000000 plus the size when empty.
uint32_t MFC_ProxyQueueStatus(const SPUComplexData* mfc);
bool MFC_BothQueuesEmpty(const SPUComplexData* mfc);

// Class 0 interrupts: they suspend the queues for error.
void Func_MFC_ScheduleDMAAlignmentErrorInterrupt(SPUComplexData* mfc, int32_t entry_id);
void Func_MFC_ScheduleInvalidDMACommandErrorInterrupt(SPUComplexData* mfc, int32_t entry_id);

// MFC_CNTL: the read-back word and the write.
uint64_t MFC_ReadControl(const SPUComplexData* mfc);
void MFC_WriteControl(SPUComplexData* mfc, uint64_t value);
// Removes and frees every entry of both queues; the entries taken from the SPU queue.
int DMAQ_Purge(SPUComplexData* mfc);
// Ends a translation-fault suspension: every entry may translate again.
void DMAQ_ResumeXlate(SPUComplexData* mfc);

// Proxy tag groups: bit 1 << t for every tag t without queued commands; the
// query registers and the check that raises the DMA-complete interrupt.
uint32_t dma_get_proxy_tag_group_status(const SPUComplexData* mfc);
void Func_MFC_ScheduleDMACompleteInterrupt(SPUComplexData* mfc);
void MFC_ProxyQueryCheck(SPUComplexData* mfc);
void MFC_WriteProxyQueryType(SPUComplexData* mfc, uint32_t type);
void MFC_WriteProxyQueryMask(SPUComplexData* mfc, uint32_t mask);

// SPU tag groups: the status word under the SPU queue's counts, the
// MFC_WrTagUpdate request (0 immediate, 1 any, 2 all; 3 immediate from
// version 2.0) answered on MFC_RdTagStat, and the multisource sync request
// that completes once every get queued before it has.
uint32_t dma_get_spu_tag_group_status(const SPUComplexData* mfc);
void MFC_TagUpdateRequest(SPUComplexData* mfc, uint32_t value);
void MFC_TagUpdateCheck(SPUComplexData* mfc);
void MFC_TagUpdateComplete(SPUComplexData* mfc, uint32_t status);
void MFC_MSSyncRequest(SPUComplexData* mfc);
void MFC_MSSyncComplete(SPUComplexData* mfc);

// The DMA job: one per MFC. It selects the next entry under the tag, fence,
// barrier and turn rules (the SPU queue first), issues it, moves its data and
// sweeps both queues for finished entries. Enqueue, resume and purge wake it.
void DMAQ_NewJob(SPUComplexData* mfc);
void DMAQ_DeleteJob(SPUComplexData* mfc);
void DMAQ_Wake(SPUComplexData* mfc);
// The mode-switch rendezvous: thaws the DMA job of every SPE of the MCM's
// chip, so that each checks in to the switch, and gives their number.
int ZEM_Thaw_DMAQ_Jobs(struct MCM* mcm);
void DMAQ_Job(void* mfc);
// One pass of the job; `progress` carries the sweep's "issues still in
// flight" from pass to pass. 0 nothing to do, 1 running without an issue,
// 2 an entry was issued or is still in flight.
int DMAQ_Iterate(SPUComplexData* mfc, int* progress);
MFC_DMAQEntry* DMAQ_SelectEntry(SPUComplexData* mfc);
void DMAQ_IssueEntry(MFC_DMAQEntry* entry);
// One chunk of a put, get, list element, signal or cache command, inside
// one coherence block on both sides.
void DMAQ_TransferStep(SPUComplexData* mfc, MFC_DMAQEntry* entry);
// The real page of the entry's current address: 0 translated, 5 a TLB miss
// (the entry is selected again), 1 a fault (raised, the queue suspended).
int MFC_TranslateDMAAddress(SPUComplexData* mfc, MFC_DMAQEntry* entry);
// A moved chunk against the MFC's local-store and effective-address
// compares, and against the SPU's local-store breakpoints (kind 1 a get).
void MFC_CheckAddressCompare(SPUComplexData* mfc, const MFC_DMAQEntry* entry, uint64_t ea, uint32_t ls,
                             uint64_t length);
void MFC_CheckLSBreakpoint(SPUComplexData* mfc, uint32_t ls, uint32_t length, int kind);
// The current list element: its size, address and stall-and-notify flag
// from local store, and the local-store side aligned to its address.
void dma_get_list_entry(MFC_DMAQEntry* entry);
void DMAQ_ScheduleListFetch(SPUComplexData* mfc, MFC_DMAQEntry* entry);
// MFC_WrListStallAck: the stalled lists of the tag on the SPU queue go on.
void DMAQ_ResumeStalledList(SPUComplexData* mfc, uint32_t tag);
// The lock-line commands: GETLLAR reads a line and reserves it; the
// stores write it, PUTLLC only while the reservation holds.
void DMAQ_ProcessGetllar(SPUComplexData* mfc, MFC_DMAQEntry* entry);
void DMAQ_ProcessEntry(SPUComplexData* mfc, MFC_DMAQEntry* entry, bool conditional);
// The bus interface unit finished a chunk it carried: one transfer less in
// flight, and the job looks at the queues again.
void DMAQ_BusChunkDone(MFC_DMAQEntry* entry);
// Removes the finished entries; 1 when some entry still has issues in flight.
int DMAQ_CompleteEntries(SPUComplexData* mfc);
