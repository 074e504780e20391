// The SPU side of the MFC: the SPU's channel instructions, the channel
// switches that both sides use, the channel stalls, the SPU decrementer and
// the SPU's run-state changes.
#pragma once

#include <cstdint>

struct APU_t;
struct SPUComplexData;

// The semantic routines of rdch, rchcnt and wrch. Each runs twice for one
// instruction: the first call marks the channel operation in progress and
// advances the pc (the SPU core keeps it on the instruction); the second
// performs it, or leaves it in progress when the channel stalls the SPU.
void spu_rdch(APU_t* spu, uint32_t word);
void spu_rchcnt(APU_t* spu, uint32_t word);
void spu_wrch(APU_t* spu, uint32_t word);
// Builds the SPU decode table and puts the three routines above in place of
// the SPU's channel placeholders.
void ZEM_SPU_InstallChannelRoutines();

// A channel's count: mode 1 for the SPU's rchcnt, 0 for the MFC side's look.
int32_t MFC_ChannelCount(APU_t* spu, int channel, int mode);
// A channel's value: mode 1 for the SPU's rdch (which may stall it); mode 0
// only looks; any other mode consumes inbound mailbox data. position counts
// inbound mailbox slots from the oldest.
uint32_t MFC_ChannelRead(APU_t* spu, int channel, uint32_t position, int mode);
// A channel write: mode 1 for the SPU's wrch (which may stall it); mode 0
// stores the value and leaves the count; any other mode pushes into the
// inbound mailbox. 1 handled, 0 refused.
int MFC_ChannelWriteSPU(APU_t* spu, int channel, uint32_t position, uint32_t value, int mode);
// The MFC's side of an SPU channel write: the command arguments, the tag
// mask and update, the list-stall acknowledgement, the multisource sync and
// the event acknowledgement.
void Func_MFC_Channel_Write(SPUComplexData* mfc, int channel, uint32_t value);
// The SPU stalls on a channel: it waits until the MFC makes the channel ready.
void SPU_ChannelStallStart(APU_t* spu, int channel);

// The SPU decrementer, a down-counter at the time-base rate of the chip's
// PowerPC processor; it raises the decrementer event when it passes from 0
// to negative.
uint32_t MFC_DecrementerValue(SPUComplexData* mfc);
void MFC_DecrementerWrite(SPUComplexData* mfc, uint32_t value);
void MFC_DecrementerStart(SPUComplexData* mfc);
void MFC_DecrementerStop(SPUComplexData* mfc);
void MFC_DecrementerExpired(SPUComplexData* mfc);
// The job "spu N decr" that sleeps until the next expiry, and its release.
void MFC_NewDecrementerJob(SPUComplexData* mfc);
void MFC_DeleteDecrementerJob(SPUComplexData* mfc);
void MFC_DecrementerJob(void* mfc);
