#include "common/processor/emitter_control.h"

// Filled in when the emitter control commands are built.
void Emitter_State_Init() {}
