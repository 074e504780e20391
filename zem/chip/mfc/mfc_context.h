// Context save and restore of an MFC through its PRIV2 area: the DMA queue
// save words (MFC_CQ_SR) and the SPU command-channel words (MFC_CSR_TSQ,
// MFC_CSR_CMD1, MFC_CSR_CMD2). An operating system suspends the queues,
// reads the words, purges, and later writes them back to switch contexts.
// The words hold local-store addresses in quadwords and list element
// addresses in doublewords, so that their fields span the whole local store.
#pragma once

#include <cstdint>

struct MFC_DMAQueue;
struct SPUComplexData;

// PRIV2 offsets of the queue save words.
constexpr uint64_t MFC_QUEUE_SAVE_START = 0x2000;
constexpr uint64_t MFC_QUEUE_SAVE_END = 0x2300;  // first offset past the region

// One save word at a PRIV2 offset of the save region. Reading word 0 of
// entry 0 of a queue first marks that queue's queued entries with their
// positions.
uint64_t MFC_QueueSaveRead(SPUComplexData* mfc, uint64_t offset);
// Restores one word at a PRIV2 offset; word 3 of a queue's last entry then
// rebuilds that queue from the restored entries.
void MFC_QueueRestoreWrite(SPUComplexData* mfc, uint64_t offset, uint64_t value);
// Gives every queued entry of the queue its position and marks it active;
// every other pool entry inactive.
void MFC_QueueSaveMark(SPUComplexData* mfc, MFC_DMAQueue* queue);
// Empties the queue and enqueues its active entries once each, in position
// order (ties by pool index); the others go back to the free list.
void MFC_QueueRestoreRebuild(SPUComplexData* mfc, MFC_DMAQueue* queue, bool is_spu);

// The SPU command-channel words and their restores.
uint64_t MFC_SPUChannelAddrRead(const SPUComplexData* mfc);
uint64_t MFC_SPUChannelCmdRead(const SPUComplexData* mfc);
uint64_t MFC_SPUTagUpdateRead(const SPUComplexData* mfc);
void MFC_SPUChannelAddrRestore(SPUComplexData* mfc, uint64_t value);
void MFC_SPUChannelCmdRestore(SPUComplexData* mfc, uint64_t value);
void MFC_SPUTagUpdateRestore(SPUComplexData* mfc, uint64_t value);
