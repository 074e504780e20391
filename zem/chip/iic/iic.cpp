// The internal interrupt controller: its queues, its posting and the
// registers of the "IIC" region.
#include "zem/chip/iic/iic.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/run/smt.h"
#include "common/utils/watch.h"
#include "common/processor/config/mcm_record.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "zem/chip/vorn_chip.h"

namespace {

// The arguments are evaluated only while the debug flag is on, so they must have no side effects
// the code relies on. The do/while wrapper makes the macro one statement, usable in an unbraced
// if.
#define IIC_TRACE(...)                                                                                 \
  do {                                                                                                 \
    if (DebugFlag_IsOn(DEBUG_INTERNAL_INTCONTROL))                                                     \
      DEBUG_MESSAGE("INTERNAL_INTCONTROL", nullptr, nullptr, __VA_ARGS__);                            \
  } while (0)

using ull = unsigned long long;

// One mask serves the fault register, its checkstop enable and its error mask, so the three keep
// the same set of bits. Bits outside a mask are dropped on write and read back as zero.
constexpr uint64_t kFirMask = 0x0703F03F03F03F0Full;
constexpr uint64_t kSysErrMask = 0x700700ull;
// Indexed by register id minus 16, so the order here must follow the ids of the four DTB
// configuration registers.
constexpr uint64_t kDtbMasks[4] = {0x8000FFFFFFFFFFFFull, 0x00003FFF0FFFFFFFull, 0x0000FFFFFFFFFFFFull,
                                   0x3FFFFFFF07FFFFFFull};

// First-revision chips (version code 0x10100 or below) order priorities the old way.
bool OldOrder(const ZEM_VORN* chip) {
  const GenericMachine* m = chip ? chip->machine : nullptr;
  // Without a machine or a version record the answer is false, and the levels then keep their
  // plain order.
  return m && m->chip_version && m->chip_version->value <= 0x10100u;
}

// Runs as the region's init callback, before the controller knows its chip. IIC_Define sets the
// chip and initialises the queues afterwards, so nothing here may depend on either.
void* INT_INTERRUPT_CONTROL_Init(const char*, ConfigObject*, GLOBAL_CONFIG*, uint64_t start, uint64_t end) {
  auto* iic = static_cast<InternalIntControl*>(Tracked_Malloc(sizeof(InternalIntControl),
                                                              sizeof(InternalIntControl), "InternalIntControl",
                                                              __FILE__, __LINE__));
  if (!iic) return nullptr;
  *iic = InternalIntControl{};
  iic->header.start = start;
  iic->header.end = end;
  // CheckAccess compares against this size, so it bounds every register access.
  iic->header.size = static_cast<uint32_t>(end - start);
  iic->map = IIC_RegisterMap;
  IIC_TRACE("INT_INTERRUPT_CONTROL_Init called start-addr=0x%016llX, end-addr=0x%016llX", static_cast<ull>(start),
            static_cast<ull>(end));
  return iic;
}

void INT_INTERRUPT_CONTROL_Quit(void* iic) {
  if (iic) Tracked_Free(iic, __FILE__, __LINE__);
}

// The common checks of both directions; 1 when the access may go on.
int CheckAccess(const InternalIntControl* iic, const char* routine, uint64_t offset, int length) {
  // The offset test looks at the low three bits: 0x10 passes, while 0x0C leaves 4 and is rejected.
  // Both checks return 0 explicitly, so the callers stop even if the error report returns.
  if (length != 8 || (offset & 7) != 0) {
    FATAL_ERROR(__FILE__, __LINE__, "%s: Accesses must be 8 bytes and aligned. offset=0x%016llX, length=%d", routine,
                static_cast<ull>(offset), length);
    return 0;
  }
  if (offset + static_cast<uint64_t>(length) > iic->header.size) {
    FATAL_ERROR(__FILE__, __LINE__,
                "%s: reference exceeds size of memory 0x%016llX + length %d = 0x%016llX > 0x%016llX", routine,
                static_cast<ull>(offset), length, static_cast<ull>(offset + static_cast<uint64_t>(length)),
                static_cast<ull>(iic->header.size));
    return 0;
  }
  return 1;
}

// The machine's threads ask the controller only while one of its queues
// has a top entry.
void Watch(InternalIntControl* iic) {
  // A controller with no chip or machine yet has nobody to tell, so the watching flags stay as
  // they are and a later call can still report the change.
  GenericMachine* m = iic->chip ? iic->chip->machine : nullptr;
  if (!m) return;
  for (PendingIntQueue& q : iic->queues) {
    const uint32_t want = q.top < PIQ_LEVELS ? 1 : 0;
    // Interest is a count kept by the machine, so only a change of state may adjust it. The flag
    // remembers what this queue last contributed: a second interrupt on a queue that already has a
    // top adds nothing, and the -1 on emptying cancels exactly one +1.
    if (want == q.watching) continue;
    q.watching = want;
    Watch_Interest(m, WATCH_INTERRUPT_CONTROLLER, want ? 1 : -1);
  }
}

// The queue number doubles as the thread index: queue 0 belongs to thread 0 and queue 1 to thread
// 1. The processor is looked up on first use and the lookup is repeated while it yields null, so
// the controller may exist before its processor does. With a single thread there is no wake-up.
void WakeQueueThread(InternalIntControl* iic, int queue) {
  if (!iic->processor) iic->processor = IIC_ChipProcessor(iic->chip);
  ProcessorState* p = iic->processor;
  if (p && p->thread_count > 1 && queue < p->thread_count) IIC_WakeThread(&p->threads[queue], 4);
}

// A plain read leaves the queue untouched. A destructive read takes the interrupt: it frees the
// slot for the next one of that kind and priority, and moves the threshold to the priority just
// taken. An empty queue yields 0 and changes nothing, even when the read is destructive.
uint64_t PendingRead(InternalIntControl* iic, int queue, bool destructive) {
  PendingIntQueue* q = &iic->queues[queue];
  PIQ_Slot* slot = PIQ_TopEntry(q);
  const uint64_t value = PIQ_PendingValue(slot);
  if (slot && destructive) {
    slot->valid = 0;
    const uint32_t p = slot->priority;
    const bool old = OldOrder(iic->chip);
    // The threshold is stored in the same order in which PIQ_FindTop compares, so on old-order
    // chips it holds the converted value. Taking level 0x50 there sets it to 0x28, elsewhere to
    // 0x50.
    q->threshold = old ? (((p >> 1) & 0x78) | ((p << 4) & 0x80)) : p;
    // The top is a cached result. Any change to a slot's valid flag or to the threshold must be
    // followed by this search and then by Watch, or the threads act on a stale entry.
    PIQ_FindTop(q, old);
    Watch(iic);
  }
  return value;
}

}  // namespace

