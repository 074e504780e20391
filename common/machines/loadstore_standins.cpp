// TEMPORARY stand-in for the machine's address-echo switch that the storage
// layer reads (common/processor/loadstore_neighbours.h): the machine record
// has no such switch yet, so it is off. The fast paths do not ask: the
// switch, once it exists, watches the machine's threads while it is on
// (WATCH_ADDRESS_ECHO in their watch words). Ordinary definitions, so a real
// definition clashes with its stand-in at link time until the stand-in is
// removed; the lead removes this file at integration.
struct GenericMachine;

int Machine_Address_Echo(GenericMachine*) { return 0; }
