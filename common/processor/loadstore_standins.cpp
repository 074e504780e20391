// TEMPORARY stand-ins for what the storage layer and the load/store semantics
// call in the processor modules that are not in the tree yet (see
// loadstore_neighbours.h). Each is an ordinary definition, so its owner's real
// definition clashes with it at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/processor/iopdesc.h"
#include "common/processor/loadstore_neighbours.h"
#include "common/processor/msr.h"
#include "common/processor/processor.h"


// ---- Floating-point semantics.
void Set_GPR_EA(IOPDesc* record, int reg, uint64_t ea) {
  if (!(record->thread->MSR.value & MSR_SF)) ea &= 0xFFFFFFFFull;
  Sem_Write_RA(record, reg, ea);
}

// No floating-point register file is written before the floating-point
// semantics exist; the value is stored unconverted.
void FP_Load_Data_To_Reg(IOPDesc* record, int fpr, uint64_t value) {
  record->thread->FPR[fpr & 31].value = value;
}

// ---- Cycle-level core: there is no core record to mark.
void CycleCore_Set_Pending(IOPDesc*, int, int) {}
void CycleCore_Set_Short_Last(IOPDesc*) {}
