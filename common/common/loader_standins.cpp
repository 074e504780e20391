// TEMPORARY least stand-in for the statistics accounting of tracked guest
// processes, which the process switch of the call-through calls: the thread
// keeps its own accounting centre. Weak, so the command layer's definition
// replaces it; the lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

__attribute__((weak)) void TrackPid_SwitchThread(ThreadState*, int) {}
