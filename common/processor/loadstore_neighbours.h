// What the load/store semantics and the storage-access layer call in modules
// whose own headers are not in the tree yet: memory triggers and the
// instruction profiler of the command layer, the machine's address-echo
// switch, the floating-point register hooks and the cycle-level core's record
// of a pending access. When a module's header arrives its declarations here
// give way to it; the names and arguments are the module's own. Until then
// loadstore_standins.cpp (in the owning folders) holds stand-ins (ordinary
// definitions). Internal to the storage layer.
#pragma once

#include <cstdint>

#include "common/processor/translate.h"

struct ThreadState;
struct IOPDesc;
struct MemAccess;
struct MCM;
struct GenericMachine;

// ---- Address translation (common/processor/translate.h): the flag words
// the storage layer passes beside the named bits.
enum : int {
  XLATE_FLAGS_NONE = 0,
  ADDRESS_TRANSLATE_DATA_NOEXCEPTION = XLATE_NOEXCEPTION,
  ADDRESS_TRANSLATE_DATA_NOSIDEEFFECT_NOEXCEPTION = XLATE_NOEXCEPTION | XLATE_NOSIDEEFFECT,
  XLATE_SPLIT_RETRANSLATE = 16,        // inside a page-crossing split, taking exceptions
  XLATE_SPLIT_RETRANSLATE_QUIET = 19,  // the same without exceptions and side effects
};

// ---- Command layer: memory triggers and the instruction profiler.
// Runs the machine's memory triggers whose range holds the access (kinds 0
// read and 1 write only); an action may request a stop of the run.
void Memory_Trigger_Check_Addr(GenericMachine* machine, ThreadState* thread, uint64_t address, int length,
                               int translated, int kind, uint64_t value1, uint64_t value2);
struct InstProfile;
InstProfile* Thread_Current_InstProfile(ThreadState* thread);
// Reference kinds: 0 read, 1 store, 4 block read, 5 block write, 6 cache operation.
void INST_PROF_inst_ref(InstProfile* table, int cpu, uint64_t inst_ea, uint64_t inst_ra, uint64_t data_ea,
                        int length, int kind);
void INST_PROF_inst_ref_addr_resolved(InstProfile* table, int cpu, uint64_t data_ea, uint64_t data_ra);

// ---- Machine framework: the address-echo switch (off at creation; when on
// every emitted memory event is also printed).
int Machine_Address_Echo(GenericMachine* machine);

// ---- Floating-point semantics.
// Writes an effective address into a GPR for the update forms (the low 32
// bits only when MSR[SF] is 0).
void Set_GPR_EA(IOPDesc* record, int reg, uint64_t ea);
// Completes a floating-point load: a 4-byte value is converted from single
// to double format, then the FPR is written.
void FP_Load_Data_To_Reg(IOPDesc* record, int fpr, uint64_t value);

// ---- Cycle-level core: its record of the instruction.
// Pending-operation codes: 1 load, 2 store, or a cache operation code.
void CycleCore_Set_Pending(IOPDesc* record, int operation, int translation_status);
// Marks the record's last cracked string access as short.
void CycleCore_Set_Short_Last(IOPDesc* record);
