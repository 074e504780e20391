// TEMPORARY least stand-ins of the parts of the machine record not built
// yet: the address-echo switch (off, as at creation; setting it changes
// nothing yet) and the translation counters (none to count in).
#include "common/machines/generic_machine.h"

int Machine_Address_Echo(GenericMachine*) { return 0; }
void Machine_SetEcho(GenericMachine*) {}
void Machine_ClearEcho(GenericMachine*) {}

void Machine_Count_Translation(GenericMachine*, int) {}
