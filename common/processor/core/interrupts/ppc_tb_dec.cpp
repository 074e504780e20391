// Time base, decrementers, hypervisor decrementer and PURR, kept lazily: a
// value and the time-base cycle of its last update, brought up to date from
// the kernel's time when read.
#include "common/processor/core/interrupts/ppc_tb_dec.h"

#include "common/machines/machine/generic_machine.h"
#include "common/mmdevice/maps/device_mgr.h"
#include "common/processor/core/interrupts/except_internal.h"
#include "common/processor/core/interrupts/exceptions.h"
#include "common/processor/core/interrupts/interrupts.h"
#include "common/processor/core/registers/msr.h"
#include "common/processor/core/registers/spr.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/tracked_alloc.h"

using namespace except_detail;

namespace {

// A null processor counts as running. This option is separate from the tb_frozen flag that
// Freeze_TB sets, so code that advances the time base has to test both.
bool Timers_Frozen(const ProcessorState* processor) {
  return processor && processor->options[PROC_OPT_FREEZE_TIME_BASE_AND_DEC];
}

// Ticks per time-base cycle.
uint64_t TB_Scale(const ProcessorState* processor) {
  const time_domain* domain = processor ? processor->timebase_domain : nullptr;
  // A missing domain or a zero scale yields 1, so the sleep times that the jobs multiply by this
  // never collapse to zero.
  return domain && domain->scale ? domain->scale : 1;
}

void For_Each_Processor(GenericMachine* machine, void (*apply)(ProcessorState*)) {
  if (!machine || !machine->devices) return;
  int major = Machine_Class_Major(machine, &machine->major_processor, "Processor");
  if (major < 0) return;
  int count = DeviceMgr__GetDeviceCount(machine->devices, major);
  for (int n = 0; n < count; n++) {
    // The n-th device need not have minor number n, so the position is translated first. Positions
    // that hold no device are skipped below.
    int minor = DeviceMgr__GetDeviceIndex(machine->devices, major, n);
    auto* processor = static_cast<ProcessorState*>(DeviceMgr__GetDevice(machine->devices, major, minor));
    if (processor) apply(processor);
  }
}

// Euclid's algorithm. Gcd(0, x) is x, which lets Set_Rate_Divisor start its fold from 0; only two
// zeros give 0.
uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The greatest common divisor of the frequencies of all domains of a set,
// kept in the set's spare word (every re-evaluation clears it).
uint64_t Set_Rate_Divisor(TimeDomainSet* set) {
  if (!set) return 1;
  if (!set->reserved) {
    uint64_t g = 0;
    for (const time_domain* d = set->head; d; d = d->next) g = Gcd(g, d->frequency);
    // Zero in the spare word means "not computed yet", so an empty set or all-zero frequencies are
    // stored as 1. That also keeps the callers' divisions by this value defined.
    set->reserved = g ? g : 1;
  }
  return set->reserved;
}

// One flag for the whole program: after the first mismatch, TimeDomain_ConvertCycles stays quiet
// for every pair of clocks.
bool g_conversion_warned = false;

// The processor's "hdec" job, made on first use.
void Ensure_HDEC_Job(ProcessorState* processor) {
  // Without a machine or simulator the job stays null, which Zap_HDEC tolerates; a later call
  // tries again.
  if (!processor->hdec_job && processor->machine && processor->machine->sim)
    processor->hdec_job = job_new(processor->machine->sim, "hdec", nullptr, HDEC_Job, processor);
}

}  // namespace

