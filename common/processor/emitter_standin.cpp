// TEMPORARY least stand-in of the event-stream emitter until it is built:
// the stream is never on, so no record is taken or written, and a run never
// waits for readers.
#include "common/processor/emitter.h"

int Emitter_Tag_Enabled(int) { return 0; }
emit_data* emitter_next_record() { return nullptr; }
void emitter_fill_header(emit_data*, int, ThreadState*) {}
void emitter_fill_header_mcm(emit_data*, int, MCM*) {}
void Emitter_Publish(emit_data*) {}
int emitter_ready() { return 1; }
void emitter_exit() {}
