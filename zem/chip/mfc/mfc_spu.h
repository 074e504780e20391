// The MFC side's part in the SPU's run states.
#pragma once

#include <cstdint>

struct SPUComplexData;

// Every run-state change of the SPU (its halt_status tells which).
void Func_MFC_SPU_HaltStateChange(SPUComplexData* mfc);
// An illegal instruction or invalid channel: the SPU error interrupt.
void Func_MFC_ScheduleIllegalSPUInst_ErrorInterrupt(SPUComplexData* mfc);
