// What the call-through and the guest halt call in modules whose own headers
// are not in the tree yet: the cycle-level core, the cache models' statistics,
// the machine's memory-access echo flag, the transaction tracker and the SPU
// simulator's host socket connections. When a module's header arrives its
// declarations here give way to it; the names and arguments are the module's
// own. Until then callthru_standins.cpp holds stand-ins (ordinary
// definitions). Internal to the guest services.
#pragma once

#include <cstdint>

#include "common/processor/ea_access.h"

struct ThreadState;
struct IOPDesc;
struct MCM;
struct GenericMachine;

// ---- Cycle-level core: parks a cycle-level thread for that many cycles.
void CycleThread_halt_for(ThreadState* thread, int64_t cycles);

// ---- Cache models: the cache statistics of every processor of the MCM.
void Cache_print_all_stats(MCM* mcm);
void Cache_reset_all_stats(MCM* mcm);

// ---- Machine framework: the memory-access echo flag of the cycle-level
// memory unit.
void Machine_SetEcho(GenericMachine* machine);
void Machine_ClearEcho(GenericMachine* machine);

// ---- Transaction tracker: objects by handle and index.
typedef void* TVU_Handle;
TVU_Handle TVU_Lookup_Handle(const char* name);
int32_t TVU_Handle_To_Index(TVU_Handle handle);
TVU_Handle TVU_Index_To_Handle(int32_t index);
int TVU_Handle_Is_Valid(TVU_Handle handle);
void TVU_Enable(TVU_Handle handle, int on);
void TVU_Enable_All(int on);

// ---- SPU simulator: the host producer/consumer socket connections. They
// act on one current connection pair, which the caller installs before a
// call and saves after it.
int openConnection(const char* name, int number);
int closeConnection(const char* name, int number);
int selectConnection(const char* name, int number);
int sendData(const uint8_t* buffer, int length);
int receiveData(uint8_t* buffer, int length);
void Connection_SetCurrent(uint64_t producer, uint64_t consumer);
void Connection_GetCurrent(uint64_t* producer, uint64_t* consumer);

// ---- Event stream (the writer of the processor core).
struct emit_data;
int Emitter_Tag_Enabled(int tag);
emit_data* emitter_next_record();
void emitter_fill_header(emit_data* record, int tag, ThreadState* thread);
void Emitter_Publish(emit_data* record);
