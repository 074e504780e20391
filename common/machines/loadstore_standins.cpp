// TEMPORARY stand-in for the machine's address-echo switch that the storage
// layer reads (common/processor/loadstore_neighbours.h): the machine record
// has no such switch yet, so it is off. Weak, so the machine framework's
// real definition replaces it; the lead removes this file at integration.
struct GenericMachine;

__attribute__((weak)) int Machine_Address_Echo(GenericMachine*) { return 0; }
