// The core's side of the trace-driven input: the hooks the trace input
// calls (its sampling keys, the thread's pipeline, its statistics, its
// fetch address and fetch job) and the ring of a trace-driven thread.
#pragma once

#include <cstdint>

struct ThreadState;
struct VorbelInfo;

// The thread's trace ring when its machine is in vorbel mode, else none.
VorbelInfo* CycleCore_trace_ring(ThreadState* thread);

// The byte count of the indexed string load or store that a trace-driven
// thread decodes: its record's (the one at the decode position), or 64 with
// a warning when the record carries none.
uint32_t Trace_string_byte_count(ThreadState* thread);
// Puts that count into the low 7 bits of the thread's XER (its string byte
// count), where decode reads the length of the string.
void Trace_set_string_byte_count(ThreadState* thread);
void CycleCore_FillTraceHooks();
