// The chip's hooks filled with the SPU simulator's operations.
#include "zem/apu/apusim/apu_hooks.h"

#include "common/machines/machine/machine_hooks.h"
#include "zem/apu/apusim/ls_stats.h"
#include "zem/apu/apusim/pviz.h"
#include "zem/apu/apusim/spu_hazmat.h"
#include "zem/apu/apusim/spu_pipeline.h"
#include "zem/apu/apusim/spu_raw_stats.h"
#include "zem/apu/apusim/spu_breakpoints.h"
#include "zem/apu/apusim/spu_command_interp.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_gdb_stub.h"
#include "zem/apu/apusim/spu_loaders.h"
#include "zem/apu/apusim/spu_decode.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/zem_hooks.h"

namespace {
int Present() { return 1; }
// The hook takes the record alone, so APU_Init's second argument is fixed at null for every SPU
// set up this way.
void Init(APU_t* apu) { APU_Init(apu, nullptr); }
// Entering the cycle model throws its speculative state away and refills
// from pc.
void ModelChangeFlush(APU_t* apu, const char* reason) {
  SPU_PipelineFlush(apu, reason);
  // SPU_Pipe makes the cycle model from its seed when first asked for, so this call may create it;
  // with no model there is no refill flag to set.
  if (SPU_PipeModel* p = SPU_Pipe(apu)) p->refill = 1;
}
void PipelineConfig(GenericMachine* machine, ConfigObject* config) {
  SPU_Pipe_ReadConfig(machine, config);
  // No interpreter: a malformed list must not leave its error in a result.
  HazMat_Init(nullptr, config);
}
// Only the unit statistics hand back a result of their own; every other report, and a value the
// switch doesn't list, ends in the 0 below.
int PipelineReport(Tcl_Interp* interp, APU_t* apu, ZemSpuPipelineReport report) {
  switch (report) {
    case ZEM_SPU_BRANCH_HISTORY: SPU_PrintBranchHistory(apu); break;
    case ZEM_SPU_HINT_HISTORY: SPU_PrintHintHistory(apu); break;
    case ZEM_SPU_FUNCTIONAL_UNITS: SPU_PrintFunctionalUnits(apu); break;
    // This report is asked for by MCM number and SPU index instead of by record.
    case ZEM_SPU_PIPE_UNIT_STATS: return SPU_GetPipeUnitStats(interp, SPU_McmNumber(apu), static_cast<int>(apu->index));
    case ZEM_SPU_REGISTER_USE: SPU_PrintRegisterUse(apu); break;
    case ZEM_SPU_RESET_STATS: SPU_ResetPipelineStats(apu); break;
    case ZEM_SPU_RAW_STATS: SPU_AppendRawStats(interp, apu); break;
  }
  return 0;
}
// Any nonzero result of the loader becomes 1, so the hook gives just 0 for loaded or 1 for failed.
int Load(const char* path, APU_t* apu) { return readspuelf(path, apu) == 0 ? 0 : 1; }
// Tries the file as ELF sections first and as COFF only when that fails, both into the same
// record; 1 means neither loader accepted it.
int OldLoad(const char* path, APU_t* apu) {
  if (SPU_LoadELFSections(path, apu, nullptr, 0) == 0) return 0;
  return SPU_LoadCOFF(path, apu, nullptr, 0) == 0 ? 0 : 1;
}
// 'f' prints the register's 16 bytes as singles and any other letter as doubles. No buffer size is
// passed, so out must have room for the longer text.
void Format(char* out, const uint8_t bytes[16], char format) {
  if (format == 'f')
    SPU_FormatSingles(out, bytes);
  else
    SPU_FormatDoubles(out, bytes);
}
int LsStats(Tcl_Interp* interp, APU_t* apu, uint32_t index) { return LS_STATS_Print(interp, &apu->ls_stats, index); }
// A nonzero in counts the bytes as DMA into the local store, zero as DMA out of it.
void LsDma(APU_t* apu, uint32_t address, uint32_t size, int in) {
  if (in)
    LS_DMA_In(&apu->ls_stats, address, size);
  else
    LS_DMA_Out(&apu->ls_stats, address, size);
}
// The MFC's channel routines replace the placeholders in every descriptor.
void InstallChannelRoutines(ZemSpuChannelFn rdch, ZemSpuChannelFn rchcnt, ZemSpuChannelFn wrch) {
  // The new routine comes first and the placeholder it displaces second.
  SPU_ReplaceSemanticRoutine(rdch, spu_rdch_default);
  SPU_ReplaceSemanticRoutine(rchcnt, spu_rchcnt_default);
  SPU_ReplaceSemanticRoutine(wrch, spu_wrch_default);
}
}  // namespace

// Only stores pointers, running none of the operations; functions whose form already suits the
// hook go in directly, the rest through the wrappers above.
void APU_FillHooks() {
  ZemSpuHooks& h = Zem_Hooks.spu;
  h.present = Present;
  h.init = Init;
  h.remove = SPU_Delete;
  h.init_decode_table = SPU_InitDecodeTable;
  h.install_channel_routines = InstallChannelRoutines;
  h.invalid_channel = SPU_ChannelError;
  h.check_channel_trigger = SPU_CheckChannelTrigger;
  h.after_step = SPU_ActOnBreakpoints;
  h.instruction_step = SPU_InstructionStep;
  h.pipeline_step = SPU_PipelineStep;
  h.fast_step = SPU_FastStep;
  h.count_report = SPU_PrintInstructionCount;
  h.pipeline_report = SPU_PrintPipelineSummary;
  // The wrapper, not SPU_PipelineFlush itself, so that a flush through this hook also sets refill.
  h.pipeline_flush = ModelChangeFlush;
  h.pipeline_config = PipelineConfig;
  h.stop_with_status = SPU_StopWithStatus;
  h.enter_run_mode = SPU_EnterRunMode;
  h.leave_run_mode = SPU_LeaveRunMode;
  h.set_ls_limit = SPU_SetLSLimit;
  h.load = Load;
  h.oldload = OldLoad;
  h.format_register = Format;
  h.ls_stats_print = LsStats;
  h.print_mix = SPU_PrintInstructionMix;
  h.pipeline_report_of = PipelineReport;
  h.do_command = SPU_DoCommand;
  h.set_status = SPU_SetStatus;
  h.update_state = PVIZ_Update_SPU_State;
  h.ls_dma = LsDma;
  h.dma_ls_breakpoint = SPU_CheckDMABreakpoint;
  h.debug_request = SPU_SetDebugRequest;
  h.sbi_request = SPU_PipePostSBIRequest;
  // These last three belong to the machine's hook table, not to the SPU hooks in h.
  Machine_Hooks.chip.pviz_initialize = PVIZ_Initialize;
  Machine_Hooks.chip.pviz_quit = PVIZ_Quit;
  Machine_Hooks.chip.spu_pipe_quit = SPU_Pipe_Quit;
}
