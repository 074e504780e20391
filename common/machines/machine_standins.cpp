// TEMPORARY least stand-ins for the calls of machine_neighbours.h, whose
// modules are not in the tree yet: no command-server job, no gdb agent to
// close, no event-stream footer, no SPU visualizer, no cycle-level bus models,
// no IDE controller. Ordinary definitions, so a real definition clashes with
// its stand-in at link time until the stand-in is removed; the lead removes
// this file at integration.
#include "common/machines/machine_neighbours.h"

void Server_MachineInit(GenericMachine*) {}
void gdbAgent_Close(void*) {}
void emitter_machine_exit(MCM*) {}
void PVIZ_Initialize(GenericMachine*) {}
void PVIZ_Quit(GenericMachine*) {}
void SPU_Pipe_Quit() {}
void Bus_create_all(GenericMachine*) {}
void Bus_set_agent_positions(GenericMachine*) {}
void Bus_set_agent_groups(GenericMachine*) {}
void IDE_Controller_Close(IDE_Controller*) {}
void IDE_PCI_ConfigSpace_Init(PCIBus*) {}