MMAPIentry_s INT_INTERRUPT_CONTROL_MMAPI = {7u << 16, INT_INTERRUPT_CONTROL_Init, INT_INTERRUPT_CONTROL_Quit,
                                            INT_INTERRUPT_CONTROL_Read, INT_INTERRUPT_CONTROL_Write, nullptr,
                                            nullptr, nullptr};

// Bit 3 of the level moves up to bit 7, and bits 7 to 4 move down by one place. For example 0x50
// becomes 0x28, and 0x18 becomes 0x88. The low three bits of the level never reach the result.
uint32_t PIQ_OldOrder(uint32_t level) { return ((level << 4) & 0x80) | ((level >> 1) & 0x78); }

void PIQ_Init(PendingIntQueue* queue) {
  IIC_TRACE("Init pending interrupt queue");
  *queue = PendingIntQueue{};
  // The top must lie outside the level range while nothing is pending, because PIQ_TopEntry and
  // Watch both compare it with PIQ_LEVELS to recognise an empty queue.
  queue->top = PIQ_NONE;
}

// Scans from level 0 upwards and stops at the first level that holds a valid slot and passes the
// threshold. An interrupt held back by the threshold stays in its slot and can become the top
// after a later threshold change.
void PIQ_FindTop(PendingIntQueue* queue, int old_order) {
  for (uint32_t i = 0; i < PIQ_LEVELS; ++i) {
    const uint32_t priority = old_order ? PIQ_OldOrder(i) : i;
    const PIQ_Level& level = queue->levels[i];
    if (priority <= queue->threshold && (level.ipi.valid || level.ext.valid)) {
      // The raw level is stored, not the converted priority, because PIQ_TopEntry uses it as an
      // index into the levels.
      queue->top = i;
      IIC_TRACE("Highest priority is %d (%s:%s)", static_cast<int>(i), level.ipi.valid ? "IPI" : "IPI=EMPTY",
                level.ext.valid ? "EXT" : "EXT=EMPTY");
      return;
    }
  }
  queue->top = PIQ_NONE;
  IIC_TRACE("Highest priority* is %d", static_cast<int>(PIQ_NONE));
}

