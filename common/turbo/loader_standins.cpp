// TEMPORARY least stand-in for the trace channel of fast execution, which the
// process switch of the call-through tells about the new process: no trace
// consumer can be loaded yet. Weak, so the channel's own definition replaces
// it; the lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

__attribute__((weak)) void Trace_Channel_Event(int, uint64_t) {}
