// The debugger stub's run control of one SPU.
#pragma once

#include "zem/apu/apu_record.h"

// Hands the SPU back after a debugger stop: pc back by 4 unless it holds
// the debugger's breakpoint word; the status becomes exactly R.
void SPU_DebugResume(APU_t* apu);
// One instruction, then the status exactly R.
void SPU_DebugStepOne(APU_t* apu);