// Returns a pointer into the queue itself, so a caller can release the entry by clearing its valid
// flag. When both slots of a level are filled the IPI goes first, and the external one surfaces
// only after the IPI has been taken.
PIQ_Slot* PIQ_TopEntry(PendingIntQueue* queue) {
  if (queue->top >= PIQ_LEVELS) return nullptr;
  PIQ_Level& level = queue->levels[queue->top];
  if (level.ipi.valid) {
    IIC_TRACE("PIQ_TopEntry: returning IPI");
    return &level.ipi;
  }
  if (level.ext.valid) {
    IIC_TRACE("PIQ_TopEntry: returning EXT");
    return &level.ext;
  }
  return nullptr;
}

uint64_t PIQ_PendingValue(const PIQ_Slot* slot) {
  if (!slot) return 0;
  // Bit 31 marks a valid interrupt, which tells even an all-zero one from the 0 of an empty queue.
  // Bit 30 marks a generated one. An external interrupt of class 1 from source 3 at priority 0x50
  // with no data reads as 0x80010350; a generated one at 0x20 with its other fields zero reads as
  // 0xC0000020.
  return (static_cast<uint64_t>(slot->data) << 32) | 0x80000000ull | (slot->generated ? 0x40000000ull : 0) |
         (static_cast<uint64_t>(slot->iclass & 0xFF) << 16) | (static_cast<uint64_t>(slot->source & 0xFF) << 8) |
         (slot->priority & 0xFF);
}

void IIC_Define(ZEM_VORN* chip) {
  chip->iic = static_cast<InternalIntControl*>(
      MemMap_Define(chip->mcm, MCM_QualifyName(chip->mcm, "IIC"), &INT_INTERRUPT_CONTROL_MMAPI,
                    ZEM_VORN_ChipAddress(chip, ZEM_IIC_START), ZEM_VORN_ChipAddress(chip, ZEM_IIC_END), nullptr));
  if (!chip->iic) return;
  // The chip link comes first among the later steps: version order, watching and waking all start
  // from it, and without it they fall back to doing nothing or to the plain order.
  chip->iic->chip = chip;
  for (PendingIntQueue& q : chip->iic->queues) PIQ_Init(&q);
}

// Returns 1 when the interrupt was stored and 0 when it was refused. Each level has one slot for
// generated and one for external interrupts, so the two kinds can wait at the same priority, but a
// second of the same kind is dropped and counted.
int IIC_Enqueue(InternalIntControl* iic, int queue, uint32_t generated, uint32_t destination, uint32_t source,
                uint32_t iclass, uint32_t data, uint32_t priority) {
  IIC_TRACE("New Interrupt: igen:%d dest:%d isrc:%d iclass:%d data:%d priority:%d(0x%02X)", static_cast<int>(generated),
            static_cast<int>(destination), static_cast<int>(source), static_cast<int>(iclass),
            static_cast<int>(data), static_cast<int>(priority), priority);
  if (!iic || queue < 0 || queue > 1 || priority >= PIQ_LEVELS) return 0;
  PendingIntQueue* q = &iic->queues[queue];
  PIQ_Slot* slot = generated ? &q->levels[priority].ipi : &q->levels[priority].ext;
  if (slot->valid) {
    ++q->dropped;
    IIC_TRACE("No space for interrupt! (Queue:%d) (Taken by idest:%d isrc:%d iclass:%d priority:%d)", queue,
              static_cast<int>(slot->destination), static_cast<int>(slot->source), static_cast<int>(slot->iclass),
              static_cast<int>(slot->priority));
    // The earlier interrupt is still waiting in the slot, so the thread is woken for that one
    // although the new one is lost.
    WakeQueueThread(iic, queue);
    return 0;
  }
  *slot = PIQ_Slot{1, generated, destination, source, iclass, data, priority};
  IIC_TRACE("Accepted new int (Queue:%d): idest:%d isrc:%d iclass:%d priority:%d", queue,
            static_cast<int>(destination), static_cast<int>(source), static_cast<int>(iclass),
            static_cast<int>(priority));
  // Every accepted interrupt recomputes the top; first-revision chips order
  // the levels the old way.
  PIQ_FindTop(q, OldOrder(iic->chip));
  // The threads must be watching the controller before one is woken, and Watch needs the top that
  // was just recomputed, so these steps keep this order.
  Watch(iic);
  WakeQueueThread(iic, queue);
  return 1;
}

