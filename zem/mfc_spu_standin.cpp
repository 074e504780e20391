// TEMPORARY least stand-ins of the MFC's run-state calls until the MFC is
// built: they only record.
#include "zem/mfc_spu.h"
#include "zem/vorn_chip.h"

void Func_MFC_SPU_HaltStateChange(SPUComplexData* mfc) {
  if (mfc) mfc->halt_changes += 1;
}

void Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt(SPUComplexData* mfc) {
  if (mfc) mfc->error_interrupts += 1;
}
