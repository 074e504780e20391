// The chip's performance monitor: attachment of the signals to the trace
// bus, their selection to the pervasive counters and the counting itself.
#include "zem/chip/perfmon/perfmon.h"

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/processor/core/processor_hooks.h"
#include "common/processor/core/registers/thread_regs.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"
#include "common/utils/watch.h"
#include "zem/chip/vorn_chip.h"
#include "zem/chip/zem_areas.h"

namespace {

// The arguments are evaluated only while the flag is on, so none of them may have a side effect
// the counting depends on.
#define PERF_TRACE(...)                                                                            \
  do {                                                                                             \
    if (DebugFlag_IsOn(DEBUG_PERF_CTRS)) DEBUG_MESSAGE("PERF_CTRS", nullptr, nullptr, __VA_ARGS__); \
  } while (0)

// A signal's bit is its place within a trace bus word. Bits repeat across signals, so a signal is
// identified on the bus only by its word and bit together.
struct SignalRow {
  int index;
  const char* name;
  uint32_t bit;
};

// Indexes 0 and 1 have no row. They keep PERF_NO_BIT from ZEM_Perfmon_New, and the selection
// passes over them.
const SignalRow kSignals[] = {
    {2, "INST_COMMIT_THRD0", 11},
    {3, "INST_COMMIT_THRD1", 30},
    {4, "PPU_FP_BUSY_THRD0", 0},
    {5, "PPU_FP_BUSY_THRD1", 16},
    {6, "PPU_VMX_BUSY_THRD0", 8},
    {7, "PPU_VMX_BUSY_THRD1", 24},
    {8, "PPU_IERAT_MISS_THRD0", 3},
    {9, "PPU_IERAT_MISS_THRD1", 22},
    {10, "PPU_DERAT_MISS_THRD0", 2},
    {11, "PPU_DERAT_MISS_THRD1", 18},
    {12, "PUMFC_TLB_MISS", 27},
    {13, "PUMFC_SLB_MISS", 24},
    {14, "PUMFC_SLBIE", 28},
    {15, "PUMFC_LOAD_MFC_MMIO_SPACE", 0},
    {16, "SPU_DUAL_INSTR_COMPLETE", 0},
    {17, "SPU_SINGLE_INSTR_COMPLETE", 1},
    {18, "SPU_WAITING_COMPLETION_MASKED_TAGS", 26},
    {19, "SPUMFC_DMA_GET", 0},
    {20, "SPUMFC_DMA_PUT", 1},
    {21, "SPUMFC_BIUQ_NOT_EMPTY", 8},
    {22, "SPUMFC_BIUQ_FULL", 9},
    {23, "SPUMFC_DMA_GETLLAR", 15},
    {24, "SPUMFC_DMA_PUTLLC", 16},
    {25, "SPUMFC_TLB_MISS", 0},
    {26, "SPUMFC_PTE_MISS", 3},
    {27, "SPUMFC_SLB_MISS", 4},
    {28, "SPUMFC_SLBIE", 7},
};

// The signals each attachment group puts on the bus together.
struct GroupRow {
  int count;
  int signals[4];
};
// Row 0 is empty because 0 in word_in_use marks a free word; real groups start at 1. The numbers
// inside a row are signal indexes, not bits.
const GroupRow kGroups[10] = {
    {0, {}},           {4, {8, 9, 2, 3}}, {2, {10, 11}},  {4, {4, 5, 6, 7}}, {1, {15}},
    {1, {14}},         {3, {16, 17, 18}}, {2, {20, 19}},  {2, {23, 24}},     {1, {25}},
};

// The pervasive registers the selection reads (ids of the PMD area).
constexpr uint32_t kPmControl = 201;
constexpr uint32_t kPmCounter0 = 203;  // PM0_4 .. PM3_7
constexpr uint32_t kPmCounterControl0 = 208;  // PM0_CONTROL .. PM3_CONTROL

// The groups driven by HID1, HID4, HID5 and HID6 are attached only on chips whose version is below
// this value.
constexpr uint32_t kFirstRevision = 0x20000;

// Bits lo..hi of value (least significant bit 0), any set.
bool AnySet(uint64_t value, int lo, int hi) {
  // The upper end is special-cased because shifting a 64-bit value by 64 is undefined. Bits 30 to
  // 33 give the mask 0x3C0000000.
  const uint64_t mask = (hi >= 63 ? ~0ull : ((1ull << (hi + 1)) - 1)) & ~((1ull << lo) - 1);
  return (value & mask) != 0;
}

bool Bit(uint64_t value, int bit) { return ((value >> bit) & 1) != 0; }

// Asks the MCM's threads to report completed instructions while a commit
// signal is attached.
void UpdateWatch(ZEM_VORN* chip) {
  // The watching flag remembers what was last asked, so each +1 is matched by one -1 however often
  // the selection runs. Without a machine the flag stays unchanged and a later call tries again.
  ZEM_Perfmon* pm = chip->perfmon;
  const uint32_t want = pm->signals[2].attached || pm->signals[3].attached ? 1 : 0;
  if (want == pm->watching || !chip->machine) return;
  pm->watching = want;
  Watch_Interest(chip->machine, WATCH_PERFORMANCE_MONITOR, want ? 1 : -1);
}

// The MCM's count of attached signals, after a change.
void CountAttached(const ZEM_Perfmon* pm) {
  // Counts afresh instead of adjusting by one, so attaching a signal twice, or to a second word,
  // cannot distort the number.
  if (!pm->mcm) return;
  uint32_t n = 0;
  for (const PerfSignal& s : pm->signals) n += s.attached ? 1 : 0;
  pm->mcm->perf_signals_attached = n;
}

// A chip without a version record is taken as 0x30000, which lies above kFirstRevision and so
// leaves the HID-driven groups detached.
uint32_t VersionCode(const ZEM_VORN* chip) {
  const GenericMachine* m = chip->machine;
  return m && m->chip_version ? m->chip_version->value : 0x30000;
}

// Passes the value through unchanged, so a register can be traced in the expression that reads it.
uint64_t TraceHid(const char* name, uint64_t value) {
  PERF_TRACE("%s -> 0x%016llX", name, static_cast<unsigned long long>(value));
  return value;
}

ZEM_VORN* ChipOf(ThreadState* thread) { return thread && thread->mcm ? thread->mcm->chip : nullptr; }

// PerfCtrs_AlterSignal does not look at attachment, so this is where events of detached signals
// are dropped before they reach the totals.
void AlterHook(MCM* mcm, IOPDesc* record, int signal, int amount) {
  ZEM_VORN* chip = mcm ? mcm->chip : nullptr;
  if (!chip || !chip->perfmon || signal < 0 || signal >= PERF_SIGNALS) return;
  if (chip->perfmon->signals[signal].attached) PerfCtrs_AlterSignal(chip, record, signal, amount);
}

void CountInstructionHook(MCM* mcm, IOPDesc* record, int signal) { AlterHook(mcm, record, signal, 1); }

}  // namespace

