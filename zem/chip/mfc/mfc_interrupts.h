// The MFC's interrupt conditions beyond the command checks: the SPU error,
// the translation faults and address compares, and the mailbox interrupts.
// Each records its condition in the interrupt status (suspending the DMA
// queues where the class asks for it) and offers the classes to the
// interrupt controller.
#pragma once

#include <cstdint>

struct MFC_SlbEntry;
struct SPUComplexData;

// Class 0.
void Func_MFC_ScheduleErrorInterrupt(SPUComplexData* mfc, int32_t entry_id);
// Class 1. `load` is 1 for a get-class access, `store` 1 for any other.
void Func_MFC_ScheduleDataStorageSegmentFaultInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea,
                                                       int store);
void Func_MFC_ScheduleDataStoragePageFaultInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, int store,
                                                    const MFC_SlbEntry* slb);
void Func_MFC_ScheduleDataStorageProtectionInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, int store);
void Func_MFC_ScheduleDataStorageAddressCompareInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea,
                                                         int load);
void Func_MFC_ScheduleLocalStoreAddressCompareInterrupt(SPUComplexData* mfc, int32_t entry_id, uint32_t lsa,
                                                        int load);
// Class 2.
void Func_MFC_ScheduleMailboxInterrupt(SPUComplexData* mfc);
void Func_MFC_ScheduleMailboxEmptyInterrupt(SPUComplexData* mfc);
