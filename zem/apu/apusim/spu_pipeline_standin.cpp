// TEMPORARY least stand-in of the visualizer until it is built.
#include "zem/apu/apusim/spu_state.h"

void PVIZ_Update_SPU_State(APU_t*) {}
