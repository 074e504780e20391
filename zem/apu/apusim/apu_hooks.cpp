// The chip's hooks filled with the SPU simulator's operations.
#include "zem/apu/apusim/apu_hooks.h"

#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_loaders.h"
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
int Load(const char* path, APU_t* apu) { return readspuelf(path, apu) == 0 ? 0 : 1; }
int OldLoad(const char* path, APU_t* apu) {
  if (SPU_LoadELFSections(path, apu, nullptr, 0) == 0) return 0;
  return SPU_LoadCOFF(path, apu, nullptr, 0) == 0 ? 0 : 1;
}
void Format(char* out, const uint8_t bytes[16], char format) {
  if (format == 'f')
    SPU_FormatSingles(out, bytes);
  else
    SPU_FormatDoubles(out, bytes);
}
int LsStats(Tcl_Interp* interp, APU_t* apu, uint32_t index) { return LS_STATS_Print(interp, &apu->ls_stats, index); }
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
  h.enter_run_mode = SPU_EnterRunMode;
  h.leave_run_mode = SPU_LeaveRunMode;
  h.set_ls_limit = SPU_SetLSLimit;
  h.load = Load;
  h.oldload = OldLoad;
  h.format_register = Format;
  h.ls_stats_print = LsStats;
  h.print_mix = SPU_PrintInstructionMix;
}
