// The resolvers of the command selection record (common/tcl/core/
// sim_cmd_table.h) and what they need of a machine beyond its record.
#pragma once

struct GenericMachine;
struct MCM;
struct ProcessorState;
struct SimCmdSelection;
struct ThreadState;

// Stores the machine and its configuration object; a second machine warns.
void SimCmdSelection_SetMachine(SimCmdSelection* sel, GenericMachine* machine);
// Resolvers: the cached pointer, else the record the numbers name (a number
// out of range warns and 0 is used); null while no machine is selected.
MCM* SimCmdSelection_GetMcm(SimCmdSelection* sel);
ProcessorState* SimCmdSelection_GetCpu(SimCmdSelection* sel);
ThreadState* SimCmdSelection_GetThread(SimCmdSelection* sel);

// The machine's processors: the devices of class "Processor" (the minor is
// the machine-wide CPU number).
int Machine_NumProcessors(GenericMachine* machine);
ProcessorState* Machine_GetProcessor(GenericMachine* machine, int n);
