// Calls that machine creation and teardown make into modules whose headers are
// not in the tree yet (the command server's machine job, the gdb agent, the
// event-stream writer, the SPU visualizer, the cycle-level bus models, the IDE
// controller, the decoder). When a module's header arrives, its declarations
// here give way to it; the names and arguments are the module's own. Until
// then machine_standins.cpp holds stand-ins (ordinary definitions).
#pragma once

#include <cstdint>

struct GenericMachine;
struct MCM;
struct ConfigObject;
struct IDE_Controller;
struct PCIBus;

// Command server: the machine's "ServerSocket" job when the server is on.
void Server_MachineInit(GenericMachine* machine);
// gdb agent: closes the listening and connection sockets.
void gdbAgent_Close(void* agent);
// Event stream: the footer record of a machine that quits.
void emitter_machine_exit(MCM* mcm);
// SPU pipeline visualizer and the SPU pipeline's machine-quit hook.
void PVIZ_Initialize(GenericMachine* machine);
void PVIZ_Quit(GenericMachine* machine);
void SPU_Pipe_Quit();
// Cycle-level bus models.
void Bus_create_all(GenericMachine* machine);
void Bus_set_agent_positions(GenericMachine* machine);
void Bus_set_agent_groups(GenericMachine* machine);
// IDE controller.
void IDE_Controller_Close(IDE_Controller* controller);
void IDE_PCI_ConfigSpace_Init(PCIBus* bus);
// The chip's machine defaults.
void ZEM_MachineDefaults(ConfigObject* config);
// Decoding: frees every per-processor copy of the instruction table.
void InstrInfo_Table_FreeAll();
