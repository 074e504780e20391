// Routines the south-bridge unit serves the chip below it (through
// Zem_Hooks.southbridge): the access routine of the RESAM area's
// "MIC RegisterMap", the SPU channel-count setter and the bus-interface
// unit's pseudo-random back-off.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

struct MemMapAccess;
struct FieldAccessFrame;

// The next value of the sequence, stored as the new state:
// ((state * 0x2EF1A66D) mod 2^32) mod 0x7FFFFFFF.
uint32_t SBI_NextRandom(uint32_t* state);

// Sets the count of channel `channel` (at most 127) when the selector is 0:
// 1; otherwise nothing changes: 0.
int SPU_SetChannelCount(APU_t* apu, uint32_t channel, uint32_t ignored, uint32_t count, uint32_t selector);

// "MIC RegisterMap": the pattern fields (ids 100 and 102) drop writes and
// read as zeros or ones from per-doubleword counters; ids 103 to 113 keep
// what is written (MIC_FIR, 105, with its own write rule); id 101 and
// anything else warn. Always 1.
int MIC_RegisterMap_Access(MemMapAccess* context, void* resam, FieldAccessFrame* frame);

// Fills Zem_Hooks.southbridge.
void ChipSupport_FillHooks();