int IIC_PostInt(ZEM_VORN* chip, uint32_t destination, uint32_t source, uint32_t iclass, uint32_t data,
                uint32_t priority, int attempts) {
  if (!chip) return 0;
  ZEM_VORN* target = chip;
  const GenericMachine* m = chip->machine;
  // The destination byte has the chip number in its high nibble and the unit in its low one. With
  // MCM attachment 1, destination 0x1E means MCM 1's chip and unit 14, hence queue 0. With other
  // attachments the high nibble is ignored and the interrupt stays on the posting chip.
  const uint32_t dest_vorn = (destination >> 4) & 0xF;
  if (m && m->mcm_attachment == 1) {
    if (static_cast<int32_t>(dest_vorn) >= m->number_of_MCMs || !m->mcms || !m->mcms[dest_vorn]) {
      FATAL_ERROR(__FILE__, __LINE__, "InternalIntControl_PostInt: invalid destination vorn number, vorn#= %d",
                  static_cast<int>(dest_vorn));
      return 0;
    }
    target = m->mcms[dest_vorn]->chip;
  }
  const uint32_t low = destination & 0xF;
  if (low != 14 && low != 15) {
    FATAL_ERROR(__FILE__, __LINE__, "Unsupported interrupt destination, dest: 0x%X", destination);
    return 0;
  }
  IIC_TRACE("IIC_PostInt: dest_VORN:%d dest:%d src_VORN:%d isrc:%d iclass:%d pdata:%d priority:%d attempts:%d",
            static_cast<int>(dest_vorn), static_cast<int>(low), static_cast<int>(chip->number),
            static_cast<int>(source), static_cast<int>(iclass), static_cast<int>(data), static_cast<int>(priority),
            attempts);
  if (!target || !target->iic) return 0;
  return IIC_Enqueue(target->iic, low == 14 ? 0 : 1, 0, destination, source, iclass, data, priority);
}

void IIC_RaiseUnitInterrupt(ZEM_VORN* chip, uint64_t isr_bit, uint32_t source) {
  if (!chip || !chip->iic) return;
  InternalIntControl* iic = chip->iic;
  // The status bit doubles as a latch: while it is set, further raises of the same cause post
  // nothing. Software rearms the cause by writing a 1 to that bit of the status register.
  if (iic->IIC_ISR & isr_bit) return;
  iic->IIC_ISR |= isr_bit;
  // The routing register supplies the destination in its low byte and the priority in bits 12 to
  // 15. A value of 0x500E gives destination 0x0E and priority 0x50.
  IIC_PostInt(chip, static_cast<uint32_t>(iic->IIC_IRR & 0xFF), source, 1, 0,
              static_cast<uint32_t>((iic->IIC_IRR >> 8) & 0xF0), 1);
}

// Null until someone fills it in; register accesses then simply skip the reoffer.
IicMfcHooksRecord IIC_MfcHooks = {nullptr};

