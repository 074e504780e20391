// The chip's performance monitor: 29 event signals that count once they are
// attached to a word of the debug trace bus (by enables in the HID registers
// and the SPEs' trace and performance registers) and selected to one of the
// four counters of the pervasive area (PM0_4 to PM3_7).
//
// Counter input selection: bits 7..6 of a counter's control register
// (PM0_CONTROL to PM3_CONTROL) name the trace-bus word, bits 5..0 the input
// code, the signal's bit plus 32. A control of 0x20 thus selects the signal
// with bit 0 on word 0.
#pragma once

#include <cstdint>

struct ZEM_VORN;
struct IOPDesc;
struct MCM;
struct SPUComplexData;
struct ThreadState;
struct ProcessorState;

constexpr int PERF_SIGNALS = 29;
constexpr uint32_t PERF_NO_BIT = 32;
constexpr uint32_t PERF_NO_WORD = 255;
constexpr uint64_t PERF_PRIVILEGE_ANY = ~0ull;

struct PerfSignal {
  const char* name;
  uint32_t bit;         // PERF_NO_BIT for none
  uint32_t selected;    // 1 when selected to a counter
  uint32_t attached;    // 1 when on at least one trace-bus word
  uint32_t word;        // the word it was attached to last, PERF_NO_WORD for none
  uint32_t words;       // every word it sits on, bit w for word w
  uint32_t total;       // events while counting is not frozen
  uint64_t* counter;    // the selected counter register, or none
  uint32_t shift;       // 16 for the upper half, 0 for the whole word
  uint32_t half;        // 1: 16-bit field, 0: 32-bit
  uint32_t saturate;    // 1: a full field stays all ones; 0: it wraps to 0
  uint32_t freeze;      // 1: a full field freezes all counting
  uint64_t privilege;   // 0, 0x40000, 0x80000, 0xC0000, or all ones
};

// Tracking tag "ZEM_Perfmon".
struct ZEM_Perfmon {
  PerfSignal signals[PERF_SIGNALS];
  uint32_t word_in_use[4];  // the group that holds each word, 0 for none
  uint32_t frozen;
  uint32_t watching;        // the MCM's threads are asked to count instructions
  MCM* mcm;                 // the chip's, whose perf_signals_attached the monitor keeps; may be none
};

void ZEM_Perfmon_New(ZEM_VORN* chip);
void ZEM_Perfmon_Free(ZEM_VORN* chip);
void PerfCtrs_Reset(ZEM_Perfmon* perfmon);
void PerfCtrs_Attach(ZEM_Perfmon* perfmon, int signal, int enable, uint32_t word);
// Attaches (enable set) or detaches the signals of group 1 to 9 on the word;
// warns when another group holds the word.
void PerfCtrs_AttachGroup(ZEM_Perfmon* perfmon, int group, int enable, uint32_t word);
void PerfCtrs_Select(ZEM_VORN* chip);
void PerfCtrs_AlterSignal(ZEM_VORN* chip, IOPDesc* record, int signal, int amount);
void PerfCtrs_HIDChanged(ThreadState* thread);
void PerfCtrs_HID6Changed(ThreadState* thread);
// After a write of the core's MFC bus-interface setting (mfc_bif_ss):
// group 4 on word 1 when its bit 30 or 31 is set; then the selection again.
void PerfCtrs_PUMFCChanged(ProcessorState* processor);
// After an SPE's SPU_trace_sel changed: group 6 on words 0 and 1 (bit 12)
// and on words 2 and 3 (bit 4); then the selection again.
void PerfCtrs_SPUChanged(SPUComplexData* mfc);
// After an SPE's DMAC_PMCR or SMM_HID changed: groups 7 (DMAC_PMCR bit 22,
// word 0), 8 (bit 20, word 2) and 9 (SMM_HID bit 52 on word 0, bit 51 on
// word 2); then the selection again.
void PerfCtrs_SPUMFCChanged(SPUComplexData* mfc);

// The performance-tool service of the guest's RTAS: subfunction 1 resets
// the monitors of the buffer's threads, 2 and 3 turn the buffer's signals
// on and off. The argument words (subfunction, enable, buffer address high
// and low, length) are changed where the call marks a fault, and go back to
// the guest's argument buffer when it fails. 0 when the thread's MCM has no
// chip (the service is not there); else 1 with *status 0 or -3.
int ZEM_RTAS_PerfTools(ThreadState* thread, IOPDesc* record, int32_t* args, int nargs, int32_t* status);

// Fills the processor's performance-monitor hooks.
void Perfmon_FillHooks();
