// Transaction-trace steps of the DMA queues.
#include "zem/chip/mfc/mfc_trace.h"

#include <cstdarg>
#include <cstdio>

#include "common/processor/core/emitter/emitter.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/trans_id/trans_id.h"
#include "zem/chip/mfc/mfc_dmaq.h"
#include "zem/chip/vorn_chip.h"

// Names a DMA command's transaction after its opcode and emits trace steps under that identifier,
// so entry->trid must be initialized before the first step.
void DMAQ_NewTransaction(MFC_DMAQEntry* entry) {
  char desc[TRID_DESC_SIZE];
  std::snprintf(desc, sizeof desc, "%s[0x%X]", MFC_OpcodeName(entry->opcode), static_cast<unsigned>(entry->opcode));
  TRID_Initialize(&entry->trid, desc);
}

// All ones stands for an address not yet valid, since 0 could be a real one.
uint64_t DMAQ_TraceAddress(const MFC_DMAQEntry* entry) { return entry->EA_valid ? entry->ea : ~0ull; }

void DMAQ_TraceStep(MFC_DMAQEntry* entry, uint64_t address, int64_t length, const char* format, ...) {
  // Leaves before any formatting, so disabled tracing costs little.
  if (!Emitter_Tag_Enabled(TAG_TRANSACTION)) return;
  const SPUComplexData* mfc = entry->mfc;
  char note[64];
  va_list args;
  va_start(args, format);
  // Notes longer than 63 characters are cut off.
  std::vsnprintf(note, sizeof note, format, args);
  va_end(args);
  MCM* mcm = mfc && mfc->chip ? mfc->chip->mcm : nullptr;
  emitter_emit_transaction(mcm, &entry->trid, mfc ? mfc->spe_number : 0, address, static_cast<int>(length), nullptr,
                           "DMA", note);
}
