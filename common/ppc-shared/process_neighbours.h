// What the process tree and the loaders call in modules whose own headers are
// not in the tree yet: the statistics accounting of tracked processes, the
// trace channel of fast execution and the gdb agent's kernel-debug window.
// When a module's header arrives, its declarations here give way to it; the
// names and arguments are the module's own. Until then loader_standins.cpp in
// the owning folders holds stand-ins (ordinary definitions).
#pragma once

#include <cstdint>

struct ThreadState;
struct GenericMachine;

// Statistics accounting: the thread's current tracked process becomes the
// pid's (or none) and its accounting centre the thread's.
void TrackPid_SwitchThread(ThreadState* thread, int pid);

// Fast execution: hands an event to the loaded trace consumers (event 6: the
// current guest process changed, with its pid).
void Trace_Channel_Event(int event, uint64_t value);

// The gdb agent: records the kernel-debug window of the machine's agent and
// marks it enabled; nothing while the machine has no agent.
void KDebug_SetWindow(GenericMachine* machine, uint64_t virtual_base, uint64_t real_base, uint64_t size);
