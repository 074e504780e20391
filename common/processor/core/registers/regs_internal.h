// Helpers shared by the processor state, register, SPR and MSR files.
#pragma once

#include <cstdint>

#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

// A trace line under a debug flag, formatted only while the flag is on.
#define REGS_TRACE(flag, thread, ...)                                \
  do {                                                               \
    if (DebugFlag_Level[DEBUG_##flag] > 0)                           \
      DEBUG_MESSAGE(#flag, nullptr, (thread), __VA_ARGS__);          \
  } while (0)

#define REGS_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)

using ull = unsigned long long;

inline ThreadState* Rec_Thread(const IOPDesc* record) { return record ? record->thread : nullptr; }
inline bool Rec_Replayed(const IOPDesc* record) { return record && record->replay; }
inline bool Rec_Renamed(const IOPDesc* record) { return record && record->renamed; }

inline ProcessorState* Thread_Processor(const ThreadState* thread) {
  return thread ? thread->processor : nullptr;
}

inline bool Opt(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option];
}

// The thread's MSR value without trace or triggers.
inline uint64_t Thread_MSR_Value(const ThreadState* thread) { return thread->MSR.value; }

// Hypervisor state: MSR[HV] = 1 and MSR[PR] = 0.
inline bool MSR_Is_Hypervisor(uint64_t msr) {
  return (msr & 0x1000000000000000ull) && !(msr & 0x4000ull);
}

// Fires read triggers, or notes them on a replayed record.
void Regs_Fire_Read(IOPDesc* record, Reg_Trigger_Desc* trigger, uint64_t value);
void Regs_Fire_Write(IOPDesc* record, Reg_Trigger_Desc* trigger, const uint64_t* old, uint64_t value);

// The register reset and accessors reach timers and TB through these.
uint64_t Regs_Desc_Mask(const Register_File_Entry* entry);
uint64_t Regs_Desc_Initial(const Register_File_Entry* entry);
