// The SPR table (1024 entries per processor, one per 10-bit SPR number),
// mfspr/mtspr with their privilege checks, and the per-SPR accessors.
#pragma once

#include <cstdint>

#include "common/processor/core/registers/registers.h"
#include "common/utils/debug_flags.h"

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct ConfigObject;

typedef uint64_t (*SPR_Read_Fn)(IOPDesc* record);
typedef void (*SPR_Write_Fn)(IOPDesc* record, uint64_t value);
typedef uint64_t (*SPR_Get_Fn)(ThreadState* thread, int flag);
typedef void (*SPR_Set_Fn)(ThreadState* thread, uint64_t value, int flag);
typedef void (*SPR_Mfspr_Hook_Fn)(ThreadState* thread, int spr);
typedef void (*SPR_Mtspr_Hook_Fn)(ThreadState* thread, int spr, uint64_t value);

constexpr int SPR_TABLE_SIZE = 1024;
constexpr int SPR_NONE = 16000;      // "no SPR" in every lookup by name

struct SPR_Entry {
  uint32_t defined;
  uint32_t unknown_warned;          // the "Unknown SPR requested" warning was given
  uint32_t mfspr_hook_set;
  uint32_t mtspr_hook_set;
  SPR_Mfspr_Hook_Fn mfspr_hook;
  SPR_Mtspr_Hook_Fn mtspr_hook;
  uint32_t id;                      // place in the alphabetical list of SPR names
  reg_desc_table_entry* description;
  SPR_Read_Fn read;                 // mfspr
  SPR_Write_Fn write;               // mtspr
  SPR_Get_Fn get;                   // commands and embedders
  SPR_Set_Fn set;
};

// SPR numbers used by name across the core.
enum : int {
  SPR_XER = 1, SPR_LR = 8, SPR_CTR = 9, SPR_DSISR = 18, SPR_DAR = 19, SPR_DEC = 22,
  SPR_SDR1 = 25, SPR_SRR0 = 26, SPR_SRR1 = 27, SPR_ACCR = 29, SPR_CTRL_RO = 136, SPR_CTRL = 152,
  SPR_VRSAVE = 256, SPR_SPRG3_RO = 259, SPR_TB = 268, SPR_TBU_RO = 269, SPR_SPRG0 = 272,
  SPR_ASR = 280, SPR_TBL = 284, SPR_TBU = 285, SPR_PVR = 287, SPR_HSPRG0 = 304, SPR_HSPRG1 = 305,
  SPR_PURR = 309, SPR_HDEC = 310, SPR_HIOR = 311, SPR_RMOR = 312, SPR_HRMOR = 313, SPR_HSRR0 = 314,
  SPR_HSRR1 = 315, SPR_LPCR = 318, SPR_LPIDR = 319, SPR_IAR = 882, SPR_TSRL = 896, SPR_TSRR_RO = 897,
  SPR_TSCR = 921, SPR_TST = 922, SPR_PID_DEFAULT = 945, SPR_TLB_INDEX_HINT = 946, SPR_TLB_INDEX = 947,
  SPR_TLB_VPN = 948, SPR_TLB_RPN = 949, SPR_TLB_RMT = 951, SPR_TRACE = 1006, SPR_HID0 = 1008,
  SPR_HID1 = 1009, SPR_IABR = 1010, SPR_HID4 = 1012, SPR_DABR = 1013, SPR_HID5 = 1014,
  SPR_DABRX = 1015, SPR_TDABRX = 1016, SPR_HID6 = 1017, SPR_HID7 = 1018, SPR_TIABR = 1019,
  SPR_TDABR = 1021, SPR_BPVR = 1022, SPR_PIR_DEFAULT = 1023,
};

// The SPR number field of an mfspr/mtspr word.
inline int SPR_Number_Of_Word(uint32_t word) {
  return static_cast<int>(((word >> 16) & 31) | ((word >> 6) & 0x3E0));
}

// ---------------------------------------------------------------------------
// Table and lookups.

SPR_Entry* SPR_Lookup(ProcessorState* processor, int number);
SPR_Entry* Define_SPR(ProcessorState* processor, int number, uint32_t id, const char* name, uint32_t size,
                      SPR_Read_Fn read, uint32_t read_level, SPR_Write_Fn write, uint32_t write_level,
                      SPR_Get_Fn get, SPR_Set_Fn set);
SPR_Entry* Define_SPR64(ProcessorState* processor, int number, uint32_t id, const char* name, SPR_Read_Fn read,
                        uint32_t read_level, SPR_Write_Fn write, uint32_t write_level, SPR_Get_Fn get,
                        SPR_Set_Fn set);
SPR_Entry* Define_SPR32(ProcessorState* processor, int number, uint32_t id, const char* name, SPR_Read_Fn read,
                        uint32_t read_level, SPR_Write_Fn write, uint32_t write_level, SPR_Get_Fn get,
                        SPR_Set_Fn set);
