// What the selection's resolvers need of a machine beyond its record.
#pragma once

struct GenericMachine;
struct ProcessorState;

// The machine's processors: the devices of class "Processor" (the minor is
// the machine-wide CPU number).
int Machine_NumProcessors(GenericMachine* machine);
ProcessorState* Machine_GetProcessor(GenericMachine* machine, int n);
