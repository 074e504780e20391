// TEMPORARY least stand-ins for the calls of machine_neighbours.h, whose
// modules are not in the tree yet: no command-server job, no gdb agent to
// close, no event-stream footer, no SPU visualizer, no cycle-level bus
// models, no IDE controller. Weak, so the modules' own definitions replace
// them; the lead removes this file at integration.
#include "common/machines/machine_neighbours.h"

__attribute__((weak)) void Server_MachineInit(GenericMachine*) {}
__attribute__((weak)) void gdbAgent_Close(void*) {}
__attribute__((weak)) void emitter_machine_exit(MCM*) {}
__attribute__((weak)) void PVIZ_Initialize(GenericMachine*) {}
__attribute__((weak)) void PVIZ_Quit(GenericMachine*) {}
__attribute__((weak)) void SPU_Pipe_Quit() {}
__attribute__((weak)) void Bus_create_all(GenericMachine*) {}
__attribute__((weak)) void Bus_set_agent_positions(GenericMachine*) {}
__attribute__((weak)) void Bus_set_agent_groups(GenericMachine*) {}
__attribute__((weak)) void IDE_Controller_Close(IDE_Controller*) {}
__attribute__((weak)) void IDE_PCI_ConfigSpace_Init(PCIBus*) {}
