// The MFC's command queues: the generic queue, the two DMA queues with
// their creation, the opcode table, the command parameter block, the
// validation and enqueue of a command, the error interrupts of class 0 and
// the queue control of MFC_CNTL.
#pragma once

#include <cstdint>

#include "zem/mfc_queue_record.h"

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

// Proxy tag groups: bit 1 << t for every tag t without queued commands; the
// query registers and the check that raises the DMA-complete interrupt.
uint32_t dma_get_proxy_tag_group_status(const SPUComplexData* mfc);
void Func_MFC_ScheduleDMACompleteInterrupt(SPUComplexData* mfc);
void MFC_ProxyQueryCheck(SPUComplexData* mfc);
void MFC_WriteProxyQueryType(SPUComplexData* mfc, uint32_t type);
void MFC_WriteProxyQueryMask(SPUComplexData* mfc, uint32_t mask);
