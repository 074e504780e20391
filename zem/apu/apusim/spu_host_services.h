// The services an SPU program asks of the host with `mtspr` and a non-zero
// RB field: host files, formatted printing, timing, counts, event records,
// tag stacks, the connections and the end of the simulation.
#pragma once

#include <cstdint>
#include <string>

#include "zem/apu/apu_record.h"

// Performs service `code` (1 to 127) with the registers named by the
// instruction's RT and SA fields. The caller advances pc afterwards. Codes
// without a service end the simulator with status 1, code 0 with status 0.
void SPU_HostService(APU_t* apu, uint32_t rt, uint32_t sa, uint32_t code);
// printf with the format at $3 and the arguments of the SPU calling
// convention ($4 to $10, then the stack); the character count goes to $3.
void SPU_HostPrintf(APU_t* apu);
// Closes `out` unless it is standard error and makes it standard error;
// a non-empty path is then opened for writing and becomes `out`.
void SPU_SetOutput(APU_t* apu, const char* path);

// The NUL-terminated string at a local-store address (ANDed with lslr);
// false, and nothing in `text`, when no NUL comes before the end of local
// store.
bool SPU_LsString(const APU_t* apu, uint32_t address, std::string* text);
// The bytes of a transfer of `length` bytes at `address` that lie inside
// local store.
uint32_t SPU_LsSpan(uint32_t address, uint32_t length);

namespace spu_host {
// The letter prints of codes 5 (four words), 6 (eight halfwords) and 12
// (two doublewords) with the format at RT.w0 and the arguments in SA.
void LetterPrint(APU_t* apu, uint32_t rt, uint32_t sa, int variant);
}  // namespace spu_host
