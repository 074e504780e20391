// The call-through: the guest's door into the simulator. A guest loads a
// service code into GPR3 and its arguments into GPR4 onward and executes
// the `support` instruction; with the machine's "enable_sim_support" on,
// the instruction hands its record to Sim_CallThrough, whose dispatcher
// serves the codes 0 to 188 (console, host files, physical memory, process
// events, statistics and tag stacks, synchronisation, host connections,
// Open Firmware, simulator disk and network, the guest halt, queries and
// diagnostics) and answers in GPR3. Codes without a case, and every code
// above 188, go to the call-through listeners of machine callback list 10.
// After every call but codes 0, 60, 104 and 121 the "CALLTHRU" trigger
// fires with the argument registers as they were before the call.
#pragma once

#include <cstdint>

#include "common/utils/sim_error.h"  // PELL_PRINTF

struct IOPDesc;
struct GenericMachine;

// Highest code the dispatcher has a table row for.
constexpr int CALLTHRU_MAX_CODE = 188;
// GPR3 of code 42.
constexpr uint64_t CALLTHRU_INTERFACE_VERSION = 0x81F02;

// The entry of the `support` instruction: clears the machine's timed-access
// flag, dispatches, sets the flag to (mode > 9). 1: the call is complete
// (the PC advances); 0: re-execute the instruction.
int Sim_CallThrough(IOPDesc* record);
// The switch over the codes.
int SimSupport_Dispatch(IOPDesc* record);
// Evaluates the procedure associated with the event, when there is an
// enabled one, with the formatted arguments; its result, else 0.
int Trigger_FireFormatted(const char* event, const char* fmt, ...) PELL_PRINTF(2, 3);

// The process-wide interrupt bookkeeping words (bit for level L is
// 0x80000000 >> L), for inspection.
struct CallThru_InterruptState {
  uint32_t pending;
  uint32_t pending2;
  uint32_t in_service;
  uint32_t level_mask;
  uint32_t level_map[32];
  struct Device {
    int32_t level;
    uint32_t stream_mask;
    uint32_t registered;
  } devices[3];  // 0 default device, 1 disk, 2 ethernet
};
CallThru_InterruptState* CallThru_Interrupts();

// The machine's timed-access flag (memory accesses charge latency).
int CallThru_TimedAccess(const GenericMachine* machine);

// Fills the hooks through which the processor and the machine framework
// reach the guest platform services. Start-up calls it once.
void GuestServices_FillHooks();
