// The event-stream emitter: records of the shared-memory ring, filled by
// the core as it runs and read by the reader programs.
#pragma once

#include <cstdint>

struct MCM;
struct ThreadState;
struct emit_data;  // one 288-byte record of the ring, host byte order

// 1 when the stream is on and records of the tag are selected. The fast
// paths do not ask: while any tag the execution loop, the register or the
// storage accesses write is selected, the stream watches the threads
// (WATCH_EVENT_STREAM in their watch words).
int Emitter_Tag_Enabled(int tag);
// The record at the ring's write position (waiting while the ring is full);
// none when the writer gave up.
emit_data* emitter_next_record();
void emitter_fill_header(emit_data* record, int tag, ThreadState* thread);
void emitter_fill_header_mcm(emit_data* record, int tag, MCM* mcm);
// A full memory barrier, then the ring's write position advances.
void Emitter_Publish(emit_data* record);
// 1 when the simulation may run (every expected reader is attached and ready).
int emitter_ready();
// Detaches the readers and removes the segments at the program's exit.
void emitter_exit();
