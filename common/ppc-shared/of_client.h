// The Open Firmware client interface: a guest puts service code 99 in GPR3
// and the real address of an argument array in GPR4 and executes the
// call-through instruction (SimOFCall, callthrough_services.h). The array
// names a service of OF_ServiceTable; its handler reads the arguments at
// fixed offsets of the array, works on the machine's device tree and writes
// its results back.
#pragma once

#include <cstdint>

struct GenericMachine;
struct IOPDesc;
struct OF_DeviceTreeNode;
struct ThreadState;

// 0 when some service has exactly that name, else -1.
int OF_TestService(const char* name);
// The number of bytes a guest's getprop of the entry produces (getproplen);
// `caller` as for OF_EnumBytes.
int32_t OF_ValueLength(const OF_DeviceTreeNode* entry, ThreadState* caller);

// The machine's hardware threads (devices of class "Thread"), by number.
int OF_ThreadCount(GenericMachine* machine);
ThreadState* OF_ThreadByNumber(GenericMachine* machine, int32_t number);
// Starts a thread at `start` with GPR3 = argument: the address is cut to 32
// bits when the caller runs in 32-bit mode (unless PC_STICKY), its low two
// bits cleared; the thread and its processor go to the run state (`reason`
// in the state texts).
void OF_StartThread(ThreadState* caller, IOPDesc* record, ThreadState* target, uint64_t start, uint64_t argument,
                    const char* reason);