// A second call changes nothing. The order matters: the reset preserves names and bits, so the
// table is copied first, and it updates the MCM's count, so the mcm pointer must be set by then.
void ZEM_Perfmon_New(ZEM_VORN* chip) {
  if (!chip || chip->perfmon) return;
  auto* pm = static_cast<ZEM_Perfmon*>(
      Tracked_Calloc(sizeof(ZEM_Perfmon), sizeof(ZEM_Perfmon), "ZEM_Perfmon", __FILE__, __LINE__));
  if (!pm) return;
  for (PerfSignal& s : pm->signals) {
    s.name = nullptr;
    s.bit = PERF_NO_BIT;
  }
  for (const SignalRow& r : kSignals) {
    pm->signals[r.index].name = r.name;
    pm->signals[r.index].bit = r.bit;
  }
  pm->mcm = chip->mcm;
  chip->perfmon = pm;
  PerfCtrs_Reset(pm);
}

// The watch interest and the MCM's count live outside this object, so both are withdrawn before
// the memory goes; otherwise threads would go on reporting to a monitor that is gone.
void ZEM_Perfmon_Free(ZEM_VORN* chip) {
  if (!chip || !chip->perfmon) return;
  if (chip->perfmon->watching && chip->machine) Watch_Interest(chip->machine, WATCH_PERFORMANCE_MONITOR, -1);
  if (chip->perfmon->mcm) chip->perfmon->mcm->perf_signals_attached = 0;
  Tracked_Free(chip->perfmon, __FILE__, __LINE__);
  chip->perfmon = nullptr;
}

// Clears attachment, selection and totals but keeps each signal's identity. The watching flag is
// left alone on purpose of balance: the next selection sees no commit signal attached and gives
// the interest back.
void PerfCtrs_Reset(ZEM_Perfmon* pm) {
  if (!pm) return;
  for (PerfSignal& s : pm->signals) {
    const char* name = s.name;
    const uint32_t bit = s.bit;
    s = PerfSignal{};
    s.name = name;
    s.bit = bit;
    s.word = PERF_NO_WORD;
    s.privilege = PERF_PRIVILEGE_ANY;
  }
  for (uint32_t& w : pm->word_in_use) w = 0;
  pm->frozen = 0;
  CountAttached(pm);
}

