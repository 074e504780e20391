// The MFC's error, translation-fault, address-compare and mailbox
// interrupts.
#include "zem/chip/mfc/mfc_interrupts.h"

#include <string>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "zem/chip/mfc/mfc.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/vorn_chip.h"

namespace {

using ull = unsigned long long;

// Turns errors, translation faults, address compares and mailbox events into interrupt status
// bits, then calls MFC_PostInterrupt for the chip. The DMA fault and compare functions share one
// path: suspend the queue, test whether an earlier fault is still recorded, then either warn and
// drop the new one or store its details. The SPU instruction error skips the suspension, and the
// mailbox functions just set bits. Masks are read here only to word a debug message, so a masked
// condition is still recorded and posted.
#define INT_DEBUG(flag, ...)                                                           \
  do {                                                                                 \
    if (DebugFlag_IsOn(flag)) DEBUG_MESSAGE(#flag + 6, nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// Bits of the class-1 status, int_stat[1]. Page and protection faults share kMappingFault; the
// value left in dsisr tells them apart.
constexpr uint64_t kSegmentFault = 1;
constexpr uint64_t kMappingFault = 2;
constexpr uint64_t kCompareLoad = 4;
constexpr uint64_t kCompareOther = 8;

// The error reason has its own bit, so it can stand beside the translation reason: 1 | 2 gives 3,
// and clearing one leaves the other set.
void SuspendForError(SPUComplexData* mfc) {
  mfc->dmaq.queue_suspended |= 2;
  // The message appears under "FUNC_DMA", because INT_DEBUG skips the six characters of "DEBUG_"
  // in the flag's name.
  INT_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue suspended for ERROR", MFC_PrintName(mfc));
}

void SuspendForXlate(SPUComplexData* mfc) {
  mfc->dmaq.queue_suspended |= 1;
  INT_DEBUG(DEBUG_FUNC_DMA, "%s: DMA Queue suspended for XLATE fault", MFC_PrintName(mfc));
  const ZEM_VORN* chip = mfc->chip;
  const GenericMachine* m = chip ? chip->machine : nullptr;
  // A missing chip or MCM is reported as number 0 and a missing machine name as an empty string,
  // so the trigger still carries all its fields.
  const std::string mcm = std::to_string(chip && chip->mcm ? chip->mcm->number : 0);
  const std::string spu = std::to_string(mfc->spe_number);
  ZEM_TriggerFire("SPE_DMAQ_SUSPEND_XLATE_START", {"sim", m && m->name ? m->name : "", "mcm", mcm, "spu", spu});
}

// A translation fault is dropped while one is recorded with a segment or
// mapping bit in the class-1 status.
bool XlatePending(const SPUComplexData* mfc) {
  // Both tests matter: once the segment and mapping bits are cleared, a leftover xlate_pending no
  // longer blocks a new fault. A recorded address compare (4 or 8) does not block one either.
  return mfc->xlate_pending && (mfc->regs.int_stat[1] & (kSegmentFault | kMappingFault));
}

// Overwrites the recorded entry and address, so callers test XlatePending first. The status bit is
// ORed in and earlier compare bits survive: 4 followed by a segment fault gives 5. Setting dsisr
// is left to the caller.
void RecordXlate(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, uint64_t bit, const char* masked) {
  MFC_Registers& r = mfc->regs;
  mfc->xlate_entry = static_cast<uint32_t>(entry_id);
  mfc->xlate_pending = 1;
  r.dar = ea;
  r.int_stat[1] |= bit;
  if (!(r.int_mask[1] & bit)) INT_DEBUG(DEBUG_FUNC_MFC, "%s: %s", MFC_PrintName(mfc), masked);
}

}  // namespace

void Func_MFC_ScheduleErrorInterrupt(SPUComplexData* mfc, int32_t entry_id) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleErrorInterrupt", MFC_PrintName(mfc));
  MFC_QueueState& q = mfc->dmaq;
  MFC_Registers& r = mfc->regs;
  // Suspension comes before the pending test, so the queue stops even when the new error is
  // dropped.
  SuspendForError(mfc);
  // An error is dropped only while error_pending is set and some class-0 status bit remains. With
  // the status back at 0, a new error is accepted and replaces error_entry.
  if (q.error_pending && r.int_stat[0] != 0) {
    WARNING(2, "2: %s: Func_MFC_ScheduleErrorException: Error fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    q.error_entry = static_cast<uint32_t>(entry_id);
    q.error_pending = 1;
    r.int_stat[0] |= 4;
    if (!(r.int_mask[0] & 4))
      INT_DEBUG(DEBUG_FUNC_MFC, "%s: Setting spu error fault but it is masked off", MFC_PrintName(mfc));
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt(SPUComplexData* mfc) {
  if (!mfc) return;
  // Counts each call with an MFC, including those whose error is dropped below.
  mfc->error_interrupts += 1;
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt", MFC_PrintName(mfc));
  MFC_Registers& r = mfc->regs;
  if (mfc->dmaq.error_pending && r.int_stat[0] != 0) {
    WARNING(2, "1: %s: Func_MFC_ScheduleErrorException: Error fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    // With error_pending set, this branch is reached only when the status is 0, so plain
    // assignment loses nothing. Otherwise other class-0 bits may be present and the OR keeps them.
    if (mfc->dmaq.error_pending)
      r.int_stat[0] = 4;
    else
      r.int_stat[0] |= 4;
    if (!(r.int_mask[0] & 4))
      INT_DEBUG(DEBUG_FUNC_MFC, "%s: Setting spu error fault but it is masked off", MFC_PrintName(mfc));
  }
  MFC_PostInterrupt(mfc->chip);
}

// Leaves dsisr as it was, unlike the page and protection faults; the segment bit and dar describe
// this fault. The last argument is ignored.
void Func_MFC_ScheduleDataStorageSegmentFaultInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, int) {
  // The mask drops bit 31, which marks the SPU queue: entry 0x80000003 prints as queue=3.
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDataStorageSegmentFaultInterrupt queue=%d EA=0x%016llX",
            MFC_PrintName(mfc), entry_id & 255, static_cast<ull>(ea));
  SuspendForXlate(mfc);
  if (XlatePending(mfc)) {
    WARNING(2, "%s: Func_MFC_interrupt_DataStorageSegmentFault: Translation fault already pending, ignoring fault",
            MFC_PrintName(mfc));
    WARNING(2, "%s: Func_MFC_interrupt_DataStorageSegmentFault: interrupt-status[%d] = 0x%llX", MFC_PrintName(mfc), 1,
            static_cast<ull>(mfc->regs.int_stat[1]));
  } else {
    RecordXlate(mfc, entry_id, ea, kSegmentFault, "Setting seg fault but it is masked off");
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleDataStoragePageFaultInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, int store,
                                                    const MFC_SlbEntry*) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDataStoragePageFaultInterrupt queue=%d EA=0x%016llX",
            MFC_PrintName(mfc), entry_id & 255, static_cast<ull>(ea));
  SuspendForXlate(mfc);
  if (XlatePending(mfc)) {
    WARNING(2, "%s: Func_MFC_ScheduleDataStoragePageFault: Translation fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    RecordXlate(mfc, entry_id, ea, kMappingFault, "Setting page fault but it is masked off");
    // Written only when the fault is accepted, so dsisr keeps describing the recorded fault. A
    // store adds 0x2000000 to the base value 0x40000000.
    mfc->regs.dsisr = store ? 0x42000000 : 0x40000000;
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleDataStorageProtectionInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea, int store) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDataStorageProtectionInterrupt queue=%d EA=0x%016llX",
            MFC_PrintName(mfc), entry_id & 255, static_cast<ull>(ea));
  SuspendForXlate(mfc);
  if (XlatePending(mfc)) {
    WARNING(2, "%s: Func_MFC_interrupt_DataStorageProtection: Translation fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    RecordXlate(mfc, entry_id, ea, kMappingFault, "Setting page fault but it is masked off");
    // The base value 0x8000000 sets this apart from a page fault, which raises the same status
    // bit; a store again adds 0x2000000.
    mfc->regs.dsisr = store ? 0xA000000 : 0x8000000;
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleDataStorageAddressCompareInterrupt(SPUComplexData* mfc, int32_t entry_id, uint64_t ea,
                                                         int load) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleDataStorageAddressCompareInterrupt queue=%d EA=0x%016llX",
            MFC_PrintName(mfc), entry_id & 255, static_cast<ull>(ea));
  SuspendForXlate(mfc);
  if (XlatePending(mfc)) {
    WARNING(2,
            "%s: Func_MFC_ScheduleDataStorageAddressCompareInterrupt: Translation fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    RecordXlate(mfc, entry_id, ea, load ? kCompareLoad : kCompareOther, "Setting page fault but it is masked off");
    mfc->regs.dsisr = load ? 0x2400000 : 0x400000;
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleLocalStoreAddressCompareInterrupt(SPUComplexData* mfc, int32_t entry_id, uint32_t lsa,
                                                        int load) {
  INT_DEBUG(DEBUG_SPU_INTERRUPTS, "%s: Func_MFC_ScheduleLocalStoreAddressCompareInterrupt queue=%d",
            MFC_PrintName(mfc), entry_id & 255);
  MFC_Registers& r = mfc->regs;
  // Uses the error suspension bit, although the condition is recorded in the class-1 status.
  SuspendForError(mfc);
  // Stricter than XlatePending: any class-1 bit, even an earlier compare, makes this one be
  // ignored. The plain assignment to int_stat[1] below therefore loses no bits.
  if (r.int_stat[1] != 0) {
    WARNING(2, "%s: Func_MFC_ScheduleLocalStoreAddressCompareInterrupt: XLATE fault already pending, ignoring fault",
            MFC_PrintName(mfc));
  } else {
    // Local store address in the high half, entry in the low half: lsa 0x1000 and entry 5 give
    // 0x0000100000000005. The cast of entry_id to 32 unsigned bits matters, since an SPU queue
    // entry is negative and would otherwise sign-extend over the address.
    r.lscrr = (static_cast<uint64_t>(lsa) << 32) | static_cast<uint32_t>(entry_id);
    const uint64_t bit = load ? kCompareLoad : kCompareOther;
    r.int_stat[1] = bit;
    if (!(r.int_mask[1] & bit))
      INT_DEBUG(DEBUG_FUNC_MFC, "%s: Setting address compare page fault but it is masked off", MFC_PrintName(mfc));
  }
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleMailboxInterrupt(SPUComplexData* mfc) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleMailboxInterrupt", MFC_PrintName(mfc));
  MFC_Registers& r = mfc->regs;
  // No pending test is needed: there are no details to overwrite, and setting the bits again
  // changes nothing.
  r.int_stat[2] |= 1;
  r.mbox_intr_pending |= 1;
  if (!(r.int_mask[2] & 1)) INT_DEBUG(DEBUG_FUNC_MFC, "%s: Setting mailbox int but it is masked off", MFC_PrintName(mfc));
  MFC_PostInterrupt(mfc->chip);
}

void Func_MFC_ScheduleMailboxEmptyInterrupt(SPUComplexData* mfc) {
  INT_DEBUG(DEBUG_FUNC_MFC, "%s: Func_MFC_ScheduleMailboxEmptyInterrupt", MFC_PrintName(mfc));
  MFC_Registers& r = mfc->regs;
  // Tested before the bit is set, so the message appears only when the status changes from clear
  // to set.
  if (!(r.int_stat[2] & 16))
    INT_DEBUG(DEBUG_MFC_MAILBOX, "%s: Mailbox Empty Interrupt status bit set.", MFC_PrintName(mfc));
  r.int_stat[2] |= 16;
  if (!(r.int_mask[2] & 16))
    INT_DEBUG(DEBUG_FUNC_MFC, "%s: Setting SPU inbound mailbox empty interrupt but it is masked off",
              MFC_PrintName(mfc));
  MFC_PostInterrupt(mfc->chip);
}
