// SPU instruction breakpoints, local-store breakpoints and channel triggers.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

enum SpuMemBreakKind : uint32_t {
  SPU_MEMBREAK_STORE = 2,
  SPU_MEMBREAK_LOAD = 3,
};

// One local-store breakpoint (allocation tag "char"), in mem_breaks sorted by
// start address.
struct SPU_MemBreakpoint {
  SPU_MemBreakpoint* next;
  uint32_t kind;
  uint32_t start;
  uint32_t end;  // inclusive
  uint32_t cleared;
  char procedure[SPU_PROC_NAME];  // empty: stop
};

struct SPU_TriggerInfo {
  uint32_t kind;
  uint32_t value[5];
  char procedure[SPU_PROC_NAME];
};

void SPU_AddBreakpoint(APU_t* apu, uint32_t address, const char* procedure);
// All ones: the last one set; otherwise the first at the address.
void SPU_RemoveBreakpoint(APU_t* apu, uint32_t address);
int SPU_AtBreakpoint(const APU_t* apu);
SPU_BreakInfo* SPU_FindBreakpoint(APU_t* apu, uint32_t address);
void SPU_AddMemoryBreakpoint(APU_t* apu, uint32_t start, uint32_t end, uint32_t kind, const char* procedure);
void SPU_RemoveMemoryBreakpoint(APU_t* apu, uint32_t start, uint32_t end, uint32_t kind, const char* procedure);
void SPU_RemoveMemoryBreakpointsOfKind(APU_t* apu, uint32_t kind);
void SPU_FreeMemBreakpoints(APU_t* apu);
// type 0 a store, 1 a load; 1 and the hit recorded when a record of that
// kind overlaps the access.
int APU_check_load_store(APU_t* apu, uint32_t address, uint32_t size, int type);
const char* SPU_TakePendingLSBreak(APU_t* apu, int clear);
// A DMA's local-store range: a hit takes the pending action at once, a
// procedure called with {sim M mcm N mfc I address A}, an empty one stopping
// the run.
void SPU_CheckDMABreakpoint(APU_t* apu, uint32_t address, uint32_t size, int type);
void SPU_SetChannelTrigger(APU_t* apu, uint32_t channel, uint32_t match, uint32_t mask, const char* procedure);
void SPU_ClearChannelTrigger(APU_t* apu, uint32_t channel);
const char* SPU_MatchChannelTrigger(APU_t* apu, uint32_t channel, uint32_t value);
void SPU_CheckChannelTrigger(APU_t* apu, uint32_t channel, uint32_t value);
int SPU_GetTrigger(APU_t* apu, uint32_t kind, uint32_t index, SPU_TriggerInfo* out);
// What the advance job does after a step: the breakpoint at pc and the
// pending load/store hit (stop with reason 2 or call the procedure).
void SPU_ActOnBreakpoints(APU_t* apu);