// A signal can sit on several words at once. The words mask records all of them, while word holds
// just one. Selection is not updated here, so callers run PerfCtrs_Select once their changes are
// done.
void PerfCtrs_Attach(ZEM_Perfmon* pm, int signal, int enable, uint32_t word) {
  if (!pm || signal < 0 || signal >= PERF_SIGNALS || word > 3) return;
  PerfSignal& s = pm->signals[signal];
  const char* name = s.name ? s.name : "";
  if (enable) {
    s.words |= 1u << word;
    s.attached = 1;
    s.word = word;
    CountAttached(pm);
    PERF_TRACE("PerfCtrs: signal(%25s)/bit(%2d) is now attached to the trace bus, word %d.", name,
               static_cast<int>(s.bit), static_cast<int>(word));
    return;
  }
  if (!(s.words & (1u << word))) return;
  s.words &= ~(1u << word);
  s.attached = s.words ? 1 : 0;
  CountAttached(pm);
  // The loop leaves the highest word still in use: with words 0 and 2 attached, detaching 2 yields
  // 0. If none is left, PERF_NO_WORD stays.
  s.word = PERF_NO_WORD;
  for (uint32_t w = 0; w < 4; ++w)
    if (s.words & (1u << w)) s.word = w;
  PERF_TRACE("PerfCtrs: signal(%25s)/bit(%2d) is now detached from the trace bus, word %d.", name,
             static_cast<int>(s.bit), static_cast<int>(word));
}

// Each word has one holder at a time. Enabling a group the word already holds just repeats the
// attachment, while group 0 is refused because it stands for a free word.
void PerfCtrs_AttachGroup(ZEM_Perfmon* pm, int group, int enable, uint32_t word) {
  if (!pm || group < 1 || group > 9 || word > 3) return;
  const uint32_t holder = pm->word_in_use[word];
  if (enable && holder != 0 && holder != static_cast<uint32_t>(group)) {
    WARNING(2, "%d: word %d on the trace bus is still in use.", group, static_cast<int>(word));
    // The new group takes the word over: the old one's signals leave it.
    const GroupRow& old = kGroups[holder];
    for (int i = 0; i < old.count; ++i) PerfCtrs_Attach(pm, old.signals[i], 0, word);
  }
  // Several groups are offered the same word in turn. If group 2 holds word 0 and group 3 is then
  // disabled there, this return keeps group 2 attached.
  if (!enable && holder != static_cast<uint32_t>(group)) return;  // another group's word stays as it is
  const GroupRow& g = kGroups[group];
  for (int i = 0; i < g.count; ++i) PerfCtrs_Attach(pm, g.signals[i], enable, word);
  pm->word_in_use[word] = enable ? static_cast<uint32_t>(group) : 0;
}

// Rebuilds the whole selection from the PMD registers, so it has to run after any change of
// attachment or of those registers. The old counter pointers are dropped first, which leaves
// unmatched signals without a counter.
void PerfCtrs_Select(ZEM_VORN* chip) {
  ZEM_Perfmon* pm = chip ? chip->perfmon : nullptr;
  if (!pm) return;
  PERF_TRACE("PerfCtrs: configuration changed (selects)");
  for (PerfSignal& s : pm->signals) {
    s.selected = 0;
    s.counter = nullptr;
  }
  // Done before the early returns, so the watch follows attachment even while the counters are
  // disabled.
  UpdateWatch(chip);
  PmdArea* pmd = chip->pervasive_area;
  // Without a pervasive area the control word reads as 0 and the function returns at the enable
  // test, so the loops below run only with a valid area.
  const uint64_t* control_reg = pmd ? PMD_Register(pmd, kPmControl) : nullptr;
  const uint64_t control = control_reg ? (*control_reg & 0xFFFFFFFFull) : 0;
  // Clearing the freeze bit is what lets a frozen monitor count again.
  if (!Bit(control, 20)) pm->frozen = 0;
  if (!Bit(control, 31)) return;
  for (PerfSignal& s : pm->signals) {
    if (!s.attached || s.bit == PERF_NO_BIT) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint64_t* ctl = PMD_Register(pmd, kPmCounterControl0 + k);
      if (!ctl) continue;
      const uint32_t word = static_cast<uint32_t>((*ctl >> 6) & 3);
      const uint32_t code = static_cast<uint32_t>(*ctl & 0x3F);
      // A counter names its source by word (bits 6-7) and code (bits 0-5), the code being the
      // signal's bit plus 32. A control value of 0xA2 means word 2 and code 34, which picks bit 2,
      // PPU_DERAT_MISS_THRD0, if it is attached there. If several counters match one signal, the
      // last one is kept.
      if (!(s.words & (1u << word)) || code != s.bit + 32) continue;
      PERF_TRACE("PerfCtrs: signal(%25s)/bit(%2d) is selected to counter %2d.", s.name ? s.name : "",
                 static_cast<int>(s.bit), static_cast<int>(k));
      s.selected = 1;
      // Points straight at the register, so counts show up in the PMD area at once.
      s.counter = PMD_Register(pmd, kPmCounter0 + k);
      // Bits 24 down to 21 put counters 0 to 3 into 16-bit mode, in which the count occupies the
      // upper half of the word.
      s.half = Bit(control, static_cast<int>(24 - k)) ? 1 : 0;
      s.shift = s.half ? 16 : 0;
      s.saturate = Bit(control, 30) ? 1 : 0;
      s.freeze = Bit(control, 20) ? 1 : 0;
      s.privilege = control & 0xC0000;
    }
  }
}

