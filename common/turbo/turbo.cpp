#include "common/turbo/turbo.h"

// Filled in when the translator is built.
void turbo_init() {}
