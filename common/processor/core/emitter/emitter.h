// The event-stream emitter: the writer of the shared-memory ring that
// reader programs attach to (tools/emit_reader holds the formats both sides
// share). The simulator keeps two System V segments keyed by its process
// id: a control segment and a ring of 65,536 records, filled in place.
//
// An emit site: when Emitter_Tag_Enabled(tag), take emitter_next_record()
// (none: write nothing), fill the header with emitter_fill_header or
// emitter_fill_header_mcm, fill the payload, then Emitter_Publish. Records
// are in host byte order.
#pragma once

#include <cstdint>

struct MCM;
struct ThreadState;
struct time_domain;
struct TRID;
struct emit_data;           // one 288-byte record of the ring
struct emit_reader_region;  // the control segment

// 1 when the stream is on and records of the tag are selected. The fast
// paths do not ask: while the stream is on and any tag the execution loop,
// the register or the storage accesses write is selected, the stream
// watches every thread (WATCH_EVENT_STREAM in their watch words;
// WATCH_EVENT_INSTRUCTIONS when Instructions is the only such tag).
// (Read inline: the test costs two loads at every emit site while the
// stream is off.)
extern int Emitter_Records_On;              // records may be written
extern uint32_t Emitter_Tag_Enables[255];   // the enable value of each tag
inline int Emitter_Tag_Enabled(int tag) {
  return Emitter_Records_On && static_cast<unsigned>(tag) < 255u && Emitter_Tag_Enables[tag];
}
// The record at the ring's write position, waiting while the ring is full;
// none without segments or when the writer gave up.
emit_data* emitter_next_record();
// Tag, CPU, thread and MCM bytes, sequence number and time stamp (the
// machine's time in cycles of the emitter's time domain, rounded up).
void emitter_fill_header(emit_data* record, int tag, ThreadState* thread);
// The same for a record about an MCM (CPU and thread bytes 255).
void emitter_fill_header_mcm(emit_data* record, int tag, MCM* mcm);
// The record goes to the readers: every store of it is ordered before the
// ring's write position advances past it.
void Emitter_Publish(emit_data* record);

// Forgets the segments (without touching them): the state of a program
// that never made any.
void emitter_init();
// Creates and attaches both segments, once; the failures are fatal errors
// and leave the program without a stream.
void emitter_shm_init();
// 1 when the simulation may run: no segments, no readers expected, or every
// expected reader attached and ready (the stream then starts: all_ready,
// the Header and Config records). 0 while readers are missing.
int emitter_ready();
// What a run does before it starts: emitter_ready, polled every
// millisecond with the Tcl events served, for about ten seconds; then the
// warning "Emitter is not ready. Simulation Disabled." with stop request
// 0x10 and 0.
int Emitter_Wait_Ready();
// Decides whether records are written, and writes the Header and Config
// records once, when the stream has started.
void emitter_emit_config();
// The full ring's wait: 1 when the ring has room again, 0 when the writer
// gave up (the stream is then off, the run stopped with 0x4000).
int emitter_writer(emit_reader_region* control);
// The Footer of a machine that quits (its first MCM).
void emitter_machine_exit(MCM* mcm);
// Detaches and removes both segments (the final clean-up).
void emitter_exit();
// Fills the machine framework's hook of the emitter (the Footer).
void Emitter_FillHooks();
// readers_expected of the control segment (the segments are made first);
// 0 when there are none.
int Emitter_Expect_Readers(int count);

// The time domain of the time stamps: the one set, else the program's
// default (the first machine's base domain); none before any machine.
time_domain* Emitter_Domain();
void Emitter_Set_Domain(time_domain* domain);

// The transaction switches of the transaction emit sites: with the filter
// on and a pattern stored, `text` must match it as a Tcl regular
// expression; with the action on and a procedure stored, the procedure is
// called with one list of the `count` name/value words of `pairs`, and a
// false boolean result refuses the record (an error lets it through). 1
// when the record is wanted.
int Emitter_Transaction_Wanted(const char* text, const char* const* pairs, int count);
// The action alone, for records that carry no description to filter.
int Emitter_Action_Wanted(const char* const* pairs, int count);
// A Transaction record of the MCM's machine, when the stream is on, the
// tag selected and the switches want it (name/value pairs cyc, src, addr,
// len, desc, where, note). A null description takes the identifier's
// description path joined by "."; an identifier marked done is invalidated
// after its record.
void emitter_emit_transaction(MCM* mcm, TRID* id, int source, uint64_t address, int length,
                              const char* description, const char* where, const char* note);
