// TEMPORARY least stand-ins of the pipeline model and its visualizer until
// they are built: model 8 runs the instruction step.
#include "zem/apu/apusim/spu_state.h"

void SPU_PipelineInit(APU_t*) {}
void SPU_PipelineDelete(APU_t*) {}
void PVIZ_Update_SPU_State(APU_t*) {}
