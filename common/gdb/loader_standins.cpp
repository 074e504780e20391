// TEMPORARY least stand-in for the gdb agent's kernel-debug window, which the
// ELF loader sets when it moves a kernel: no agent exists yet, and without an
// agent the window is not kept. Ordinary definitions, so a real definition
// clashes with its stand-in at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

void KDebug_SetWindow(GenericMachine*, uint64_t, uint64_t, uint64_t) {}
