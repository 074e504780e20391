// The pipeline's trace records in the event stream (tag Apu_Pipe_Trans):
// one record per watched event, written only while the stream is on and the
// tag selected, and only when the transaction action lets it through.
#include <cstdio>
#include <cstring>

#include "common/processor/emitter.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/trans_id/trans_id.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"

namespace {

static_assert(sizeof(TRID) == 80, "the record holds an 80-byte transaction id");

void PutText(uint8_t* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::strncpy(reinterpret_cast<char*>(field), text, size - 1);
}

}  // namespace

void SPU_TraceEvent(APU_t* apu, uint64_t address, const char* note) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) return;
  const int mcm = SPU_McmNumber(apu);
  const uint64_t cycles = SPU_MachineCycles(SPU_Machine(apu));
  char be[16], spu[16], cyc[32], addr[32];
  std::snprintf(be, sizeof be, "%d", mcm);
  std::snprintf(spu, sizeof spu, "%d", static_cast<int>(apu->index));
  std::snprintf(cyc, sizeof cyc, "%lld", static_cast<long long>(cycles));
  std::snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(address));
  const char* pairs[10] = {"be", be, "spu", spu, "cyc", cyc, "addr", addr, "note", note};
  if (!Emitter_Action_Wanted(pairs, note ? 10 : 8)) return;
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeaderFor(record, SPU_TAG_APU_PIPE_TRANS, static_cast<int>(apu->index), 255, mcm);
  record->timestamp = cycles;
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  std::memset(at + 24, 0, sizeof(emit_data) - 24);
  TRID none{};
  TRID_Invalidate(&none);
  std::memcpy(at + 24, &none, sizeof none);
  at[104] = static_cast<uint8_t>(apu->index);
  at[105] = static_cast<uint8_t>(mcm);
  std::memcpy(at + 112, &address, 8);
  PutText(at + 120, 16, "ALL");
  PutText(at + 136, 16, "ALL");
  PutText(at + 152, 64, note ? note : "");
  Emitter_Publish(record);
}
