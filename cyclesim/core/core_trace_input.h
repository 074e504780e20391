// The core's side of the trace-driven input: the hooks the trace input
// calls (its sampling keys, the thread's pipeline, its statistics, its
// fetch address and fetch job) and the ring of a trace-driven thread.
#pragma once

struct ThreadState;
struct VorbelInfo;

// The thread's trace ring when its machine is in vorbel mode, else none.
VorbelInfo* CycleCore_trace_ring(ThreadState* thread);
void CycleCore_FillTraceHooks();
