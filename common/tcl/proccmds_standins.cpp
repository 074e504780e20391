// TEMPORARY stand-ins for the services of proccmds_neighbours.h whose owners
// are not in the tree yet. Each is an ordinary definition, so the owner's real
// definition clashes with it at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/tcl/proccmds_neighbours.h"

// Remote debugger agent: no listener is opened yet.
void gdbAgent_OpenListener(GenericMachine*) {}

// Cycle-level core: nothing is in flight without it.
void CycleCore_flush_thread(ThreadState*) {}

// Event stream: no shared memory exists yet.
void emitter_exit() {}

// The Caldrin chip: no SPEs yet.
int ZEM_VORN_SPE_Count(const ZEM_VORN*) { return 0; }
uint32_t ZEM_VORN_SPU_Status(const ZEM_VORN*, int) { return 0; }
