// The chip's internal interrupt controller: one pending-interrupt queue per
// hardware thread of the chip's PowerPC processor, fed by the chip's units
// and by software, read through the "IIC" region.
#pragma once

#include <cstdint>

#include "common/mmdevice/maps/memory_map.h"
#include "zem/chip/zem_areas.h"

struct ZEM_VORN;
struct ProcessorState;

// One slot of a queue level.
struct PIQ_Slot {
  uint32_t valid;
  uint32_t generated;  // 1 for an IPI from an INT_GENERATION write
  uint32_t destination;
  uint32_t source;
  uint32_t iclass;
  uint32_t data;
  uint32_t priority;
};

constexpr uint32_t PIQ_LEVELS = 256;
constexpr uint32_t PIQ_NONE = 256;  // top of a queue with nothing deliverable

struct PIQ_Level {
  PIQ_Slot ipi;
  PIQ_Slot ext;
};

struct PendingIntQueue {
  uint32_t top;        // the highest-priority occupied level the threshold allows, PIQ_NONE for none
  uint32_t threshold;  // the thread's current priority (INT_CPL)
  PIQ_Level levels[PIQ_LEVELS];
  uint32_t dropped;    // interrupts refused because their slot was taken
  uint32_t wakes;      // interrupts that enabled a sleeping thread
  uint32_t watching;   // the machine's threads are asked about this queue
};

// Tracking tag "InternalIntControl": the "IIC" region's record.
struct InternalIntControl {
  ZemAreaHeader header;
  ZEM_VORN* chip;
  const RegisterMapEntry* map;
  PendingIntQueue queues[2];
  uint64_t IIC_IRR;
  uint64_t IIC_ISR;
  uint64_t IOC_FIR;
  uint64_t IOC_ChkstpEn;
  uint64_t IOC_ErrMask;
  uint64_t IOC_SysErrEn;
  uint64_t IIC_DTB_Cfg[4];
  ProcessorState* processor;  // the chip's PowerPC processor, found at first use
};

extern MMAPIentry_s INT_INTERRUPT_CONTROL_MMAPI;

// IIC_ISR bits that guard the units' interrupts.
constexpr uint64_t IIC_ISR_IO_EXCEPTION = 0x4;
constexpr uint64_t IIC_ISR_VORNB = 0x10;

// The first-revision priority order of level i.
uint32_t PIQ_OldOrder(uint32_t level);
void PIQ_Init(PendingIntQueue* queue);
void PIQ_FindTop(PendingIntQueue* queue, int old_order);
// The slot at the queue's top (the IPI before the EXT), or null.
PIQ_Slot* PIQ_TopEntry(PendingIntQueue* queue);
// The INT_PENDING value of the queue's top slot; 0 for none.
uint64_t PIQ_PendingValue(const PIQ_Slot* slot);

// Defines the "IIC" region of the chip and initialises its queues.
void IIC_Define(ZEM_VORN* chip);
// 1 when the interrupt was queued.
int IIC_Enqueue(InternalIntControl* iic, int queue, uint32_t generated, uint32_t destination, uint32_t source,
                uint32_t iclass, uint32_t data, uint32_t priority);
int IIC_PostInt(ZEM_VORN* chip, uint32_t destination, uint32_t source, uint32_t iclass, uint32_t data,
                uint32_t priority, int attempts);
// A unit interrupt guarded by its IIC_ISR bit, routed by IIC_IRR.
void IIC_RaiseUnitInterrupt(ZEM_VORN* chip, uint64_t isr_bit, uint32_t source);

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct MCM;
// The chip's PowerPC processor (the first of its MCM), or null.
ProcessorState* IIC_ChipProcessor(const ZEM_VORN* chip);
// Enables the thread with the reason at 0x100; counts a wake when it did.
void IIC_WakeThread(ThreadState* thread, int reason);
// The top interrupt of the thread's queue, taken at 0x500.
void IIC_DeliverExternalInterrupt(InternalIntControl* iic, IOPDesc* instruction);
void IIC_ReassertPendingInterrupt(InternalIntControl* iic, int thread_number);
// What the controller asks of the MFCs: after every register access it
// offers their pending interrupts again. Null until the MFC fills it.
struct IicMfcHooksRecord {
  void (*reoffer_interrupts)(ZEM_VORN* chip);
};
extern IicMfcHooksRecord IIC_MfcHooks;

// Fills the processor's interrupt-controller hooks.
void IIC_FillHooks();

int INT_INTERRUPT_CONTROL_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length,
                               int timed);
int INT_INTERRUPT_CONTROL_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length,
                                int timed);
