#include "common/ppc-shared/fendrel_port.h"

// Filled in when the console port multiplexer is built.
void Fendrel_InitPort() {}
