// The device-control-register bus of a chip: devices register their DCRs by
// number with a get and a put routine; accesses reach them by number.
#pragma once

#include <cstdint>

struct DCR_Bus;
// (client, context, number, value out, argument, name) -> 1 when done.
typedef int (*DCR_GetRoutine)(void* client, void* context, uint32_t number, uint64_t* value, uint32_t argument,
                              const char* name);
typedef int (*DCR_PutRoutine)(void* client, void* context, uint32_t number, uint64_t value, uint32_t argument,
                              const char* name);

DCR_Bus* DCR_Bus__Create();
void DCR_Bus__Delete(DCR_Bus* bus);
// 1 when entered; a number already present, or a missing bus, name or
// routine, is a fatal error and gives 0.
int DCR_Bus__Register(DCR_Bus* bus, uint32_t number, uint32_t argument, const char* name, DCR_GetRoutine get,
                      DCR_PutRoutine put, void* context);
// 1 when the get routine answered non-zero; 0 for a number nobody entered
// (a debug line only) and for a routine that failed (a fatal error).
int DCR_Bus__GetDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t* value);
// 1 after the put routine, whatever it answered; 0 for a number nobody entered.
int DCR_Bus__PutDCR(void* client, DCR_Bus* bus, uint32_t number, uint64_t value);

