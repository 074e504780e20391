// One SPU's life and run states: initialisation and deletion, starting and
// stopping, the status-write sequence, its printed name, the local-store
// size helpers and the event-record helpers every SPU part shares.
#pragma once

#include <cstdint>

#include "zem/apu/apu_record.h"

struct emit_data;
struct GenericMachine;

// Initialises a zeroed or used record (also the SPU's reset). The chip sets
// name, index, mcm, mfc and version first. The second argument is unused.
void APU_Init(APU_t* apu, void* unused);
// Releases what APU_Init made; the chip frees the record.
void SPU_Delete(APU_t* apu);

void SPU_EnterRunMode(APU_t* apu);
void SPU_LeaveRunMode(APU_t* apu);
// kind: SpuHaltKind (1 halt, 2 stop and signal with code, 16 single step,
// other values a plain stop). The caller advances pc afterwards.
void SPU_StopWithStatus(APU_t* apu, uint32_t kind, uint32_t code);
// The status-write sequence: the Apu_Wait record on a W change, the
// visualizer on an R change.
void SPU_SetStatus(APU_t* apu, uint32_t value);

// "MCM SPUn" with more than one MCM, else "SPUn"; a static buffer the next
// call overwrites.
const char* SPU_PrintName(const APU_t* apu);

uint32_t SPU_GetLSSize(const APU_t* apu);
void SPU_SetLSSize(APU_t* apu, uint32_t size);
// A limit at or above the local store is no limit (0x3FFFF).
void SPU_SetLSLimit(APU_t* apu, uint32_t value);
uint32_t SPU_GetLSLimit(const APU_t* apu);
uint32_t SPU_PreviousPC(const APU_t* apu);

// The machine of the SPU's MCM, or none.
GenericMachine* SPU_Machine(const APU_t* apu);
// The SPU's MCM number (0 without an MCM).
int SPU_McmNumber(const APU_t* apu);
// The chip version code of the SPU's machine (0x20000 when it names none).
uint32_t SPU_ChipVersion(const APU_t* apu);

// Event records: the next free record (none: write nothing), the SPU header
// (CPU and thread 255, the MCM's low byte) and explicit header bytes with
// the first machine's time.
emit_data* SPU_EmitNextRecord();
void SPU_EmitHeader(emit_data* record, int tag, const APU_t* apu);
void SPU_EmitHeaderFor(emit_data* record, int tag, int cpu, int thread, int mcm);
// The machine's current time in cycles of its main clock domain ("tsim in
// machine is NULL!!!!" and 0 without a kernel).
uint64_t SPU_MachineCycles(GenericMachine* machine);
// The machine's current time in ticks (0 without a kernel).
uint64_t SPU_MachineTicks(GenericMachine* machine);

// Record tags the SPU writes.
constexpr int SPU_TAG_APU_INST = 80;
constexpr int SPU_TAG_APU_WAIT = 88;
constexpr int SPU_TAG_APU_PIPE_TRANS = 93;
constexpr int SPU_TAG_SPU_LOAD = 167;
constexpr int SPU_TAG_SPU_STORE = 168;

// The SPU's object kind in the object list.
constexpr int SPU_OBJECT_KIND = 5;

// The visualizer's view of one SPU's run state (called when R changes).
void PVIZ_Update_SPU_State(APU_t* apu);
// The pipeline model's set-up and release of one SPU.
void SPU_PipelineInit(APU_t* apu);
void SPU_PipelineDelete(APU_t* apu);
