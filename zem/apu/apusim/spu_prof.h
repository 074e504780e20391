// The profiling checkpoint a program marks with `and` RT,RT,RT, and the
// SPU's association triggers.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

void SPU_ProfCheckpoint(APU_t* apu, uint32_t n);
// Calls the procedure of the named association trigger with the list
// {sim M mcm N spu I} as its one argument; 0 when nothing was called.
int SPU_FireTrigger(const char* event, const APU_t* apu);