void PerfCtrs_AlterSignal(ZEM_VORN* chip, IOPDesc* record, int signal, int amount) {
  ZEM_Perfmon* pm = chip ? chip->perfmon : nullptr;
  if (!pm || pm->frozen || signal < 0 || signal >= PERF_SIGNALS) return;
  PerfSignal& s = pm->signals[signal];
  ThreadState* thread = record ? record->thread : nullptr;
  // The privilege filter needs a thread's MSR, so events that come without a record or thread are
  // counted whatever the filter says.
  if (thread) {
    const uint64_t msr = Read_MSR(thread, record);
    const bool problem = (msr & 0x4000) != 0;
    const bool hypervisor = Bit(msr, 60);
    switch (s.privilege) {
      // This setting counts hypervisor state only, 0x80000 problem state only, and 0 everything
      // outside problem state. Other values do not filter.
      case 0x40000: if (!hypervisor || problem) return; break;
      case 0x80000: if (!problem) return; break;
      case 0: if (problem) return; break;
      default: break;
    }
  }
  // The total grows even when no counter is selected, but not for events the filter or a freeze
  // has turned away.
  s.total += static_cast<uint32_t>(amount);
  if (s.counter) {
    const uint64_t mask = s.half ? 0xFFFFull : 0xFFFFFFFFull;
    uint64_t field = (*s.counter >> s.shift) & mask;
    if (field != mask) {
      field += static_cast<uint64_t>(amount);
      // In 16-bit mode, 0xFFFE plus 3 is 0x10001: a saturating counter stays at 0xFFFF, a wrapping
      // one goes to 1. Bounding the field also keeps a carry out of the neighbouring bits of the
      // register.
      field = field > mask ? (s.saturate ? mask : field & mask) : field;
      // The freeze stops all signals, not just this one, and starts with the next event, because
      // the full value is still written back below.
      if (s.freeze && field == mask) pm->frozen = 1;
    } else if (!s.saturate) {
      field = 0;
    }
    *s.counter = (*s.counter & ~(mask << s.shift)) | (field << s.shift);
  }
  PERF_TRACE("PerfCtrs: altering signal(%25s)/bit(%2d) by %d", s.name ? s.name : "", static_cast<int>(s.bit), amount);
}

// Groups 1, 2 and 3 compete for word 2, and groups 2 and 3 for word 0. The calls run in that
// order, so the last enabled group ends up with the word, and the selection runs once at the end.
void PerfCtrs_HIDChanged(ThreadState* thread) {
  ZEM_VORN* chip = ChipOf(thread);
  if (!chip || !chip->perfmon || !thread->processor) return;
  PERF_TRACE("PerfCtrs: PPU configuration changed (enables)");
  const ProcessorState* p = thread->processor;
  const bool counts = VersionCode(chip) < kFirstRevision;
  const uint64_t hid1 = TraceHid("HID1", p->HID1.value);
  const uint64_t hid4 = TraceHid("HID4", p->HID4.value);
  const uint64_t hid5 = TraceHid("HID5", p->HID5.value);
  ZEM_Perfmon* pm = chip->perfmon;
  PerfCtrs_AttachGroup(pm, 1, counts && AnySet(hid1, 30, 33), 3);
  PerfCtrs_AttachGroup(pm, 1, counts && AnySet(hid1, 34, 37), 2);
  PerfCtrs_AttachGroup(pm, 2, counts && AnySet(hid5, 56, 63), 0);
  PerfCtrs_AttachGroup(pm, 2, counts && AnySet(hid4, 32, 39), 2);
  const bool fp_vmx = counts && AnySet(hid5, 48, 51);
  PerfCtrs_AttachGroup(pm, 3, fp_vmx, 0);
  PerfCtrs_AttachGroup(pm, 3, fp_vmx, 2);
  PerfCtrs_Select(chip);
}

