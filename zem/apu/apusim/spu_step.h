// The functional step of the instruction and fast models, the execution of
// one decoded instruction with its traces, and the local-store side of the
// quadword loads and stores.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

struct SPU_InsnDesc;

// Executes up to count instructions (0 nothing, all ones no limit); gives pc.
int32_t SPU_InstructionStep(APU_t* apu, uint32_t count);
int32_t SPU_FastStep(APU_t* apu, uint32_t count);
void SPU_ExecuteCounted(APU_t* apu, uint32_t word);
void SPU_ExecuteInsn(APU_t* apu, uint32_t word, const SPU_InsnDesc* desc);
void SPU_EmitInstruction(APU_t* apu, uint64_t cycles, uint32_t address, uint32_t word);
// The word at a local-store address; an address beyond the local store is a
// fatal error and gives 0.
uint32_t SPU_FetchInsn(APU_t* apu, uint32_t address);
uint32_t SPU_ReadInsnWord(APU_t* apu, uint32_t address);
void SPU_EnableInterrupts(APU_t* apu);
void SPU_DisableInterrupts(APU_t* apu);
// With interrupts enabled and an event pending on channel 0: SRR0 and
// channel 15 take pc, interrupts go off and pc becomes 0. True when taken.
bool SPU_TakeChannelInterrupt(APU_t* apu);
// The quadword load into RT and store of RT at a 16-byte-aligned address
// (breakpoints, records, statistics, last store); both advance pc.
void SPU_LoadQuad(APU_t* apu, uint32_t rt, uint32_t address);
void SPU_StoreQuad(APU_t* apu, uint32_t rt, uint32_t address);
// The address the store at pc would write, 0 for any other instruction;
// the register the instruction at pc writes, 0 when it writes none.
uint32_t SPU_StoreAddressAtPC(APU_t* apu);
uint32_t SPU_TargetRegAtPC(APU_t* apu);
// Reports of the instruction and fast models.
void SPU_PrintInstructionCount(APU_t* apu);
void SPU_PrintInstructionMix(APU_t* apu);
// Instructions between two looks at the simulator's stop word in a step
// without limit.
constexpr uint32_t SPU_STOP_POLL_INTERVAL = 4096;
