// TEMPORARY least stand-in for the statistics accounting of tracked guest
// processes on a thread switch: the thread keeps its own accounting centre.
#include "common/common/trackpid.h"

void TrackPid_SwitchThread(ThreadState*, int) {}
