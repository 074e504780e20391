// What the message core reads from the modules above it that have no header
// of their own yet: the current machine and its counts, a thread's name and
// machine, and the translation caches that the debug set command drops.
// Each call has a meaning with no machine or thread at all (none, 0), which
// is how the core behaves before a machine exists.
#pragma once

#include <cstdint>

struct GenericMachine;
struct ThreadState;

// The program's current machine, or none.
GenericMachine* Machine_Get_Current();
// Cycles of the machine's selected time domain; a given machine becomes the
// current one; none means the current machine (none: 0).
uint64_t Machine_Current_Cycles(GenericMachine* machine);
// Instructions completed on the machine (0 for none).
uint64_t Machine_Instruction_Count(const GenericMachine* machine);
// Devices of the major type "Processor" in the machine (0 for none).
int Machine_Processor_Count(GenericMachine* machine);

const char* Thread_Name(const ThreadState* thread);
GenericMachine* Thread_Machine(const ThreadState* thread);
// Hardware threads of the thread's processor.
int Thread_Processor_Thread_Count(const ThreadState* thread);

// Drops every effective-address map of every thread (cause, source position).
void ZAP(const char* cause, const char* file, int line);
