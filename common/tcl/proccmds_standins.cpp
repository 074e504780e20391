// TEMPORARY stand-ins for the services of proccmds_neighbours.h whose owners
// are not in the tree yet. Each is weak, so the owner's real definition
// replaces it at link time; the lead removes this file at integration.
#include "common/tcl/proccmds_neighbours.h"

// Remote debugger agent: no listener is opened yet.
__attribute__((weak)) void gdbAgent_OpenListener(GenericMachine*) {}

// Cycle-level core: nothing is in flight without it.
__attribute__((weak)) void CycleCore_flush_thread(ThreadState*) {}

// Event stream: no shared memory exists yet.
__attribute__((weak)) void emitter_exit() {}

// The Caldrin chip: no SPEs yet.
__attribute__((weak)) int ZEM_VORN_SPE_Count(const ZEM_VORN*) { return 0; }
__attribute__((weak)) uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN*, int) { return 0; }
