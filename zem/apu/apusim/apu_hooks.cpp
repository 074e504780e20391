// The chip's hooks filled with the SPU simulator's operations.
#include "zem/apu/apusim/apu_hooks.h"

#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/zem_hooks.h"

namespace {
int Present() { return 1; }
void Init(APU_t* apu) { APU_Init(apu, nullptr); }
// Until the pipeline model is built, model 8 runs the instruction step and
// flushes nothing.
void NoFlush(APU_t*, const char*) {}
}  // namespace

void APU_FillHooks() {
  ZemSpuHooks& h = Zem_Hooks.spu;
  h.present = Present;
  h.init = Init;
  h.remove = SPU_Delete;
  h.init_decode_table = SPU_InitDecodeTable;
  h.after_step = SPU_ActOnBreakpoints;
  h.instruction_step = SPU_InstructionStep;
  h.pipeline_step = SPU_InstructionStep;
  h.fast_step = SPU_FastStep;
  h.count_report = SPU_PrintInstructionCount;
  h.pipeline_report = SPU_PrintInstructionCount;
  h.pipeline_flush = NoFlush;
  h.stop_with_status = SPU_StopWithStatus;
}
