// TEMPORARY stand-in of the translator's start-up: nothing is translated
// yet, so there is nothing to set up.
#include "common/turbo/turbo.h"

void turbo_init() {}
