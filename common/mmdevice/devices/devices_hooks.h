// What the generic devices ask of the layers above them: the effective-
// address map's accounted host regions (the ROM's image), and the companion
// chip's interrupt controller and units. The modules fill the record at
// start-up; until then a region is a plain anonymous mapping and the chip has
// no controller and units that handle no access.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARDUN;
struct DCR_Bus;
struct GenericMachine;
struct MMAPIentry_s;
struct IntHandler;

struct DevicesEaMapHooks {
  // An anonymous host region of that length (fallback when it cannot be made).
  void* (*map)(const char* name, size_t length, int protection, int reserve, void* fallback);
  void (*unmap)(void* region, size_t length);
};

struct DevicesArdunHooks {
  // The controller object of a new chip record; none without a controller.
  void* (*pic_new)();
  // Names it under the chip and keeps the upstream port (the I/O port's
  // procedure table and context) its interrupt packets leave through.
  void (*pic_setup)(void* pic, ARDUN* chip, const char* name, void* port_table, void* port_context);
  // The handler through which a device raises an external source; none
  // while the controller takes no requests.
  IntHandler* (*pic_incoming_handler)(void* pic);
  // Registers its registers on the chip's DCR bus at that base.
  void (*pic_register_dcrs)(void* pic, DCR_Bus* bus, uint32_t base);
  void (*pic_delete)(void* pic);
  // The interface of a unit window of the chip's top level: "q7rn",
  // "scratchpad" or "plb5" (the bus every other address goes to).
  MMAPIentry_s* (*unit_interface)(const char* window);
  // Registers the Q7RN unit's DCRs on the chip's DCR bus at that base.
  void (*q7rn_register_dcrs)(void* q7rn, DCR_Bus* bus, uint32_t base);
  // Sets up the buses below the top level (PLB5's private data) under the
  // chip: their names, the serial ports and the units' links.
  void (*plb_setup)(void* plb5, ARDUN* chip, GenericMachine* machine, const char* name, void* port_table,
                    void* port_context);
};

struct DevicesHooks {
  DevicesEaMapHooks ea_map;
  DevicesArdunHooks ardun;
};

extern DevicesHooks Devices_Hooks;
// What the record holds before its modules fill it: the stand-ins.
extern const DevicesHooks Devices_Hooks_Standins;
