// The I/O bridge: one bus agent per bus that claims every address outside
// main memory and the chips' local windows, performs the access on the
// device through the memory map and returns read data over the data bus.
// Its two access routines also serve the caches' uncached accesses.
#pragma once

#include <cstdint>

struct BusModel;
struct GenericMachine;
struct tsim_port;

struct IOBridge {
  GenericMachine* machine;
  BusModel* bus;
  tsim_port** cmd_port;  // the agent's command-port slot
  uint32_t agent_id;
};

// Adds the bridge to the machine's memory set-up and shutdown phases.
void IOBridge_register_callbacks();
void IOBridge_FillHooks();

void IOBridge_create_all(GenericMachine* machine);
void IOBridge_delete_all(GenericMachine* machine);
// The bridge of a bus, or none.
IOBridge* IOBridge_of_bus(uint32_t bus);

// One access of size bytes at a physical address through the memory map of
// the machine's first MCM; the buffer holds the bytes in guest order.
void IOU_load(GenericMachine* machine, uint64_t address, uint32_t size, uint8_t* buffer);
void IOU_store(GenericMachine* machine, uint64_t address, uint32_t size, const uint8_t* buffer);
