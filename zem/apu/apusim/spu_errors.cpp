// Error stops of the SPU (illegal instructions, invalid channels), the
// channel placeholders and the debugger's run control.
#include <cstdint>

#include "common/machines/machine/generic_machine.h"
#include "common/utils/sim_error.h"
#include "zem/apu/apusim/spu_debug.h"
#include "zem/apu/apusim/spu_disasm.h"
#include "zem/apu/apusim/spu_regs.h"
#include "zem/apu/apusim/spu_semantics.h"
#include "zem/apu/apusim/spu_state.h"
#include "zem/apu/apusim/spu_step.h"
#include "zem/chip/mfc/mfc_spu.h"
#include "zem/chip/spe/spe_run.h"

namespace {

// The going-inactive and stop notices go out only if the SPU was running, and before SPU_RUN is
// cleared. On a stopped SPU just the bit is added, beside those already set, and the interrupt is
// raised again.
void ErrorStop(APU_t* apu, uint32_t bit) {
  if (apu->status & SPU_RUN) {
    Machine_ProcessorGoingInactive(SPU_Machine(apu));
    SPU_NotifyStop(apu);
  }
  SPU_SetStatus(apu, (apu->status & ~SPU_RUN) | bit);
  Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt(apu->mfc);
}

// The disassembler shows this word as a stop with code 0x3ffe.
constexpr uint32_t kDebuggerBreakWord = 0x00003FFE;

}  // namespace

void spu_illegal(APU_t* apu, uint32_t word) {
  char text[SPU_TEXT_BUFFER];
  SPU_Disassemble(text, word);
  WARNING(2, "%s: Illegal Instruction: PC:0x%X Encoding:0x%X Mnemonic:(%s)", SPU_PrintName(apu), apu->pc, word, text);
  // Stops before advancing, so the pc ends up past the bad word while the warning gives its own
  // address.
  ErrorStop(apu, SPU_INVALID_INSTRUCTION);
  spu::Advance(apu);
}

void SPU_ChannelError(APU_t* apu, uint32_t channel, const char* reason) {
  WARNING(2, "%s: %s: PC:0x%X Channel#%d", SPU_PrintName(apu), reason, apu->pc, static_cast<int>(channel));
  ErrorStop(apu, SPU_INVALID_CHANNEL);
}

// The read placeholders step on without writing the target register.
void spu_rdch_default(APU_t* apu, uint32_t) { spu::Advance(apu); }
void spu_rchcnt_default(APU_t* apu, uint32_t) { spu::Advance(apu); }
void spu_wrch_default(APU_t* apu, uint32_t) { spu::Advance(apu); }

void SPU_DebugResume(APU_t* apu) {
  // Unless the pc is on the break word itself, it goes back one word, as from 0x104 to 0x100.
  if (SPU_FetchInsn(apu, apu->pc) != kDebuggerBreakWord) apu->pc -= 4;
  SPU_SetStatus(apu, SPU_RUN);
}

void SPU_DebugStepOne(APU_t* apu) {
  SPU_InstructionStep(apu, 1);
  // Passes SPU_RUN alone, so stop bits left by the step are not carried over.
  SPU_SetStatus(apu, SPU_RUN);
}
