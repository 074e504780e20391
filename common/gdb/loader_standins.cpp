// TEMPORARY least stand-in for the gdb agent's kernel-debug window, which the
// ELF loader sets when it moves a kernel: no agent exists yet, and without an
// agent the window is not kept. Weak, so the agent's own definition replaces
// it; the lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

__attribute__((weak)) void KDebug_SetWindow(GenericMachine*, uint64_t, uint64_t, uint64_t) {}
