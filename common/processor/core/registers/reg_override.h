// Renaming-checked result writes (XER's OV/SO, CA/OC and FXCC fields, CR
// field 0), register-trigger firing at reads and writes (deferred while the
// cycle-level core replays a record), the SPR overrides embedders install,
// and a few small helpers shared across the core.
//
// The same semantic routines run in the functional models, where the
// thread's registers are written directly, and in the cycle-level core,
// where the write goes into the record's rename slot and the scoreboard is
// told.
#pragma once

#include <cstdint>

#include "common/processor/core/registers/registers.h"
#include "common/utils/bit_utils.h"

struct ThreadState;
struct ProcessorState;
struct IOPDesc;
struct tsim_job;

// XER fields.
constexpr uint64_t XER_SO = 0x80000000ull;
constexpr uint64_t XER_OV = 0x40000000ull;
constexpr uint64_t XER_CA = 0x20000000ull;
constexpr uint64_t XER_OC = 0x10000000ull;
constexpr uint64_t XER_FXCC = 0x0F000000ull;
constexpr uint64_t XER_CA_OC = 0x30000000ull;

// OV := ov (rename part 0); ov = 1 also sets the sticky SO.
void Write_XER_OV(IOPDesc* record, int ov);
// CA := ca; OC := oc when the processor supports OC (XER_OC_BEHAVIOR),
// else OC unchanged (rename part 1).
void Write_XER_CA_OC(IOPDesc* record, int ca, int oc);
void Write_XER_OV_CA(IOPDesc* record, int ov, int ca, int oc);
void Write_XER_OV_CA_Keep_OC(IOPDesc* record, int ov, int ca);
// CA := ca with OC unchanged.
void Write_XER_CA(IOPDesc* record, int ca);
// CR field 0 from the result (record forms, Rc = 1).
void Record_CR0(IOPDesc* record, uint64_t result);

// Register triggers (the records are those of reg_trigger.h). `old` is none
// when the old value is not known (a rename-slot write). Declared with the
// register model as well:
//   void Reg_Trigger_Check_Read(IOPDesc*, Reg_Trigger_Desc*, uint64_t);
//   void Reg_Trigger_Check_Write(IOPDesc*, Reg_Trigger_Desc*, const uint64_t*, uint64_t);
// The deferred GPR read triggers of a replayed record's operands.
void Reg_Trigger_Check_Operands(IOPDesc* record);
// The deferred GPR write triggers of a replayed record's results.
void Reg_Trigger_Fire_Deferred_GPR(IOPDesc* record);

// The SPR's description, defining "bogus_spr_%d" first when the number is
// undefined; none for a number outside 0-1023.
reg_desc_table_entry* SPR_Get_ValidRtde(ProcessorState* processor, int number);
void Register_Alternative_Read_SPR(ProcessorState* processor, int number, Alternative_Read_SPR_Fn function,
                                   void* argument);
void Register_Alternative_Write_SPR(ProcessorState* processor, int number, Alternative_Write_SPR_Fn function,
                                    void* argument);

// The shared big-endian mask helpers and a rotate.
inline uint64_t PPC_MASK64(unsigned mb, unsigned me) { return Mask64(mb, me); }
inline uint32_t PPC_MASK32(unsigned mb, unsigned me) { return Mask32(mb, me); }
inline uint64_t PPC_ROTL64(uint64_t value, unsigned n) {
  n &= 63;
  return n ? (value << n) | (value >> (64 - n)) : value;
}

// The first word of the statistics module's data for the job (the job's
// accounting centre); 0 when it has none.
uintptr_t ST_Module_Data(tsim_job* job);
void ST_Module_Set_Data(tsim_job* job, uintptr_t value);
// Bumped by every ST_Module_Set_Data, so that a cached answer can be checked.
extern uint64_t ST_Module_Data_Epoch;
