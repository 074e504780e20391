// TEMPORARY stand-in of the fast threaded interpreter (see the header).
#include "common/turbo/fast_interp.h"

void fastinterp_init() {}

int32_t fastinterp_run(ThreadState* /*thread*/, int32_t /*n*/) { return 0; }
