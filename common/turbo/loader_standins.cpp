// TEMPORARY least stand-in for the trace channel of fast execution, which the
// process switch of the call-through tells about the new process: no trace
// consumer can be loaded yet. Ordinary definitions, so a real definition
// clashes with its stand-in at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

void Trace_Channel_Event(int, uint64_t) {}
