// TEMPORARY stand-in of the fast threaded interpreter's start-up: its tables
// are not built yet.
#include "common/turbo/fast_interp.h"

void fastinterp_init() {}
