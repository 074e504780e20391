// Helpers shared by the storage-access layer and the load/store semantic
// routines; internal to those files.
#pragma once

#include <cstdint>

#include "common/machines/generic_machine.h"
#include "common/processor/decoder_fields.h"
#include "common/processor/iopdesc.h"
#include "common/processor/processor.h"
#include "common/tcl/triggers.h"
#include "common/utils/debug_flags.h"

using ull = unsigned long long;

// A debug flag's level is above 0 (tested before any argument is built).
#define LS_ON(flag) (DebugFlag_Level[DEBUG_##flag] > 0)

// Cache mode: accesses go through the cache models (simulation mode above 6).
inline bool Loadstore_Cache_Mode(const GenericMachine* machine) { return machine && machine->mode > 6; }
// Thread-based reservations and the reservation gate (modes 9 and below).
inline bool Loadstore_Thread_Reservations(const GenericMachine* machine) { return !machine || machine->mode <= 9; }
// Functional modes (6 and below): cache-block operations act on memory directly.
inline bool Loadstore_Functional_Mode(const GenericMachine* machine) { return !machine || machine->mode <= 6; }

inline bool Loadstore_Memory_Triggers_Active(const GenericMachine* machine) {
  return machine && machine->triggers && machine->triggers->mem_enabled_count > 0;
}

inline bool LS_Option(const ThreadState* thread, ProcessorOptionIndex option) {
  return thread && thread->processor && thread->processor->options[option] != 0;
}
inline bool LS_Option(const IOPDesc* record, ProcessorOptionIndex option) {
  return record && LS_Option(record->thread, option);
}

// (EA + length - 1) XOR EA is at least n: the access crosses an n-byte boundary.
inline bool Crosses(uint64_t ea, int length, uint64_t n) {
  return ((ea + static_cast<uint64_t>(length) - 1) ^ ea) >= n;
}

// The instruction's own address (the PC that memory events record).
inline uint64_t LS_PC(const IOPDesc* record) { return record->fetch.ea; }

// Instruction profiler reports of data references (nothing when the
// profiler is not collecting).
void LS_Profile_Ref(IOPDesc* record, uint64_t data_ea, int length, int kind);
void LS_Profile_Resolved(IOPDesc* record, uint64_t data_ea, uint64_t data_ra);

// The machine echoes data addresses (the address trace of the access commands).
bool LS_Echo_On(const IOPDesc* record);
// The data-prefix event (the element count of a multiple access), when the
// event stream takes it.
void LS_Emit_Data_Prefix(IOPDesc* record, int count);
