// The emitter's state, shared by the writer (emitter.cpp) and its control
// commands (emitter_control.cpp) and nobody else.
#pragma once

#include <cstdint>

#include <tcl.h>

struct emit_data;
struct emit_reader_region;
struct time_domain;

constexpr int EMITTER_TAGS = 255;  // enable values and names, by tag
// (Records on and the enable values are Emitter_Records_On and
// Emitter_Tag_Enables of emitter.h.)

struct EmitterState {
  int32_t key;                  // process id x 4
  int control_id;               // the segments' ids, 0 without
  int ring_id;
  emit_reader_region* control;  // attached segments, none without
  emit_data* ring;
  uint64_t next;                // the writer's copy of next_write
  uint64_t room_until;          // the ring has room below this sequence (min_first + entries, as last read)
  int set_up;                   // the segments were made
  int config_written;           // the Header and Config records are out
  int gave_up;                  // the writer gave up; only the control commands switch the stream on again
  int announced;                // the ready check said the readers are attached
  uint32_t watching;            // the watch bit held: WATCH_EVENT_STREAM, WATCH_EVENT_INSTRUCTIONS or none
  int control_switch;           // emit control, on at start
  const char* names[EMITTER_TAGS];
  time_domain* domain;          // set by the domain command, or none
  // The transaction switches.
  int filter_on;
  Tcl_Obj* filter_pattern;
  int action_on;
  Tcl_Obj* action_proc;
};
extern EmitterState Emitter;

// Holds or drops the threads' watch bit as the stream and the enables say.
void Emitter_Update_Watch();
