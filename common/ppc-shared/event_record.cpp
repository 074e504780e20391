/*
 * Takes the next ring record only after the tag test passes, fills its header and leaves the
 * payload to the Put calls; the destructor publishes it. A refused record holds null, which turns
 * the later calls into no-ops.
 */
#include "common/ppc-shared/event_record.h"
#include "common/processor/core/emitter/emitter.h"

#include <algorithm>


EmitRecord EmitRecord::ForMcm(int tag, MCM* mcm) {
  if (!Emitter_Tag_Enabled(tag)) return EmitRecord(nullptr);
  emit_data* record = emitter_next_record();
  if (record) emitter_fill_header_mcm(record, tag, mcm);
  return EmitRecord(record);
}

EmitRecord EmitRecord::ForThread(int tag, ThreadState* thread) {
  if (!Emitter_Tag_Enabled(tag) || !thread) return EmitRecord(nullptr);
  emit_data* record = emitter_next_record();
  if (record) emitter_fill_header(record, tag, thread);
  return EmitRecord(record);
}

EmitRecord::~EmitRecord() {
  if (record_) Emitter_Publish(record_);
}

void EmitRecord::PutText(int offset, const char* text, int width) {
  if (!record_ || width <= 0) return;
  unsigned char* p = reinterpret_cast<unsigned char*>(record_) + offset;
  // Clearing the whole field first supplies the ending NUL: with width 80, at most 79 bytes are
  // copied over the zeros.
  std::memset(p, 0, static_cast<size_t>(width));
  if (text) std::memcpy(p, text, std::min<size_t>(std::strlen(text), static_cast<size_t>(width) - 1));
}