uint64_t TB_Now(ProcessorState* processor) {
  GenericMachine* machine = processor ? processor->machine : nullptr;
  if (!machine || !machine->sim) {
    FATAL_ERROR(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  uint64_t ticks = tsim_now(machine->sim);
  // With no time-base domain one tick counts as one cycle, matching the scale of 1 that TB_Scale
  // gives in that case.
  if (!processor->timebase_domain) return ticks;
  return TimeDomain_TicksToCycles(ticks, processor->timebase_domain);
}

// ---------------------------------------------------------------------------
// Time base.

void Update_TB(ProcessorState* processor) {
  if (Timers_Frozen(processor) || processor->tb_frozen) return;
  uint64_t now = TB_Now(processor);
  // Only the elapsed difference is added, so a value set by software keeps its offset from
  // simulator time. If 1000 was written at cycle 50, an update at cycle 80 gives 1030. Value and
  // stamp must move together, or the same cycles would be counted twice.
  processor->tb += now - processor->tb_last;
  processor->tb_last = now;
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: Update TB to 0x%016llX", processor->name, static_cast<ull>(processor->tb));
}

uint64_t Read_Time_Base(ProcessorState* processor) {
  Update_TB(processor);
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s Read Time Base = 0x%016llX", processor->name, static_cast<ull>(processor->tb));
  return processor->tb;
}

namespace {

const char* TB_Half_Name(TB_Half half) { return half == TB_Half::kUpper ? "TBU" : "TBL"; }

}  // namespace

uint32_t Read_TB_Half(ProcessorState* processor, TB_Half half) {
  const uint64_t tb = Read_Time_Base(processor);
  return static_cast<uint32_t>(half == TB_Half::kUpper ? tb >> 32 : tb);
}

uint32_t Get_TB_Half(ThreadState* tracer, ProcessorState* processor, TB_Half half) {
  const uint32_t v = Read_TB_Half(processor, half);
  EXC_TRACE(GPR, tracer, "%s -> 0x%08X", TB_Half_Name(half), v);
  return v;
}

// The mask is applied to the new value, not merged with the old half: bits outside it are written
// as 0. The trace shows the value before masking.
void Set_TB_Half(ThreadState* tracer, ProcessorState* processor, TB_Half half, uint64_t value, uint64_t mask) {
  EXC_TRACE(GPR, tracer, "%s <- 0x%08X", TB_Half_Name(half), static_cast<uint32_t>(value));
  Write_TB_Half(processor, half, static_cast<uint32_t>(value & mask));
}

uint32_t Read_TBU(ProcessorState* processor) { return Read_TB_Half(processor, TB_Half::kUpper); }

uint32_t Read_TBL(ProcessorState* processor) { return Read_TB_Half(processor, TB_Half::kLower); }

void TB_Write(ProcessorState* processor, uint64_t value, const char* register_name) {
  Update_TB(processor);
  // A backwards step is only traced; the value is taken all the same. The decrementers keep their
  // own cycle stamps, so a jump of the time base does not disturb them.
  if (processor->tb > value)
    EXC_TRACE(PPC_TB_DEC, nullptr, "%s: setting timebase backwards: is 0x%016llX; setting to 0x%016llX",
              processor->name, static_cast<ull>(processor->tb), static_cast<ull>(value));
  processor->tb = value;
  processor->tb_last = TB_Now(processor);
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: write time base (%s) to 0x%016llX", processor->name, register_name,
            static_cast<ull>(value));
}

void Write_TB_Half(ProcessorState* processor, TB_Half half, uint32_t value) {
  // The half that is kept must be current before it is merged. With 0x1FFFFFFF0 stored and 0x20
  // cycles elapsed, the update gives 0x200000010, and writing 5 to the lower half gives
  // 0x200000005. Without the update the carry into the upper half would be lost and the result
  // would be 0x100000005.
  Update_TB(processor);
  const uint64_t tb = processor->tb;
  const uint64_t whole = half == TB_Half::kUpper ? (tb & 0xFFFFFFFFull) | (static_cast<uint64_t>(value) << 32)
                                                 : (tb & ~0xFFFFFFFFull) | value;
  TB_Write(processor, whole, TB_Half_Name(half));
}

void Write_TBU(ProcessorState* processor, uint32_t value) { Write_TB_Half(processor, TB_Half::kUpper, value); }

void Write_TBL(ProcessorState* processor, uint32_t value) { Write_TB_Half(processor, TB_Half::kLower, value); }

void Write_TB(ProcessorState* processor, uint64_t value) { TB_Write(processor, value, "TB"); }

void TB_Init(ProcessorState* processor) {
  processor->tb = 0;
  processor->tb_last = TB_Now(processor);
}

void Freeze_TB(ProcessorState* processor) {
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: Freeze TB", processor->name);
  // This has to come before the flag is set, because Update_TB does nothing once tb_frozen is 1
  // and the cycles since the last update would be lost.
  Update_TB(processor);
  processor->tb_frozen = 1;
  for (int i = 0; i < processor->thread_count; i++) {
    ThreadState* thread = &processor->threads[i];
    if (!thread->decrementer) continue;
    // Banks the cycles counted so far; from the next line on, DEC_Current returns this stored
    // value unchanged.
    DEC_Update(thread);
    thread->decrementer->frozen = 1;
  }
}

void Thaw_TB(ProcessorState* processor) {
  // Restarting the stamps of a running time base would throw away the cycles since its last
  // update, so a thaw without a freeze is ignored.
  if (!processor->tb_frozen) return;
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: Thaw TB", processor->name);
  uint64_t now = TB_Now(processor);
  // Moving the stamps to the present drops the frozen interval. Frozen at cycle 100, thawed at 500
  // and read at 510, the time base advances by 10, not 410. One value of now serves the time base
  // and all decrementers, so they resume in step.
  processor->tb_last = now;
  processor->tb_frozen = 0;
  for (int i = 0; i < processor->thread_count; i++) {
    DECREMENTER* dec = processor->threads[i].decrementer;
    if (!dec) continue;
    dec->frozen = 0;
    dec->last = now;
  }
}

void Machine_Freeze_TB(GenericMachine* machine) { For_Each_Processor(machine, Freeze_TB); }

void Machine_Thaw_TB(GenericMachine* machine) { For_Each_Processor(machine, Thaw_TB); }

// ---------------------------------------------------------------------------
// Decrementer.

void DEC_Alloc(ThreadState* thread) {
  // Calling this again keeps the existing decrementer and its state, so DEC_Init can be used to
  // reset a thread.
  if (thread->decrementer) return;
  thread->decrementer = static_cast<DECREMENTER*>(
      Tracked_Calloc(sizeof(DECREMENTER), sizeof(DECREMENTER), "DECREMENTER", __FILE__, __LINE__));
}

void DEC_Free(ThreadState* thread) {
  Tracked_Free(thread->decrementer, __FILE__, __LINE__);
  thread->decrementer = nullptr;
}

// Does not look at either freeze and needs an allocated decrementer; callers check both. With
// value 5, last 100 and now 107 the result is 0xFFFFFFFE, which is -2 as a signed number and so
// counts as expired.
void DEC_Update(ThreadState* thread) {
  DECREMENTER* dec = thread->decrementer;
  uint64_t now = TB_Now(thread->processor);
  // One count down per time-base cycle, modulo 2^32.
  dec->value = static_cast<uint32_t>(dec->value + dec->last - now);
  dec->last = now;
}

uint32_t DEC_Current(ThreadState* thread) {
  DECREMENTER* dec = thread->decrementer;
  // A thread without a decrementer reads as 0 instead of failing.
  if (!dec) return 0;
  if (!Timers_Frozen(thread->processor) && !dec->frozen) DEC_Update(thread);
  return dec->value;
}

uint32_t Read_DEC(ThreadState* thread) {
  uint32_t value = DEC_Current(thread);
  EXC_TRACE(GPR, thread, "DEC -> 0x%08X", value);
  return value;
}

void Write_DEC(ThreadState* thread, uint32_t value) {
  DECREMENTER* dec = thread->decrementer;
  if (!dec) return;
  EXC_TRACE(PPC_TB_DEC, thread, "DEC %s is written with %d (0x%08X)", thread->name, static_cast<int32_t>(value), value);
  // The old count has to be read before it is overwritten, since the choice whether to wake the
  // job compares the two.
  uint32_t current = Read_DEC(thread);
  // A later expiry than the one the job sleeps towards needs no wake-up: the
  // job recomputes when it wakes.
  bool later = static_cast<int32_t>(current) > 0 && value != 0 && static_cast<int32_t>(value) >= 0 && value > current;
  // Example: the job sleeps 101 cycles towards the expiry of 100, and 500 is written. It wakes
  // with 399 left, finds the count positive and sleeps again. Writing 50 instead would expire
  // before that wake-up, so the job must be woken. Zero, negative or equal values, and any write
  // over a count that is not positive, also wake it.
  if (later) EXC_TRACE(PPC_TB_DEC, thread, "no resched on cur=0x%08X new=0x%08X", current, value);
  dec->value = value;
  dec->last = TB_Now(thread->processor);
  CheckForDECInterrupt(thread);
  if (!later) Zap_DEC(thread);
}

void DEC_Init(ThreadState* thread) {
  DEC_Alloc(thread);
  DECREMENTER* dec = thread->decrementer;
  if (!dec) return;
  dec->value = 0;
  dec->frozen = 0;
  dec->last = TB_Now(thread->processor);
  // Goes through the normal write with the old count at 0, so the job is always woken and starts
  // timing the new, largest positive value.
  Write_DEC(thread, 0x7fffffff);
}

void Zap_DEC(ThreadState* thread) {
  EXC_TRACE(PPC_TB_DEC, thread, "zap decrementer for %s", thread->name);
  // DEC_Job sets this counter to 1 before it waits; dropping it to 0 ends the wait early, and the
  // job then computes a new sleep from the current count.
  if (thread->dec_job) counter_set(job_counter(thread->dec_job), 0);
}

void CheckForDECInterrupt(ThreadState* thread) {
  // Safe to call speculatively from a register write or a wake-up: nothing is raised unless the
  // deliverability test passes.
  if (!thread->decrementer || !DEC_Interrupt_Deliverable(thread)) return;
  EXC_TRACE(PPC_TB_DEC, thread, "%s: CheckForDECInterrupt Positive", thread->name);
  interrupt_Decrementer(thread);
}

// Endless loop of one thread's job: work out the time to expiry, sleep, then either start over
// because Zap_DEC cut the sleep short, or check for an interrupt because the time ran out.
void DEC_Job(void* argument) {
  auto* thread = static_cast<ThreadState*>(argument);
  ProcessorState* processor = thread->processor;
  tsim_job* self = tsim_current_job();
  for (;;) {
    uint64_t ticks;
    if (Timers_Frozen(processor)) {
      // A stopped count gives no expiry to aim for, so the job sleeps 2^31 cycles and looks again
      // instead of spinning.
      ticks = TB_Scale(processor) << 31;
      EXC_TRACE(PPC_TB_DEC, thread, "Set DEC for %s (%lld) to happen in %lldt", thread->name, 0x7fffffffll,
                static_cast<long long>(ticks));
    } else {
      // Counting down v + 1 cycles always lands on 0xFFFFFFFF, the first negative value after
      // zero. For v = 3 and a scale of 8 the sleep is 4 cycles, or 32 ticks. The count is widened
      // before 1 is added; in 32 bits 0xFFFFFFFF would become 0 and the job would not sleep at
      // all.
      uint32_t v = DEC_Current(thread);
      // A negative DEC sleeps until it would wrap.
      ticks = TB_Scale(processor) * (static_cast<uint64_t>(v) + 1);
      EXC_TRACE(PPC_TB_DEC, thread, "Set DEC for %s (%lld) to happen in %lldt", thread->name, static_cast<long long>(v),
                static_cast<long long>(ticks));
    }
    counter_set(job_counter(self), 1);
    if (job_counter_timed_wait(self, ticks)) {
      EXC_TRACE(PPC_TB_DEC, thread, "restarting DEC %s", thread->name);
      continue;
    }
    // The count is read afresh because it may still be positive after a full sleep: Write_DEC
    // leaves the job alone for later expiries, and Freeze_TB may have stopped the count meanwhile.
    uint32_t v = DEC_Current(thread);
    if (static_cast<int32_t>(v) <= 0)
      CheckForDECInterrupt(thread);
    else
      EXC_TRACE(PPC_TB_DEC, thread, "DEC_Job (%s):  Positive DEC on wakeup 0x%X", thread->name, v);
  }
}

// ---------------------------------------------------------------------------
// Hypervisor decrementer.

uint32_t HDEC_Current(ProcessorState* processor) {
  if (!Timers_Frozen(processor)) {
    uint64_t now = TB_Now(processor);
    // Same lazy countdown modulo 2^32 as a thread's decrementer, but with one value shared by all
    // threads of the processor.
    processor->hdec = static_cast<uint32_t>(processor->hdec - (now - processor->hdec_last));
    processor->hdec_last = now;
  }
  return processor->hdec;
}

void Write_HDEC(ProcessorState* processor, uint32_t value) {
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: HDEC is written with %d", processor->name, static_cast<int32_t>(value));
  processor->hdec = value;
  processor->hdec_last = TB_Now(processor);
  // A value that is already negative is due now, so the threads are checked at once instead of
  // after the job's next sleep.
  if (static_cast<int32_t>(value) < 0) Check_HDEC_All_Threads(processor);
  Ensure_HDEC_Job(processor);
  // Unlike Write_DEC there is no shortcut for later expiries: every write makes the job compute
  // its sleep again.
  Zap_HDEC(processor);
}

void HDEC_Init(ProcessorState* processor) {
  Ensure_HDEC_Job(processor);
  processor->hdec = 0;
  processor->hdec_last = TB_Now(processor);
  Write_HDEC(processor, 0x7fffffff);
}

void Zap_HDEC(ProcessorState* processor) {
  EXC_TRACE(PPC_TB_DEC, nullptr, "%s: zap hdecrementer", processor->name);
  if (processor->hdec_job) counter_set(job_counter(processor->hdec_job), 0);
}

void HDEC_Job(void* argument) {
  auto* processor = static_cast<ProcessorState*>(argument);
  tsim_job* self = tsim_current_job();
  for (;;) {
    uint64_t ticks = (static_cast<uint64_t>(HDEC_Current(processor)) + 1) * TB_Scale(processor);
    counter_set(job_counter(self), 1);
    if (job_counter_timed_wait(self, ticks)) {
      EXC_TRACE(PPC_TB_DEC, nullptr, "%s: restarting HDEC", processor->name);
      continue;
    }
    Check_HDEC_All_Threads(processor);
  }
}

// ---------------------------------------------------------------------------
// PURR.

void Adjust_PURR(ThreadState* thread) {
  // Splits the time-base change since purr_tb_base among the threads in proportion to the
  // instructions each has executed since its own baseline. The baselines are not moved here;
  // Sync_PURR does that, and calling this twice without it would credit the same interval twice.
  ProcessorState* processor = thread->processor;
  if (!processor) return;
  uint64_t total = 0;
  for (int i = 0; i < processor->thread_count; i++) {
    const ThreadState* t = &processor->threads[i];
    total += t->instruction_count - t->purr_instructions;
  }
  if (total == 0) return;
  uint64_t delta = Read_Time_Base(processor) - processor->purr_tb_base;
  if (delta == 0) return;
  // Each share is taken from what is left of both delta and total. With delta 10 and three threads
  // of one instruction each, the shares are 3, 4 and 3. Stopping when total reaches 0 also avoids
  // a division by zero for idle threads at the end.
  for (int i = 0; i < processor->thread_count && total != 0; i++) {
    ThreadState* t = &processor->threads[i];
    uint64_t mine = t->instruction_count - t->purr_instructions;
    // Rounded to nearest; the last thread with instructions takes exactly
    // what remains, so the shares add up to the time-base change.
    unsigned __int128 scaled = static_cast<unsigned __int128>(delta) * mine + total / 2;
    // The product needs 128 bits, but the quotient fits in 64: mine is at most total, so the share
    // is at most delta.
    uint64_t share = static_cast<uint64_t>(scaled / total);
    t->PURR.value += share;
    EXC_TRACE(PPC_TB_DEC, t,
              "Adjust_PURR: TB change: 0x%016llX, Total instr: 0x%016llX, This instr: 0x%016llX -> increase %lld to "
              "0x%016llX",
              static_cast<ull>(delta), static_cast<ull>(total), static_cast<ull>(mine), static_cast<long long>(share),
              static_cast<ull>(t->PURR.value));
    total -= mine;
    delta -= share;
  }
}

void Sync_PURR(ThreadState* thread) {
  ProcessorState* processor = thread->processor;
  if (!processor) return;
  // Must run before the baselines move, since it measures from them. All threads are then rebased
  // together because they share one time-base start.
  Adjust_PURR(thread);
  for (int i = 0; i < processor->thread_count; i++)
    processor->threads[i].purr_instructions = processor->threads[i].instruction_count;
  processor->purr_tb_base = Read_Time_Base(processor);
}

void Set_PURR(ThreadState* thread, uint64_t value) {
  // Settles the past interval against the old value first; otherwise those cycles would be added
  // on top of the new value at the next read.
  Sync_PURR(thread);
  thread->PURR.value = value;
  thread->PURR.valid = 1;
  EXC_TRACE(PURR, thread, "Set PURR to 0x%016llX", static_cast<ull>(value));
}

uint64_t Get_PURR(ThreadState* thread) {
  Sync_PURR(thread);
  EXC_TRACE(PURR, thread, "Get PURR to 0x%016llX", static_cast<ull>(thread->PURR.value));
  return thread->PURR.value;
}

// ---------------------------------------------------------------------------
// Event horizon.

uint64_t TimeDomain_ConvertCycles(uint64_t count, const Clock_Spec* from, const Clock_Spec* to) {
  const time_domain* source = from ? from->domain : nullptr;
  const time_domain* target = to ? to->domain : nullptr;
  // Without both domains there is no rate to convert by, so the count is returned as it is.
  if (!source || !target) return count;
  uint64_t result = TimeDomain_TicksToCycles(count * source->scale, target);
  // Cross-check through the domains' relative rates.
  uint64_t divisor = Set_Rate_Divisor(source->set);
  uint64_t from_rate = source->frequency / divisor;
  uint64_t to_rate = target->frequency / divisor;
  if (from_rate) {
    unsigned __int128 product = static_cast<unsigned __int128>(count) * to_rate;
    // Rounds up: 5 cycles at relative rate 2 become 8 at rate 3, from 7.5. This figure serves only
    // the warning; the result obtained through ticks is what callers get.
    uint64_t check = static_cast<uint64_t>((product + from_rate - 1) / from_rate);
    if (check != result && !g_conversion_warned) {
      g_conversion_warned = true;
      WARNING(2, "conversion is off: %lld cycles at %lld = %lld or %lld at %lld", static_cast<long long>(count),
              static_cast<long long>(source->frequency), static_cast<long long>(result), static_cast<long long>(check),
              static_cast<long long>(target->frequency));
    }
  }
  return result;
}

namespace {

// The core cycles from `elapsed` until a decrementer of value `v` fires,
// `span` time-base cycles from now, or `limit` when that lies beyond it; 0
// when it is negative already. `name` words the trace lines.
uint32_t Decrementer_Horizon(ThreadState* thread, const char* name, uint32_t v, uint32_t span, uint32_t elapsed,
                             uint32_t limit) {
  if (static_cast<int32_t>(v) < 0) {
    EXC_TRACE(TURBO, thread, "%s is already negative, v = 0x%08X", name, v);
    return 0;
  }
  ProcessorState* processor = thread->processor;
  // Kept in 64 bits: a far expiry in core cycles need not fit in 32.
  uint64_t c = TimeDomain_ConvertCycles(span, &processor->timebase_clock, processor->clock);
  // The elapsed cycles are already spent, so only the rest counts. With c = 400 and elapsed = 100,
  // 300 remain: a limit of 250 is returned unchanged, while a limit of 500 gives 300.
  if (c > elapsed) {
    uint64_t d = c - elapsed;
    if (limit <= d) {
      EXC_TRACE(TURBO, thread, "%s beyond the limit (%lld)", name, static_cast<long long>(limit));
      return limit;
    }
    EXC_TRACE(TURBO, thread, "%s will happen (at %lld) before limit (%lld)", name, static_cast<long long>(d),
              static_cast<long long>(limit));
    // The narrowing loses nothing, because d is below the 32-bit limit here.
    return static_cast<uint32_t>(d);
  }
  EXC_TRACE(TURBO, thread, "%s will be negative in %lld cycles, v = 0x%08X", name, static_cast<long long>(c), v);
  return 0;
}

}  // namespace

uint32_t DEC_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit) {
  // With external interrupts disabled in the MSR, the decrementer does not shorten the stretch.
  if (!(MSR_Read(thread) & MSR_EE)) return limit;
  const uint32_t v = DEC_Current(thread);
  return Decrementer_Horizon(thread, "DEC", v, v, elapsed, limit);
}

uint32_t HDEC_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit) {
  if (!(thread->LPCR.value & 0x1)) return limit;
  if (!(MSR_Read(thread) & MSR_EE)) return limit;
  const uint32_t v = HDEC_Current(thread->processor);
  // The HDEC is due when it turns negative, v + 1 cycles from now.
  return Decrementer_Horizon(thread, "HDEC", v, v + 1, elapsed, limit);
}

uint32_t Thread_Event_Horizon(ThreadState* thread, uint32_t elapsed, uint32_t limit) {
  uint32_t horizon = DEC_Horizon(thread, elapsed, limit);
  // The first result becomes the second limit, so the outcome is the smallest of the three. With a
  // limit of 1000, DEC due in 300 and HDEC in 700, it is 300; a DEC that is already due gives 0,
  // and HDEC cannot raise it.
  return HDEC_Horizon(thread, elapsed, horizon);
}
