// The board fix of a Caldrin machine, run once after its MCMs are populated.
#pragma once

struct GenericMachine;

// From "quorrel/bridge_type" (1 "quillet", 2 "threnn_part", else none) and
// "cluster_mode": creates each chip's south bridge ("southbridge", then
// "southbridge_%d"), connects it to the chip's I/O wrapper, and with two
// clustered chips links their wrappers.
void zem_quorrel_fix(GenericMachine* machine);
