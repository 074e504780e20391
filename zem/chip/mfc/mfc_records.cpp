// The MFC's event-stream records.
#include "zem/chip/mfc/mfc_records.h"

#include <cstring>

#include "common/machines/machine/generic_machine.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/emitter/emitter.h"
#include "common/tsim/src/tsim.h"
#include "zem/chip/mfc/mfc_queue_record.h"
#include "zem/chip/vorn_chip.h"

namespace {

// Builds event-stream records in three steps: Begin obtains a record and fills its header, Put
// copies fields to fixed byte offsets, and Emitter_Publish hands it over once the last field is in
// place.
constexpr size_t kPayload = 24;  // the payload follows the header

// Returns null when the tag is disabled, the MFC has no chip or the emitter yields no record;
// callers then write nothing.
emit_data* Begin(const SPUComplexData* mfc, int tag) {
  if (!Emitter_Tag_Enabled(tag) || !mfc->chip) return nullptr;
  emit_data* record = emitter_next_record();
  if (record) emitter_fill_header_mcm(record, tag, mfc->chip->mcm);
  return record;
}

template <typename T>
void Put(emit_data* record, size_t offset, T value) {
  // Copying bytes lets a value go to any offset without alignment or aliasing trouble.
  std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, &value, sizeof value);
}

}  // namespace

void MFC_RecordPiece(const SPUComplexData* mfc, int tag, uint64_t ra, uint32_t size, uint64_t value) {
  emit_data* record = Begin(mfc, tag);
  if (!record) return;
  Put<uint32_t>(record, kPayload, static_cast<uint32_t>(mfc->spe_number));
  // Starts at 8 so the 64-bit address keeps its alignment; the four bytes after the SPU number are
  // not written.
  Put<uint64_t>(record, kPayload + 8, ra);
  Put<uint32_t>(record, kPayload + 16, size);
  Put<uint64_t>(record, kPayload + 24, value);
  Emitter_Publish(record);
}

void MFC_RecordEnqueue(const SPUComplexData* mfc, int tag, const MFC_DMAQEntry* entry) {
  emit_data* record = Begin(mfc, tag);
  if (!record) return;
  // Begin has already ruled out a null chip. Without a machine or simulator the time is recorded
  // as 0.
  const GenericMachine* m = mfc->chip->machine;
  const uint64_t ticks = m && m->sim ? tsim_now(m->sim) : 0;
  Put<uint32_t>(record, kPayload, static_cast<uint32_t>(mfc->spe_number));
  Put<uint64_t>(record, kPayload + 8, ticks);
  Put<uint64_t>(record, kPayload + 16, entry->ea);
  Put<uint32_t>(record, kPayload + 24, static_cast<uint32_t>(entry->size));
  Put<uint32_t>(record, kPayload + 28, static_cast<uint32_t>(entry->lsa));
  Put<uint32_t>(record, kPayload + 32, static_cast<uint32_t>(entry->opcode));
  Put<uint32_t>(record, kPayload + 36, static_cast<uint32_t>(entry->tag));
  Emitter_Publish(record);
}

void MFC_RecordWords(const SPUComplexData* mfc, int tag, std::initializer_list<uint32_t> words) {
  emit_data* record = Begin(mfc, tag);
  if (!record) return;
  // Words are packed without gaps, three of them at bytes 24, 28 and 32, and their count is not
  // stored.
  size_t offset = kPayload;
  for (uint32_t w : words) {
    Put<uint32_t>(record, offset, w);
    offset += 4;
  }
  Emitter_Publish(record);
}
