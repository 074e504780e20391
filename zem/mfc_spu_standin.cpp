// TEMPORARY least stand-in of the MFC's run-state call until the MFC is
// built: it only records.
#include "zem/mfc_spu.h"
#include "zem/vorn_chip.h"

void Func_MFC_SPU_HaltStateChange(SPUComplexData* mfc) {
  if (mfc) mfc->halt_changes += 1;
}
