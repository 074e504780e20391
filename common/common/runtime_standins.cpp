// Temporary stand-ins for entry points of modules that are not in the tree
// yet. They are weak, so the real definitions take over as they arrive.

// Callback registration of the optional cycle-level modules: with none of
// them built, nothing registers.
__attribute__((weak)) void CycleCore_register_callbacks() {}
__attribute__((weak)) void Bus_register_callbacks() {}
__attribute__((weak)) void MU_register_callbacks() {}
__attribute__((weak)) void IOBridge_register_callbacks() {}
__attribute__((weak)) void Vorbel_register_callbacks() {}

// Machine-record accessors of the machine framework: without machine
// records, no domain set and no I/O counter.
struct GenericMachine;
struct TimeDomainSet;
__attribute__((weak)) TimeDomainSet* GenericMachine_TimeDomainSet(GenericMachine*) { return nullptr; }
__attribute__((weak)) void GenericMachine_CountIO(GenericMachine*) {}
