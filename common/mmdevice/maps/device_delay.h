// The delays of timed device accesses (the modes that charge latency).
#pragma once

#include <cstdint>

// Delays of timed accesses, in base-clock cycles; the ROM, the RTC, the PCI
// window and the UIC use the same timing.
constexpr uint64_t ROM_READ_DELAY_CYCLES = 142;
constexpr uint64_t ROM_WRITE_DELAY_CYCLES = 150;

struct GenericMachine;
struct MemMapAccess;

// The machine an access is made for: the one of its client's MCM, else the
// current machine.
GenericMachine* Device_AccessMachine(const MemMapAccess* access);
// Delays the current job by that many cycles of the machine's base clock;
// nothing outside a job or without a machine.
void Device_DelayBaseCycles(GenericMachine* machine, uint64_t cycles);
// The timed-access delay of the access's machine.
void ROM_TimedDelay(const MemMapAccess* access, uint64_t cycles);
