// The pipeline's trace records in the event stream (tag Apu_Pipe_Trans):
// one record per watched event, written only while the stream is on and the
// tag selected, and only when the transaction switches let it through.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/processor/core/emitter/emitter.h"
#include "common/tvu/tvu.h"
#include "tools/emit_reader/emit_data.h"
#include "tools/trans_id/trans_id.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_state.h"

namespace {

// Builds one fixed-layout record for each watched pipeline event and hands it to the event stream.
// SPU_TraceExecute and SPU_TraceStall only prefix the note and pass the event on to
// SPU_TraceRecord, while SPU_TraceEvent serves events that carry no transaction id. Both writers
// test the tag first, then format their fields as name and value strings for the emitter's filter,
// and only when that agrees does WriteRecord take a ring record. SPU_TraceInfo stands apart: it
// ignores the tag and reports to the pipeline model's TVU handle.
static_assert(sizeof(TRID) == 80, "the record holds an 80-byte transaction id");

// The zero fill and the size - 1 limit keep the field NUL-terminated, so a 16-byte field holds at
// most 15 characters. A null text leaves it all zeros.
void PutText(uint8_t* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text) std::strncpy(reinterpret_cast<char*>(field), text, size - 1);
}

const char* UnitName(uint32_t unit) { return unit < SPU_PIPE_UNITS ? SPU_PipeUnitTable[unit].name : "NONE"; }

// Takes a ring record and writes the header and the payload; nothing when
// the ring gives none.
void WriteRecord(APU_t* apu, int mcm, uint64_t cycles, const TRID* id, uint64_t address, const char* location,
                 const char* stage, const char* note) {
  emit_data* record = SPU_EmitNextRecord();
  if (!record) return;
  SPU_EmitHeaderFor(record, SPU_TAG_APU_PIPE_TRANS, static_cast<int>(apu->index), 255, mcm);
  record->timestamp = cycles;
  uint8_t* at = reinterpret_cast<uint8_t*>(record);
  // Clears everything behind the 24-byte header, so the gap at 106 to 111 and any bytes after the
  // note hold no leftovers of an earlier record. The id fills 24 to 103, which is why the index
  // can sit at 104.
  std::memset(at + 24, 0, sizeof(emit_data) - 24);
  std::memcpy(at + 24, id, sizeof *id);
  at[104] = static_cast<uint8_t>(apu->index);
  at[105] = static_cast<uint8_t>(mcm);
  std::memcpy(at + 112, &address, 8);
  PutText(at + 120, 16, location);
  PutText(at + 136, 16, stage ? stage : "");
  PutText(at + 152, 64, note ? note : "");
  // Publishing has to stay last, when every field is in place.
  Emitter_Publish(record);
}

}  // namespace

// The unit is ignored for an issue event: number 1 gives "Issue:1". Text that does not fit is cut
// to the buffer, which is returned for use in an expression.
char* SPU_PipeFormatLocation(char* buffer, size_t size, int kind, uint32_t unit, int number) {
  if (kind == SPU_TRACE_ISSUE)
    std::snprintf(buffer, size, "Issue:%d", number);
  else
    std::snprintf(buffer, size, "Exec[%s]:%d", UnitName(unit), number);
  return buffer;
}

void SPU_TraceEvent(APU_t* apu, uint64_t address, const char* note) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) return;
  const int mcm = SPU_McmNumber(apu);
  const uint64_t cycles = SPU_MachineCycles(SPU_Machine(apu));
  char be[16], spu[16], cyc[32], addr[32];
  std::snprintf(be, sizeof be, "%d", mcm);
  std::snprintf(spu, sizeof spu, "%d", static_cast<int>(apu->index));
  std::snprintf(cyc, sizeof cyc, "%lld", static_cast<long long>(cycles));
  std::snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(address));
  // The note is the last pair, so a count of 8 instead of 10 leaves it out when it is null.
  const char* pairs[10] = {"be", be, "spu", spu, "cyc", cyc, "addr", addr, "note", note};
  if (!Emitter_Action_Wanted(pairs, note ? 10 : 8)) return;
  TRID none{};
  TRID_Invalidate(&none);
  WriteRecord(apu, mcm, cycles, &none, address, "ALL", "ALL", note);
}

void SPU_TraceRecord(APU_t* apu, int kind, uint32_t unit, int number, const SPU_PipeSlot* item, const char* stage,
                     const char* note) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) return;
  const int mcm = SPU_McmNumber(apu);
  const uint64_t cycles = SPU_MachineCycles(SPU_Machine(apu));
  char location[SPU_TRACE_LOCATION_SIZE];
  SPU_PipeFormatLocation(location, sizeof location, kind, unit, number);
  char desc[128], trid[128], be[16], spu[16], cyc[32], addr[32];
  TRID_DescToString(&item->trid, desc, sizeof desc, '.');
  TRID_ToString(&item->trid, trid, sizeof trid);
  std::snprintf(be, sizeof be, "%d", mcm);
  std::snprintf(spu, sizeof spu, "%d", static_cast<int>(apu->index));
  std::snprintf(cyc, sizeof cyc, "%lld", static_cast<long long>(cycles));
  std::snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(item->addr));
  const char* pairs[18] = {"trid", trid, "be", be, "spu", spu, "cyc", cyc, "addr", addr, "desc", desc, "pipe", location};
  // Seven fixed pairs fill 14 entries, and stage and note can raise that to 18, the size of the
  // array. Without a stage the note takes entries 14 and 15, so the list never has a hole.
  int count = 14;
  if (stage) {
    pairs[count++] = "stage";
    pairs[count++] = stage;
  }
  if (note) {
    pairs[count++] = "note";
    pairs[count++] = note;
  }
  if (!Emitter_Transaction_Wanted(desc, pairs, count)) return;
  WriteRecord(apu, mcm, cycles, &item->trid, item->addr, location, stage, note);
}

void SPU_TraceExecute(APU_t* apu, int pipe, const SPU_PipeSlot* record, const char* stage, const char* note) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) return;
  char text[SPU_TRACE_NOTE_SIZE];
  std::snprintf(text, sizeof text, "EXECUTE:%s", note);
  SPU_TraceRecord(apu, SPU_TRACE_EXEC, record->unit, pipe, record, stage, text);
}

void SPU_TraceStall(APU_t* apu, int kind, int number, const SPU_PipeSlot* record, const char* stage, const char* fmt,
                    ...) {
  if (!Emitter_Tag_Enabled(SPU_TAG_APU_PIPE_TRANS)) return;
  char what[SPU_TRACE_NOTE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(what, sizeof what, fmt, ap);
  va_end(ap);
  // The prefix adds six characters, so the eight extra bytes let a full-length text through uncut.
  char text[SPU_TRACE_NOTE_SIZE + 8];
  std::snprintf(text, sizeof text, "STALL:%s", what);
  SPU_TraceRecord(apu, kind, record->unit, number, record, stage, text);
}

void SPU_TraceInfo(APU_t* apu, const TRID* item, uint32_t address) {
  const SPU_PipeModel* p = SPU_Pipe(apu);
  if (!p || !TVU_IsEnabled(p->tvu_handle)) return;
  TVU_Track_Info(p->tvu_handle, item, "%05x", address);
}
