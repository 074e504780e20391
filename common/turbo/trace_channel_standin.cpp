// TEMPORARY least stand-in for the trace channel of fast execution: no trace
// consumer can be loaded yet, so an event reaches nobody.
#include "common/turbo/turbo.h"

void Trace_Channel_Event(int, uint64_t) {}
