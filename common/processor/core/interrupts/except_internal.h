// Helpers shared by the exception, interrupt, timer and SMT files.
#pragma once

#include <cstdint>

#include "common/processor/core/interrupts/exception_struct.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/utils/debug_flags.h"
#include "common/utils/sim_error.h"

// A trace line under a debug flag, formatted only while the flag is on.
#define EXC_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)
#define EXC_TRACE(flag, thread, ...)                                        \
  do {                                                                      \
    if (EXC_ON(flag)) DEBUG_MESSAGE(#flag, nullptr, (thread), __VA_ARGS__); \
  } while (0)

namespace except_detail {

using ull = unsigned long long;

// Event-stream record kinds written here.
enum EmitTag : int {
  EMIT_TAG_PID_RESUMED = 18,
  EMIT_TAG_MEMORY_DATA_FAULT = 22,
  EMIT_TAG_ENTER_IDLE = 50,
  EMIT_TAG_EXIT_IDLE = 51,
  EMIT_TAG_INTERRUPT = 98,
};

inline bool Has_Option(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option];
}

// The address of the instruction: the record's own on a cycle-level replay,
// else the thread's PC.
inline uint64_t Instruction_PC(const ThreadState* thread, const IOPDesc* instruction) {
  return instruction && instruction->replay ? instruction->pc : thread->PC.value;
}

// The record's data address, all ones without a record.
inline uint64_t Data_Address(const IOPDesc* instruction) { return instruction ? instruction->data.ea : ~0ull; }

inline int Thread_Count(const ThreadState* thread) {
  return thread && thread->processor ? thread->processor->thread_count : 1;
}

// The TSCR word in effect for the thread.
inline uint32_t TSCR_Value(const ThreadState* thread) { return thread->tscr ? *thread->tscr : thread->TSCR.value; }

// One more event in a statistics slot of the thread.
inline void Count_Stat(ThreadState* thread, int slot) { PPCStats_Count_Slot(thread, slot); }

// Takes the record out of the thread's pending list; false when it is not there.
bool Pending_Unlink(ThreadState* thread, PowerPCException* record);

// The major number of a device class in the machine, through the cache word
// the machine keeps for it (re-checked, so a stale word cannot mislead).
int Machine_Class_Major(GenericMachine* machine, int32_t* cache, const char* class_name);

// Writes the bytes of a host-order value into an event record.
void Emit_Put64(emit_data* record, int offset, uint64_t value);
void Emit_Put32(emit_data* record, int offset, uint32_t value);
void Emit_Put8(emit_data* record, int offset, uint8_t value);

}  // namespace except_detail
