// The south-bridge unit's entry: its part types go into the component table.
#pragma once

// Puts "pci_phb" and the two south bridges into their slots of
// the component table, and fills the chip-support routines of
// Zem_Hooks.southbridge.
void SouthBridge_FillHooks();
