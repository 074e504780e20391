// TEMPORARY stand-ins for the services of msg_peers.h whose owners are not
// in the tree yet: no machine, no thread. Each is weak, so the owner's real
// definition replaces it at link time; the lead removes this file at
// integration.
#include <cstdint>

#include "common/utils/msg_peers.h"

// Machine framework (common/machines).
__attribute__((weak)) GenericMachine* Machine_Get_Current() { return nullptr; }
__attribute__((weak)) uint64_t Machine_Current_Cycles(GenericMachine*) { return 0; }
__attribute__((weak)) uint64_t Machine_Instruction_Count(const GenericMachine*) { return 0; }
__attribute__((weak)) int Machine_Processor_Count(GenericMachine*) { return 0; }

