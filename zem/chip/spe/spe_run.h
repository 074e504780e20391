// The chip's side of running its SPUs: the advance job of each SPU, the
// start and stop notices with their triggers, and the model switch.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

struct GenericMachine;
struct SPE_t;
struct ZEM_VORN;

void SPU_NewAdvanceJob(APU_t* apu);
void SPU_AdvanceJob(void* apu);
void SPU_ThawAdvanceJob(APU_t* apu);
void SPU_ResumeAdvanceJob(APU_t* apu);
// SPU cycles since the job began to wait, 0 when it does not wait.
uint64_t SPU_ElapsedCycles(APU_t* apu);
void SPU_NotifyStart(APU_t* apu);
void SPU_NotifyStop(APU_t* apu);
// After a stall: fires SPE_CHANNEL_STALL_STOP when chan_wait is set, and
// clears it.
void SPU_FireChannelStallStop(APU_t* apu);
// Models 7, 8 and 9; any other value is refused with a warning.
void SPU_SetModel(APU_t* apu, int model);
// Every SPU of the machine: mode 12 gives model 8, mode 5 model 9, the rest 7.
void SPU_SetModelAll(GenericMachine* machine, int mode);
// The SPU of an SPE of the chip, or none.
APU_t* ZEM_VORN_SPU(const ZEM_VORN* chip, int spe);
// The chip's SPU state of one SPE: allocated, named and initialised.
void SPE_CreateAPU(SPE_t* spe, ZEM_VORN* chip, int index, uint32_t version);
void SPE_DeleteAPU(SPE_t* spe);