void PerfCtrs_HID6Changed(ThreadState* thread) {
  ZEM_VORN* chip = ChipOf(thread);
  if (!chip || !chip->perfmon || !thread->processor) return;
  PERF_TRACE("PerfCtrs: PUMFC configuration changed (enables)");
  const bool counts = VersionCode(chip) < kFirstRevision;
  const uint64_t hid6 = TraceHid("HID6", thread->processor->HID6.value);
  // Bit 63 attaches the group to both words, while bits 55 and 54 attach it to word 0 or word 1
  // alone.
  PerfCtrs_AttachGroup(chip->perfmon, 5, counts && (Bit(hid6, 63) || Bit(hid6, 55)), 0);
  PerfCtrs_AttachGroup(chip->perfmon, 5, counts && (Bit(hid6, 63) || Bit(hid6, 54)), 1);
  PerfCtrs_Select(chip);
}

void PerfCtrs_PUMFCChanged(ProcessorState* processor) {
  ZEM_VORN* chip = processor && processor->mcm ? processor->mcm->chip : nullptr;
  if (!chip || !chip->perfmon) return;
  PERF_TRACE("PerfCtrs: PUMFC configuration changed (enables)");
  const uint64_t bif = TraceHid("mfc_bif_ss", processor->mfc_bif_ss.value);
  // Unlike the HID-driven groups, this one is attached whatever the chip version is.
  PerfCtrs_AttachGroup(chip->perfmon, 4, Bit(bif, 31) || Bit(bif, 30), 1);
  PerfCtrs_Select(chip);
}

void PerfCtrs_SPUChanged(SPUComplexData* mfc) {
  ZEM_VORN* chip = mfc ? mfc->chip : nullptr;
  if (!chip || !chip->perfmon) return;
  PERF_TRACE("PerfCtrs: SPU configuration changed (enables)");
  ZEM_Perfmon* pm = chip->perfmon;
  const bool low = Bit(mfc->SPU_trace_sel, 12);
  const bool high = Bit(mfc->SPU_trace_sel, 4);
  // One trace select bit drives a pair of words, so the group's three signals appear on both words
  // of the pair and a counter can pick them from either.
  PerfCtrs_AttachGroup(pm, 6, low, 0);
  PerfCtrs_AttachGroup(pm, 6, low, 1);
  PerfCtrs_AttachGroup(pm, 6, high, 2);
  PerfCtrs_AttachGroup(pm, 6, high, 3);
  PerfCtrs_Select(chip);
}

void PerfCtrs_SPUMFCChanged(SPUComplexData* mfc) {
  ZEM_VORN* chip = mfc ? mfc->chip : nullptr;
  if (!chip || !chip->perfmon) return;
  PERF_TRACE("PerfCtrs: SPUMFC configuration changed (enables)");
  ZEM_Perfmon* pm = chip->perfmon;
  // Group 9 is handled after groups 7 and 8, so it takes word 0 or word 2 from them when both are
  // enabled.
  PerfCtrs_AttachGroup(pm, 7, Bit(mfc->DMAC_PMCR, 22), 0);
  PerfCtrs_AttachGroup(pm, 8, Bit(mfc->DMAC_PMCR, 20), 2);
  PerfCtrs_AttachGroup(pm, 9, Bit(mfc->SMM_HID, 52), 0);
  PerfCtrs_AttachGroup(pm, 9, Bit(mfc->SMM_HID, 51), 2);
  PerfCtrs_Select(chip);
}

void Perfmon_FillHooks() {
  // Both counting hooks pass through AlterHook, so the processor core can report an event without
  // knowing whether its signal is attached.
  Processor_Hooks.chip.perfmon_new = ZEM_Perfmon_New;
  Processor_Hooks.chip.perfmon_count_instruction = CountInstructionHook;
  Processor_Hooks.chip.perfmon_alter_signal = AlterHook;
  Processor_Hooks.chip.perfctrs_hid_changed = PerfCtrs_HIDChanged;
  Processor_Hooks.chip.perfctrs_hid6_changed = PerfCtrs_HID6Changed;
}
