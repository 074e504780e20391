#include "common/turbo/fast_interp.h"

// Filled in when the fast interpreter is built.
void fastinterp_init() {}