namespace {

// Offers the MFCs' pending interrupts again once the access is done.
class ReofferAfter {
 public:
  explicit ReofferAfter(InternalIntControl* iic) : chip_(iic->chip) {}
  // Works from the destructor so that every return path of an access reaches it, and only after
  // the registers and queues have their new values. A slot freed by a destructive read can then
  // take an interrupt that was refused earlier.
  ~ReofferAfter() {
    if (IIC_MfcHooks.reoffer_interrupts && chip_) IIC_MfcHooks.reoffer_interrupts(chip_);
  }
  ReofferAfter(const ReofferAfter&) = delete;
  ReofferAfter& operator=(const ReofferAfter&) = delete;

 private:
  ZEM_VORN* chip_;
};

}  // namespace

int INT_INTERRUPT_CONTROL_Read(MemMapAccess* access, void* area, uint64_t offset, uint64_t* value, int length,
                               int timed) {
  auto* iic = static_cast<InternalIntControl*>(area);
  if (value) *value = 0;
  // The delay is charged before the checks, so a rejected access costs the same time as a good
  // one.
  if (timed) ROM_TimedDelay(access, ROM_READ_DELAY_CYCLES);
  if (!iic || !CheckAccess(iic, "INT_INTERRUPT_CONTROL_Read", offset, length)) return 0;
  // Must follow the null check, since the constructor reads the controller's chip.
  const ReofferAfter reoffer(iic);
  const RegisterMapEntry* reg = RegisterMap_Find(iic->map, offset, ZEM_ACCESS_READ);
  if (!reg) {
    WARNING(2, "IIC_Read: bad access at offset=0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  uint64_t result = 0;
  switch (reg->id) {
    case 0: result = PendingRead(iic, 0, false); break;
    // Ids 0 and 4 only look at the pending interrupt, while ids 1 and 5 also consume it, so a
    // debugger-style read of the latter changes the queue.
    case 1: result = PendingRead(iic, 0, true); break;
    case 4: result = PendingRead(iic, 1, false); break;
    case 5: result = PendingRead(iic, 1, true); break;
    case 3: result = iic->queues[0].threshold; break;
    case 7: result = iic->queues[1].threshold; break;
    case 8: result = iic->IIC_IRR; break;
    case 9: result = iic->IIC_ISR; break;
    case 12: result = iic->IOC_ChkstpEn; break;
    case 13: result = iic->IOC_ErrMask; break;
    case 14: result = iic->IOC_SysErrEn; break;
    case 15: result = iic->IOC_FIR; break;
    case 16: case 17: case 18: case 19: result = iic->IIC_DTB_Cfg[reg->id - 16]; break;
    default:
      WARNING(2, "IIC_Read: Simulator does not support reads of field '%s' yet", reg->name);
      break;
  }
  IIC_TRACE("INT_INTERRUPT_CONTROL_Read offset=0x%016llX length=%d, result=0x%016llX", static_cast<ull>(offset),
            length, static_cast<ull>(result));
  // A field without read support still counts as a completed access: it warns, delivers 0 and
  // returns 1.
  if (value) *value = result;
  return 1;
}

int INT_INTERRUPT_CONTROL_Write(MemMapAccess* access, void* area, uint64_t offset, uint64_t value, int length,
                                int timed) {
  auto* iic = static_cast<InternalIntControl*>(area);
  if (timed) ROM_TimedDelay(access, ROM_WRITE_DELAY_CYCLES);
  if (!iic || !CheckAccess(iic, "INT_INTERRUPT_CONTROL_Write", offset, length)) return 0;
  const ReofferAfter reoffer(iic);
  const RegisterMapEntry* reg = RegisterMap_Find(iic->map, offset, ZEM_ACCESS_WRITE);
  if (!reg) {
    WARNING(2, "IIC_Write: bad access at offset=0x%016llX", static_cast<ull>(offset));
    return 0;
  }
  IIC_TRACE("INT_INTERRUPT_CONTROL_Write called offset=0x%016llX length=%d, value=0x%016llX",
            static_cast<ull>(offset), length, static_cast<ull>(value));
  // Used only by the two generation ports. Keeping just the high nibble limits generated
  // interrupts to 16 levels: a written 0x5F posts at priority 0x50.
  const uint32_t priority = static_cast<uint32_t>(value & 0xF0);
  switch (reg->id) {
    case 2: IIC_Enqueue(iic, 0, 1, 14, 0, 0, 0, priority); break;
    case 6: IIC_Enqueue(iic, 1, 1, 15, 11, 0, 0, priority); break;
    case 3:
    case 7: {
      PendingIntQueue* q = &iic->queues[reg->id == 3 ? 0 : 1];
      // Software writes the threshold in the form PIQ_FindTop compares with, so no conversion
      // takes place here. The new value can expose a waiting entry or hide the current top, hence
      // the search and Watch that follow.
      q->threshold = static_cast<uint32_t>(value & 0xF8);
      PIQ_FindTop(q, OldOrder(iic->chip));
      Watch(iic);
      break;
    }
    case 8: iic->IIC_IRR = value; break;
    // Writing ones clears: with 0x6 set, writing 0x2 leaves 0x4. Clearing a bit lets
    // IIC_RaiseUnitInterrupt post that cause again.
    case 9: iic->IIC_ISR &= ~value; break;
    // Id 10 clears fault bits by writing zeros to them and id 11 sets bits by writing ones. From
    // 0x0F, writing 0x05 to id 10 leaves 0x05, and then writing 0x08 to id 11 gives 0x0D.
    case 10: iic->IOC_FIR = iic->IOC_FIR & value & kFirMask; break;
    case 11: iic->IOC_FIR = (iic->IOC_FIR | value) & kFirMask; break;
    case 12: iic->IOC_ChkstpEn = value & kFirMask; break;
    case 13: iic->IOC_ErrMask = value & kFirMask; break;
    case 14: iic->IOC_SysErrEn = value & kSysErrMask; break;
    case 16: case 17: case 18: case 19: iic->IIC_DTB_Cfg[reg->id - 16] = value & kDtbMasks[reg->id - 16]; break;
    default:
      WARNING(2, "IIC_Write: Simulator does not support reads of field '%s' yet", reg->name);
      break;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// The PowerPC side.

namespace {

// The bit number follows the PowerPC convention, where bit 0 is the most significant of 64. Bit 38
// is therefore a shift by 25, or 0x2000000.
constexpr uint64_t kHid0HypervisorExternal = 1ull << (63 - 38);

// Finds the controller that serves a thread: the thread must have index 0 or 1 and belong to the
// processor of the controller's own chip. On failure it returns null and leaves the queue number
// unwritten.
InternalIntControl* ControllerOf(ThreadState* thread, int* queue) {
  ZEM_VORN* chip = thread && thread->mcm ? thread->mcm->chip : nullptr;
  InternalIntControl* iic = chip ? chip->iic : nullptr;
  if (!iic || thread->index > 1) return nullptr;
  if (!iic->processor) iic->processor = IIC_ChipProcessor(chip);
  if (thread->processor != iic->processor) return nullptr;
  *queue = static_cast<int>(thread->index);
  return iic;
}

// Asked after every instruction of a watched thread: none unless the
// thread's queue holds something.
IIC_Controller* ThreadController(ThreadState* thread) {
  int queue = 0;
  InternalIntControl* iic = ControllerOf(thread, &queue);
  // The hook's controller type is only a handle for the same object; DeliverExternal casts it
  // back.
  return iic && iic->queues[queue].top < PIQ_LEVELS ? reinterpret_cast<IIC_Controller*>(iic) : nullptr;
}

int ThreadEntryState(IIC_Controller*, ThreadState* thread, int32_t* pending, int32_t* current) {
  int queue = 0;
  InternalIntControl* iic = ControllerOf(thread, &queue);
  if (!iic) return 0;
  PendingIntQueue* q = &iic->queues[queue];
  *pending = static_cast<int32_t>(q->top);
  *current = static_cast<int32_t>(q->threshold);
  // The result is 1 only when a slot can really be delivered. The two outputs are written whenever
  // the thread has a controller, even if its queue is empty, and left alone otherwise.
  return PIQ_TopEntry(q) ? 1 : 0;
}

void DeliverExternal(IIC_Controller* controller, IOPDesc* instruction) {
  IIC_DeliverExternalInterrupt(reinterpret_cast<InternalIntControl*>(controller), instruction);
}

void ReassertPending(MCM* mcm, int thread_number) {
  if (mcm && mcm->chip) IIC_ReassertPendingInterrupt(mcm->chip->iic, thread_number);
}

}  // namespace

ProcessorState* IIC_ChipProcessor(const ZEM_VORN* chip) {
  GenericMachine* m = chip ? chip->machine : nullptr;
  if (!m || !m->devices) return nullptr;
  const int major = DeviceMgr__GetDeviceMajorNum(m->devices, "Processor");
  const int count = DeviceMgr__GetDeviceCount(m->devices, major);
  for (int i = 0; i < count; ++i) {
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devices, major, i));
    // Matches on the MCM rather than on the device index, so the order in which processors were
    // registered does not matter.
    if (p && p->mcm == chip->mcm) return p;
  }
  return nullptr;
}

void IIC_WakeThread(ThreadState* thread, int reason) {
  if (!thread || !smt_ThreadEnableExternal(thread, reason, 0x100)) return;
  int queue = 0;
  // Counts only wake-ups that took effect, and only for threads this controller serves.
  if (InternalIntControl* iic = ControllerOf(thread, &queue)) ++iic->queues[queue].wakes;
}

void IIC_DeliverExternalInterrupt(InternalIntControl* iic, IOPDesc* instruction) {
  ThreadState* thread = instruction ? instruction->thread : nullptr;
  if (!iic || !thread || thread->index > 1) return;
  // A disabled thread of a multithreaded processor is only woken here. The interrupt stays queued,
  // so it can be delivered once the thread runs.
  if (!thread->enabled && thread->processor && thread->processor->thread_count > 1) {
    if (DebugFlag_IsOn(DEBUG_SMT)) DEBUG_MESSAGE("SMT", nullptr, thread, "Enable SMT thread for IIC External Interrupt");
    IIC_WakeThread(thread, 4);
    return;
  }
  PendingIntQueue* q = &iic->queues[thread->index];
  const PIQ_Slot* slot = PIQ_TopEntry(q);
  if (!slot) return;
  Thread_Switch_To_Running(thread, "IIC External Interrupt");
  IIC_TRACE("Delivering external interrupt to Thread %s: idest:%d isrc:%d iclass:%d data:%d priority:%d",
            thread->name ? thread->name : "", static_cast<int>(slot->destination), static_cast<int>(slot->source),
            static_cast<int>(slot->iclass), static_cast<int>(slot->data), static_cast<int>(slot->priority));
  // Delivery does not remove the entry. The slot is released when software reads the destructive
  // pending register, so until then the interrupt remains the queue's candidate.
  PowerPCException* record = Exception_New(thread, instruction, INTERRUPT_EXTERNAL);
  if (!record) return;
  record->cause = "IIC External Interrupt";
  record->srr0 = EXCEPTION_SRR0_AT_DELIVERY;
  // Two conditions select the hypervisor form: the HID0 bit is set and LPES bit 0 is clear. In
  // every other case the exception uses the ordinary save and restore registers.
  const bool hypervisor = thread->processor && (thread->processor->HID0.value & kHid0HypervisorExternal) &&
                          LPCR_LPES_Bit(instruction, 0) == 0;
  record->use_srr = hypervisor ? 0 : 1;
  Deliver_Exception(thread, instruction, record);
}

void IIC_ReassertPendingInterrupt(InternalIntControl* iic, int thread_number) {
  if (!iic || thread_number < 0 || thread_number > 1) return;
  // Nothing is enqueued again: the entry is still in its slot, and the thread is merely woken so
  // that it notices.
  if (!PIQ_TopEntry(&iic->queues[thread_number])) return;
  ProcessorState* p = IIC_ChipProcessor(iic->chip);
  if (p && thread_number < p->thread_count) IIC_WakeThread(&p->threads[thread_number], 4);
}

void IIC_FillHooks() {
  Processor_Hooks.chip.iic_thread_controller = ThreadController;
  Processor_Hooks.chip.iic_thread_entry_state = ThreadEntryState;
  Processor_Hooks.chip.iic_deliver_external = DeliverExternal;
  Processor_Hooks.chip.iic_reassert_pending = ReassertPending;
}