void Processor_Define_SPRs(ProcessorState* processor, ConfigObject* config);
int SPR_Number_By_Name(ProcessorState* processor, const char* name);     // SPR_NONE when none
const char* SPR_Get_Name(ProcessorState* processor, int number);
uint32_t SPR_Get_Size(ProcessorState* processor, int number);
uint32_t SPR_Get_Id(ProcessorState* processor, int number);
int SPR_Is_Defined(ProcessorState* processor, int number);
uint64_t SPR_Read_Direct(ThreadState* thread, int number, int flag);
void SPR_Write_Direct(ThreadState* thread, int number, uint64_t value, int flag);
void SPR_Set_Mfspr_Hook(ProcessorState* processor, int number, SPR_Mfspr_Hook_Fn hook);
void SPR_Set_Mtspr_Hook(ProcessorState* processor, int number, SPR_Mtspr_Hook_Fn hook);
int SPR_Trigger_Unsupported(...);
// The SPR numbers of PID and PIR for this processor.
int SPR_PID_Number(const ProcessorState* processor);
int SPR_PIR_Number(const ProcessorState* processor);

// ---------------------------------------------------------------------------
// mfspr and mtspr. The micro operations return 1 when done, 0 when an
// interrupt was scheduled instead.

uint64_t SPR_Read(IOPDesc* record, int number);
void SPR_Write(IOPDesc* record, int number, uint64_t value);
int micro_mfspr(IOPDesc* record);
int micro_mtspr(IOPDesc* record);
int Thread_Check_Hypervisor_Level(IOPDesc* record);
// The name of the SPR the instruction names, or "spr%d".
void SPR_Instruction_Name(IOPDesc* record, char* buffer, int size);

// ---------------------------------------------------------------------------
// Accessor services.

// Incremented by every write that may change address translation or
// breakpoint matching; a fetch translation is reused only within one epoch.
extern uint64_t Translation_Epoch;

uint32_t Read_LPIDR(IOPDesc* record);
// Advances the PC by the instruction's length (not for a replayed record).
void Increment_PC(IOPDesc* record);
// The PC of the instruction (the record's own on replay, else the thread's).
uint64_t Instruction_Address(IOPDesc* record);
void Apply_HID6(ProcessorState* processor);
int IABR_Check_Match(IOPDesc* record, uint64_t address, int access_kind);
int DABR_Check_Match(IOPDesc* record, uint64_t address, int access_kind, uint32_t size);
// The two stubs of the accessor set that nothing installs.
void SPR_Nop_Write(IOPDesc* record, uint64_t value);
uint64_t SPR_Zero_Read(IOPDesc* record);

// Standard triggered reads and writes of a slot, with the GPR-flag trace of
// `name` ("LR -> 0x%016llX"); the write stores value AND mask (the slot's
// description mask) and sets the valid flag. Semantic routines use them on
// every LR, CTR and PC access, so the case without trace and without a
// trigger record on the slot is inline; the *_Full forms do the rest.
[[gnu::noinline, gnu::cold]] uint64_t Reg64_Read_Full(IOPDesc* record, Reg64* slot, const char* name);
[[gnu::noinline, gnu::cold]] void Reg64_Write_Full(IOPDesc* record, Reg64* slot, const char* name, uint64_t value);
[[gnu::noinline, gnu::cold]] uint32_t Reg32_Read_Full(IOPDesc* record, Reg32* slot, const char* name);
[[gnu::noinline, gnu::cold]] void Reg32_Write_Full(IOPDesc* record, Reg32* slot, const char* name, uint64_t value);

// The implemented-bit mask of a slot's description (all ones without one).
[[gnu::always_inline]] inline uint64_t Reg64_Mask(const Reg64* slot) {
  return slot->entry && slot->entry->desc ? slot->entry->desc->mask : ~0ull;
}
[[gnu::always_inline]] inline uint64_t Reg32_Mask(const Reg32* slot) {
  return slot->entry && slot->entry->desc ? slot->entry->desc->mask : ~0ull;
}

[[gnu::always_inline]] inline uint64_t Reg64_Read(IOPDesc* record, Reg64* slot, const char* name) {
  if (__builtin_expect(DebugFlag_Level[DEBUG_GPR] <= 0 && !(slot->trigger && record), 1)) return slot->value;
  return Reg64_Read_Full(record, slot, name);
}
[[gnu::always_inline]] inline void Reg64_Write(IOPDesc* record, Reg64* slot, const char* name, uint64_t value) {
  if (__builtin_expect(DebugFlag_Level[DEBUG_GPR] <= 0 && !slot->trigger, 1)) {
    slot->value = value & Reg64_Mask(slot);
    slot->valid = 1;
    return;
  }
  Reg64_Write_Full(record, slot, name, value);
}
[[gnu::always_inline]] inline uint32_t Reg32_Read(IOPDesc* record, Reg32* slot, const char* name) {
  if (__builtin_expect(DebugFlag_Level[DEBUG_GPR] <= 0 && !(slot->trigger && record), 1)) return slot->value;
  return Reg32_Read_Full(record, slot, name);
}
[[gnu::always_inline]] inline void Reg32_Write(IOPDesc* record, Reg32* slot, const char* name, uint64_t value) {
  if (__builtin_expect(DebugFlag_Level[DEBUG_GPR] <= 0 && !slot->trigger, 1)) {
    slot->value = static_cast<uint32_t>(value & Reg32_Mask(slot));
    slot->valid = 1;
    return;
  }
  Reg32_Write_Full(record, slot, name, value);
}
// Raw forms: the trace, no triggers.
uint64_t Reg64_Get(Reg64* slot, const char* name);
void Reg64_Set(Reg64* slot, const char* name, uint64_t value);
uint32_t Reg32_Get(Reg32* slot, const char* name);
void Reg32_Set(Reg32* slot, const char* name, uint64_t value);
uint64_t Reg64_Initial(const Reg64* slot);
uint64_t Reg32_Initial(const Reg32* slot);
