// TEMPORARY least stand-in for the statistics accounting of tracked guest
// processes, which the process switch of the call-through calls: the thread
// keeps its own accounting centre. Ordinary definitions, so a real definition
// clashes with its stand-in at link time until the stand-in is removed; the
// lead removes this file at integration.
#include "common/ppc-shared/process_neighbours.h"

void TrackPid_SwitchThread(ThreadState*, int) {}
